// The compiled half of the wyx_trend package: the library's core over numpy arrays.
//
// Each computation (a compute() call, an Indicator object) owns a series store of its own: a
// registry holding its one series and the remembered series of its calls. Nothing is shared
// with other computations, and destroying the store releases every bar.
//
// Calls run without the interpreter's lock; the core's settings and log state, which are
// process-wide, are guarded by the lock of package_platform.h.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "bar_input.h"
#include "result_columns.h"
#include "package_platform.h"
#include "harness/trend_record.h"
#include "platform/float_environment.h"
#include "series/bar_types.h"
#include "series/registry.h"
#include "trend/indicator_parameters.h"
#include "trend/record_slots.h"
#include "trend/series_lookup.h"
#include "trend/trend_engine.h"
#include "trend/trend_inputs.h"
#include "trend/trend_vector.h"

namespace py = pybind11;

namespace {

constexpr int kOutputs = kResultSlotCount;  // kFirstResultSlot to kLastResultSlot
// Room of the error text beyond twice the symbol: a message names the symbol and the series
// key, which holds the symbol again.
constexpr std::size_t kErrorRoom = 1024;
// Bar numbers travel as floats: 2^24 is the last one a float holds exactly.
constexpr py::ssize_t kMaxBarNumber = 16777216;

std::atomic<int> gLiveSeries{0};

// What the package sends for the parameter of slot when the caller names no value.
template <class Value>
consteval Value SentByDefault(int slot) {
    return static_cast<Value>(ParameterAt(slot).sentByDefault);
}

struct PackageParameters {
    int window = SentByDefault<int>(kSlotWindow);
    int smoothing = SentByDefault<int>(kSlotSmoothing);
    float weightCurve = SentByDefault<float>(kSlotWeightCurve);
    float sensitivity = SentByDefault<float>(kSlotSensitivity);
    float closeWeight = SentByDefault<float>(kSlotCloseWeight);
    int barType = SentByDefault<int>(kSlotBarType);
    int interval = SentByDefault<int>(kSlotInterval);
    std::string symbol = "SERIES";
    std::int32_t upColour = SentByDefault<std::int32_t>(kSlotUpColour);
    std::int32_t neutralColour = SentByDefault<std::int32_t>(kSlotNeutralColour);
    std::int32_t downColour = SentByDefault<std::int32_t>(kSlotDownColour);
    std::string logFolder;  // empty: no settings file, no log
};

// The call inputs of parameters, with no bar yet. The package never asks for quiet logs: it
// writes a log only into a folder the caller names.
TrendInputs InputsOf(const PackageParameters& p) {
    TrendInputs in{};
    in.interval = p.interval;
    in.barType = p.barType;
    in.window = p.window;
    in.smoothing = p.smoothing;
    in.quiet = SentByDefault<int>(kSlotQuiet) > 0;
    in.weightCurve = p.weightCurve;
    in.sensitivity = p.sensitivity;
    in.upColour = p.upColour;
    in.neutralColour = p.neutralColour;
    in.downColour = p.downColour;
    in.closeWeight = p.closeWeight;
    return in;
}

// A registry of its own with the series its calls remember.
struct OwnSeries {
    CBarMgrRegistry registry;
    RememberedSeries remembered;
    SeriesStore store{registry, remembered};
};

// The inputs of one call besides the parameters. Date YYYYMMDD, time HHMMSS.
struct BarCall {
    std::int32_t date;
    std::int32_t time;
    float open, high, low, close, volume;
    bool sameBar;
};

// The order key of a bar's stamp.
std::int64_t StampKey(std::int32_t date, std::int32_t time) {
    return static_cast<std::int64_t>(date) * 1000000 + time;
}

// One series of its own, with the bar number of its newest bar. Calls go through a CoreHold
// of the caller's (see package_platform.h).
class Series {
public:
    explicit Series(const PackageParameters& parameters, bool keepHistory = false)
        : parameters_(parameters),
          inputs_(InputsOf(parameters)),
          errorText_(2 * parameters.symbol.size() + kErrorRoom, '\0'),
          keepHistory_(keepHistory) {
        ++gLiveSeries;
    }
    ~Series() { Close(); }
    Series(const Series&) = delete;
    Series& operator=(const Series&) = delete;

    void Close() {
        if (store_ == nullptr) return;
        store_.reset();
        history_.clear();
        history_.shrink_to_fit();
        --gLiveSeries;
    }

