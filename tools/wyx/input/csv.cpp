/*
 * Splits delimited text into records of unquoted fields, either from a stream through CsvReader or
 * from one line in hand through SplitCsvLine. In the reader, Fill has ReadText put UTF-8 into
 * buffer_, and Peek and Advance walk it from pos_ to size_. AtEnd is the step that refills, so it
 * has to be asked before each Peek. The first Fill settles the encoding, and later reads convert
 * by it. PeekFirstLine may run before the first Next, so that DetectSeparator can choose what
 * SetSeparator sets; both share line_ and the buffer.
 */
#include "input/csv.h"

#include <algorithm>

namespace wyx {
namespace {

constexpr std::size_t kChunk = 1 << 16;

// One code point as UTF-8 at out; the count of bytes. Surrogates and code points past U+10FFFF
// become U+FFFD.
std::size_t PutUtf8(std::uint32_t cp, char* out) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    auto byte = [](std::uint32_t v) { return static_cast<char>(static_cast<unsigned char>(v)); };
    if (cp < 0x80) {
        out[0] = byte(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = byte(0xC0 | (cp >> 6));
        out[1] = byte(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = byte(0xE0 | (cp >> 12));
        out[1] = byte(0x80 | ((cp >> 6) & 0x3F));
        out[2] = byte(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = byte(0xF0 | (cp >> 18));
    out[1] = byte(0x80 | ((cp >> 12) & 0x3F));
    out[2] = byte(0x80 | ((cp >> 6) & 0x3F));
    out[3] = byte(0x80 | (cp & 0x3F));
    return 4;
}

// The code unit of width bytes at text, in the byte order asked for.
std::uint32_t Unit(const char* text, std::size_t width, bool bigEndian) {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < width; ++k) {
        // The most significant byte has to be taken first: the little-endian bytes AC 20 are read
        // from index 1 down to 0, which gives 0x20AC.
        std::size_t at = bigEndian ? k : width - 1 - k;
        value = (value << 8) | static_cast<unsigned char>(text[at]);
    }
    return value;
}

// Converts the whole code units of pending (all of it when atEnd, a cut unit as U+FFFD) into
// UTF-8 at out, which has room for 2 bytes per byte of pending; the count written.
std::size_t ConvertUnits(std::string& pending, std::size_t width, bool bigEndian, bool atEnd,
                         char* out) {
    std::size_t i = 0;
    std::size_t written = 0;
    while (i + width <= pending.size()) {
        std::uint32_t cp = Unit(pending.data() + i, width, bigEndian);
        if (width == 2 && cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 4 > pending.size() && !atEnd) break;  // its second half comes with the next read
            // With no second half at the end of the text, low is 0, which is no low surrogate; cp
            // stays a lone half and PutUtf8 makes it U+FFFD.
            std::uint32_t low = i + 4 <= pending.size() ? Unit(pending.data() + i + 2, 2, bigEndian) : 0;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half carries 10 bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600. A high half followed by something else becomes U+FFFD, and that next
                // unit is read on its own.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        written += PutUtf8(cp, out + written);
        i += width;
    }
    if (atEnd && i < pending.size()) {
        written += PutUtf8(0xFFFD, out + written);
        i = pending.size();
    }
    // Between reads this leaves at most 3 bytes: part of a unit, or a high surrogate with one byte
    // of its partner.
    pending.erase(0, i);
    return written;
}

}  // namespace

std::size_t CsvReader::ReadText(char* into, std::size_t room) {
    if (encoding_ == Encoding::Utf8) {
        in_.read(into, static_cast<std::streamsize>(room));
        return static_cast<std::size_t>(in_.gcount());
    }
    const std::size_t width = encoding_ == Encoding::Utf16Le || encoding_ == Encoding::Utf16Be ? 2 : 4;
    const bool bigEndian = encoding_ == Encoding::Utf16Be || encoding_ == Encoding::Utf32Be;
    // Every byte read makes at most 1.5 bytes of UTF-8 (3 for UTF-16's 2), and a cut unit at
    // the end 3 for at least 1: half the room in bytes read always fits.
    std::size_t wanted = room / 2 > pending_.size() + 8 ? room / 2 - pending_.size() - 8 : 0;
    std::size_t written = 0;
    // A count of 0 has to mean the end of the stream, so a read that completed no character is
    // followed by another.
    while (written == 0) {
        std::size_t had = pending_.size();
        pending_.resize(had + wanted);
        std::size_t got = 0;
        if (in_) {
            in_.read(pending_.data() + had, static_cast<std::streamsize>(wanted));
            got = static_cast<std::size_t>(in_.gcount());
        }
        pending_.resize(had + got);
        rawRead_ += got;
        // read puts the stream in its fail state when it gets fewer bytes than wanted. This is
        // then the last piece, and a cut unit in it must be written out now.
        bool atEnd = !in_;
        written = ConvertUnits(pending_, width, bigEndian, atEnd, into);
        if (atEnd || wanted == 0) break;
    }
    converted_ += written;
    return written;
}

// A doubled quote inside a quoted name flips quoted twice and so changes nothing. The line
// "a,b";c;d has no comma that counts and 2 semicolons, which gives a semicolon.
char DetectSeparator(std::string_view headerLine) {
    int commas = 0;
    int semicolons = 0;
    int tabs = 0;
    bool quoted = false;
    for (char c : headerLine) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == ',') ++commas;
        if (c == ';') ++semicolons;
        if (c == '\t') ++tabs;
    }
    // Ties go to the comma first, then to the semicolon: one semicolon and one tab without a comma
    // give a semicolon.
    if (semicolons > commas && semicolons >= tabs) return ';';
    if (tabs > commas && tabs > semicolons) return '\t';
    return ',';
}

// Only the comma counts as a separator here; a semicolon or tab brings no quotes. The text say
// "hi" becomes "say ""hi""", which ReadQuoted and SplitQuoted turn back.
std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

namespace {

// The quoted field that starts at line[pos] (its opening quote) into field; pos ends past the
// blanks after the closing quote.
bool SplitQuoted(std::string_view line, char separator, std::size_t& pos, std::string& field,
                 int column, std::int64_t lineNumber, CsvError& error) {
    for (++pos;; ++pos) {
        if (pos >= line.size()) {
            error = {lineNumber, column, "the quoted field has no closing quote"};
            return false;
        }
        if (line[pos] != '"') {
            field += line[pos];
        } else if (pos + 1 < line.size() && line[pos + 1] == '"') {
            field += '"';
            ++pos;
        } else {
            break;
        }
    }
    ++pos;
    // In tab-separated text a tab after the closing quote is the separator. Skipped as a blank, it
    // would leave the next field's text to be taken for a fault.
    auto blank = [&](char c) { return c == ' ' || (c == '\t' && separator != '\t'); };
    while (pos < line.size() && blank(line[pos])) ++pos;
    if (pos < line.size() && line[pos] != separator) {
        error = {lineNumber, column, "expected a separator after the closing quote"};
        return false;
    }
    return true;
}

}  // namespace

bool SplitCsvLine(std::string_view line, char separator, std::int64_t lineNumber,
                  CsvRecord& record, CsvError& error) {
    error = {};
    record.line = lineNumber;
    record.fields.clear();
    if (line.size() > kMaxRecordBytes) {
        error = {lineNumber, 0, "the record is longer than " + std::to_string(kMaxRecordBytes) +
                                    " bytes, the longest the tool reads"};
        return false;
    }
    std::size_t pos = 0;
    for (;;) {
        int column = static_cast<int>(record.fields.size()) + 1;
        if (record.fields.size() == kMaxRecordFields) {
            error = {lineNumber, column, "the record has more than " +
                                             std::to_string(kMaxRecordFields) +
                                             " fields, the most the tool reads"};
            return false;
        }
        std::string& field = record.fields.emplace_back();
        // Kept so that an unquoted field gets its leading blanks back: the second field of x, y is
        // y with the blank before it.
        std::size_t start = pos;
        while (pos < line.size() && line[pos] == ' ') ++pos;
        if (pos < line.size() && line[pos] == '"') {
            if (!SplitQuoted(line, separator, pos, field, column, lineNumber, error)) return false;
        } else {
            pos = std::min(line.find(separator, start), line.size());
            field.assign(line.substr(start, pos - start));
        }
        // A separator at the end of the line does not stop here: the step below moves pos to the
        // end and the loop adds one more, empty field.
        if (pos >= line.size()) return true;
        ++pos;  // the separator
    }
}

// The stream is held by reference and has to outlive the reader. The buffer has its full length
// from the start because reads write straight into it; size_, not buffer_.size(), tells where the
// text ends.
CsvReader::CsvReader(std::istream& in, std::int64_t firstLine)
    : in_(in), buffer_(kChunk), line_(firstLine), recordLine_(firstLine) {}

bool CsvReader::Fill() {
    // The buffer keeps what PeekFirstLine looked at until the first record has been read.
    if (!in_ && pending_.empty()) return false;
    // With all its text used, the buffer is filled again from the front, so Next does not make it
    // grow. It grows only while text is kept, as PeekFirstLine does.
    if (pos_ >= size_) {
        pos_ = 0;
        size_ = 0;
    }
    // Room for at least a few characters of converted text.
    if (buffer_.size() - size_ < 64) buffer_.resize(buffer_.size() * 2);
    std::size_t before = size_;
    size_ += ReadText(buffer_.data() + size_, buffer_.size() - size_);
    if (!started_) TakeByteOrderMark();
    started_ = true;
    return size_ > before || (size_ > 0 && pos_ < size_);
}

void CsvReader::TakeByteOrderMark() {
    std::string_view first(buffer_.data(), size_);
    auto mark = [&](std::string_view bytes) { return first.starts_with(bytes); };
    using namespace std::string_view_literals;
    // The UTF-32 marks first: the little-endian one begins as UTF-16's does.
    Encoding found = mark("\xFF\xFE\0\0"sv)   ? Encoding::Utf32Le
                     : mark("\0\0\xFE\xFF"sv) ? Encoding::Utf32Be
                     : mark("\xFF\xFE"sv)     ? Encoding::Utf16Le
                     : mark("\xFE\xFF"sv)     ? Encoding::Utf16Be
                                              : Encoding::Utf8;
    if (found == Encoding::Utf8) {
        // A UTF-8 byte order mark in front of the header is no part of the first column's name.
        if (mark("\xEF\xBB\xBF"sv)) {
            pos_ = 3;
            consumed_ = 3;
        }
        return;
    }
    std::size_t markSize = found == Encoding::Utf32Le || found == Encoding::Utf32Be ? 4 : 2;
    // The bytes after the mark are copied out before the resize below, which may move buffer_ and
    // leave first pointing at freed memory.
    pending_.assign(first.substr(markSize));
    encoding_ = found;
    rawRead_ = size_;
    converted_ = 0;
    buffer_.resize(std::max(buffer_.size(), 2 * pending_.size() + 64));
    // The raw bytes are replaced by their UTF-8 from the front of the buffer; pos_ is still 0.
    size_ = ReadText(buffer_.data(), buffer_.size());
}

// consumed_ counts converted bytes, so it is scaled by the ratio seen so far: 2000 bytes read that
// made 1000 of UTF-8, with 500 consumed, give 1000. Doubles keep the product from overflowing 64
// bits.
std::uint64_t CsvReader::BytesRead() const {
    if (encoding_ == Encoding::Utf8 || converted_ == 0) return consumed_;
    return static_cast<std::uint64_t>(static_cast<double>(consumed_) * static_cast<double>(rawRead_) /
                                      static_cast<double>(converted_));
}

// Blank lines before the header are really consumed and counted in line_, while the header is only
// copied out. At the end of the stream error is left untouched, so the caller has to pass it in
// empty to tell that case from a line too long.
bool CsvReader::PeekFirstLine(std::string& line, CsvError& error) {
    line.clear();
    for (;;) {
        // Skip blank lines, counting them, as Next does.
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
            if (Peek() == '\n' || Peek() == '\r') {
                ConsumeLineEnd();
            } else {
                Advance();
            }
        }
        if (AtEnd()) return false;
        // Grow the buffer until it holds the whole line, without consuming it.
        std::size_t end = pos_;
        for (;;) {
            while (end < size_ && buffer_[end] != '\n' && buffer_[end] != '\r') ++end;
            if (end < size_) break;
            if (end - pos_ > kMaxRecordBytes) {
                error = {line_, 0, "the line is longer than " + std::to_string(kMaxRecordBytes) +
                                       " bytes, the longest the tool reads"};
                return false;
            }
            // Text already passed is dropped to make room. end and size_ are offsets into the same
            // buffer and have to move down with pos_.
            if (pos_ > 0) {
                buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(pos_));
                buffer_.resize(std::max(kChunk, buffer_.size()));
                end -= pos_;
                size_ -= pos_;
                pos_ = 0;
            }
            if (!Fill()) break;
        }
        line.assign(buffer_.data() + pos_, end - pos_);
        return true;
    }
}

