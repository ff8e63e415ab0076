// The fields of a bar file's rows: dates, times, zones and numbers, read and written.
//
//   Quote                        the found text as a fault message shows it
//   SplitDate, SplitZone,        the parts of dates, zones and patterned dates
//   MatchPattern, ParseEpoch
//   Trim, FormatDate,            the public readers and writers of dates and times
//   FormatTime, ParseTime,
//   ParseDateFormat, ParseDate
//   MinutesSinceEpoch,           the spacing of bars
//   DaysSinceEpoch
//   ShownUtf8, JsonString        texts as a terminal and JSON show them
//   DropThousands, LooksGrouped, numbers with decimal and thousands marks
//   ParseNumber
#include "input/fields.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "harness/civil_days.h"

namespace wyx {
namespace {

// The compact date-time of the library holds the years 1900 to 2155.
constexpr int kFirstYear = 1900;
constexpr int kLastYear = 2155;

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// There is no check for overflow or for other characters: the callers test the digits first and
// pass at most 4 of them.
int ToInt(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

// The found text, quoted, shortened and with control bytes shown as escapes.
std::string Quote(std::string_view text) {
    if (text.empty()) return "an empty field";
    constexpr std::size_t kShown = 40;
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
        // As a signed char, a byte from 0x80 up would be negative and be taken for a control byte;
        // as unsigned it passes unchanged.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > kShown) out += "...";
    return out + "\"";
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month has to be 1 to 12, as it indexes the table. February has 28 days in 1900, which 100
// divides but 400 does not, and 29 in 2000.
int DaysInMonth(int year, int month) {
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

constexpr const char* kDateForms = "a date as YYYY-MM-DD or YYYYMMDD";
constexpr const char* kTimeForms = "a time as HH:MM, HH:MM:SS or HHMM";

// Splits "2019-01-11", "2019/01/11", "2019.01.11" or "20190111" into its numbers.
bool SplitDate(std::string_view text, int& year, int& month, int& day) {
    // Only the shape is judged here, so 20191399 is split too and ParseDate refuses it. The test
    // for digits lets 2019-1-1, also 8 bytes long, go on to the form with marks.
    if (text.size() == 8 && AllDigits(text)) {
        year = ToInt(text.substr(0, 4));
        month = ToInt(text.substr(4, 2));
        day = ToInt(text.substr(6, 2));
        return true;
    }
    if (text.size() < 8 || text.size() > 10 || !AllDigits(text.substr(0, 4))) return false;
    char mark = text[4];
    if (mark != '-' && mark != '/' && mark != '.') return false;
    // The second mark has to be the same as the first, which rules out 2019-01/11.
    std::size_t second = text.find(mark, 5);
    if (second == std::string_view::npos) return false;
    std::string_view monthText = text.substr(5, second - 5);
    std::string_view dayText = text.substr(second + 1);
    if (monthText.size() > 2 || dayText.size() > 2 || !AllDigits(monthText) || !AllDigits(dayText)) {
        return false;
    }
    year = ToInt(text.substr(0, 4));
    month = ToInt(monthText);
    day = ToInt(dayText);
    return true;
}

// Splits a zone off the end of a time: "Z", "+01:00", "-0500", "+01". False for a zone that is
// malformed; hasZone false when there is none.
bool SplitZone(std::string_view& time, bool& hasZone, int& offsetMinutes) {
    hasZone = false;
    offsetMinutes = 0;
    time = Trim(time);
    if (!time.empty() && (time.back() == 'Z' || time.back() == 'z')) {
        time.remove_suffix(1);
        time = Trim(time);
        hasZone = true;
        return true;
    }
    std::size_t sign = time.find_last_of("+-");
    if (sign == std::string_view::npos || sign == 0) return true;
    std::string_view zone = time.substr(sign + 1);
    std::string digits;
    for (char c : zone) {
        if (c != ':') digits += c;
    }
    // With the colons taken out, hours need two digits and minutes, if given, two more: +1 and
    // +100 are refused.
    if (!AllDigits(digits) || (digits.size() != 2 && digits.size() != 4)) return false;
    int hours = ToInt(std::string_view(digits).substr(0, 2));
    int minutes = digits.size() == 4 ? ToInt(std::string_view(digits).substr(2, 2)) : 0;
    if (hours > 14 || minutes > 59) return false;
    offsetMinutes = (hours * 60 + minutes) * (time[sign] == '-' ? -1 : 1);
    hasZone = true;
    time = Trim(time.substr(0, sign));
    return true;
}

// Reads up to width digits (at least one) at the front of text.
bool TakeNumber(std::string_view& text, std::size_t width, int& value) {
    std::size_t n = 0;
    while (n < width && n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    if (n == 0) return false;
    // Digits past width stay in text for the next field: with %Y%m%d, 20190111 is taken as 2019,
    // 01 and 11.
    value = ToInt(text.substr(0, n));
    text.remove_prefix(n);
    return true;
}

// Matches the front of text against a pattern of %Y, %m, %d, %H, %M, %S and literal characters;
// what follows the pattern is left in text.
bool MatchPattern(std::string_view& text, std::string_view pattern, int& year, int& month,
                  int& day, int& hhmmss, bool& hadTime) {
    int hour = 0;
    int minute = 0;
    int second = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char p = pattern[i];
        if (p == '%' && i + 1 < pattern.size() && pattern[i + 1] != '%') {
            char what = pattern[++i];
            int* target = what == 'Y' ? &year : what == 'm' ? &month : what == 'd' ? &day
                        : what == 'H' ? &hour : what == 'M' ? &minute : what == 'S' ? &second
                                                                                    : nullptr;
            if (target == nullptr || !TakeNumber(text, what == 'Y' ? 4 : 2, *target)) return false;
            if (what == 'H' || what == 'M' || what == 'S') hadTime = true;
            continue;
        }
        // Steps to the second sign of %%, which stands for one literal % in text.
        if (p == '%') ++i;
        if (text.empty() || text.front() != p) return false;
        text.remove_prefix(1);
    }
    if (hadTime) {
        if (hour > 23 || minute > 59 || second > 59) return false;
        hhmmss = hour * 10000 + minute * 100 + second;
    }
    return true;
}

bool ParseEpoch(std::string_view text, bool millis, DateTime& out) {
    std::string_view t = Trim(text);
    bool negative = !t.empty() && t.front() == '-';
    if (negative) t.remove_prefix(1);
    std::size_t dot = t.find('.');
    std::string_view whole = t.substr(0, dot);
    if (!AllDigits(whole) || whole.size() > 15 ||
        (dot != std::string_view::npos && !AllDigits(t.substr(dot + 1)))) {
        return false;
    }
    // At most 15 digits get here, so the sum stays well inside a long long, which holds any number
    // of 18.
    long long value = 0;
    for (char c : whole) value = value * 10 + (c - '0');
    if (negative) value = -value;
    const long long seconds = millis ? FloorDivide(value, 1000) : value;
    // The day has to be rounded down for rest to lie between 0 and 86399. For -1 second the day is
    // -1 and rest 86399, the time 23:59:59; plain division would give day 0 and a negative rest.
    const long long days = FloorDivide(seconds, 86400);
    long long rest = seconds - days * 86400;
    out.date = static_cast<int>(CivilFromDays(days).Number());
    // A rest of 34200 gives 9 hours, 570 % 60 = 30 minutes and 0 seconds, packed as 93000.
    out.time = static_cast<int>(rest / 3600 * 10000 + rest / 60 % 60 * 100 + rest % 60);
    out.hasTime = true;
    out.hasZone = true;  // epoch times count from midnight UTC
    out.offsetMinutes = 0;
    return true;
}

constexpr const char* kDateFormatHint =
    "; --date-format reads other forms, such as %d.%m.%Y, %m/%d/%Y or unix (epoch seconds)";

}  // namespace

// The result is a view into text, which has to live as long as the result is used. Only blanks and
// tabs are taken off, not line ends.
std::string_view Trim(std::string_view text) {
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// 20190111 comes apart as 2019, 1 and 11 and is padded to 2019-01-11. Nothing checks that the
// number names a real day.
std::string FormatDate(int yyyymmdd) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", yyyymmdd / 10000 % 10000,
                  yyyymmdd / 100 % 100, yyyymmdd % 100);
    return text;
}

std::string FormatTime(int hhmmss) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", hhmmss / 10000 % 100, hhmmss / 100 % 100,
                  hhmmss % 100);
    return text;
}

// Tries up to four bare digits, then six, then the forms with colons. shaped tells a text of
// unknown form from one out of range, which get different messages. hhmmss is written only on
// success, message only on failure.
bool ParseTime(std::string_view text, int& hhmmss, std::string& message) {
    std::string_view t = Trim(text);
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool shaped = false;
    // Fractions of a second are dropped.
    std::size_t dot = t.find('.');
    std::string_view whole = dot == std::string_view::npos ? t : t.substr(0, dot);
    bool fractionOk = dot == std::string_view::npos || AllDigits(t.substr(dot + 1));
    if (AllDigits(whole) && whole.size() <= 4 && dot == std::string_view::npos) {
        int value = ToInt(whole);
        // The last two digits are the minutes: 930 is 09:30 and 5 is 00:05.
        hour = value / 100;
        minute = value % 100;
        shaped = true;
    } else if (AllDigits(whole) && whole.size() == 6 && fractionOk) {
        hour = ToInt(whole.substr(0, 2));
        minute = ToInt(whole.substr(2, 2));
        second = ToInt(whole.substr(4, 2));
        shaped = true;
    } else if (fractionOk) {
        std::size_t colon = whole.find(':');
        if (colon != std::string_view::npos && colon >= 1 && colon <= 2) {
            std::string_view h = whole.substr(0, colon);
            std::string_view rest = whole.substr(colon + 1);
            std::size_t colon2 = rest.find(':');
            std::string_view m = colon2 == std::string_view::npos ? rest : rest.substr(0, colon2);
            std::string_view s = colon2 == std::string_view::npos ? "0" : rest.substr(colon2 + 1);
            bool minutesOnly = colon2 == std::string_view::npos;
            // Minutes must have two digits, while seconds may have one. A fraction needs seconds
            // before it: 9:30:00.5 passes, 9:30.5 does not.
            if (AllDigits(h) && m.size() == 2 && AllDigits(m) && s.size() <= 2 && AllDigits(s) &&
                (!minutesOnly || dot == std::string_view::npos)) {
                hour = ToInt(h);
                minute = ToInt(m);
                second = ToInt(s);
                shaped = true;
            }
        }
    }
    if (!shaped) {
        message = std::string("expected ") + kTimeForms + ", found " + Quote(text);
        return false;
    }
    // 24:00 is refused, and so is a leap second written as 60.
    if (hour > 23 || minute > 59 || second > 59) {
        message = std::string("expected ") + kTimeForms + " within a day, found " + Quote(text);
        return false;
    }
    hhmmss = hour * 10000 + minute * 100 + second;
    return true;
}

bool ParseDateFormat(std::string_view text, DateFormat& format, std::string& error) {
    // The old value is dropped before anything is tested, so a failed call leaves a default
    // format.
    format = DateFormat{};
    if (text.empty() || text == "auto") return true;
    if (text == "unix" || text == "epoch") {
        format.kind = DateFormat::UnixSeconds;
        return true;
    }
    if (text == "unix-ms" || text == "epoch-ms") {
        format.kind = DateFormat::UnixMilliseconds;
        return true;
    }
    bool year = text.find("%Y") != std::string_view::npos;
    bool month = text.find("%m") != std::string_view::npos;
    bool day = text.find("%d") != std::string_view::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        // Each % needs a known letter or a second % behind it. Clearing year is enough to reach
        // the one error message below.
        if (i + 1 >= text.size() || std::string_view("YmdHMS%").find(text[i + 1]) == std::string_view::npos) {
            year = false;
            break;
        }
        ++i;
    }
    if (!year || !month || !day) {
        error = "a date format is auto, unix, unix-ms or a pattern of %Y, %m and %d (optionally "
                "%H, %M, %S), such as %d.%m.%Y";
        return false;
    }
    format.kind = DateFormat::Pattern;
    format.pattern = std::string(text);
    return true;
}

