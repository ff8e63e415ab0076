// The fields of a bar file: dates, times and numbers as exports write them, and the forms the
// tool writes back.
#pragma once

#include <string>
#include <string_view>

namespace wyx {

// Each parser returns false with what was expected, and what was found, in message.

// A date as YYYY-MM-DD or YYYYMMDD (also with '/' or '.'), optionally followed by a time after a
// blank or 'T' and a zone that is ignored; hadTime tells whether one was there.
bool ParseDate(std::string_view text, int& yyyymmdd, int& hhmmss, bool& hadTime,
               std::string& message);
// A time as HH:MM, HH:MM:SS, HHMM (leading zeros may be missing) or HHMMSS.
bool ParseTime(std::string_view text, int& hhmmss, std::string& message);
// A finite number in the float range; with a separator other than ',' the decimal mark may be a
// comma.
bool ParseNumber(std::string_view text, char separator, float& value, std::string& message);

// "2019-01-11" and "15:30:00" forms for messages and output.
std::string FormatDate(int yyyymmdd);
std::string FormatTime(int hhmmss);

// The text without blanks and tabs at either end.
std::string_view Trim(std::string_view text);

}  // namespace wyx
