/*
 * Turns one bar handed over from Python, a dict or an object with attributes, into a BarFields of
 * calendar numbers, prices and volume. ReadBar finds the stamp and passes it to SetStampOf, which
 * picks a reader by the stamp's type; the readers all end in SetStamp, which packs the date and
 * time. Input that cannot be used is reported as a Python ValueError. InitBarInput has to run
 * before the first ReadBar, because it loads the datetime C interface and fills the shared table
 * of field keys. The last two functions work on plain numbers and need no such preparation.
 */
#include "bar_input.h"

#include <datetime.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "harness/civil_days.h"

namespace py = pybind11;

namespace {

// The names a field goes by, lower case; the first is also tried capitalised.
constexpr const char* kDateNames[] = {"date", "datetime", "timestamp", "index"};

// An object kept for the life of the process: never released, as the interpreter may be gone
// when static objects are destroyed.
py::handle Kept(const char* module, const char* name) {
    py::object kept = py::module_::import(module).attr(name);
    return kept.release();
}

// Packs the parts as decimal digits: 2019, 1, 11 and 18:52:00 become the date 20190111 and the
// time 185200. Only the year is checked here. It arrives as 64 bits so that a far-off epoch value
// is refused before the narrowing to 32 bits; the largest date let through, 99991231, fits.
void SetStamp(BarFields& bar, std::int64_t year, int month, int day, int hour, int minute,
              int second) {
    if (year < 1 || year > 9999) {
        throw py::value_error("the bar's date lies outside the years 1 to 9999");
    }
    bar.date = static_cast<std::int32_t>(year * 10000 + month * 100 + day);
    bar.time = hour * 10000 + minute * 100 + second;
}

// Seconds since 1970 UTC, floored to whole seconds.
void SetEpochSeconds(BarFields& bar, std::int64_t seconds) {
    std::int64_t days = seconds / 86400;
    std::int64_t inDay = seconds % 86400;
    // Division truncates toward zero, so a moment before 1970 leaves a negative remainder. For -1
    // second, days 0 and remainder -1 become day -1 and 86399, which is 23:59:59 of 31 December
    // 1969.
    if (inDay < 0) {
        inDay += 86400;
        --days;
    }
    const CivilDate civil = CivilFromDays(days);
    SetStamp(bar, civil.year, civil.month, civil.day, static_cast<int>(inDay / 3600),
             static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60));
}

// The seconds of one unit of a numpy datetime64 ("D", "h", "m", "s"), or the divisor for the
// units below a second; false for other units.
bool UnitOf(const std::string& unit, std::int64_t& multiplier, std::int64_t& divisor) {
    // Years and months are left out because they have no fixed number of seconds. In each row at
    // least one of the two factors is 1.
    static const struct { const char* name; std::int64_t multiplier, divisor; } kUnits[] = {
        {"W", 604800, 1}, {"D", 86400, 1}, {"h", 3600, 1}, {"m", 60, 1}, {"s", 1, 1},
        {"ms", 1, 1000}, {"us", 1, 1000000}, {"ns", 1, 1000000000}};
    for (const auto& u : kUnits) {
        if (unit == u.name) {
            multiplier = u.multiplier;
            divisor = u.divisor;
            return true;
        }
    }
    return false;
}

void SetDatetime64(BarFields& bar, py::handle stamp) {
    static const py::handle datetimeData = Kept("numpy", "datetime_data");
    // numpy.datetime_data gives a pair of unit name and count, such as ("s", 1) for datetime64[s].
    const py::tuple unit = datetimeData(stamp.attr("dtype"));
    std::int64_t value = 0;
    const py::buffer_info buffer = py::reinterpret_borrow<py::buffer>(stamp).request();
    std::memcpy(&value, buffer.ptr, sizeof value);
    std::int64_t multiplier = 0, divisor = 0;
    // numpy stores NaT as the smallest 64-bit integer, so it has to be caught before any
    // arithmetic on the value.
    if (value == INT64_MIN) throw py::value_error("the bar's date is missing (NaT)");
    if (!UnitOf(unit[0].cast<std::string>(), multiplier, divisor)) {
        throw py::value_error("the bar's date has the datetime64 unit " +
                              unit[0].cast<std::string>() + ", which is no time of day");
    }
    const std::int64_t count = unit[1].cast<std::int64_t>();
    SetEpochSeconds(bar, FloorDivide(value, divisor) * multiplier * count);
}

