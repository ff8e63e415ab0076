// Bars and ticks as the replay tool reads them, and the readers of their CSV files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wyx {

// One price bar, or one tick (then open, high, low and close hold the same price, or the four
// values of a small bar when a tick file holds bars of a shorter interval).
struct Bar {
    int date = 0;  // YYYYMMDD
    int time = 0;  // HHMMSS; 0 for files without times
    float open = 0.0f;
    float high = 0.0f;
    float low = 0.0f;
    float close = 0.0f;
    float volume = 0.0f;  // 0 when the file has no volume
    int line = 0;         // line of the file it came from
};

// A fault in an input file: where it is and what was expected there.
struct InputProblem {
    int line = 0;             // 1-based
    int column = 0;           // 1-based field column; 0 for the line as a whole
    std::string columnName;   // the header's name of that column, when there is one
    std::string message;      // what was expected and what was found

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
};

struct BarFile {
    std::vector<Bar> bars;
    std::vector<InputProblem> skipped;  // rows left out under skipBad, in file order
    bool hasTime = false;
};

// Reads a whole file's text. Returns true with every good row in out; false with the first fault
// in problem (header faults always, row faults unless skipBad). Bars must run strictly forward in
// time, ticks must not run backward.
bool ReadBarFile(std::string_view content, const ReadOptions& options, BarFile& out,
                 InputProblem& problem);

// Field parsers, each returning false with what was expected in message.
// A date as YYYY-MM-DD or YYYYMMDD (also with '/' or '.'), optionally followed by a time after a
// blank or 'T' and a zone that is ignored; hadTime tells whether one was there.
bool ParseDate(std::string_view text, int& yyyymmdd, int& hhmmss, bool& hadTime,
               std::string& message);
// A time as HH:MM, HH:MM:SS, HHMM (leading zeros may be missing) or HHMMSS.
bool ParseTime(std::string_view text, int& hhmmss, std::string& message);
// A finite number in the float range; with a separator other than ',' the decimal mark may be a
// comma.
bool ParseNumber(std::string_view text, char separator, float& value, std::string& message);

// "2019-01-11" and "15:30:00" forms for messages and output.
std::string FormatDate(int yyyymmdd);
std::string FormatTime(int hhmmss);

}  // namespace wyx