    bool closed() const { return store_ == nullptr; }
    int barNumber() const { return barNumber_; }
    std::int64_t lastStamp() const { return lastStamp_; }
    const PackageParameters& parameters() const { return parameters_; }
    const std::vector<BarCall>& history() const { return history_; }

    // One call: a new bar, or the newest again while it forms. Returns the entry's result,
    // the result slots and the error text (empty without an error). A call the library fails
    // leaves the bar number and the newest stamp as they were.
    float Update(const BarCall& bar, CoreHold& hold, float* results, std::string& error) {
        if (store_ == nullptr) throw std::runtime_error("the series is closed");
        const bool newBar = !bar.sameBar || barNumber_ == 0;
        if (newBar && barNumber_ == kMaxBarNumber) {
            throw std::invalid_argument("more bars than bar numbers a float carries exactly (" +
                                        std::to_string(kMaxBarNumber) + ")");
        }
        const std::int32_t barNumber = newBar ? barNumber_ + 1 : barNumber_;
        hold.Before(parameters_.logFolder.empty() && barNumber_ > 0 && !lastFailed_);
        inputs_.date = bar.date;
        inputs_.time = bar.time;
        inputs_.open = bar.open;
        inputs_.high = bar.high;
        inputs_.low = bar.low;
        inputs_.close = bar.close;
        inputs_.value5 = bar.volume;
        inputs_.barNumber = barNumber;
        trend_record::Encode(trend_record::InputsFor(inputs_), record_);
        errorText_[0] = '\0';
        const float result =
            RunTrendUpdate(store_->store, parameters_.symbol.c_str(), &record_, errorText_.data());
        for (int i = 0; i < kOutputs; ++i) results[i] = GetSlot(record_, kFirstResultSlot + i);
        lastFailed_ = result < 0.0f;
        if (lastFailed_) {
            error = errorText_.data();
            return result;
        }
        barNumber_ = barNumber;
        if (newBar) lastStamp_ = StampKey(bar.date, bar.time);
        if (keepHistory_) history_.push_back(bar);
        return result;
    }

private:
    PackageParameters parameters_;
    TrendInputs inputs_;
    std::unique_ptr<OwnSeries> store_ = std::make_unique<OwnSeries>();
    TrendVector record_{};
    std::vector<char> errorText_;
    std::int32_t barNumber_ = 0;
    std::int64_t lastStamp_ = -1;  // StampKey of the newest bar; -1 before the first
    bool lastFailed_ = false;
    bool keepHistory_;              // an Indicator's: its calls, to rebuild it from a pickle
    std::vector<BarCall> history_;
};

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;
using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;
using IntArray = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>;

// Bars between two looks at the interpreter's signals in compute(): well under 0.1 s of calls.
constexpr py::ssize_t kBarsBetweenSignalChecks = 8192;

using LongArray = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

// The rows of compute(), read without the interpreter's lock: the frame's columns, and which
// rows go to the library in which order.
struct BarArrays {
    const std::int64_t* wall;  // wall-clock time, ns since 1970
    const std::int64_t* positions;
    const double* open;
    const double* high;
    const double* low;
    const double* close;
    const double* volume;

    // The call of the i-th row sent: each double rounded once to the nearest float, as the
    // library takes its inputs; a missing volume as 0.
    BarCall At(py::ssize_t i) const {
        const std::int64_t row = positions[i];
        BarCall bar{0, 0, static_cast<float>(open[row]), static_cast<float>(high[row]),
                    static_cast<float>(low[row]), static_cast<float>(close[row]),
                    std::isnan(volume[row]) ? 0.0f : static_cast<float>(volume[row]), false};
        CalendarOfNanoseconds(wall[row], bar.date, bar.time);
        return bar;
    }
};

// Calls [from, to) of bars into series, without the interpreter's lock, their outputs put into
// columns. Keeps the first error.
void RunBars(Series& series, const BarArrays& bars, py::ssize_t from, py::ssize_t to,
             ResultColumns& columns, bool* produced, std::string& error) {
    py::gil_scoped_release released;
    CoreHold hold(series.parameters().logFolder);
    // The results are defined in the default floating-point state, whatever the interpreter's.
    platform::FloatEnvironmentGuard floatEnvironment;
    std::array<float, kOutputs> outputs{};
    for (py::ssize_t i = from; i < to; ++i) {
        std::string callError;
        const float code = series.Update(bars.At(i), hold, outputs.data(), callError);
        produced[i] = code > 0.0f;
        if (produced[i]) columns.Put(bars.positions[i], outputs.data());
        if (!callError.empty() && error.empty()) {
            error = "bar " + std::to_string(i + 1) + ": " + callError;
        }
    }
}

// The result arrays of compute() for rows rows, laid out by kinds (one per output).
struct ResultArrays {
    py::array_t<float> floats;
    py::array_t<std::int32_t> integers;
    py::array_t<bool> missing;
    py::array_t<std::int32_t> colourCodes;
    ResultColumns columns;

