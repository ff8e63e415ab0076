// A small reader of delimited text: comma, semicolon or tab separated, with quoted fields
// ("a, b" and "say ""hi""") that may span lines. It keeps the line on which each record
// starts, so that callers can name the exact place of a bad value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wyx {

struct CsvRecord {
    int line = 0;                     // 1-based line on which the record starts
    std::vector<std::string> fields;  // unquoted field texts
};

// A defect of the file's structure, at a 1-based line and field column.
struct CsvError {
    int line = 0;
    int column = 0;
    std::string message;
};

// The separator a header line uses: the most frequent of ',', ';' and tab outside quotes;
// ',' when none occurs.
char DetectSeparator(std::string_view headerLine);

class CsvReader {
public:
    CsvReader(std::string_view content, char separator);

    // Reads the next non-blank record. Returns false at the end of the text, or when the text is
    // malformed; error then holds the reason and its message is not empty.
    bool Next(CsvRecord& record, CsvError& error);

private:
    bool AtEnd() const { return pos_ >= text_.size(); }
    // Consumes one line end (LF, CR LF or a lone CR) at the current position, if there is one.
    bool ConsumeLineEnd();
    bool ReadQuoted(std::string& field, int column, CsvError& error);

    std::string_view text_;
    char separator_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

}  // namespace wyx
