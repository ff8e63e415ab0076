/*
 * Takes bytes one by one from the stream's buffer, so it waits no longer than the current line's
 * end, and counts each line it hands out.
 */
#include "input/line_reader.h"

#include "input/csv.h"

namespace wyx {

bool LineReader::Next(std::string& line, bool& tooLong) {
    line.clear();
    tooLong = false;
    std::streambuf* source = in_.rdbuf();
    using Traits = std::streambuf::traits_type;
    // Tells an empty line, whose line feed was read, from the end of the stream, where nothing
    // was.
    bool any = false;
    for (;;) {
        Traits::int_type c = source == nullptr ? Traits::eof() : source->sbumpc();
        if (Traits::eq_int_type(c, Traits::eof())) {
            in_.setstate(std::ios::eofbit);
            break;
        }
        any = true;
        if (c == '\n') break;
        if (line.size() < kMaxRecordBytes) {
            line += Traits::to_char_type(c);
        } else {
            tooLong = true;
        }
    }
    if (!any) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The count is still 0 here on the first line alone; later, these bytes stay in the text.
    if (number_ == 0 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    ++number_;
    return true;
}

}  // namespace wyx
