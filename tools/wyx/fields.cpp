/*
 * Turns the texts of single fields into dates, times and numbers, and formats dates and times
 * back. The parsers trim the text, test its shape and then its range, and return false with a
 * message that quotes the field as found. ParseDate hands the part after the date to ParseTime
 * once WithoutZone has cut the zone off. Dates travel as yyyymmdd and times as hhmmss in plain
 * ints, so 9:30:15 is 93015.
 */
#include "fields.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace wyx {
namespace {

// The compact date-time of the library holds the years 1900 to 2155.
constexpr int kFirstYear = 1900;
// ParseDate spells out both years in its message, so a change to either must be made there as
// well.
constexpr int kLastYear = 2155;

// False for an empty text, so the checks built on it also refuse missing parts. Signs and blanks
// fail too.
bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Checks neither for digits nor for overflow. The callers pass at most four characters, already
// tested by AllDigits.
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
        // Without the cast, bytes above 0x7F could be negative where char is signed, and would be
        // escaped as control bytes.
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

// By these rules 2000 is a leap year and 1900 is not.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; ParseDate tests that first.
int DaysInMonth(int year, int month) {
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

constexpr const char* kDateForms = "a date as YYYY-MM-DD or YYYYMMDD";
constexpr const char* kTimeForms = "a time as HH:MM, HH:MM:SS or HHMM";

// Splits "2019-01-11", "2019/01/11", "2019.01.11" or "20190111" into its numbers.
bool SplitDate(std::string_view text, int& year, int& month, int& day) {
    // Only the shape is judged here: "20191399" is split into month 13 and day 99, which ParseDate
    // then refuses.
    if (text.size() == 8 && AllDigits(text)) {
        year = ToInt(text.substr(0, 4));
        month = ToInt(text.substr(4, 2));
        day = ToInt(text.substr(6, 2));
        return true;
    }
    if (text.size() < 8 || text.size() > 10 || !AllDigits(text.substr(0, 4))) return false;
    char mark = text[4];
    if (mark != '-' && mark != '/' && mark != '.') return false;
    // Searches for the same mark again, so "2019-01/11" is refused. One-digit parts are fine:
    // "2019-1-5" gives month 1 and day 5.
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

// Drops a zone after a time: "Z", "+01:00", "-0500".
std::string_view WithoutZone(std::string_view time) {
    // The zone is cut off and not applied: "09:30:00-05:00" becomes "09:30:00", with the hour
    // unchanged. A sign at the very start is left in place, so ParseTime refuses the text.
    if (!time.empty() && (time.back() == 'Z' || time.back() == 'z')) time.remove_suffix(1);
    std::size_t sign = time.find_last_of("+-");
    if (sign != std::string_view::npos && sign > 0) time = time.substr(0, sign);
    return Trim(time);
}

}  // namespace

// Returns a view into the text given, valid only as long as that text. Only spaces and tabs are
// removed, and a blank text gives an empty view.
std::string_view Trim(std::string_view text) {
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// 20190111 becomes "2019-01-11". The remainders pick out the digit groups, and the date is not
// checked.
std::string FormatDate(int yyyymmdd) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", yyyymmdd / 10000 % 10000,
                  yyyymmdd / 100 % 100, yyyymmdd % 100);
    return text;
}

// The padding restores the zeros an int loses: 93000 becomes "09:30:00".
std::string FormatTime(int hhmmss) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", hhmmss / 10000 % 100, hhmmss / 100 % 100,
                  hhmmss % 100);
    return text;
}

// Tries three shapes in turn: up to four digits, six digits, and parts divided by colons. hhmmss
// is written only on success.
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
    // The last two digits are the minutes, so "930" and "0930" are both 9:30. A fraction is
    // refused here, since there are no seconds for it to belong to.
    if (AllDigits(whole) && whole.size() <= 4 && dot == std::string_view::npos) {
        int value = ToInt(whole);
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
            // Missing seconds become "0", so one set of checks serves both HH:MM and HH:MM:SS.
            std::string_view s = colon2 == std::string_view::npos ? "0" : rest.substr(colon2 + 1);
            bool minutesOnly = colon2 == std::string_view::npos;
            // Minutes need two digits while hours and seconds may have one: "9:30:5" passes and
            // "9:5" does not. "9:30.5" is refused, as a fraction may follow seconds only.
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
    if (hour > 23 || minute > 59 || second > 59) {
        message = std::string("expected ") + kTimeForms + " within a day, found " + Quote(text);
        return false;
    }
    hhmmss = hour * 10000 + minute * 100 + second;
    return true;
}

