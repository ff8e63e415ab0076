/*
 * Splits delimited text into records in a single forward pass. DetectSeparator picks a separator
 * from a header line, and CsvReader then walks the text with one position and one line counter
 * shared by its methods. Next builds a record field by field, leaves quoted fields to ReadQuoted,
 * and both pass line ends through ConsumeLineEnd so that the line count stays right.
 */
#include "csv.h"

namespace wyx {

// A comma wins every tie it is part of, and a semicolon wins one against a tab. In the header
// "a;b",c;d;e the quoted semicolon is not counted, so two semicolons beat one comma.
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
    if (semicolons > commas && semicolons >= tabs) return ';';
    if (tabs > commas && tabs > semicolons) return '\t';
    return ',';
}

// Keeps a view and no copy, so the content must outlive the reader.
CsvReader::CsvReader(std::string_view content, char separator)
    : text_(content), separator_(separator) {
    // A byte order mark in front of the header is no part of the first column's name.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

bool CsvReader::ConsumeLineEnd() {
    if (AtEnd()) return false;
    if (text_[pos_] == '\n') {
        ++pos_;
    } else if (text_[pos_] == '\r') {
        // CR LF counts as one line end, so line_ grows by one and not by two.
        ++pos_;
        if (!AtEnd() && text_[pos_] == '\n') ++pos_;
    } else {
        return false;
    }
    ++line_;
    return true;
}

// Expects pos_ on the opening quote and appends to field. On success pos_ rests on a separator, a
// line end or the end of the text.
bool CsvReader::ReadQuoted(std::string& field, int column, CsvError& error) {
    // Remembered because a missing closing quote shows only at the end of the text, far from where
    // the field began.
    int startLine = line_;
    ++pos_;  // the opening quote
    for (;;) {
        if (AtEnd()) {
            error = {startLine, column, "the quoted field has no closing quote"};
            return false;
        }
        char c = text_[pos_];
        if (c == '"') {
            // A doubled quote must be tested before a closing one: "say ""hi""" yields say "hi".
            if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
                field += '"';
                pos_ += 2;
                continue;
            }
            ++pos_;
            break;
        }
        if (c == '\n' || c == '\r') {
            // A line end inside quotes belongs to the field; it is kept as a plain LF.
            ConsumeLineEnd();
            field += '\n';
            continue;
        }
        field += c;
        ++pos_;
    }
    // Blanks may follow the closing quote; anything else is a defect.
    while (!AtEnd() && (text_[pos_] == ' ' || (text_[pos_] == '\t' && separator_ != '\t'))) ++pos_;
    if (!AtEnd() && text_[pos_] != separator_ && text_[pos_] != '\n' && text_[pos_] != '\r') {
        error = {line_, column, "expected a separator after the closing quote"};
        return false;
    }
    return true;
}

bool CsvReader::Next(CsvRecord& record, CsvError& error) {
    // Cleared first, so an empty message after a false return means the end of the text.
    error = {};
    for (;;) {
        record.fields.clear();
        record.line = line_;
        if (AtEnd()) return false;
        bool anyQuoted = false;
        for (;;) {
            std::string field;
            int column = static_cast<int>(record.fields.size()) + 1;
            // Blanks before an opening quote do not stop it from quoting the field.
            std::size_t start = pos_;
            while (!AtEnd() && text_[pos_] == ' ') ++pos_;
            if (!AtEnd() && text_[pos_] == '"') {
                anyQuoted = true;
                if (!ReadQuoted(field, column, error)) return false;
            } else {
                // Goes back so that an unquoted field keeps its leading blanks.
                pos_ = start;
                while (!AtEnd() && text_[pos_] != separator_ && text_[pos_] != '\n' &&
                       text_[pos_] != '\r') {
                    field += text_[pos_++];
                }
            }
            record.fields.push_back(std::move(field));
            // A separator promises another field, so "a," gives two fields, the second one empty.
            if (!AtEnd() && text_[pos_] == separator_) {
                ++pos_;
                continue;
            }
            ConsumeLineEnd();
            break;
        }
        // A line holding only "" is a record with one empty field, and "," is one with two;
        // neither is skipped.
        bool blank = !anyQuoted && record.fields.size() == 1 &&
                     record.fields[0].find_first_not_of(" \t") == std::string::npos;
        if (!blank) return true;
    }
}

}  // namespace wyx