// Judges by the count of digits alone. 1547164800 has 10 and is taken as seconds (2019-01-11),
// 1547164800000 has 13 and is taken as milliseconds. Eight digits stay Auto, since they can be a
// date such as 20190111.
DateFormat::Kind EpochFormOf(std::string_view text) {
    std::string_view t = Trim(text);
    if (!AllDigits(t)) return DateFormat::Auto;
    if (t.size() == 9 || t.size() == 10) return DateFormat::UnixSeconds;
    if (t.size() == 12 || t.size() == 13) return DateFormat::UnixMilliseconds;
    return DateFormat::Auto;
}

// Reads an epoch time whole, or else goes in steps: the date by pattern or fixed form, the
// calendar and the range of years, the zone off the end of what is left, and last the time. out is
// filled along the way, so it counts only when the result is true.
bool ParseDate(std::string_view text, const DateFormat& format, DateTime& out,
               std::string& message) {
    out = DateTime{};
    std::string_view t = Trim(text);
    if (format.kind != DateFormat::Pattern && format.kind != DateFormat::Auto) {
        if (ParseEpoch(t, format.kind == DateFormat::UnixMilliseconds, out) &&
            out.date / 10000 >= kFirstYear && out.date / 10000 <= kLastYear) {
            return true;
        }
        message = std::string("expected ") +
                  (format.kind == DateFormat::UnixSeconds ? "epoch seconds" : "epoch milliseconds") +
                  " from 1900 to 2155, found " + Quote(text);
        return false;
    }
    int year = 0;
    int month = 0;
    int day = 0;
    std::string_view rest;
    bool patternTime = false;
    std::string forms = format.kind == DateFormat::Pattern ? "a date as " + format.pattern : kDateForms;
    std::string hint = format.kind == DateFormat::Pattern ? "" : kDateFormatHint;
    if (format.kind == DateFormat::Pattern) {
        rest = t;
        if (!MatchPattern(rest, format.pattern, year, month, day, out.time, patternTime)) {
            message = "expected " + forms + ", found " + Quote(text);
            return false;
        }
    } else {
        std::size_t split = t.find_first_of(" T");
        std::string_view datePart = split == std::string_view::npos ? t : t.substr(0, split);
        rest = split == std::string_view::npos ? std::string_view() : t.substr(split);
        if (!SplitDate(datePart, year, month, day)) {
            message = "expected " + forms + ", found " + Quote(text) + hint;
            return false;
        }
    }
    // The month has to be tested before DaysInMonth is asked, which uses it as an index.
    // 2019-02-29 stops here, 2020-02-29 passes.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
        message = "expected " + forms + " naming a day of the calendar, found " + Quote(text);
        return false;
    }
    if (year < kFirstYear || year > kLastYear) {
        message = "expected a date from 1900-01-01 to 2155-12-31, found " + Quote(text);
        return false;
    }
    out.date = year * 10000 + month * 100 + day;
    out.hasTime = patternTime;
    if (!rest.empty() && (rest.front() == 'T' || rest.front() == 't')) rest.remove_prefix(1);
    std::string_view timeText = Trim(rest);
    // The zone comes off first, because ParseTime takes no sign or letter. zoneOk is tested only
    // below, so that a bad zone gets the message about the whole field.
    bool zoneOk = SplitZone(timeText, out.hasZone, out.offsetMinutes);
    // A time is read here only if the pattern took none. timeMessage is dropped, as it would quote
    // the time alone and not the whole text.
    if (!timeText.empty() && !patternTime) {
        std::string timeMessage;
        if (!zoneOk || !ParseTime(timeText, out.time, timeMessage)) {
            message = "expected " + forms + ", optionally followed by " + kTimeForms +
                      " and a zone such as Z or +01:00, found " + Quote(text);
            return false;
        }
        out.hasTime = true;
    } else if (!timeText.empty() || !zoneOk) {
        message = "expected " + forms + ", found " + Quote(text);
        return false;
    }
    return true;
}