// "YYYY-MM-DD", then optionally [T ]HH:MM[:SS[.fraction]] and an offset or Z, which is left
// as it is: the wall clock of the stamp's own zone. False for any other text.
bool ParseIsoText(const std::string& text, BarFields& bar) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
    // %n stores how many characters were read and is not counted in sscanf's result. Requiring 10
    // turns away short forms such as "2019-1-11", which has 9. On every return of false bar is
    // still untouched, so the caller can try another reader.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3 ||
        used != 10) {
        return false;
    }
    std::size_t at = 10;
    if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
        int more = 0;
        if (std::sscanf(text.c_str() + at + 1, "%2d:%2d%n", &hour, &minute, &more) != 2 ||
            more != 5) {
            return false;
        }
        // The separator and the five characters of HH:MM.
        at += 6;
        if (at < text.size() && text[at] == ':') {
            if (std::sscanf(text.c_str() + at + 1, "%2d%n", &second, &more) != 1 || more != 2) {
                return false;
            }
            at += 3;
            // The digits of a fraction are skipped, which cuts the stamp down to its whole second.
            if (at < text.size() && text[at] == '.') {
                ++at;
                while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
            }
        }
    }
    const std::string rest = text.substr(at);
    // Only the shape of an offset is tested, six characters with a colon in the middle as in
    // "+01:00". "+0100" gives false and is left to pandas.
    const bool offset = rest.empty() || rest == "Z" ||
        (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':');
    if (!offset || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 59) {
        return false;
    }
    SetStamp(bar, year, month, day, hour, minute, second);
    return true;
}

// Declared ahead because SetStampByPandas and SetStampOf call each other.
void SetStampOf(BarFields& bar, py::handle stamp);

// Any other stamp, read by pandas (the slow way).
void SetStampByPandas(BarFields& bar, py::handle stamp) {
    static const py::handle timestamp = Kept("pandas", "Timestamp");
    py::object read;
    try {
        read = timestamp(stamp);
    } catch (py::error_already_set&) {
        throw py::value_error("the bar's date " + py::repr(stamp).cast<std::string>() +
                              " cannot be read as a date");
    }
    if (!PyDateTime_Check(read.ptr())) throw py::value_error("the bar's date is missing (NaT)");
    // A pandas Timestamp is a datetime, so this second pass takes the datetime branch and the
    // recursion ends there. NaT is refused at the top of SetStampOf.
    SetStampOf(bar, read);
}

