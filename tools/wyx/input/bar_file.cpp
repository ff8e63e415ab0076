// Reading of bar files: the header mapped to its columns, each row read into a bar, and the bars
// handed out oldest first.
//
//   RoleOfHeader, MapHeader   which column holds the date, the time, the prices and the volume
//   ToZone, ReadRow           one row into a bar, at the wall-clock time of the zone asked for
//   InputProblem::Describe    a fault of the file as the user reads it
//   BarReader                 records, dates given as epoch times, skipped rows, and the order
//                             of the rows: a file written newest first handed out oldest first
#include "input/bar_file.h"

#include <algorithm>
#include <array>

#include "input/csv.h"
#include "input/fields.h"

namespace wyx {
namespace {

// What a header column holds.
enum class Role { None, Date, Time, Open, High, Low, Close, Price, Volume };

// Indexed by the value of Role, so the names must keep the order of its enumerators; the size of
// this array also sets the number of slots in BarColumns.
constexpr std::array<const char*, 9> kRoleNames = {"",     "date", "time",  "open",  "high",
                                                    "low", "close", "price", "volume"};

// Changes the ASCII letters alone, whatever the locale; the bytes of other UTF-8 characters stay
// as they are.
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
    // The size test comes first because front() and back() need a name that is not empty; a header
    // of blanks ends up with no role.
    if (name.size() >= 2 && name.front() == '<' && name.back() == '>') {
        name = name.substr(1, name.size() - 2);
    }
    Role role = RoleOfName(name);
    // A prefix is dropped only when the whole name has no role and holds no blank: "aapl.close"
    // becomes "close" and gives Close, while "aapl.adjusted" becomes "adjusted" and stays None.
    std::size_t dot = name.rfind('.');
    if (role == Role::None && dot != std::string::npos && name.find(' ') == std::string::npos) {
        role = RoleOfName(name.substr(dot + 1));
    }
    return role;
}

// The braces fill InputProblem in the order of its members, so reordering those breaks this
// function and RecordProblem. Column 0 blames the line as a whole.
InputProblem HeaderProblem(std::int64_t line, BarFileProblem kind, std::string message) {
    return {line, 0, "", std::move(message), kind};
}

// A fault of the file's records (or of reading it), which only the CSV reader sees.
InputProblem RecordProblem(const CsvError& error) {
    return {error.line, error.column, "", error.message, BarFileProblem::MalformedRecord};
}

}  // namespace

// Which field column holds what, 0-based; -1 for none.
struct BarColumns {
    // Starts out as zeros, and 0 is a real column, so a lookup means something only after
    // MapHeader has filled in -1 and the columns found.
    std::array<int, kRoleNames.size()> of{};
    int count = 0;
    // Kept after the header record is gone, so that faults in later rows can name their column.
    std::vector<std::string> names;
    int operator[](Role role) const { return of[static_cast<std::size_t>(role)]; }
    int& operator[](Role role) { return of[static_cast<std::size_t>(role)]; }
};