// Seconds are dropped and no zone is applied. One day after the epoch, the time 93059 gives 1440 +
// 540 + 30 = 2010.
long long MinutesSinceEpoch(int yyyymmdd, int hhmmss) {
    return DaysFromCivil(yyyymmdd / 10000, yyyymmdd / 100 % 100, yyyymmdd % 100) * 1440 +
           hhmmss / 10000 * 60 + hhmmss / 100 % 100;
}

// Day counts can be subtracted where dates as numbers cannot: 20190201 - 20190131 is 70, but the
// days lie 1 apart.
long long DaysSinceEpoch(int yyyymmdd) {
    return DaysFromCivil(yyyymmdd / 10000, yyyymmdd / 100 % 100, yyyymmdd % 100);
}

std::string ShownUtf8(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte tells the length: C3 starts 2 bytes, E2 starts 3 and F0 starts 4. A
        // continuation byte such as 80 cannot start a character and gets 0.
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3
                                                            : (c >> 3) == 0x1E ? 4 : 0;
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        if (valid && length > 1) {
            // Overlong forms, surrogates and code points past U+10FFFF are no valid UTF-8.
            unsigned int cp = c & (0xFF >> (length + 1));
            for (std::size_t k = 1; k < length; ++k) {
                cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            }
            // The least code point that needs each length. C0 80 decodes to 0, below the 0x80 for
            // two bytes, and is refused.
            static constexpr unsigned int kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
            valid = cp >= kLeast[length] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        }
        if (!valid) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
            // Only one byte is passed, so a whole character right after a broken one is still
            // kept.
            ++i;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

namespace {

// Removes the thousands marks of an integer part, checking that they group by three digits.
bool DropThousands(std::string& number, char thousands, char decimal) {
    std::size_t end = number.find(decimal);
    if (end == std::string::npos) end = number.size();
    std::size_t start = !number.empty() && (number[0] == '-' || number[0] == '+') ? 1 : 0;
    std::size_t mark = number.find(thousands, start);
    // A mark behind the decimal mark is left in place; from_chars later stops at it and
    // ParseNumber refuses the text.
    if (mark == std::string::npos || mark > end) return true;
    std::string whole;
    std::size_t group = 0;
    bool first = true;
    for (std::size_t i = start; i < end; ++i) {
        if (number[i] == thousands) {
            // The leading group has 1 to 3 characters, the later ones exactly 3: 12,34,567 fails
            // at its second mark with a group of 2.
            if ((first && (group == 0 || group > 3)) || (!first && group != 3)) return false;
            first = false;
            group = 0;
            continue;
        }
        whole += number[i];
        ++group;
    }
    // The last group has no mark behind it and is tested here, where 1,23 fails.
    if (group != 3) return false;
    number = number.substr(0, start) + whole + number.substr(end);
    return true;
}

// Serves only the hint in ParseNumber's message and has no say in the value. 1,234 looks grouped;
// 1,23,456 does not, with 2 digits between its marks.
bool LooksGrouped(std::string_view text) {
    std::size_t digitsAfter = 0;
    bool mark = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            ++digitsAfter;
        } else if ((c == ',' || c == '.' || c == '\'' || c == ' ') && digitsAfter > 0) {
            if (mark && digitsAfter != 3) return false;
            mark = true;
            digitsAfter = 0;
        }
    }
    return mark;
}

}  // namespace

