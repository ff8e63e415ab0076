// A file of bars or ticks as the replay tool reads it, row by row: which column holds what, one
// bar per row, rows in time order (oldest first, or a whole file newest first).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "input/csv.h"
#include "input/fields.h"
#include "input/zone.h"

namespace wyx {

// One price bar, or one tick (then open, high, low and close hold the same price, or the four
// values of a small bar when a tick file holds bars of a shorter interval).
struct Bar {
    int date = 0;  // YYYYMMDD, the wall-clock date as written (or in the zone asked for)
    int time = 0;  // HHMMSS; 0 for files without times
    float open = 0.0f;
    float high = 0.0f;
    float low = 0.0f;
    float close = 0.0f;
    float volume = 0.0f;     // 0 when the file has no volume
    std::int64_t line = 0;   // line of the file it came from
    long long instant = 0;   // seconds since 1970-01-01 in UTC when the row has a zone, else
                             // as written; orders the rows
};

// What kind of fault a file has, for callers that act on it; the message says it to the user.
enum class BarFileProblem {
    None,
    Unreadable,             // the stream failed before its end
    MalformedRecord,        // a quote left open or followed by text, a record too long or too wide
    EmptyFile,              // not even a header line
    NoDateHeader,           // the header names no date (often: the file has no header)
    NoPriceHeader,          // a date, but none of the open, high and low of bars, nor a tick's
                            // price: a file of ticks when read as bars
    MissingPriceHeader,     // some of the open, high, low and close, not all
    DuplicateColumn,        // two columns for the date, the close or another role
    NoRows,                 // nothing below the header
    FieldCount,             // a row with more or fewer fields than the header
    BadField,               // a date, time or number that does not read, or a zone it lacks
    OutOfOrder,             // a row out of time order in a file that runs oldest first
    NewestFirstOutOfOrder,  // a row out of time order in a file that runs newest first
};

// A fault in an input file: where it is and what was expected there.
struct InputProblem {
    std::int64_t line = 0;    // 1-based
    int column = 0;           // 1-based field column; 0 for the line as a whole
    std::string columnName;   // the header's name of that column, when there is one
    std::string message;      // what was expected and what was found
    BarFileProblem kind = BarFileProblem::None;

    // "file:12: column 3 (High): expected a number, found \"abc\"".
    std::string Describe(const std::string& file) const;
};

enum class FileKind {
    Bars,   // date, optional time, open, high, low, close, optional volume
    Ticks,  // date, time, price, optional volume; or the columns of bars of a small interval
};

struct ReadOptions {
    FileKind kind = FileKind::Bars;
    bool skipBad = false;  // skip malformed rows and rows out of time order instead of failing
    DateFormat dateFormat;
    char thousands = '\0';  // the thousands mark of the numbers, '\0' for none
    // Rows with a zone (or epoch times) are given the wall-clock time of this zone; rows without
    // one are refused. Null: the wall-clock time as written.
    std::shared_ptr<const TimeZone> zone;
};

// Which field column of a header holds what (defined with the reader).
struct BarColumns;

// The header's columns and the rows read by them, a record at a time, for a reader of lines as
// they arrive (a live feed): no look-ahead, no order, a bad row refused on its own. The dates'
// epoch form, without a --date-format or a time column, is the first row's.
class BarRowReader {
public:
    explicit BarRowReader(const ReadOptions& options);
    ~BarRowReader();

    // Maps the header's columns, whose fields are split at separator; false with the fault in
    // problem.
    bool Header(const CsvRecord& header, char separator, InputProblem& problem);
    // One row into bar; false with its first bad field in problem.
    bool Row(const CsvRecord& row, Bar& bar, InputProblem& problem);

    bool HasTimeColumn() const;
    bool EpochDatesDetected() const { return epochDetected_; }
    const DateFormat& DatesFormat() const { return options_.dateFormat; }

private:
    ReadOptions options_;
    std::unique_ptr<BarColumns> columns_;
    char separator_ = ',';
    bool firstRow_ = true;
    bool epochDetected_ = false;
};

// Reads the rows of a bar or tick file one at a time. Bars must run strictly forward in time,
// ticks must not run backward; a file whose rows all run the other way is read newest first and
// handed out oldest first.
class BarReader {
public:
    // The rows it looks at before handing out the first: they decide whether the file has times
    // and in which order it runs.
    static constexpr std::size_t kLookAhead = 256;

    BarReader(std::istream& in, const ReadOptions& options);
    ~BarReader();

    // Reads the header and the first rows. False with the fault in problem.
    bool Start(InputProblem& problem);
    // The next good row, oldest first. False at the end (problem.kind None) or at the first
    // fault (header faults always, row faults unless skipBad).
    bool Next(Bar& bar, InputProblem& problem);

    // Called with each row left out under skipBad.
    void OnSkip(std::function<void(const InputProblem&)> report) { onSkip_ = std::move(report); }

    // The dates' form: the one asked for, or the epoch form that the first rows' dates showed.
    const DateFormat& DatesFormat() const { return options_.dateFormat; }
    bool EpochDatesDetected() const { return epochDetected_; }
    bool HasTime() const { return hasTime_; }
    bool HasZone() const { return hasZone_; }
    bool NewestFirst() const { return newestFirst_; }
    // The rows read ahead that Next has not handed out yet.
    const std::deque<Bar>& Ahead() const { return ahead_; }
    std::uint64_t GoodRows() const { return good_; }
    std::uint64_t SkippedRows() const { return skipped_; }
    std::uint64_t BytesRead() const;

private:
    using Columns = BarColumns;
    // Rows whose dates decide, without --date-format, whether they are epoch times.
    static constexpr std::size_t kEpochProbe = 16;
    // The header line mapped to the columns. False with the fault in problem.
    bool ReadHeader(std::int64_t& headerLine, InputProblem& problem);
    void DetectEpochDates();
    // The rows up to kLookAhead, or the whole file when it runs newest first.
    bool ReadAhead(std::int64_t headerLine, InputProblem& problem);
    // The next record: the ones read for DetectEpochDates first, then the stream's.
    bool NextRecord(CsvRecord& record, CsvError& error);
    // The next row that parses, without the order check; skips under skipBad.
    bool NextParsed(Bar& bar, InputProblem& problem);
    bool Ordered(const Bar& previous, const Bar& bar, bool backwards) const;
    InputProblem OrderProblem(const Bar& previous, const Bar& bar, bool backwards) const;
    // The next row in order after previous; skips or fails on the others.
    bool NextInOrder(const Bar* previous, bool backwards, Bar& bar, InputProblem& problem);
    bool Skip(const InputProblem& problem);

    std::unique_ptr<CsvReader> csv_;
    std::unique_ptr<Columns> columns_;
    ReadOptions options_;
    char separator_ = ',';
    std::function<void(const InputProblem&)> onSkip_;
    std::deque<Bar> ahead_;
    std::deque<CsvRecord> probed_;
    bool probeReachedEnd_ = false;  // the stream ended (or failed, with probeError_) while probing
    CsvError probeError_;
    bool epochDetected_ = false;
    Bar last_;
    bool haveLast_ = false;
    bool hasTime_ = false;
    bool hasZone_ = false;
    bool newestFirst_ = false;
    std::uint64_t good_ = 0;
    std::uint64_t skipped_ = 0;
};

}  // namespace wyx