// The order of the tests matters, since several of these Python types are subclasses of others.
void SetStampOf(BarFields& bar, py::handle stamp) {
    static const py::handle notATime = Kept("pandas", "NaT");
    static const py::handle datetime64 = Kept("numpy", "datetime64");
    PyObject* p = stamp.ptr();
    // pandas.NaT is itself an instance of datetime and would otherwise enter the branch below.
    if (p == notATime.ptr() || p == Py_None) throw py::value_error("the bar's date is missing");
    // A datetime is also a date, so it is tested first; the other way round its time of day would
    // be lost. The fields are read as they stand, so a stamp with a time zone keeps its own wall
    // clock.
    if (PyDateTime_Check(p)) {
        SetStamp(bar, PyDateTime_GET_YEAR(p), PyDateTime_GET_MONTH(p), PyDateTime_GET_DAY(p),
                 PyDateTime_DATE_GET_HOUR(p), PyDateTime_DATE_GET_MINUTE(p),
                 PyDateTime_DATE_GET_SECOND(p));
    } else if (PyDate_Check(p)) {
        SetStamp(bar, PyDateTime_GET_YEAR(p), PyDateTime_GET_MONTH(p), PyDateTime_GET_DAY(p), 0,
                 0, 0);
    } else if (PyObject_IsInstance(p, datetime64.ptr()) == 1) {
        SetDatetime64(bar, stamp);
    } else if (PyLong_Check(p) && !PyBool_Check(p)) {
        SetEpochSeconds(bar, stamp.cast<std::int64_t>());
    } else if (PyFloat_Check(p)) {
        const double seconds = PyFloat_AS_DOUBLE(p);
        // The year 9999 ends near 2.53e11 seconds, so the bound lets through every date SetStamp
        // accepts and keeps the cast to 64 bits defined. Years beyond the range but below the
        // bound are refused by SetStamp.
        if (!std::isfinite(seconds) || std::fabs(seconds) > 3.0e11) {
            throw py::value_error("the bar's date " + py::repr(stamp).cast<std::string>() +
                                  " is no number of seconds since 1970");
        }
        // floor, not a plain cast, so that -0.5 becomes second -1 and not 0.
        SetEpochSeconds(bar, static_cast<std::int64_t>(std::floor(seconds)));
    } else if (PyUnicode_Check(p)) {
        if (!ParseIsoText(stamp.cast<std::string>(), bar)) SetStampByPandas(bar, stamp);
    } else {
        SetStampByPandas(bar, stamp);
    }
}

// A field's name, lower case and capitalised, as interned texts made once: looking a field up
// makes no new object.
struct FieldName {
    const char* lower;
    // Null until InitBarInput has run.
    PyObject* keys[2] = {nullptr, nullptr};
};

// Holds each name that ReadBar, PriceOf and VolumeOf pass to FieldOf. A new field needs a row
// here, or FieldNamed throws.
FieldName kFieldNames[] = {{"date"}, {"datetime"}, {"timestamp"}, {"index"}, {"open"},
                           {"high"}, {"low"},      {"close"},     {"volume"}};

const FieldName& FieldNamed(const char* name) {
    for (const FieldName& field : kFieldNames) {
        if (std::strcmp(field.lower, name) == 0) return field;
    }
    throw std::logic_error("no such field");
}

// The value of a key of a dict whose letter case differs from name's, or a null handle.
py::object FieldByAnyCase(PyObject* dict, const char* name) {
    PyObject *key = nullptr, *value = nullptr;
    Py_ssize_t position = 0;
    while (PyDict_Next(dict, &position, &key, &value)) {
        if (!PyUnicode_Check(key)) continue;
        std::string text = py::reinterpret_borrow<py::str>(key).cast<std::string>();
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (text == name) return py::reinterpret_borrow<py::object>(value);
    }
    return py::object();
}

// The value of the field name of bar (a mapping or an object), or a null handle.
py::object FieldOf(py::handle bar, const char* name) {
    const FieldName& field = FieldNamed(name);
    PyObject* p = bar.ptr();
    if (PyDict_Check(p)) {
        for (PyObject* key : field.keys) {
            if (PyObject* value = PyDict_GetItemWithError(p, key)) {
                return py::reinterpret_borrow<py::object>(value);
            }
            // A null result means either a missing key or a failed lookup; only the pending error
            // tells them apart.
            if (PyErr_Occurred()) throw py::error_already_set();
        }
        return FieldByAnyCase(p, name);
    }
    // Whatever is no dict is read through its attributes, lower case first. PyObject_GetAttr
    // returns a new reference, which is taken over here, whereas the dict lookup above only lends
    // one.
    for (PyObject* key : field.keys) {
        if (PyObject* value = PyObject_GetAttr(p, key)) {
            return py::reinterpret_steal<py::object>(value);
        }
        PyErr_Clear();  // as hasattr: any error counts as no such field
    }
    return py::object();
}