// Edits a copy into the form from_chars takes, with a point as decimal mark and without thousands
// marks or a leading plus sign. value is written only on success.
bool ParseNumber(std::string_view text, char separator, float& value, std::string& message,
                 char thousands) {
    std::string_view t = Trim(text);
    std::string buffer(t);
    if (!buffer.empty() && buffer.front() == '+') buffer.erase(0, 1);
    // With thousands marks the decimal mark is the other of '.' and ','; without, a lone comma
    // is the decimal mark in files that separate their fields otherwise ("101,25").
    char decimal = '.';
    if (thousands == '.') {
        decimal = ',';
    } else if (thousands != ',' && separator != ',' && buffer.find('.') == std::string::npos) {
        // With semicolons between the fields, 101,25 is read as 101.25. A point in the text rules
        // this out, so 1,234.5 is refused unless the comma is named as the thousands mark.
        decimal = ',';
    }
    bool grouped = thousands == '\0' || DropThousands(buffer, thousands, decimal);
    if (grouped && decimal == ',') {
        std::size_t comma = buffer.find(',');
        // Only a single comma becomes a point. With two, from_chars stops at the first and the
        // text is refused.
        if (comma != std::string::npos && buffer.find(',', comma + 1) == std::string::npos) {
            buffer[comma] = '.';
        }
    }
    const char* first = buffer.data();
    const char* last = first + buffer.size();
    float parsed = 0.0f;
    auto [end, error] = std::from_chars(first, last, parsed, std::chars_format::general);
    // from_chars also reads inf and nan, which the test of the first character keeps out. end ==
    // last refuses text behind the number, as in 12x.
    bool isNumber = grouped && !buffer.empty() && end == last &&
                    (buffer[0] == '-' || buffer[0] == '.' || (buffer[0] >= '0' && buffer[0] <= '9'));
    // A number out of range still has the right form, so 1e99 goes on to the message about the
    // range below.
    if (!isNumber || (error != std::errc() && error != std::errc::result_out_of_range)) {
        message = "expected a number, found " + Quote(text);
        if (thousands == '\0' && LooksGrouped(t)) {
            message += "; --thousands , (or . or ') reads numbers with thousands separators";
        }
        return false;
    }
    // -inf gets past the test of the first character, so isfinite has to catch it.
    if (error == std::errc::result_out_of_range || !std::isfinite(parsed)) {
        message = "expected a number within the range of a float, found " + Quote(text);
        return false;
    }
    value = parsed;
    return true;
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (char c : ShownUtf8(text)) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || c == '<' || c == '>' || c == '&') {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string FloatText(float value) {
    char text[64];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    if (error != std::errc()) return "nan";
    return std::string(text, end);
}

}  // namespace wyx
