// The compiled half of the JavaScript package wyx-trend: the library's core behind a small C
// interface that the package's JavaScript (js/index.js) calls on the module's memory.
//
// Each series (a compute() call, an Indicator) owns a series store of its own, so that nothing
// is shared between them and deleting the series releases every bar. The module runs on the
// embedding side of the seam: no files, no registry, no log; every setting reads as its default.
#include <emscripten/emscripten.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "entry/embedding.h"
#include "harness/trend_record.h"
#include "platform/embedded.h"
#include "platform/memory.h"
#include "series/bar_types.h"
#include "series/registry.h"
#include "trend/indicator_parameters.h"
#include "trend/record_slots.h"
#include "trend/series_lookup.h"
#include "trend/trend_engine.h"
#include "trend/trend_inputs.h"
#include "trend/trend_vector.h"

namespace {

// Room of the error text beyond twice the symbol: a message names the symbol and the series
// key, which holds the symbol again.
constexpr std::size_t kErrorRoom = 1024;

// A registry of its own with the series its calls remember.
struct OwnSeries {
    CBarMgrRegistry registry;
    RememberedSeries remembered;
    SeriesStore store{registry, remembered};
};

// The call inputs of the parameters, one value per row of kIndicatorParameters in its order.
TrendInputs InputsOf(const double* values) {
    TrendInputs in{};
    for (std::size_t i = 0; i < std::size(kIndicatorParameters); ++i) {
        const double value = values[i];
        switch (kIndicatorParameters[i].slot) {
            case kSlotWindow: in.window = static_cast<std::int32_t>(value); break;
            case kSlotSmoothing: in.smoothing = static_cast<std::int32_t>(value); break;
            case kSlotWeightCurve: in.weightCurve = static_cast<float>(value); break;
            case kSlotSensitivity: in.sensitivity = static_cast<float>(value); break;
            case kSlotCloseWeight: in.closeWeight = static_cast<float>(value); break;
            case kSlotUpColour: in.upColour = static_cast<std::int32_t>(value); break;
            case kSlotNeutralColour: in.neutralColour = static_cast<std::int32_t>(value); break;
            case kSlotDownColour: in.downColour = static_cast<std::int32_t>(value); break;
            case kSlotBarType: in.barType = static_cast<std::int32_t>(value); break;
            case kSlotInterval: in.interval = static_cast<std::int32_t>(value); break;
            case kSlotQuiet: in.quiet = value > 0; break;
            default: break;
        }
    }
    return in;
}

// Series alive, for the package's checks that every series is released.
int gLiveSeries = 0;

// One series of its own and the record its calls go through.
class Series {
public:
    Series(const double* parameters, const char* symbol)
        : inputs_(InputsOf(parameters)), symbol_(symbol), errorText_(2 * symbol_.size() + kErrorRoom, '\0') {
        ++gLiveSeries;
    }
    ~Series() { --gLiveSeries; }
    Series(const Series&) = delete;
    Series& operator=(const Series&) = delete;

    // One call with the platform's bar number; the entry's result, with the result slots in
    // results when it produced some, and the message in error() when it failed.
    float Update(std::int32_t date, std::int32_t time, const float* prices, std::int32_t barNumber,
                 float* results) {
        inputs_.date = date;
        inputs_.time = time;
        inputs_.open = prices[0];
        inputs_.high = prices[1];
        inputs_.low = prices[2];
        inputs_.close = prices[3];
        inputs_.value5 = prices[4];
        inputs_.barNumber = barNumber;
        trend_record::Encode(trend_record::InputsFor(inputs_), record_);
        errorText_[0] = '\0';
        const float result = RunTrendUpdate(own_.store, symbol_.c_str(), &record_, errorText_.data());
        if (result > 0.0f) {
            for (int i = 0; i < kResultSlotCount; ++i) results[i] = GetSlot(record_, kFirstResultSlot + i);
        }
        return result;
    }

    const char* error() const { return errorText_.data(); }

private:
    TrendInputs inputs_;
    std::string symbol_;
    std::string errorText_;
    OwnSeries own_;
    TrendVector record_{};
};

// Appends text to json as a JSON string.
void AppendString(std::string& json, std::string_view text) {
    json += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') json += '\\';
        json += c;
    }
    json += '"';
}

