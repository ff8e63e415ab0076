// The fields of a bar file: dates, times and numbers as exports write them, and the forms the
// tool writes back.
#pragma once

#include <string>
#include <string_view>

namespace wyx {

// Each parser returns false with what was expected, and what was found, in message.

// How the dates of a file are written: Auto reads YYYY-MM-DD and YYYYMMDD (also with '/' or '.'),
// a pattern holds %Y, %m, %d and optionally %H, %M, %S ("%d.%m.%Y"), the Unix forms count
// seconds or milliseconds since 1970-01-01 UTC.
struct DateFormat {
    enum Kind { Auto, Pattern, UnixSeconds, UnixMilliseconds } kind = Auto;
    std::string pattern;
};
// "auto", "unix" (or "epoch"), "unix-ms" (or "epoch-ms"), or a pattern.
bool ParseDateFormat(std::string_view text, DateFormat& format, std::string& error);
// The epoch form that a date field's text has on its own: UnixSeconds for an integer of 9 or 10
// digits (1973 to 2286), UnixMilliseconds for one of 12 or 13 digits; Auto for any other text.
DateFormat::Kind EpochFormOf(std::string_view text);

// A date, with the time of day and the zone when the text carries them.
struct DateTime {
    int date = 0;            // YYYYMMDD
    int time = 0;            // HHMMSS
    bool hasTime = false;
    bool hasZone = false;    // "Z", "+01:00", "-0500" after the time, or an epoch time
    int offsetMinutes = 0;   // the zone's offset east of UTC
};

// A date in the given format, optionally followed by a time after a blank or 'T' and a zone.
bool ParseDate(std::string_view text, const DateFormat& format, DateTime& out,
               std::string& message);
// A time as HH:MM, HH:MM:SS, HHMM (leading zeros may be missing) or HHMMSS.
bool ParseTime(std::string_view text, int& hhmmss, std::string& message);
// A finite number in the float range; with a separator other than ',' the decimal mark may be a
// comma. thousands, when not '\0', is a mark between groups of three digits ("1,234.5" with ',',
// "1.234,5" with '.'), accepted only where it groups the digits by three.
bool ParseNumber(std::string_view text, char separator, float& value, std::string& message,
                 char thousands = '\0');

// Minutes and days since 1970-01-01 of a date and time of day.
long long MinutesSinceEpoch(int yyyymmdd, int hhmmss);
long long DaysSinceEpoch(int yyyymmdd);

// "2019-01-11" and "15:30:00" forms for messages and output.
std::string FormatDate(int yyyymmdd);
std::string FormatTime(int hhmmss);

// The shortest text that reads back as the same float ("0.1", "91.66667", "-1e-05", "nan").
std::string FloatText(float value);

// The text without blanks and tabs at either end.
std::string_view Trim(std::string_view text);

// The text as valid UTF-8 for display: its valid sequences as they stand, every other byte as
// "\xNN".
std::string ShownUtf8(std::string_view text);

// The text as a JSON string of valid UTF-8 (as ShownUtf8 makes it), with control characters and
// also <, > and & as \u escapes, so that it may stand inside an HTML script element.
std::string JsonString(std::string_view text);

}  // namespace wyx