namespace {

// Needs a column from 0 to names.size() - 1; the text counts from 1, so column 0 reads "column 1".
std::string ColumnText(const std::vector<std::string>& names, int column) {
    return "column " + std::to_string(column + 1) + " (" +
           ShownUtf8(names[static_cast<std::size_t>(column)]) + ")";
}

template <class Columns>
bool MapHeader(const CsvRecord& header, FileKind kind, Columns& columns, InputProblem& problem) {
    // Three steps follow, in this order: assign the columns, settle which of Close and Price
    // stays, then check for what is missing. The check relies on the second step having left just
    // one of the two set.
    columns.of.fill(-1);
    columns.count = static_cast<int>(header.fields.size());
    columns.names = header.fields;
    problem = {};
    problem.line = header.line;
    for (int i = 0; i < columns.count; ++i) {
        Role role = RoleOfHeader(header.fields[static_cast<std::size_t>(i)]);
        if (role == Role::None) continue;
        int& slot = columns[role];
        // Two names for one role clash, such as "Date" with "Timestamp" or "Last" with "Price".
        // "Close" with "Last" does not, as these are separate roles until the step below.
        if (slot >= 0) {
            problem.column = i + 1;
            problem.columnName = header.fields[static_cast<std::size_t>(i)];
            problem.kind = BarFileProblem::DuplicateColumn;
            problem.message = "expected one column for the " +
                              std::string(kRoleNames[static_cast<std::size_t>(role)]) +
                              ", found two: " + ColumnText(columns.names, slot) + " and " +
                              ColumnText(columns.names, i);
            return false;
        }
        slot = i;
    }
    bool anyPrice = columns[Role::Open] >= 0 || columns[Role::High] >= 0 ||
                    columns[Role::Low] >= 0;
    // "Last" or "Price" serves as the close only where there is no "Close", and as the price of
    // a tick file; a bar file with both keeps its "Close".
    if (kind == FileKind::Bars || anyPrice) {
        // With Date,Open,High,Low,Last the close is taken from column 4. Price is then cleared
        // because ReadRow takes a set Price to mean one price per row, and would never read the
        // other three.
        if (columns[Role::Close] < 0) columns[Role::Close] = columns[Role::Price];
        columns[Role::Price] = -1;
    } else if (columns[Role::Close] >= 0) {
        // In a tick file without open, high and low, "Close" is the price, even beside a "Price"
        // column, whose index is overwritten here.
        columns[Role::Price] = columns[Role::Close];
        columns[Role::Close] = -1;
    }
    std::string expected = kind == FileKind::Bars
                               ? "Date, Open, High, Low, Close (Time and Volume optional)"
                               : "Date, Time, Price (Volume optional), or the columns of bars";
    // Without any of the columns that only bars have the file may hold ticks; the screener reads
    // it again as such.
    bool anyBarColumn =
        columns[Role::Open] >= 0 || columns[Role::High] >= 0 || columns[Role::Low] >= 0;
    auto missing = [&](const char* what) {
        // The kind depends on what the header has, not on which column was asked for.
        // Date,Time,Price read as bars stops at the open with NoPriceHeader; Date,Open,High,Low
        // stops at the close with MissingPriceHeader.
        problem.kind = columns[Role::Date] < 0 ? BarFileProblem::NoDateHeader
                       : anyBarColumn          ? BarFileProblem::MissingPriceHeader
                                               : BarFileProblem::NoPriceHeader;
        problem.message = std::string("expected a header with a column for the ") + what +
                          ", naming " + expected;
        return false;
    };
    if (columns[Role::Date] < 0) return missing("date");
    // No time column is demanded, since the date field may carry the time. A tick header with no
    // price left goes on to the checks for bars.
    if (kind == FileKind::Ticks && columns[Role::Price] >= 0) return true;
    if (columns[Role::Open] < 0) return missing("open");
    if (columns[Role::High] < 0) return missing("high");
    if (columns[Role::Low] < 0) return missing("low");
    if (columns[Role::Close] < 0) return missing(kind == FileKind::Bars ? "close" : "price");
    return true;
}

// Gives bar the wall-clock date and time of zone at its instant; false for a row without a zone,
// whose instant is unknown, and for one whose date there falls outside the years a bar holds.
bool ToZone(const TimeZone& zone, const DateTime& when, Bar& bar, std::string& message) {
    // Needs bar.instant, and bar.date and bar.time as written, because the message quotes them.
    if (!when.hasZone) {
        message = "expected a date and time with a zone such as Z or -05:00 for --tz to convert, "
                  "found " + FormatDate(bar.date) + (when.hasTime ? " " + FormatTime(bar.time) : "") +
                  " without one";
        return false;
    }
    zone.WallClock(bar.instant, bar.date, bar.time);
    // Dates are YYYYMMDD, so 20190111 / 10000 is 2019. The check comes after the conversion
    // because a shift over New Year can change the year. On failure bar already holds the
    // converted values.
    if (bar.date / 10000 < 1900 || bar.date / 10000 > 2155) {
        message = "expected a time that falls from 1900 to 2155 in the zone of --tz, found one in " +
                  std::to_string(bar.date / 10000);
        return false;
    }
    return true;
}

// Reads one row into bar; false with the first bad field in problem.
template <class Columns>
bool ReadRow(const CsvRecord& row, const Columns& columns, const ReadOptions& options,
             char separator, Bar& bar, bool& hadTime, bool& hadZone, InputProblem& problem) {
    problem = {};
    problem.line = row.line;
    int fields = static_cast<int>(row.fields.size());
    // Must come before any field is looked up, since the columns index the row unchecked. With six
    // header fields, a row of four is blamed on column 5, the first one missing, and a row of
    // eight on column 7, which has no name to show.
    if (fields != columns.count) {
        int column = fields < columns.count ? fields + 1 : columns.count + 1;
        problem.column = column;
        if (column <= columns.count) problem.columnName = columns.names[static_cast<std::size_t>(column - 1)];
        problem.kind = BarFileProblem::FieldCount;
        problem.message = "expected " + std::to_string(columns.count) +
                          " fields as in the header, found " + std::to_string(fields);
        return false;
    }
    // Takes a 0-based column and always returns false, so that a caller can fill in problem and
    // leave in one statement.
    auto fail = [&](int column, std::string message) {
        problem.column = column + 1;
        problem.columnName = columns.names[static_cast<std::size_t>(column)];
        problem.message = std::move(message);
        problem.kind = BarFileProblem::BadField;
        return false;
    };
    auto field = [&](int column) { return std::string_view(row.fields[static_cast<std::size_t>(column)]); };

    std::string message;
    // Clears what an earlier row left in bar, so the volume is 0 when this row has none. After a
    // failure bar may be half filled.
    bar = Bar{};
    bar.line = row.line;
    DateTime when;
    if (!ParseDate(field(columns[Role::Date]), options.dateFormat, when, message)) {
        return fail(columns[Role::Date], message);
    }
    bar.date = when.date;
    bar.time = when.time;
    hadTime = when.hasTime;
    // A time column wins over a time written in the date field.
    if (columns[Role::Time] >= 0) {
        if (!ParseTime(field(columns[Role::Time]), bar.time, message)) {
            return fail(columns[Role::Time], message);
        }
        hadTime = true;
    }
    hadZone = when.hasZone;
    // MinutesSinceEpoch leaves out the seconds, which time % 100 adds. The offset is subtracted to
    // reach UTC: 15:30:05 at -05:00 has an offset of -300 minutes, so 18000 seconds are added,
    // giving 20:30:05. This must precede ToZone, which replaces the date and time.
    bar.instant = MinutesSinceEpoch(bar.date, bar.time) * 60 + bar.time % 100 -
                  static_cast<long long>(when.offsetMinutes) * 60;
    if (options.zone != nullptr && !ToZone(*options.zone, when, bar, message)) {
        return fail(columns[Role::Date], message);
    }
    // After conversion the time matters even where none was written: midnight UTC is 19:00 of the
    // day before in a zone five hours behind.
    if (options.zone != nullptr) hadTime = true;
    // Yields true for a number that reads, otherwise fills in problem through fail and yields
    // false.
    auto number = [&](Role role, float& value) {
        return ParseNumber(field(columns[role]), separator, value, message, options.thousands) ||
               fail(columns[role], message);
    };
    if (columns[Role::Price] >= 0) {
        if (!number(Role::Price, bar.close)) return false;
        bar.open = bar.high = bar.low = bar.close;
    } else if (!number(Role::Open, bar.open) || !number(Role::High, bar.high) ||
               !number(Role::Low, bar.low) || !number(Role::Close, bar.close)) {
        // The chain stops at the first price that does not read, so problem names the leftmost
        // fault in the order open, high, low, close.
        return false;
    }
    // Exports leave the volume empty where they have none.
    if (columns[Role::Volume] >= 0 && !Trim(field(columns[Role::Volume])).empty() &&
        !number(Role::Volume, bar.volume)) {
        return false;
    }
    return true;
}

}  // namespace