    ResultArrays(const std::vector<int>& kinds, py::ssize_t rows) {
        if (kinds.size() != static_cast<std::size_t>(kOutputs)) {
            throw std::invalid_argument("one column kind per output");
        }
        py::ssize_t counts[3] = {0, 0, 0};
        for (int kind : kinds) {
            if (kind < 0 || kind > 2) throw std::invalid_argument("unknown column kind");
            columns.kinds.push_back(static_cast<ColumnKind>(kind));
            columns.columnOfOutput.push_back(static_cast<int>(counts[kind]++));
        }
        floats = py::array_t<float>({counts[0], rows});
        integers = py::array_t<std::int32_t>({counts[1], rows});
        missing = py::array_t<bool>({counts[1], rows});
        colourCodes = py::array_t<std::int32_t>({counts[2], rows});
        columns.floats = floats.mutable_data();
        columns.integers = integers.mutable_data();
        columns.missing = missing.mutable_data();
        columns.colourCodes = colourCodes.mutable_data();
        columns.rows = rows;
    }
};

// The whole history, one call per row of positions (rows of the frame's columns, in the order
// sent), its results put on their rows: (float outputs x rows as float32, integer outputs x rows
// as int32 with their missing mask, colour codes x rows with each colour output's sorted
// "#RRGGBB" texts, whether each call sent produced a result, the first error text). kinds:
// ColumnKind of each output. Ctrl-C (any signal whose handler raises) stops it within a run of
// calls.
py::tuple ComputeRows(const PackageParameters& parameters, const std::vector<int>& kinds,
                      const LongArray& wall, const LongArray& positions,
                      const DoubleArray& open, const DoubleArray& high, const DoubleArray& low,
                      const DoubleArray& close, const DoubleArray& volume) {
    const py::ssize_t rows = wall.size();
    const py::ssize_t n = positions.size();
    if (open.size() != rows || high.size() != rows || low.size() != rows ||
        close.size() != rows || volume.size() != rows) {
        throw std::invalid_argument("the date, price and volume arrays differ in length");
    }
    for (py::ssize_t i = 0; i < n; ++i) {
        if (positions.data()[i] < 0 || positions.data()[i] >= rows) {
            throw std::invalid_argument("a row to send lies outside the arrays");
        }
    }
    if (n > kMaxBarNumber) {
        throw std::invalid_argument("more bars than bar numbers a float carries exactly (" +
                                    std::to_string(kMaxBarNumber) + ")");
    }
    ResultArrays results(kinds, rows);
    py::array_t<bool> produced(n);
    const BarArrays bars{wall.data(), positions.data(), open.data(), high.data(),
                         low.data(),  close.data(),     volume.data()};
    std::string error;
    {
        py::gil_scoped_release released;
        results.columns.Clear();
    }
    Series series(parameters);
    for (py::ssize_t from = 0; from < n; from += kBarsBetweenSignalChecks) {
        const py::ssize_t to = std::min(n, from + kBarsBetweenSignalChecks);
        RunBars(series, bars, from, to, results.columns, produced.mutable_data(), error);
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
    std::vector<std::vector<std::string>> texts;
    {
        py::gil_scoped_release released;
        texts = results.columns.SortColours();
    }
    return py::make_tuple(results.floats, results.integers, results.missing,
                          results.colourCodes, texts, produced, error);
}

// YYYYMMDD and HHMMSS (int32) of wall-clock times in ns since 1970, as compute_rows sends them.
std::tuple<py::array_t<std::int32_t>, py::array_t<std::int32_t>> CalendarFields(
    const LongArray& wall) {
    const py::ssize_t n = wall.size();
    py::array_t<std::int32_t> dates(n), times(n);
    for (py::ssize_t i = 0; i < n; ++i) {
        CalendarOfNanoseconds(wall.data()[i], dates.mutable_data()[i], times.mutable_data()[i]);
    }
    return {dates, times};
}

// The tables as the Python side reads them.

// One row of the slot table.
struct SlotRow {
    int index;
    std::string name;
    std::string column;
    std::string role;  // "input" or "result"
    std::string kind;
};

SlotRow RowOf(const SlotInfo& slot) {
    return {slot.index, std::string(slot.name), std::string(slot.column),
            slot.role == SlotRole::Input ? "input" : "result", KindName(slot.kind)};
}

// One parameter as the package's keyword takes it.
struct ParameterRow {
    std::string name;
    int slot;
    std::string kind;
    py::object defaultValue;  // the keyword's default: a number, a bar type name or "#RRGGBB"
    double sent;              // the slot's value that default sends
    py::object minimum;       // None for no limit
    py::object unsetAtOrBelow;
    py::object unsetValue;    // None when no value counts as unset
    std::string help;
};

// The keyword's default of parameter: a number, a flag, "#RRGGBB" or the shown bar type name.
py::object DefaultOf(const ParameterInfo& parameter) {
    const double sent = parameter.sentByDefault;
    switch (parameter.kind) {
        case ParameterKind::Float: return py::float_(sent);
        case ParameterKind::Integer: return py::int_(static_cast<long long>(sent));
        case ParameterKind::Flag: return py::bool_(sent > 0);
        case ParameterKind::Colour: return py::str(HexColour(static_cast<std::uint32_t>(sent)));
        case ParameterKind::BarType: {
            const BarTypeInfo* type = FindBarType(static_cast<int>(sent));
            if (type == nullptr) return py::int_(static_cast<long long>(sent));
            return py::str(std::string(type->names[0]));
        }
    }
    return py::float_(sent);
}

py::object LimitOf(double value) {
    if (value == kNoLimit) return py::none();
    return py::float_(value);
}

ParameterRow RowOf(const ParameterInfo& parameter) {
    const bool hasUnset = parameter.unsetAtOrBelow != kNoLimit;
    return {std::string(parameter.name),
            parameter.slot,
            KindName(parameter.kind),
            DefaultOf(parameter),
            parameter.sentByDefault,
            LimitOf(parameter.minimum),
            LimitOf(parameter.unsetAtOrBelow),
            hasUnset ? py::object(py::float_(parameter.unsetValue)) : py::object(py::none()),
            std::string(parameter.help)};
}

// The rows of the slot and parameter tables as read-only Python objects.
void BindTableRows(py::module_& m) {
    py::class_<SlotRow>(m, "Slot")
        .def_readonly("index", &SlotRow::index)
        .def_readonly("name", &SlotRow::name)
        .def_readonly("column", &SlotRow::column)
        .def_readonly("role", &SlotRow::role)
        .def_readonly("kind", &SlotRow::kind)
        .def("__repr__", [](const SlotRow& row) {
            return "Slot(" + std::to_string(row.index) + ", " + row.column + ", " + row.role +
                   ", " + row.kind + ")";
        });
    py::class_<ParameterRow>(m, "Parameter")
        .def_readonly("name", &ParameterRow::name)
        .def_readonly("slot", &ParameterRow::slot)
        .def_readonly("kind", &ParameterRow::kind)
        .def_readonly("default", &ParameterRow::defaultValue)
        .def_readonly("sent", &ParameterRow::sent)
        .def_readonly("minimum", &ParameterRow::minimum)
        .def_readonly("unset_at_or_below", &ParameterRow::unsetAtOrBelow)
        .def_readonly("unset_value", &ParameterRow::unsetValue)
        .def_readonly("help", &ParameterRow::help)
        .def("__repr__", [](const ParameterRow& row) {
            return "Parameter(" + row.name + ", default " + py::repr(row.defaultValue).cast<std::string>() +
                   ")";
        });
}

// The slot, parameter and bar type tables, so that the package builds its columns, names and
// defaults from them instead of a copy.
void BindTables(py::module_& m) {
    // Every slot that carries something, in slot order, and the results alone.
    py::tuple slots(std::size(kRecordSlots));
    for (std::size_t i = 0; i < std::size(kRecordSlots); ++i) {
        slots[i] = py::cast(RowOf(kRecordSlots[i]));
    }
    m.attr("SLOTS") = slots;
    py::tuple results(kResultSlots.size());
    for (std::size_t i = 0; i < kResultSlots.size(); ++i) results[i] = py::cast(RowOf(kResultSlots[i]));
    m.attr("RESULT_SLOTS") = results;
    // The indicator's parameters by keyword, in the table's order.
    py::dict parameters;
    for (const ParameterInfo& parameter : kIndicatorParameters) {
        parameters[py::str(std::string(parameter.name))] = py::cast(RowOf(parameter));
    }
    m.attr("PARAMETERS") = parameters;
    // Every name of every bar type (the shown one first) with its code, in the table's order.
    py::dict barTypes;
    for (const BarTypeInfo& type : kBarTypes) {
        for (std::string_view name : type.names) {
            if (!name.empty()) barTypes[py::str(std::string(name))] = type.code;
        }
    }
    m.attr("BAR_TYPES") = barTypes;
}

// The outputs of one call as Indicator.update returns them: floats, whole numbers where users
// count (level_percent stays a float as it always has) and "#RRGGBB" colours.
class OutputDict {
public:
    OutputDict() {
        for (int i = 0; i < kOutputs; ++i) {
            const SlotInfo& slot = kResultSlots[static_cast<std::size_t>(i)];
            keys_[i] = py::reinterpret_steal<py::object>(PyUnicode_InternFromString(
                std::string(slot.column).c_str()));
            const std::string_view column = slot.column;
            kinds_[i] = slot.kind == SlotKind::Colour ? Kind::Colour
                        : column == "same_bar" || column == "level" || column == "run_count" ||
                                  column == "direction"
                            ? Kind::Whole
                            : Kind::Float;
        }
    }

    py::dict Of(const float* results) const {
        py::dict out;
        for (int i = 0; i < kOutputs; ++i) {
            PyObject* value = ValueOf(i, results[i]);
            if (value == nullptr || PyDict_SetItem(out.ptr(), keys_[i].ptr(), value) != 0) {
                Py_XDECREF(value);
                throw py::error_already_set();
            }
            Py_DECREF(value);
        }
        return out;
    }

private:
    enum class Kind { Float, Whole, Colour };

    // A new reference to the value of output i.
    PyObject* ValueOf(int i, float value) const {
        if (kinds_[i] == Kind::Colour) return ColourText(ColourValueOf(value));
        if (kinds_[i] == Kind::Whole && std::fabs(value) < 2147483648.0f) {
            return PyLong_FromLongLong(static_cast<long long>(value));
        }
        return PyFloat_FromDouble(static_cast<double>(value));
    }

    // "#RRGGBB" of a colour: the texts of the last colours seen are kept, as a chart has few.
    PyObject* ColourText(std::uint32_t colour) const {
        for (const auto& [seen, text] : colourTexts_) {
            if (text && seen == colour) return text.inc_ref().ptr();
        }
        auto& slot = colourTexts_[nextColour_++ % colourTexts_.size()];
        slot = {colour, py::str(HexColour(colour))};
        return slot.second.inc_ref().ptr();
    }

    // Used with the interpreter's lock held.
    mutable std::array<std::pair<std::uint32_t, py::object>, 8> colourTexts_;
    mutable std::size_t nextColour_ = 0;
    std::array<py::object, kOutputs> keys_;
    std::array<Kind, kOutputs> kinds_;
};

// Refuses a bar that would corrupt the live series: one older than the newest, a new bar with
// the newest's stamp, a forming bar with another stamp. Nothing has changed when it throws.
void CheckOrder(const Series& series, const BarFields& bar, bool sameBar) {
    if (series.barNumber() == 0) return;
    const std::int64_t key = StampKey(bar.date, bar.time);
    const std::int64_t last = series.lastStamp();
    if (sameBar ? key == last : key > last) return;
    // The texts only for a refusal: most calls pass.
    const std::string text = StampText(key);
    const std::string lastText = StampText(last);
    if (sameBar) {
        throw py::value_error("same_bar=True sends the newest bar again, of " + lastText +
                              ", but this bar is of " + text);
    }
    if (key < last) {
        throw py::value_error("the bar of " + text + " is older than the newest bar, of " +
                              lastText + "; the series was left as it was");
    }
    throw py::value_error("the bar of " + text + " repeats the newest bar's stamp; send it "
                          "with same_bar=True to update the forming bar");
}

// One call of an Indicator, without the interpreter's lock for the library's part.
py::object UpdateSeries(Series& self, py::handle barObject, bool sameBar) {
    // Kept for the life of the process: the interpreter may be gone when statics are destroyed.
    static const OutputDict& outputs = *new OutputDict;
    if (self.closed()) throw std::runtime_error("the indicator is closed");
    const BarFields fields = ReadBar(barObject);
    CheckOrder(self, fields, sameBar);
    const BarCall bar{fields.date, fields.time, static_cast<float>(fields.open),
                      static_cast<float>(fields.high), static_cast<float>(fields.low),
                      static_cast<float>(fields.close), static_cast<float>(fields.volume),
                      sameBar};
    std::array<float, kOutputs> results{};
    std::string error;
    float code = 0.0f;
    {
        py::gil_scoped_release released;
        CoreHold hold(self.parameters().logFolder);
        platform::FloatEnvironmentGuard floatEnvironment;
        code = self.Update(bar, hold, results.data(), error);
    }
    if (!error.empty()) throw std::runtime_error(error);
    if (code <= 0.0f) return py::none();
    return outputs.Of(results.data());
}

// The calls an Indicator has made, as arrays: what its pickle carries.
py::tuple HistoryOf(const Series& self) {
    const std::vector<BarCall>& calls = self.history();
    const auto n = static_cast<py::ssize_t>(calls.size());
    py::array_t<std::int32_t> dates(n), times(n);
    py::array_t<float> prices({n, static_cast<py::ssize_t>(5)});
    py::array_t<bool> sameBar(n);
    for (py::ssize_t i = 0; i < n; ++i) {
        const BarCall& c = calls[static_cast<std::size_t>(i)];
        dates.mutable_at(i) = c.date;
        times.mutable_at(i) = c.time;
        const float values[5] = {c.open, c.high, c.low, c.close, c.volume};
        for (py::ssize_t k = 0; k < 5; ++k) prices.mutable_at(i, k) = values[k];
        sameBar.mutable_at(i) = c.sameBar;
    }
    return py::make_tuple(dates, times, prices, sameBar);
}

// Makes again the calls of HistoryOf, into a fresh series: the same floats, the same state.
void ReplayHistory(Series& self, const IntArray& dates, const IntArray& times,
                   const FloatArray& prices, const py::array_t<bool>& sameBar) {
    const py::ssize_t n = dates.size();
    if (self.barNumber() != 0 || times.size() != n || sameBar.size() != n ||
        prices.ndim() != 2 || prices.shape(0) != n || prices.shape(1) != 5) {
        throw std::invalid_argument("not the history of an indicator");
    }
    std::array<float, kOutputs> results{};
    std::string error;
    py::gil_scoped_release released;
    CoreHold hold(self.parameters().logFolder);
    platform::FloatEnvironmentGuard floatEnvironment;
    for (py::ssize_t i = 0; i < n; ++i) {
        const BarCall bar{dates.at(i), times.at(i), prices.at(i, 0), prices.at(i, 1),
                          prices.at(i, 2), prices.at(i, 3), prices.at(i, 4), sameBar.at(i)};
        self.Update(bar, hold, results.data(), error);
    }
}

// The parameters of a computation and the series of an Indicator.
void BindSeries(py::module_& m) {
    py::class_<PackageParameters>(m, "Parameters")
        .def(py::init<>())
        .def_readwrite("window", &PackageParameters::window)
        .def_readwrite("smoothing", &PackageParameters::smoothing)
        .def_readwrite("weight_curve", &PackageParameters::weightCurve)
        .def_readwrite("sensitivity", &PackageParameters::sensitivity)
        .def_readwrite("close_weight", &PackageParameters::closeWeight)
        .def_readwrite("bar_type", &PackageParameters::barType)
        .def_readwrite("interval", &PackageParameters::interval)
        .def_readwrite("symbol", &PackageParameters::symbol)
        .def_readwrite("up_colour", &PackageParameters::upColour)
        .def_readwrite("neutral_colour", &PackageParameters::neutralColour)
        .def_readwrite("down_colour", &PackageParameters::downColour)
        .def_readwrite("log_folder", &PackageParameters::logFolder);

    py::class_<Series>(m, "Series")
        .def(py::init([](const PackageParameters& p) { return std::make_unique<Series>(p, true); }))
        .def("close", &Series::Close)
        .def_property_readonly("bar_number", &Series::barNumber)
        .def_property_readonly("closed", &Series::closed)
        .def("update", &UpdateSeries, py::arg("bar"), py::arg("same_bar") = false)
        .def("history", &HistoryOf)
        .def("replay", &ReplayHistory);
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The WYX Trend core over arrays; use the wyx_trend package.";
    m.attr("VERSION") = kTrendVersion;
    InstallPackagePlatform();
    InitBarInput();

    BindTableRows(m);
    BindTables(m);
    BindSeries(m);
    m.def("compute_rows", &ComputeRows);
    m.def("calendar_fields", &CalendarFields);
    m.def("live_series", [] { return gLiveSeries.load(); });
    m.def("live_blocks", &LiveBlocks);
}
