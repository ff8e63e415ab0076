/*
 * Turns results CSV lines into JSON objects, judging each field by its text. ResultsColumns splits
 * the header once into names, and ResultsJsonLine splits each row the same way and pairs its
 * fields with those names by position. JsonValue then chooses between number, null and string.
 */
#include "output/results_jsonl.h"

#include <cctype>

#include "input/csv.h"
#include "input/fields.h"

namespace wyx {
namespace {

bool Digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Whether text is a number as JSON writes one: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool JsonNumber(std::string_view text) {
    std::size_t i = 0;
    // Moves i past a run of digits and tells whether there was at least one.
    auto digits = [&] {
        std::size_t from = i;
        while (i < text.size() && Digit(text[i])) ++i;
        return i > from;
    };
    if (i < text.size() && text[i] == '-') ++i;
    // A leading zero must stand alone: "007" stops after its first character and fails the length
    // check at the end.
    if (i < text.size() && text[i] == '0') {
        ++i;
    } else if (!digits()) {
        return false;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == text.size();
}

bool NonFinite(std::string_view text) {
    return text == "nan" || text == "-nan" || text == "inf" || text == "-inf";
}

std::string JsonValue(const std::string& column, const std::string& field) {
    if (field.empty()) return "null";
    // The error text stays a string even when it reads like a number or "nan".
    if (column != "error") {
        if (JsonNumber(field)) return field;
        if (NonFinite(field)) return "null";
    }
    return JsonString(field);
}

}  // namespace

std::vector<std::string> ResultsColumns(std::string_view header) {
    // A line end left on would become part of the last column's name.
    while (!header.empty() && (header.back() == '\n' || header.back() == '\r')) {
        header.remove_suffix(1);
    }
    CsvRecord record;
    CsvError error;
    SplitCsvLine(header, ',', 1, record, error);
    return record.fields;
}

std::string ResultsJsonLine(const std::vector<std::string>& columns, std::string_view csvRow,
                            std::int64_t line) {
    if (!csvRow.empty() && csvRow.back() == '\n') csvRow.remove_suffix(1);
    CsvRecord record;
    CsvError error;
    SplitCsvLine(csvRow, ',', line, record, error);
    std::string json = "{\"line\":" + std::to_string(line);
    // Stops at the shorter of the two lists, so a short row leaves out its last columns.
    for (std::size_t i = 0; i < columns.size() && i < record.fields.size(); ++i) {
        json += ',' + JsonString(columns[i]) + ':' + JsonValue(columns[i], record.fields[i]);
    }
    return json + "}\n";
}

}  // namespace wyx