std::string InputProblem::Describe(const std::string& file) const {
    std::string text = file + ":" + std::to_string(line) + ": ";
    if (column > 0) {
        text += "column " + std::to_string(column);
        if (!columnName.empty()) text += " (" + ShownUtf8(columnName) + ")";
        text += ": ";
    }
    return text + message;
}

BarRowReader::BarRowReader(const ReadOptions& options)
    : options_(options), columns_(std::make_unique<BarColumns>()) {}

// Defined here because unique_ptr must see the whole of BarColumns to delete it, and the header
// only declares that type.
BarRowReader::~BarRowReader() = default;

bool BarRowReader::HasTimeColumn() const { return (*columns_)[Role::Time] >= 0; }

bool BarRowReader::Header(const CsvRecord& header, char separator, InputProblem& problem) {
    // ReadRow needs the separator later to tell whether a comma can be a decimal mark.
    separator_ = separator;
    firstRow_ = true;
    return MapHeader(header, options_.kind, *columns_, problem);
}

bool BarRowReader::Row(const CsvRecord& row, Bar& bar, InputProblem& problem) {
    // Header must have succeeded first, as the date column is used below as an index without a
    // check.
    const BarColumns& columns = *columns_;
    // The width test keeps the date lookup inside the row; a row of the wrong width goes to
    // ReadRow, which reports it.
    bool probing = firstRow_ && options_.dateFormat.kind == DateFormat::Auto &&
                   columns[Role::Time] < 0 && static_cast<int>(row.fields.size()) == columns.count;
    if (probing) {
        options_.dateFormat.kind =
            EpochFormOf(row.fields[static_cast<std::size_t>(columns[Role::Date])]);
    }
    bool hadTime = false;
    bool hadZone = false;
    bool read = ReadRow(row, columns, options_, separator_, bar, hadTime, hadZone, problem);
    // A row that fails decides nothing: the form goes back to Auto and firstRow_ stays true, so
    // the next row is probed afresh.
    if (probing && !read) options_.dateFormat.kind = DateFormat::Auto;
    if (read) firstRow_ = false;
    // Once set it stays set, and a form given in the options does not set it, as no probing takes
    // place then.
    epochDetected_ = epochDetected_ || (probing && read && options_.dateFormat.kind != DateFormat::Auto);
    return read;
}

