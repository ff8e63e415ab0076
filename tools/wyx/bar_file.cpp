/*
 * Turns the text of a delimited bar or tick file into bars in time order, or into a message about
 * the fault that stopped it. ReadBarFile takes the separator from the first line, lets MapHeader
 * record in Columns which field holds which role, then passes the later rows through ReadRow and
 * InOrder. The header has to be mapped first, because ReadRow indexes fields by those positions
 * without checking again that the required ones exist. Faults travel as InputProblem values, so a
 * bad row can either end the read or be stored under skipBad.
 */
#include "bar_file.h"

#include <array>

#include "csv.h"
#include "fields.h"

namespace wyx {
namespace {

// What a header column holds.
enum class Role { None, Date, Time, Open, High, Low, Close, Price, Volume };

// Indexed by the numeric value of Role, so the order here must match the enum. The array's size
// also sets the number of slots in Columns.
constexpr std::array<const char*, 9> kRoleNames = {"",     "date", "time",  "open",  "high",
                                                    "low", "close", "price", "volume"};

// Changes ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 text, pass
// through.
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
        // A combined date and time column counts as the date, since ParseDate also hands back a
        // time found in the same cell.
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
    if (name.size() >= 2 && name.front() == '<' && name.back() == '>') {
        name = name.substr(1, name.size() - 2);
    }
    Role role = RoleOfName(name);
    std::size_t dot = name.rfind('.');
    // The part after the last dot is tried only when the full name has no role and no space:
    // "aapl.close" gives "close", while "aapl.adj close" stays without a role.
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
    int& operator[](Role role) { return of[static_cast<std::size_t>(role)]; }
};

InputProblem HeaderProblem(std::string message) { return {1, 0, "", std::move(message)}; }

bool MapHeader(const CsvRecord& header, FileKind kind, Columns& columns, InputProblem& problem) {
    // Column 0 is a valid position, so the slots must start at -1 rather than at their default of
    // 0.
    columns.of.fill(-1);
    columns.count = static_cast<int>(header.fields.size());
    columns.names = header.fields;
    problem = {};
    problem.line = header.line;
    for (int i = 0; i < columns.count; ++i) {
        Role role = RoleOfHeader(header.fields[static_cast<std::size_t>(i)]);
        if (role == Role::None) continue;
        int& slot = columns[role];
        // A role that is already taken is a fault, not an override. With Close in the fifth and
        // seventh fields, the problem points at column 7 and its text at column 5.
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
        // The position moves instead of being copied, because ReadRow takes a filled Price slot to
        // mean a row with one price. If there was no Price either, Close stays -1 and is reported
        // as missing below.
        columns[Role::Close] = columns[Role::Price];
        columns[Role::Price] = -1;
    }
    // A tick file with just Date, Time and Close has its close read as the tick price. Any open,
    // high or low column rules this out and keeps the columns as those of bars.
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
    if (columns[Role::Date] < 0) return missing("date");
    // One price is enough for ticks; without it the file must supply all four bar columns.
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
    if (fields != columns.count) {
        // With 6 header fields, a row of 4 is reported at column 5, the first one missing, and a
        // row of 8 at column 7, the first surplus one, which has no name.
        int column = fields < columns.count ? fields + 1 : columns.count + 1;
        problem.column = column;
        if (column <= columns.count) problem.columnName = columns.names[static_cast<std::size_t>(column - 1)];
        problem.message = "expected " + std::to_string(columns.count) +
                          " fields as in the header, found " + std::to_string(fields);
        return false;
    }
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
    // This must come before the time column: ParseDate sets bar.time itself, to 0 or to a time in
    // the date cell, and a separate time column then replaces it.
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
        return ParseNumber(field(columns[role]), separator, value, message) ||
               fail(columns[role], message);
    };
    if (columns[Role::Price] >= 0) {
        if (!number(Role::Price, bar.close)) return false;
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

// Joins date and time into one number, 20190111 and 93000 giving 20190111093000, which needs 64
// bits. Bars must strictly increase, so two bars on one day without times are out of order, while
// equal ticks pass.
bool InOrder(const Bar& previous, const Bar& bar, FileKind kind) {
    long long before = static_cast<long long>(previous.date) * 1000000 + previous.time;
    long long now = static_cast<long long>(bar.date) * 1000000 + bar.time;
    return kind == FileKind::Bars ? now > before : now >= before;
}

// hasTime only decides whether the message shows times, so that a file with dates alone does not
// print midnight for both rows.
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
    if (column > 0) {
        text += "column " + std::to_string(column);
        if (!columnName.empty()) text += " (" + columnName + ")";
        text += ": ";
    }
    return text + message;
}

bool ReadBarFile(std::string_view content, const ReadOptions& options, BarFile& out,
                 InputProblem& problem) {
    out = BarFile{};
    std::size_t lineEnd = content.find_first_of("\r\n");
    // When the text has no line break, lineEnd is npos and the whole text serves as the first
    // line.
    char separator = DetectSeparator(content.substr(0, lineEnd));
    CsvReader reader(content, separator);
    CsvRecord record;
    CsvError csvError;
    auto structural = [&]() {
        problem = {csvError.line, csvError.column, "", csvError.message};
        return false;
    };
    if (!reader.Next(record, csvError)) {
        // Next returns false both at the end of the text and on a malformed record; a non-empty
        // message tells the two apart.
        if (!csvError.message.empty()) return structural();
        problem = HeaderProblem("expected a header line naming the columns, found an empty file");
        return false;
    }
    Columns columns;
    if (!MapHeader(record, options.kind, columns, problem)) return false;
    // Saved here because record is overwritten by the rows that follow.
    int headerLine = record.line;
    bool anyTime = columns[Role::Time] >= 0;
    for (;;) {
        if (!reader.Next(record, csvError)) {
            if (!csvError.message.empty()) return structural();
            break;
        }
        Bar bar;
        bool hadTime = false;
        InputProblem rowProblem;
        bool good = ReadRow(record, columns, separator, bar, hadTime, rowProblem);
        // The comparison is with the last bar kept, so a skipped row does not become the reference
        // for the next one.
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
            continue;
        }
        anyTime = anyTime || hadTime;
        out.bars.push_back(bar);
    }
    out.hasTime = anyTime;
    // Under skipBad this also catches a file whose rows were all skipped; out.skipped still lists
    // them.
    if (out.bars.empty()) {
        problem = {headerLine, 0, "",
                   std::string("expected at least one ") +
                       (options.kind == FileKind::Bars ? "bar" : "tick") + " below the header, found none"};
        return false;
    }
    return true;
}

}  // namespace wyx