// CR LF counts as one line. AtEnd after the CR reads more when needed, so a pair cut between two
// reads is still taken together.
bool CsvReader::ConsumeLineEnd() {
    if (AtEnd()) return false;
    if (Peek() == '\n') {
        Advance();
    } else if (Peek() == '\r') {
        Advance();
        if (!AtEnd() && Peek() == '\n') Advance();
    } else {
        return false;
    }
    ++line_;
    return true;
}

// Next sets recordBytes_ to 0 for each record, and the sum runs over all its fields. A byte is
// counted before it is stored, so exactly kMaxRecordBytes still pass.
bool CsvReader::Append(std::string& field, char c, int column, CsvError& error) {
    if (++recordBytes_ > kMaxRecordBytes) {
        error = {recordLine_, column, "the record is longer than " +
                                          std::to_string(kMaxRecordBytes) +
                                          " bytes, the longest the tool reads"};
        return false;
    }
    field += c;
    return true;
}

// Has to be called on the opening quote. On success it stops at a separator, a line end or the end
// of the text, and leaves that for Next to take.
bool CsvReader::ReadQuoted(std::string& field, int column, CsvError& error) {
    // A missing quote is noticed only at the end of the text, perhaps many lines on; the error
    // names the line where the field began.
    std::int64_t startLine = line_;
    Advance();  // the opening quote
    for (;;) {
        if (AtEnd()) {
            error = {startLine, column, "the quoted field has no closing quote"};
            return false;
        }
        char c = Peek();
        if (c == '"') {
            Advance();
            if (!AtEnd() && Peek() == '"') {
                if (!Append(field, '"', column, error)) return false;
                Advance();
                continue;
            }
            break;
        }
        if (c == '\n' || c == '\r') {
            // A line end inside quotes belongs to the field; it is kept as a plain LF.
            ConsumeLineEnd();
            if (!Append(field, '\n', column, error)) return false;
            continue;
        }
        if (!Append(field, c, column, error)) return false;
        Advance();
    }
    // Blanks may follow the closing quote; anything else is a defect.
    while (!AtEnd() && (Peek() == ' ' || (Peek() == '\t' && separator_ != '\t'))) Advance();
    if (!AtEnd() && Peek() != separator_ && Peek() != '\n' && Peek() != '\r') {
        error = {line_, column, "expected a separator after the closing quote"};
        return false;
    }
    return true;
}