BarReader::BarReader(std::istream& in, const ReadOptions& options)
    : csv_(std::make_unique<CsvReader>(in)), columns_(std::make_unique<Columns>()),
      options_(options) {}

BarReader::~BarReader() = default;

std::uint64_t BarReader::BytesRead() const { return csv_->BytesRead(); }

// True tells the caller to carry on with the next row, false to return problem as it stands. Start
// can already skip rows, so the callback has to be set before it to hear of them.
bool BarReader::Skip(const InputProblem& problem) {
    if (!options_.skipBad) return false;
    ++skipped_;
    if (onSkip_) onSkip_(problem);
    return true;
}

bool BarReader::NextRecord(CsvRecord& record, CsvError& error) {
    if (!probed_.empty()) {
        record = std::move(probed_.front());
        probed_.pop_front();
        return true;
    }
    // The end or fault met while probing is held back until the probed records are used up, so
    // good rows ahead of a broken record are still read. The stream is not asked again.
    if (probeReachedEnd_) {
        error = probeError_;
        return false;
    }
    return csv_->Next(record, error);
}

void BarReader::DetectEpochDates() {
    const Columns& columns = *columns_;
    // A date format that was asked for is kept, and with a time column of its own the date is not
    // taken for an epoch time.
    if (options_.dateFormat.kind != DateFormat::Auto || columns[Role::Time] >= 0) return;
    while (probed_.size() < kEpochProbe) {
        CsvRecord record;
        if (!csv_->Next(record, probeError_)) {
            probeReachedEnd_ = true;
            break;
        }
        // Kept for NextRecord to hand out again; otherwise these rows would be lost.
        probed_.push_back(std::move(record));
    }
    // Every row of the right width must hold the same epoch form; the others fail on their own.
    DateFormat::Kind found = DateFormat::Auto;
    for (const CsvRecord& record : probed_) {
        if (static_cast<int>(record.fields.size()) != columns.count) continue;
        DateFormat::Kind kind =
            EpochFormOf(record.fields[static_cast<std::size_t>(columns[Role::Date])]);
        // One date in no epoch form, or in a different one, settles it: the format stays Auto for
        // the whole file, even if the other 15 rows agree.
        if (kind == DateFormat::Auto || (found != DateFormat::Auto && kind != found)) return;
        found = kind;
    }
    // Still Auto when there were no rows, or none of the right width.
    options_.dateFormat.kind = found;
    epochDetected_ = found != DateFormat::Auto;
}