// The date outputs are written before the time is parsed, so a bad time returns false with
// yyyymmdd already set. Use the results only when it returns true.
bool ParseDate(std::string_view text, int& yyyymmdd, int& hhmmss, bool& hadTime,
               std::string& message) {
    std::string_view t = Trim(text);
    std::size_t split = t.find_first_of(" T");
    std::string_view datePart = split == std::string_view::npos ? t : t.substr(0, split);
    int year = 0;
    int month = 0;
    int day = 0;
    if (!SplitDate(datePart, year, month, day)) {
        message = std::string("expected ") + kDateForms + ", found " + Quote(text);
        return false;
    }
    // The order matters: the month is known to be valid before DaysInMonth uses it as an index.
    // 2019-02-29 is refused here, while 1899-12-31 passes and fails the year test.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
        message = std::string("expected ") + kDateForms + " naming a day of the calendar, found " +
                  Quote(text);
        return false;
    }
    if (year < kFirstYear || year > kLastYear) {
        message = "expected a date from 1900-01-01 to 2155-12-31, found " + Quote(text);
        return false;
    }
    yyyymmdd = year * 10000 + month * 100 + day;
    // Tells a date without a time from one at midnight, as hhmmss is 0 for both.
    hadTime = false;
    hhmmss = 0;
    if (split != std::string_view::npos) {
        std::string timeMessage;
        if (!ParseTime(WithoutZone(t.substr(split + 1)), hhmmss, timeMessage)) {
            // Replaces the message of ParseTime, which would quote only the part after the date.
            message = std::string("expected ") + kDateForms + ", optionally followed by " +
                      kTimeForms + ", found " + Quote(text);
            return false;
        }
        hadTime = true;
    }
    return true;
}

bool ParseNumber(std::string_view text, char separator, float& value, std::string& message) {
    std::string_view t = Trim(text);
    std::string buffer(t);
    // std::from_chars accepts a minus but no leading plus.
    if (!buffer.empty() && buffer.front() == '+') buffer.erase(0, 1);
    // Exports with ';' or tab between fields often write "101,25".
    if (separator != ',' && buffer.find('.') == std::string::npos) {
        std::size_t comma = buffer.find(',');
        // Only a lone comma is taken as the decimal mark. "1,234,567" keeps its commas, and then
        // fails because the parse stops at the first.
        if (comma != std::string::npos && buffer.find(',', comma + 1) == std::string::npos) {
            buffer[comma] = '.';
        }
    }
    const char* first = buffer.data();
    const char* last = first + buffer.size();
    float parsed = 0.0f;
    auto [end, error] = std::from_chars(first, last, parsed, std::chars_format::general);
    // end == last refuses trailing text such as "12abc". The test of the first character refuses
    // "inf" and "nan", which std::from_chars would accept.
    bool isNumber = !buffer.empty() && end == last &&
                    (buffer[0] == '-' || buffer[0] == '.' || (buffer[0] >= '0' && buffer[0] <= '9'));
    // A number out of range passes this test on purpose, so that "1e99" gets the message about the
    // range below and not the one about its form.
    if (!isNumber || (error != std::errc() && error != std::errc::result_out_of_range)) {
        message = "expected a number, found " + Quote(text);
        return false;
    }
    // isfinite catches "-inf", which gets past the first-character test by its minus sign.
    if (error == std::errc::result_out_of_range || !std::isfinite(parsed)) {
        message = "expected a number within the range of a float, found " + Quote(text);
        return false;
    }
    value = parsed;
    return true;
}

}  // namespace wyx
