// A file of bars or ticks as the replay tool reads it: which column holds what, one bar per
// row, rows in time order.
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

}  // namespace wyx
