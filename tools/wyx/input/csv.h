// A small reader of delimited text from a stream: comma, semicolon or tab separated, with quoted
// fields ("a, b" and "say ""hi""") that may span lines. It keeps the line on which each record
// starts, so that callers can name the exact place of a bad value, and it refuses records past
// fixed limits of size instead of growing without end. Text in UTF-16 or UTF-32 that starts
// with a byte order mark (as spreadsheets save "Unicode text") is read as its UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace wyx {

// The longest record and the most fields a record may have; bar files stay far below both.
constexpr std::size_t kMaxRecordBytes = 1 << 20;
constexpr std::size_t kMaxRecordFields = 4096;

struct CsvRecord {
    std::int64_t line = 0;            // 1-based line on which the record starts
    std::vector<std::string> fields;  // unquoted field texts
};

// A defect of the file's structure, or a limit passed, at a 1-based line and field column.
struct CsvError {
    std::int64_t line = 0;
    int column = 0;
    std::string message;
};

// The separator a header line uses: the most frequent of ',', ';' and tab outside quotes;
// ',' when none occurs.
char DetectSeparator(std::string_view headerLine);

// text as one field of a comma-separated line: as it stands, or quoted (with its quotes doubled)
// when it holds a comma, a quote or a line end.
std::string CsvField(std::string_view text);

// Splits one line (without its line end) into record's fields by the rules of CsvReader, for
// readers that take their text a line at a time as it arrives: a quoted field ends on its line,
// and one left open is a fault. False with the reason in error past the limits or on a quote
// left open or followed by text. A blank line gives one empty field.
bool SplitCsvLine(std::string_view line, char separator, std::int64_t lineNumber,
                  CsvRecord& record, CsvError& error);

class CsvReader {
public:
    // Reads from in; firstLine is the number of the stream's first line (1 for a whole file).
    explicit CsvReader(std::istream& in, std::int64_t firstLine = 1);

    // The first non-blank line as it stands (without its line end), for DetectSeparator; it is
    // read again by the first Next. False at the end of the stream or past kMaxRecordBytes.
    bool PeekFirstLine(std::string& line, CsvError& error);
    void SetSeparator(char separator) { separator_ = separator; }

    // Reads the next non-blank record. Returns false at the end of the text, or when the text is
    // malformed or a record passes a limit; error then holds the reason and its message is not
    // empty.
    bool Next(CsvRecord& record, CsvError& error);

    // Bytes of the stream consumed so far, for progress reports (for UTF-16 and UTF-32 as
    // near as the share of the text read tells); whether the stream failed to read.
    std::uint64_t BytesRead() const;
    bool ReadFailed() const { return in_.bad(); }

    // The byte order mark's encoding: "UTF-8" also for text without a mark.
    enum class Encoding { Utf8, Utf16Le, Utf16Be, Utf32Le, Utf32Be };

private:
    bool Fill();
    // Reads into room bytes at into, as UTF-8; the count, 0 at the end of the stream.
    std::size_t ReadText(char* into, std::size_t room);
    // The first bytes read looked at for a byte order mark, which is dropped.
    void TakeByteOrderMark();
    bool AtEnd() { return pos_ >= size_ && !Fill(); }
    char Peek() const { return buffer_[pos_]; }
    void Advance() {
        ++pos_;
        ++consumed_;
    }
    // Consumes one line end (LF, CR LF or a lone CR) at the current position, if there is one.
    bool ConsumeLineEnd();
    bool ReadQuoted(std::string& field, int column, CsvError& error);
    bool Append(std::string& field, char c, int column, CsvError& error);

    std::istream& in_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t size_ = 0;
    std::uint64_t consumed_ = 0;
    bool started_ = false;
    Encoding encoding_ = Encoding::Utf8;
    std::string pending_;          // bytes of UTF-16 or UTF-32 not yet converted
    std::uint64_t rawRead_ = 0;    // bytes read from the stream, and the UTF-8 bytes they made
    std::uint64_t converted_ = 0;
    char separator_ = ',';
    std::int64_t line_ = 1;
    std::int64_t recordLine_ = 1;
    std::size_t recordBytes_ = 0;
};

}  // namespace wyx
