// The compiled half of the wyx_trend package: the library's core over numpy arrays.
//
// Each computation (a compute() call, an Indicator object) owns a series store of its own: a
// registry holding its one series and the remembered series of its calls. Nothing is shared
// with other computations, and destroying the store releases every bar.
//
// Calls run with the interpreter's lock held, so that two threads never overlap calls into the
// core (whose settings and log state are process-wide).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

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

// One series of its own, with the bar number of its newest bar.
class Series {
public:
    explicit Series(const PackageParameters& parameters)
        : parameters_(parameters),
          inputs_(InputsOf(parameters)),
          errorText_(2 * parameters.symbol.size() + kErrorRoom, '\0') {
        ++gLiveSeries;
    }
    ~Series() { Close(); }
    Series(const Series&) = delete;
    Series& operator=(const Series&) = delete;

    void Close() {
        if (store_ == nullptr) return;
        store_.reset();
        --gLiveSeries;
    }

    int barNumber() const { return barNumber_; }

    // One call: a new bar, or the newest again while it forms. Returns the entry's result,
    // the result slots and the error text (empty without an error).
    float Update(std::int32_t date, std::int32_t time, float open, float high, float low,
                 float close, float volume, bool sameBar, float* results, std::string& error) {
        if (store_ == nullptr) throw std::runtime_error("the series is closed");
        if (!sameBar || barNumber_ == 0) {
            if (barNumber_ == kMaxBarNumber) {
                throw std::invalid_argument("more bars than bar numbers a float carries exactly (" +
                                            std::to_string(kMaxBarNumber) + ")");
            }
            ++barNumber_;
        }
        inputs_.date = date;
        inputs_.time = time;
        inputs_.open = open;
        inputs_.high = high;
        inputs_.low = low;
        inputs_.close = close;
        inputs_.value5 = volume;
        inputs_.barNumber = barNumber_;
        trend_record::Encode(trend_record::InputsFor(inputs_), record_);
        errorText_[0] = '\0';
        const float result =
            RunTrendUpdate(store_->store, parameters_.symbol.c_str(), &record_, errorText_.data());
        for (int i = 0; i < kOutputs; ++i) results[i] = GetSlot(record_, kFirstResultSlot + i);
        if (result < 0.0f) error = errorText_.data();
        return result;
    }

private:
    PackageParameters parameters_;
    TrendInputs inputs_;
    std::unique_ptr<OwnSeries> store_ = std::make_unique<OwnSeries>();
    TrendVector record_{};
    std::vector<char> errorText_;
    std::int32_t barNumber_ = 0;
};

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;
using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;
using IntArray = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>;

// The whole history, one call per bar: (results n x kOutputs, entry results n, first error
// text).
std::tuple<py::array_t<float>, py::array_t<float>, std::string> Compute(
    const PackageParameters& parameters, const IntArray& dates, const IntArray& times,
    const DoubleArray& open, const DoubleArray& high, const DoubleArray& low,
    const DoubleArray& close, const DoubleArray& volume) {
    const py::ssize_t n = dates.size();
    if (times.size() != n || open.size() != n || high.size() != n || low.size() != n ||
        close.size() != n || volume.size() != n) {
        throw std::invalid_argument("the date, time, price and volume arrays differ in length");
    }
    if (n > kMaxBarNumber) {
        throw std::invalid_argument("more bars than bar numbers a float carries exactly (" +
                                    std::to_string(kMaxBarNumber) + ")");
    }
    UseFilesOf(parameters.logFolder);
    py::array_t<float> results({n, static_cast<py::ssize_t>(kOutputs)});
    py::array_t<float> codes(n);
    auto out = results.mutable_unchecked<2>();
    auto code = codes.mutable_unchecked<1>();
    auto d = dates.unchecked<1>();
    auto t = times.unchecked<1>();
    auto o = open.unchecked<1>();
    auto h = high.unchecked<1>();
    auto l = low.unchecked<1>();
    auto c = close.unchecked<1>();
    auto v = volume.unchecked<1>();
    std::string error;
    Series series(parameters);
    // The results are defined in the default floating-point state, whatever the interpreter's.
    platform::FloatEnvironmentGuard floatEnvironment;
    for (py::ssize_t i = 0; i < n; ++i) {
        std::string callError;
        // Each double rounded once to the nearest float, as the library takes its inputs.
        code(i) = series.Update(d(i), t(i), static_cast<float>(o(i)), static_cast<float>(h(i)),
                                static_cast<float>(l(i)), static_cast<float>(c(i)),
                                static_cast<float>(v(i)), false,
                                out.mutable_data(i, 0), callError);
        if (!callError.empty() && error.empty()) {
            error = "bar " + std::to_string(i + 1) + ": " + callError;
        }
    }
    return {results, codes, error};
}

// "#RRGGBB" of a colour value (the platform's value has red in the low byte).
std::string HexColour(std::uint32_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", value & 0xFF, value >> 8 & 0xFF,
                  value >> 16 & 0xFF);
    return text;
}

// "#RRGGBB" of each colour slot.
std::vector<std::string> HexColours(const FloatArray& slots) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(slots.size()));
    auto s = slots.unchecked<1>();
    for (py::ssize_t i = 0; i < slots.size(); ++i) {
        const float slot = s(i);
        std::uint32_t value = 0;
        if (slot >= 16777215.0f) {
            value = 0xFFFFFF;
        } else if (slot > 0.0f) {
            value = static_cast<std::uint32_t>(slot);
        }
        out.push_back(HexColour(value));
    }
    return out;
}

// The tables as the Python side reads them.

const char* KindName(SlotKind kind) {
    switch (kind) {
        case SlotKind::Float: return "float";
        case SlotKind::Integer: return "integer";
        case SlotKind::Flag: return "flag";
        case SlotKind::Colour: return "colour";
        case SlotKind::Date: return "date";
        case SlotKind::Time: return "time";
    }
    return "unknown";
}

const char* KindName(ParameterKind kind) {
    switch (kind) {
        case ParameterKind::Float: return "float";
        case ParameterKind::Integer: return "integer";
        case ParameterKind::Flag: return "flag";
        case ParameterKind::Colour: return "colour";
        case ParameterKind::BarType: return "bar_type";
    }
    return "unknown";
}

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
        .def(py::init([](const PackageParameters& p) {
            UseFilesOf(p.logFolder);
            return std::make_unique<Series>(p);
        }))
        .def("close", &Series::Close)
        .def_property_readonly("bar_number", &Series::barNumber)
        .def("update", [](Series& self, std::int32_t date, std::int32_t time, double open,
                          double high, double low, double close, double volume, bool sameBar) {
            py::array_t<float> results(kOutputs);
            std::string error;
            platform::FloatEnvironmentGuard floatEnvironment;
            const float code = self.Update(
                date, time, static_cast<float>(open), static_cast<float>(high),
                static_cast<float>(low), static_cast<float>(close), static_cast<float>(volume),
                sameBar, results.mutable_data(), error);
            return std::make_tuple(code, results, error);
        });
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The WYX Trend core over arrays; use the wyx_trend package.";
    m.attr("VERSION") = kTrendVersion;
    InstallPackagePlatform();

    BindTableRows(m);
    BindTables(m);
    BindSeries(m);
    m.def("compute", &Compute);
    m.def("hex_colours", &HexColours);
    m.def("live_series", [] { return gLiveSeries.load(); });
    m.def("live_blocks", &LiveBlocks);
}
