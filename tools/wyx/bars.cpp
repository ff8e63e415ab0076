/*
 * Reads delimited text into price bars in time order and supplies the parsing of dates, times and
 * numbers that this rests on. Control starts in ReadBarFile: the header becomes a Columns map,
 * ReadRow turns a row into a Bar, and InOrder compares it with the last bar kept. The cell parsers
 * report failure through a message that quotes the cell, and ReadRow adds the line and column.
 * Within a row ParseDate has to run before ParseTime, since it sets the time too. FormatDate and
 * FormatTime turn the packed integers back into text for messages about order.
 */
#include "bars.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "csv.h"

namespace wyx {
namespace {

// The compact date-time of the library holds the years 1900 to 2155.
constexpr int kFirstYear = 1900;
// Both bounds are inclusive. ParseDate tests them after the calendar check, so "1899-02-30" is
// reported as no calendar day rather than as out of range.
constexpr int kLastYear = 2155;

// Returns a view into the caller's text, which must outlive it. Blank text gives an empty view;
// line breaks are not stripped.
std::string_view Trim(std::string_view text) {
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Empty text counts as false, which lets callers reject a missing part, such as the month in
// "2019--11", without a separate test.
bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Expects digits already checked by AllDigits and does not guard against overflow. The callers
// here pass at most four digits.
int ToInt(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

// The found text, quoted, shortened and with control bytes shown as escapes.
std::string Quote(std::string_view text) {
    if (text.empty()) return "an empty field";
    // The limit counts bytes of the input, so escapes can make the quoted text longer than 40
    // characters.
    constexpr std::size_t kShown = 40;
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
        // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative,
        // pass the test below 0x20 and be escaped.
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

// Century years are leap years only when divisible by 400: 2000 has a 29 February, 1900 does not.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, since it indexes the table directly; ParseDate tests the month first
// in the same condition.
int DaysInMonth(int year, int month) {
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

constexpr const char* kDateForms = "a date as YYYY-MM-DD or YYYYMMDD";
constexpr const char* kTimeForms = "a time as HH:MM, HH:MM:SS or HHMM";

// Splits "2019-01-11", "2019/01/11", "2019.01.11" or "20190111" into its numbers.
bool SplitDate(std::string_view text, int& year, int& month, int& day) {
    // The compact form is recognised first, by eight digits with no mark: "20190111" gives 2019, 1
    // and 11. Whether the numbers name a real day is left to ParseDate.
    if (text.size() == 8 && AllDigits(text)) {
        year = ToInt(text.substr(0, 4));
        month = ToInt(text.substr(4, 2));
        day = ToInt(text.substr(6, 2));
        return true;
    }
    // One-digit months and days are allowed, so "2019-1-1" with 8 characters is the shortest form.
    // The length test also makes reading text[4] valid.
    if (text.size() < 8 || text.size() > 10 || !AllDigits(text.substr(0, 4))) return false;
    char mark = text[4];
    if (mark != '-' && mark != '/' && mark != '.') return false;
    // Searching for the same mark again rejects mixed forms such as "2019-01/11".
    std::size_t second = text.find(mark, 5);
    if (second == std::string_view::npos) return false;
    std::string_view monthText = text.substr(5, second - 5);
    std::string_view dayText = text.substr(second + 1);
    // The length limit also catches a third mark: in "2019-1-1-1" the day text would be "1-1",
    // which is too long.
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
    if (!time.empty() && (time.back() == 'Z' || time.back() == 'z')) time.remove_suffix(1);
    std::size_t sign = time.find_last_of("+-");
    // The offset is cut off, not applied: "09:30:00+01:00" stays 09:30:00 as written. A sign in
    // first place is left alone, so such text fails later as a time instead of becoming empty.
    if (sign != std::string_view::npos && sign > 0) time = time.substr(0, sign);
    return Trim(time);
}

// What a header column holds.
enum class Role { None, Date, Time, Open, High, Low, Close, Price, Volume };

// Must list the names in the order of Role, whose values index it. The None entry is a
// placeholder, as a column without a role is not reported by role name.
constexpr std::array<const char*, 9> kRoleNames = {"",     "date", "time",  "open",  "high",
                                                    "low", "close", "price", "volume"};

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

Role RoleOfName(const std::string& name) {
    if (name == "date" || name == "day" || name == "index" || name == "datetime" ||
        name == "timestamp") {
        return Role::Date;
    }
    if (name == "time") return Role::Time;
    if (name == "open") return Role::Open;
    if (name == "high") return Role::High;
    if (name == "low") return Role::Low;
    if (name == "close") return Role::Close;
    if (name == "last" || name == "price") return Role::Price;
    if (name == "volume" || name == "vol") return Role::Volume;
    return Role::None;
}

// Header names as spreadsheets, R and pandas write them: "Close", "<CLOSE>", "AAPL.Close".
// Other columns ("Adj Close", "AAPL.Adjusted", R's unnamed row numbers) are ignored.
Role RoleOfHeader(std::string_view header) {
    std::string name = Lower(Trim(header));
    // Brackets come off only as a pair, so "<CLOSE>" becomes "close" while "<close" keeps its sign
    // and finds no role.
    if (name.size() >= 2 && name.front() == '<' && name.back() == '>') {
        name = name.substr(1, name.size() - 2);
    }
    Role role = RoleOfName(name);
    std::size_t dot = name.rfind('.');
    // The full name has precedence over its ending. Taking the last dot handles prefixes that
    // contain dots: "brk.b.close" still ends in "close".
    if (role == Role::None && dot != std::string::npos && name.find(' ') == std::string::npos) {
        role = RoleOfName(name.substr(dot + 1));
    }
    return role;
}

// Which field column holds what, 0-based; -1 for none.
struct Columns {
    std::array<int, kRoleNames.size()> of{};
    int count = 0;
    std::vector<std::string> names;
    int operator[](Role role) const { return of[static_cast<std::size_t>(role)]; }
    // Returns a reference so that MapHeader can fill or move a position in place.
    int& operator[](Role role) { return of[static_cast<std::size_t>(role)]; }
};

InputProblem HeaderProblem(std::string message) { return {1, 0, "", std::move(message)}; }

bool MapHeader(const CsvRecord& header, FileKind kind, Columns& columns, InputProblem& problem) {
    columns.of.fill(-1);
    columns.count = static_cast<int>(header.fields.size());
    // The names are copied because the record holding the header is reused for rows, while faults
    // in those rows still quote the header.
    columns.names = header.fields;
    problem = {};
    problem.line = header.line;
    for (int i = 0; i < columns.count; ++i) {
        Role role = RoleOfHeader(header.fields[static_cast<std::size_t>(i)]);
        if (role == Role::None) continue;
        // A reference into the map, so the assignment at the end of the loop stores the position,
        // and a value of 0 or more here means an earlier column has the role.
        int& slot = columns[role];
        if (slot >= 0) {
            problem.column = i + 1;
            problem.columnName = header.fields[static_cast<std::size_t>(i)];
            problem.message = "expected one column for the " +
                              std::string(kRoleNames[static_cast<std::size_t>(role)]) +
                              ", found a second one after column " + std::to_string(slot + 1);
            return false;
        }
        slot = i;
    }
    bool anyPrice = columns[Role::Open] >= 0 || columns[Role::High] >= 0 ||
                    columns[Role::Low] >= 0;
    // "Last" or "Price" is the close of a bar file, and the price of a tick file.
    if (columns[Role::Close] < 0 && (kind == FileKind::Bars || anyPrice)) {
        // For "Date,Open,High,Low,Last" the position 4 moves from Price to Close, and clearing
        // Price makes ReadRow read the four values separately.
        columns[Role::Close] = columns[Role::Price];
        columns[Role::Price] = -1;
    }
    // Without open, high or low, a close can only serve as the price of a tick. If Close is absent
    // too, both slots stay -1 and the checks below report the missing columns.
    if (kind == FileKind::Ticks && !anyPrice && columns[Role::Price] < 0) {
        columns[Role::Price] = columns[Role::Close];
        columns[Role::Close] = -1;
    }
    std::string expected = kind == FileKind::Bars
                               ? "Date, Open, High, Low, Close (Time and Volume optional)"
                               : "Date, Time, Price (Volume optional), or the columns of bars";
    auto missing = [&](const char* what) {
        problem.message = std::string("expected a header with a column for the ") + what +
                          ", naming " + expected;
        return false;
    };
    // The tests run in a fixed order and stop at the first missing role, so the message names one
    // column along with the full list expected.
    if (columns[Role::Date] < 0) return missing("date");
    if (kind == FileKind::Ticks && columns[Role::Price] >= 0) return true;
    if (columns[Role::Open] < 0) return missing("open");
    if (columns[Role::High] < 0) return missing("high");
    if (columns[Role::Low] < 0) return missing("low");
    if (columns[Role::Close] < 0) return missing(kind == FileKind::Bars ? "close" : "price");
    return true;
}

// Reads one row into bar; false with the first bad field in problem.
bool ReadRow(const CsvRecord& row, const Columns& columns, char separator, Bar& bar,
             bool& hadTime, InputProblem& problem) {
    problem = {};
    problem.line = row.line;
    int fields = static_cast<int>(row.fields.size());
    // Rows must match the header's width exactly, which makes the unchecked indexing below valid
    // for mapped columns.
    if (fields != columns.count) {
        // With 7 header fields, a row of 3 points at column 4, and a row of 9 at column 8, for
        // which the header has no name.
        int column = fields < columns.count ? fields + 1 : columns.count + 1;
        problem.column = column;
        if (column <= columns.count) problem.columnName = columns.names[static_cast<std::size_t>(column - 1)];
        problem.message = "expected " + std::to_string(columns.count) +
                          " fields as in the header, found " + std::to_string(fields);
        return false;
    }
    // Takes a 0-based column and stores it 1-based. It returns false so that callers can report
    // and leave in one statement.
    auto fail = [&](int column, std::string message) {
        problem.column = column + 1;
        problem.columnName = columns.names[static_cast<std::size_t>(column)];
        problem.message = std::move(message);
        return false;
    };
    auto field = [&](int column) { return std::string_view(row.fields[static_cast<std::size_t>(column)]); };

    std::string message;
    bar = Bar{};
    bar.line = row.line;
    // Fills bar.time as well, with 0 when the cell has no time, so the separate time column has to
    // be read afterwards to win.
    if (!ParseDate(field(columns[Role::Date]), bar.date, bar.time, hadTime, message)) {
        return fail(columns[Role::Date], message);
    }
    if (columns[Role::Time] >= 0) {
        if (!ParseTime(field(columns[Role::Time]), bar.time, message)) {
            return fail(columns[Role::Time], message);
        }
        hadTime = true;
    }
    auto number = [&](Role role, float& value) {
        // When parsing fails, the right side fills in problem and yields false, so the result is
        // true only for a stored number.
        return ParseNumber(field(columns[role]), separator, value, message) ||
               fail(columns[role], message);
    };
    if (columns[Role::Price] >= 0) {
        if (!number(Role::Price, bar.close)) return false;
        // A tick has one price, and copying it gives the bar equal open, high, low and close.
        bar.open = bar.high = bar.low = bar.close;
    } else if (!number(Role::Open, bar.open) || !number(Role::High, bar.high) ||
               !number(Role::Low, bar.low) || !number(Role::Close, bar.close)) {
        return false;
    }
    // Exports leave the volume empty where they have none.
    if (columns[Role::Volume] >= 0 && !Trim(field(columns[Role::Volume])).empty() &&
        !number(Role::Volume, bar.volume)) {
        return false;
    }
    return true;
}

bool InOrder(const Bar& previous, const Bar& bar, FileKind kind) {
    // The factor leaves six digits for HHMMSS, so a later date outweighs a time of day: 20190114
    // at 0 comes after 20190111 at 235959. The cast comes before the multiplication because the
    // product does not fit a 32-bit int.
    long long before = static_cast<long long>(previous.date) * 1000000 + previous.time;
    long long now = static_cast<long long>(bar.date) * 1000000 + bar.time;
    return kind == FileKind::Bars ? now > before : now >= before;
}

// Expects two rows that InOrder has refused. The earlier one is cited by its line in the file,
// which may not be the line just above when rows were skipped.
InputProblem OrderProblem(const Bar& previous, const Bar& bar, const Columns& columns, FileKind kind,
                          bool hasTime) {
    auto when = [&](const Bar& b) {
        return hasTime ? FormatDate(b.date) + " " + FormatTime(b.time) : FormatDate(b.date);
    };
    // Within one day the time is at fault, when it has a column of its own.
    int column = previous.date == bar.date && columns[Role::Time] >= 0 ? columns[Role::Time]
                                                                        : columns[Role::Date];
    InputProblem problem;
    problem.line = bar.line;
    problem.column = column + 1;
    problem.columnName = columns.names[static_cast<std::size_t>(column)];
    problem.message = std::string("expected a ") + (kind == FileKind::Bars ? "bar" : "tick") +
                      (kind == FileKind::Bars ? " later than " : " not earlier than ") +
                      "the one on line " + std::to_string(previous.line) + " (" + when(previous) +
                      "), found " + when(bar) + "; rows must run oldest first";
    return problem;
}

}  // namespace

std::string InputProblem::Describe(const std::string& file) const {
    std::string text = file + ":" + std::to_string(line) + ": ";
    // Column 0 marks a fault of the whole line, so the text goes straight from the line number to
    // the message.
    if (column > 0) {
        text += "column " + std::to_string(column);
        if (!columnName.empty()) text += " (" + columnName + ")";
        text += ": ";
    }
    return text + message;
}

// Takes the packed number apart by division: 20190111 / 10000 is 2019, / 100 % 100 is 1 and % 100
// is 11, giving "2019-01-11".
std::string FormatDate(int yyyymmdd) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", yyyymmdd / 10000 % 10000,
                  yyyymmdd / 100 % 100, yyyymmdd % 100);
    return text;
}

// The padding restores the zero that an integer cannot keep: 93000 gives "09:30:00".
std::string FormatTime(int hhmmss) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", hhmmss / 10000 % 100, hhmmss / 100 % 100,
                  hhmmss % 100);
    return text;
}

// Tries three shapes in turn, then checks the ranges once for all of them. hhmmss is written only
// on success.
bool ParseTime(std::string_view text, int& hhmmss, std::string& message) {
    std::string_view t = Trim(text);
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool shaped = false;
    // Fractions of a second are dropped.
    std::size_t dot = t.find('.');
    std::string_view whole = dot == std::string_view::npos ? t : t.substr(0, dot);
    // A dot must be followed by digits, so "09:30:00." is refused.
    bool fractionOk = dot == std::string_view::npos || AllDigits(t.substr(dot + 1));
    // Up to four digits are hours and minutes, so "930" is 9:30 and "5" is five past midnight.
    // Five digits fit no shape. A fraction is refused here because the form has no seconds.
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
            // A missing seconds part is replaced by "0", so that "9:30" passes the same digit
            // checks as "9:30:00".
            std::string_view s = colon2 == std::string_view::npos ? "0" : rest.substr(colon2 + 1);
            // Remembered because a fraction belongs to seconds: "09:30:00.250" is accepted,
            // "09:30.5" is not.
            bool minutesOnly = colon2 == std::string_view::npos;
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
    // The digits can still form an impossible time, such as "0975" with 75 minutes; 24:00 and a
    // leap second's 60 are refused too.
    if (hour > 23 || minute > 59 || second > 59) {
        message = std::string("expected ") + kTimeForms + " within a day, found " + Quote(text);
        return false;
    }
    hhmmss = hour * 10000 + minute * 100 + second;
    return true;
}

bool ParseDate(std::string_view text, int& yyyymmdd, int& hhmmss, bool& hadTime,
               std::string& message) {
    std::string_view t = Trim(text);
    // Works on the trimmed text, so a trailing space is not mistaken for the start of a time.
    std::size_t split = t.find_first_of(" T");
    std::string_view datePart = split == std::string_view::npos ? t : t.substr(0, split);
    int year = 0;
    int month = 0;
    int day = 0;
    if (!SplitDate(datePart, year, month, day)) {
        message = std::string("expected ") + kDateForms + ", found " + Quote(text);
        return false;
    }
    // The month tests must stay ahead of DaysInMonth, which would index outside its table for
    // month 0 or 13.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
        message = std::string("expected ") + kDateForms + " naming a day of the calendar, found " +
                  Quote(text);
        return false;
    }
    if (year < kFirstYear || year > kLastYear) {
        message = "expected a date from 1900-01-01 to 2155-12-31, found " + Quote(text);
        return false;
    }
    // The date is stored before the time is parsed, so it is already set when a bad time makes the
    // call fail.
    yyyymmdd = year * 10000 + month * 100 + day;
    hadTime = false;
    hhmmss = 0;
    if (split != std::string_view::npos) {
        std::string timeMessage;
        // The parser's own message is dropped in favour of one that quotes the whole cell, as the
        // date and time share it.
        if (!ParseTime(WithoutZone(t.substr(split + 1)), hhmmss, timeMessage)) {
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
    // std::from_chars does not accept a leading plus sign, so it is removed first.
    if (!buffer.empty() && buffer.front() == '+') buffer.erase(0, 1);
    // Exports with ';' or tab between fields often write "101,25".
    if (separator != ',' && buffer.find('.') == std::string::npos) {
        std::size_t comma = buffer.find(',');
        // Only a single comma with no dot is read as a decimal mark: "101,25" becomes 101.25,
        // while "1,234,567" keeps its commas and is refused below.
        if (comma != std::string::npos && buffer.find(',', comma + 1) == std::string::npos) {
            buffer[comma] = '.';
        }
    }
    const char* first = buffer.data();
    const char* last = first + buffer.size();
    float parsed = 0.0f;
    // Does not depend on the locale, and stops at the first character that does not fit; hence the
    // later test that end reached last, which refuses "12abc".
    auto [end, error] = std::from_chars(first, last, parsed, std::chars_format::general);
    bool isNumber = !buffer.empty() && end == last &&
                    (buffer[0] == '-' || buffer[0] == '.' || (buffer[0] >= '0' && buffer[0] <= '9'));
    if (!isNumber || (error != std::errc() && error != std::errc::result_out_of_range)) {
        message = "expected a number, found " + Quote(text);
        return false;
    }
    // "1e99" has the form of a number but exceeds a float, so it gets its own message; "-inf"
    // passes the test above and is caught here.
    if (error == std::errc::result_out_of_range || !std::isfinite(parsed)) {
        message = "expected a number within the range of a float, found " + Quote(text);
        return false;
    }
    value = parsed;
    return true;
}

bool ReadBarFile(std::string_view content, const ReadOptions& options, BarFile& out,
                 InputProblem& problem) {
    // Clears results of an earlier call. After a false return, out can still hold bars kept before
    // the fault, so only true means the text was read to its end.
    out = BarFile{};
    std::size_t lineEnd = content.find_first_of("\r\n");
    // The same separator later tells ParseNumber whether a comma can be a decimal mark.
    char separator = DetectSeparator(content.substr(0, lineEnd));
    CsvReader reader(content, separator);
    CsvRecord record;
    CsvError csvError;
    auto structural = [&]() {
        problem = {csvError.line, csvError.column, "", csvError.message};
        return false;
    };
    if (!reader.Next(record, csvError)) {
        if (!csvError.message.empty()) return structural();
        problem = HeaderProblem("expected a header line naming the columns, found an empty file");
        return false;
    }
    Columns columns;
    if (!MapHeader(record, options.kind, columns, problem)) return false;
    int headerLine = record.line;
    bool anyTime = columns[Role::Time] >= 0;
    for (;;) {
        if (!reader.Next(record, csvError)) {
            // Malformed CSV structure ends the read even under skipBad, which covers faulty rows
            // only; an empty message means the end of the text.
            if (!csvError.message.empty()) return structural();
            break;
        }
        Bar bar;
        bool hadTime = false;
        InputProblem rowProblem;
        bool good = ReadRow(record, columns, separator, bar, hadTime, rowProblem);
        // A row is checked for order only once it has parsed, and the first good row has nothing
        // to be compared with.
        if (good && !out.bars.empty() && !InOrder(out.bars.back(), bar, options.kind)) {
            rowProblem = OrderProblem(out.bars.back(), bar, columns, options.kind,
                                      anyTime || hadTime || out.hasTime);
            good = false;
        }
        if (!good) {
            if (!options.skipBad) {
                problem = rowProblem;
                return false;
            }
            out.skipped.push_back(rowProblem);
            // Leaving here keeps a skipped row from affecting anyTime or the next order check.
            continue;
        }
        anyTime = anyTime || hadTime;
        out.bars.push_back(bar);
    }
    // True when the header has a time column or when at least one kept row had a time in its date
    // cell.
    out.hasTime = anyTime;
    // The problem points at the header's line, as there is no kept row to cite.
    if (out.bars.empty()) {
        problem = {headerLine, 0, "",
                   std::string("expected at least one ") +
                       (options.kind == FileKind::Bars ? "bar" : "tick") + " below the header, found none"};
        return false;
    }
    return true;
}

}  // namespace wyx