// error is cleared first, so false with an empty message means the end of the text. After a fault,
// record.fields may still hold texts of the record before.
bool CsvReader::Next(CsvRecord& record, CsvError& error) {
    error = {};
    for (;;) {
        record.line = line_;
        recordLine_ = line_;
        recordBytes_ = 0;
        if (AtEnd()) {
            record.fields.clear();
            return false;
        }
        std::size_t count = 0;
        bool anyQuoted = false;
        for (;;) {
            int column = static_cast<int>(count) + 1;
            if (count == kMaxRecordFields) {
                error = {recordLine_, column, "the record has more than " +
                                                  std::to_string(kMaxRecordFields) +
                                                  " fields, the most the tool reads"};
                return false;
            }
            // Field strings are reused from record to record, keeping their room.
            if (record.fields.size() <= count) record.fields.emplace_back();
            std::string& field = record.fields[count++];
            field.clear();
            // Blanks before an opening quote do not stop it from quoting the field.
            std::size_t blanks = 0;
            while (!AtEnd() && Peek() == ' ') {
                Advance();
                ++blanks;
            }
            if (!AtEnd() && Peek() == '"') {
                // A line holding only "" is a record with one empty field, not a blank line to
                // skip.
                anyQuoted = true;
                if (!ReadQuoted(field, column, error)) return false;
            } else {
                field.assign(blanks, ' ');
                recordBytes_ += blanks;
                while (!AtEnd() && Peek() != separator_ && Peek() != '\n' && Peek() != '\r') {
                    if (!Append(field, Peek(), column, error)) return false;
                    Advance();
                }
            }
            if (!AtEnd() && Peek() == separator_) {
                Advance();
                continue;
            }
            // At the end of the text this does nothing, so a last line without a line end still
            // makes a record.
            ConsumeLineEnd();
            break;
        }
        // Drops what a longer record before has left: after 5 fields, a record of 3 sheds 2.
        record.fields.resize(count);
        // With tab as the separator, a line holding a tab has at least two fields and is returned,
        // even when all are empty.
        bool blank = !anyQuoted && count == 1 &&
                     record.fields[0].find_first_not_of(" \t") == std::string::npos;
        if (!blank) return true;
    }
}

}  // namespace wyx
