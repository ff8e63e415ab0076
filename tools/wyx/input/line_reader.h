// Lines of a stream one at a time as they arrive, for a feed that writes a line and waits for
// its answer: nothing is read past the line end, so a line is had as soon as it is written.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

namespace wyx {

class LineReader {
public:
    explicit LineReader(std::istream& in) : in_(in) {}

    // The next line without its line end (LF, or CR LF) and, on the first line, without a byte
    // order mark. False at the end of the stream (a last line without a line end is a line). A
    // line longer than kMaxRecordBytes is cut there, the rest of it skipped, and tooLong set.
    bool Next(std::string& line, bool& tooLong);
    // The 1-based number of the line Next gave last.
    std::int64_t Number() const { return number_; }

private:
    std::istream& in_;
    std::int64_t number_ = 0;
};

}  // namespace wyx