double PriceOf(py::handle bar, const char* name) {
    const py::object value = FieldOf(bar, name);
    if (!value) throw py::value_error(std::string("the bar has no ") + name);
    const double price = PyFloat_AsDouble(value.ptr());
    // PyFloat_AsDouble signals failure with -1.0, which is also a valid price, so the pending
    // error decides. It is cleared to let the ValueError naming the field take its place.
    if (price == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        throw py::value_error(std::string("the bar's ") + name + " " +
                              py::repr(value).cast<std::string>() + " is not a number");
    }
    if (!std::isfinite(price)) {
        throw py::value_error(std::string("the bar's ") + name + " is not a finite number (" +
                              py::repr(value).cast<std::string>() + ")");
    }
    return price;
}

// Unlike the prices, the volume is optional: a missing field, None, NaN and infinity all count as
// 0. A value that cannot be converted to a number, such as a text, is still refused.
double VolumeOf(py::handle bar) {
    const py::object value = FieldOf(bar, "volume");
    if (!value || value.is_none()) return 0.0;
    const double volume = PyFloat_AsDouble(value.ptr());
    if (volume == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        throw py::value_error("the bar's volume " + py::repr(value).cast<std::string>() +
                              " is not a number");
    }
    return std::isfinite(volume) ? volume : 0.0;
}

}  // namespace

void InitBarInput() {
    // Fills the PyDateTimeAPI pointer through which the datetime checks in this file go; they
    // would read through null without it.
    PyDateTime_IMPORT;
    if (PyDateTimeAPI == nullptr) throw py::error_already_set();
    for (FieldName& field : kFieldNames) {
        std::string capitalised(field.lower);
        // Gives the second spelling, "volume" becoming "Volume".
        capitalised[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capitalised[0])));
        // Kept for the life of the process, as the interpreter keeps interned texts.
        field.keys[0] = PyUnicode_InternFromString(field.lower);
        field.keys[1] = PyUnicode_InternFromString(capitalised.c_str());
        if (field.keys[0] == nullptr || field.keys[1] == nullptr) throw py::error_already_set();
    }
}

BarFields ReadBar(py::handle bar) {
    BarFields fields{};
    py::object stamp;
    for (const char* name : kDateNames) {
        stamp = FieldOf(bar, name);
        // The test is for a null handle, not for None: a bar whose "date" is None ends the search
        // here and is refused by SetStampOf, even if it also has a "timestamp". With several date
        // fields the order of kDateNames decides.
        if (stamp) break;
    }
    if (!stamp) throw py::value_error("the bar has no date");
    SetStampOf(fields, stamp);
    fields.open = PriceOf(bar, "open");
    fields.high = PriceOf(bar, "high");
    fields.low = PriceOf(bar, "low");
    fields.close = PriceOf(bar, "close");
    fields.volume = VolumeOf(bar);
    return fields;
}

// Rounding down at both steps keeps inDay within 0 to 86399 before 1970 too: -1 nanosecond gives
// second -1, day -1 and the time 235959. The year needs no check, as 64-bit nanoseconds reach only
// from 1677 to 2262.
void CalendarOfNanoseconds(std::int64_t nanoseconds, std::int32_t& date, std::int32_t& time) {
    const std::int64_t seconds = FloorDivide(nanoseconds, 1000000000);
    const std::int64_t days = FloorDivide(seconds, 86400);
    const std::int64_t inDay = seconds - days * 86400;
    date = static_cast<std::int32_t>(CivilFromDays(days).Number());
    // For example 67920 seconds into the day: 18 hours give 180000, 1132 minutes modulo 60 give
    // 5200 and no seconds remain, in all 185200.
    time = static_cast<std::int32_t>(inDay / 3600 * 10000 + inDay / 60 % 60 * 100 + inDay % 60);
}

// key is the date times 1000000 plus the time, so 20190111185200 splits into 20190111 and 185200
// and reads "2019-01-11 18:52:00". The casts match %lld on platforms where std::int64_t is long.
std::string StampText(std::int64_t key) {
    const std::int64_t date = key / 1000000, time = key % 1000000;
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld",
                  static_cast<long long>(date / 10000), static_cast<long long>(date / 100 % 100),
                  static_cast<long long>(date % 100), static_cast<long long>(time / 10000),
                  static_cast<long long>(time / 100 % 100), static_cast<long long>(time % 100));
    return text;
}
