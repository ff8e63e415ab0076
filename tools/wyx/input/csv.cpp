#include "input/csv.h"

#include <algorithm>

namespace wyx {
namespace {

constexpr std::size_t kChunk = 1 << 16;

}  // namespace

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
        std::size_t start = pos;
        while (pos < line.size() && line[pos] == ' ') ++pos;
        if (pos < line.size() && line[pos] == '"') {
            if (!SplitQuoted(line, separator, pos, field, column, lineNumber, error)) return false;
        } else {
            pos = std::min(line.find(separator, start), line.size());
            field.assign(line.substr(start, pos - start));
        }
        if (pos >= line.size()) return true;
        ++pos;  // the separator
    }
}

CsvReader::CsvReader(std::istream& in, std::int64_t firstLine)
    : in_(in), buffer_(kChunk), line_(firstLine), recordLine_(firstLine) {}

bool CsvReader::Fill() {
    // The buffer keeps what PeekFirstLine looked at until the first record has been read.
    if (!in_) return false;
    if (pos_ >= size_) {
        pos_ = 0;
        size_ = 0;
    }
    if (size_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
    in_.read(buffer_.data() + size_, static_cast<std::streamsize>(buffer_.size() - size_));
    std::size_t got = static_cast<std::size_t>(in_.gcount());
    size_ += got;
    if (!started_ && size_ >= 3 && buffer_[0] == '\xEF' && buffer_[1] == '\xBB' &&
        buffer_[2] == '\xBF') {
        // A byte order mark in front of the header is no part of the first column's name.
        pos_ = 3;
        consumed_ = 3;
    }
    started_ = true;
    return got > 0;
}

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

bool CsvReader::ReadQuoted(std::string& field, int column, CsvError& error) {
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
            ConsumeLineEnd();
            break;
        }
        record.fields.resize(count);
        bool blank = !anyQuoted && count == 1 &&
                     record.fields[0].find_first_not_of(" \t") == std::string::npos;
        if (!blank) return true;
    }
}

}  // namespace wyx