// False with kind None means the end of the file; callers rely on this to tell it from a fault.
bool BarReader::NextParsed(Bar& bar, InputProblem& problem) {
    CsvRecord record;
    for (;;) {
        CsvError csvError;
        if (!NextRecord(record, csvError)) {
            problem = {};
            // Faults of the CSV reader end the reading even under skipBad, since they return
            // without going through Skip. With no message it is either a failed stream or the
            // plain end.
            if (!csvError.message.empty()) {
                problem = RecordProblem(csvError);
            } else if (csv_->ReadFailed()) {
                problem = {csvError.line, csvError.column, "",
                           "the file could not be read to its end", BarFileProblem::Unreadable};
            }
            return false;
        }
        bool hadTime = false;
        bool hadZone = false;
        if (ReadRow(record, *columns_, options_, separator_, bar, hadTime, hadZone, problem)) {
            // One row with a time is enough, and the flag is never taken back. Rows that fail do
            // not count.
            hasTime_ = hasTime_ || hadTime;
            hasZone_ = hasZone_ || hadZone;
            return true;
        }
        if (!Skip(problem)) return false;
    }
}

bool BarReader::Ordered(const Bar& previous, const Bar& bar, bool backwards) const {
    // Backwards swaps the two, so one comparison serves both directions: 10:00 followed by 09:59
    // gives before 09:59 and now 10:00, which is in order. Equal instants pass for ticks and fail
    // for bars.
    long long before = backwards ? bar.instant : previous.instant;
    long long now = backwards ? previous.instant : bar.instant;
    return options_.kind == FileKind::Bars ? now > before : now >= before;
}

InputProblem BarReader::OrderProblem(const Bar& previous, const Bar& bar, bool backwards) const {
    const Columns& columns = *columns_;
    auto when = [&](const Bar& b) {
        return hasTime_ ? FormatDate(b.date) + " " + FormatTime(b.time) : FormatDate(b.date);
    };
    // Within one day the time is at fault, when it has a column of its own.
    int column = previous.date == bar.date && columns[Role::Time] >= 0 ? columns[Role::Time]
                                                                        : columns[Role::Date];
    bool bars = options_.kind == FileKind::Bars;
    InputProblem problem;
    problem.line = bar.line;
    problem.column = column + 1;
    problem.columnName = columns.names[static_cast<std::size_t>(column)];
    problem.kind = backwards ? BarFileProblem::NewestFirstOutOfOrder : BarFileProblem::OutOfOrder;
    const char* relation = backwards ? (bars ? " earlier than " : " not later than ")
                                     : (bars ? " later than " : " not earlier than ");
    // What the order of the file asks of every row, as it asked it of this one.
    std::string rule = backwards
                           ? std::string("; this file runs newest first, and every row must be") +
                                 relation + "the row above it"
                           : std::string("; rows must run oldest first");
    problem.message = std::string("expected a ") + (bars ? "bar" : "tick") + relation +
                      "the one on line " + std::to_string(previous.line) + " (" + when(previous) +
                      "), found " + when(bar) + rule;
    return problem;
}

bool BarReader::NextInOrder(const Bar* previous, bool backwards, Bar& bar, InputProblem& problem) {
    // A skipped row does not become the new previous, so the next one is still compared with the
    // last row kept. Refused rows overwrite bar, so previous must not point to it.
    for (;;) {
        if (!NextParsed(bar, problem)) return false;
        if (previous == nullptr || Ordered(*previous, bar, backwards)) return true;
        problem = OrderProblem(*previous, bar, backwards);
        if (!Skip(problem)) return false;
    }
}

