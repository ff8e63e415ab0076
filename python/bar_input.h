// One bar of Indicator.update read from a mapping or an object, without pandas on the way for
// the usual stamps.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

struct BarFields {
    std::int32_t date;  // YYYYMMDD
    std::int32_t time;  // HHMMSS
    double open, high, low, close;
    double volume;      // 0 when missing or NaN: the volume changes no result
};

// Prepares the date types (call once, with the interpreter's lock).
void InitBarInput();
// The bar's fields: date (or datetime, timestamp, index), open, high, low, close and an
// optional volume, by key of a mapping or attribute of an object, in any letter case. The date
// is a datetime (a pandas Timestamp is one), a date, a numpy datetime64, seconds since 1970 UTC
// or an ISO 8601 text; an aware stamp is taken as the wall-clock time of its own zone. Throws
// pybind11::value_error naming what is missing or unreadable.
BarFields ReadBar(pybind11::handle bar);
// YYYYMMDD and HHMMSS of a wall-clock time given as nanoseconds since 1970 (as pandas keeps
// it), the second floored as numpy floors it. Needs no interpreter.
void CalendarOfNanoseconds(std::int64_t nanoseconds, std::int32_t& date, std::int32_t& time);
// "YYYY-MM-DD HH:MM:SS" of a stamp as the series keeps it (date * 1000000 + time).
std::string StampText(std::int64_t key);
