// The results of the calls as JSON lines: each row of the results CSV as one JSON object keyed
// by the CSV's column names, for readers that take a stream of objects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wyx {

// The column names of a results CSV header line (ResultsCsvHeader).
std::vector<std::string> ResultsColumns(std::string_view header);

// One row of the results CSV (AppendResultsCsvRow, with or without its line end) as a JSON
// object with "line" (the input line it answers) first, then each column: numbers as JSON
// numbers, non-finite numbers and empty fields as null, the other fields (dates, times, colours
// and the error text) as strings. Ends with a line end.
std::string ResultsJsonLine(const std::vector<std::string>& columns, std::string_view csvRow,
                            std::int64_t line);

}  // namespace wyx