bool BarReader::ReadHeader(std::int64_t& headerLine, InputProblem& problem) {
    std::string firstLine;
    CsvError csvError;
    if (!csv_->PeekFirstLine(firstLine, csvError)) {
        problem =
            !csvError.message.empty()
                ? RecordProblem(csvError)
                : HeaderProblem(1, BarFileProblem::EmptyFile,
                                "expected a header line naming the columns, found an empty file");
        return false;
    }
    // The separator has to be known before the header is split, hence the peek, which leaves the
    // line for csv_->Next to read as a record.
    separator_ = DetectSeparator(firstLine);
    csv_->SetSeparator(separator_);
    CsvRecord header;
    if (!csv_->Next(header, csvError)) {
        problem = RecordProblem(csvError);
        return false;
    }
    headerLine = header.line;
    if (!MapHeader(header, options_.kind, *columns_, problem)) return false;
    // A time column counts even before a row is read; times inside the date field are found later,
    // by NextParsed.
    hasTime_ = (*columns_)[Role::Time] >= 0;
    return true;
}

// Leaves ahead_ oldest first either way: rows are added at the back of a file that runs forward
// and at the front of one that runs newest first.
bool BarReader::ReadAhead(std::int64_t headerLine, InputProblem& problem) {
    // The first two rows tell the order; a newest-first file is read whole and turned round.
    Bar first;
    Bar second;
    if (!NextParsed(first, problem)) {
        // The end came before a good row, either because there are no rows or because each one was
        // skipped.
        if (problem.kind != BarFileProblem::None) return false;
        problem = HeaderProblem(headerLine, BarFileProblem::NoRows,
                                std::string("expected at least one ") +
                                    (options_.kind == FileKind::Bars ? "bar" : "tick") +
                                    " below the header, found none");
        return false;
    }
    ahead_.push_back(first);
    if (!NextParsed(second, problem)) {
        // A single row shows no order and is treated as oldest first.
        if (problem.kind != BarFileProblem::None) return false;
    } else if (first.instant > second.instant) {
        // Takes a strictly later first row: 2019-01-11 above 2019-01-10 turns the file round. Two
        // equal instants count as running forward, which is in order for ticks and a fault for
        // bars.
        newestFirst_ = true;
        ahead_.push_front(second);
        Bar bar;
        while (NextInOrder(&ahead_.front(), true, bar, problem)) ahead_.push_front(bar);
        // The loop ends at the end of the file or at a fault, and the kind tells which.
        if (problem.kind != BarFileProblem::None) return false;
    } else if (!Ordered(first, second, false)) {
        // Reached by two bars at the same instant. Under skipBad the second is dropped and the
        // first stays as the one to compare with.
        problem = OrderProblem(first, second, false);
        if (!Skip(problem)) return false;
    } else {
        ahead_.push_back(second);
    }
    if (!newestFirst_) {
        Bar bar;
        while (ahead_.size() < kLookAhead && NextInOrder(&ahead_.back(), false, bar, problem)) {
            ahead_.push_back(bar);
        }
        if (problem.kind != BarFileProblem::None) return false;
    }
    return true;
}

bool BarReader::Start(InputProblem& problem) {
    problem = {};
    std::int64_t headerLine = 0;
    // The order is fixed: the epoch probe needs the date column from the header, and ReadAhead
    // needs the date format that the probe settles.
    if (!ReadHeader(headerLine, problem)) return false;
    DetectEpochDates();
    if (!ReadAhead(headerLine, problem)) return false;
    // Rows read ahead count as good before they are handed out, so Next adds to the count only for
    // rows it reads itself.
    good_ = ahead_.size();
    // The newest row held, which the first row read after the look-ahead must follow.
    last_ = ahead_.back();
    haveLast_ = true;
    return true;
}

bool BarReader::Next(Bar& bar, InputProblem& problem) {
    problem = {};
    if (!ahead_.empty()) {
        bar = ahead_.front();
        ahead_.pop_front();
        return true;
    }
    // Such a file was read whole by ReadAhead, so an empty queue is its end, and problem keeps
    // kind None.
    if (newestFirst_) return false;
    if (!NextInOrder(haveLast_ ? &last_ : nullptr, false, bar, problem)) return false;
    // A copy, so the order check does not depend on what the caller does with bar.
    last_ = bar;
    ++good_;
    return true;
}

}  // namespace wyx