void AppendNumber(std::string& json, double value) {
    if (!std::isfinite(value)) {
        json += "null";
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    json += text;
}

// The parameter, result and bar type tables as JSON, so that the package makes its names,
// defaults and limits from them instead of a copy.
std::string TablesJson() {
    std::string json = "{\"version\":";
    AppendString(json, kTrendVersion);
    json += ",\"parameters\":[";
    for (const ParameterInfo& p : kIndicatorParameters) {
        if (json.back() != '[') json += ',';
        json += "{\"name\":";
        AppendString(json, p.name);
        json += ",\"slot\":" + std::to_string(p.slot) + ",\"kind\":";
        AppendString(json, KindName(p.kind));
        json += ",\"default\":";
        AppendNumber(json, p.sentByDefault);
        json += ",\"minimum\":";
        AppendNumber(json, p.minimum);
        json += ",\"unsetAtOrBelow\":";
        AppendNumber(json, p.unsetAtOrBelow);
        json += ",\"unsetValue\":";
        AppendNumber(json, p.unsetAtOrBelow == kNoLimit ? kNoLimit : p.unsetValue);
        json += ",\"help\":";
        AppendString(json, p.help);
        json += '}';
    }
    json += "],\"results\":[";
    for (const SlotInfo& slot : kResultSlots) {
        if (json.back() != '[') json += ',';
        json += "{\"slot\":" + std::to_string(slot.index) + ",\"column\":";
        AppendString(json, slot.column);
        json += ",\"kind\":";
        AppendString(json, KindName(slot.kind));
        json += '}';
    }
    json += "],\"barTypes\":[";
    for (const BarTypeInfo& type : kBarTypes) {
        if (json.back() != '[') json += ',';
        json += "{\"code\":" + std::to_string(type.code) + ",\"names\":[";
        for (std::string_view name : type.names) {
            if (name.empty()) continue;
            if (json.back() != '[') json += ',';
            AppendString(json, name);
        }
        json += "]}";
    }
    json += "]}";
    return json;
}

// The embedding side, put in place before the first call that reaches the core.
void EnsureEmbedding() {
    static const bool installed = [] {
        embedding::InstallEmbedding();
        return true;
    }();
    (void)installed;
}

}  // namespace

extern "C" {

// The tables as JSON (kept for the life of the module).
EMSCRIPTEN_KEEPALIVE const char* wyx_tables() {
    static const std::string json = TablesJson();
    return json.c_str();
}

EMSCRIPTEN_KEEPALIVE int wyx_result_count() { return kResultSlotCount; }

// A series for the parameters (one double per row of the parameter table, in its order) and
// symbol; null when no storage can be had.
EMSCRIPTEN_KEEPALIVE Series* wyx_series_new(const double* parameters, const char* symbol) {
    try {
        EnsureEmbedding();
        return platform::TryNew<Series>(parameters, symbol);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

EMSCRIPTEN_KEEPALIVE void wyx_series_delete(Series* series) { platform::Delete(series); }

// One call: prices holds open, high, low, close and volume; results the result slots.
EMSCRIPTEN_KEEPALIVE float wyx_series_update(Series* series, std::int32_t date, std::int32_t time,
                                             const float* prices, std::int32_t barNumber,
                                             float* results) {
    return series->Update(date, time, prices, barNumber, results);
}

EMSCRIPTEN_KEEPALIVE const char* wyx_series_error(const Series* series) { return series->error(); }

EMSCRIPTEN_KEEPALIVE int wyx_live_series() { return gLiveSeries; }

// The calls of bars 1 to count, bar i of each array with bar number i + 1. Column c of the
// results holds count floats from results + c * count (NaN for a bar without a result); codes
// holds each call's result. Stops at the first failure and returns its bar's index (its message
// in wyx_series_error); -1 when every call succeeded.
EMSCRIPTEN_KEEPALIVE std::int32_t wyx_series_compute(Series* series, std::int32_t count,
                                                     const std::int32_t* dates,
                                                     const std::int32_t* times, const float* open,
                                                     const float* high, const float* low,
                                                     const float* close, const float* volume,
                                                     float* results, float* codes) {
    float outputs[kResultSlotCount];
    const float none = std::nanf("");
    for (std::int32_t i = 0; i < count; ++i) {
        const float prices[5] = {open[i], high[i], low[i], close[i], volume[i]};
        const float code = series->Update(dates[i], times[i], prices, i + 1, outputs);
        codes[i] = code;
        const bool produced = code > 0.0f;
        for (int c = 0; c < kResultSlotCount; ++c) {
            results[static_cast<std::size_t>(c) * static_cast<std::size_t>(count) + i] =
                produced ? outputs[c] : none;
        }
        if (code < 0.0f) return i;
    }
    return -1;
}

// Grants the next `granted` allocations, then fails every one; negative lifts the limit.
EMSCRIPTEN_KEEPALIVE void wyx_limit_allocations(long granted) { platform::LimitAllocations(granted); }

}  // extern "C"
