#include "trend/trend_engine.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "calendar/date_time.h"
#include "entry/trend_vector.h"
#include "log/log.h"
#include "numeric/calc_stack.h"
#include "numeric/float_to_int.h"
#include "numeric/ptr_array.h"
#include "platform/memory.h"
#include "series/bar_mgr.h"
#include "series/bar_type.h"
#include "series/registry.h"
#include "text/txt.h"
#include "trend/quantize.h"
#include "trend/trend_inputs.h"

namespace {

// How far a call got: the number an internal error reports.
enum Stage : int {
    kStageDecode = 0,
    kStageBarType = 2,    // naming the bar type, formatting the series key
    kStageSeries = 3,     // finding or creating the series manager, continuity check
    kStageStartOver = 5,
    kStageStacks = 9,
    kStageStoreBar = 11,  // looking at the newest bar, in-place update
    kStageAddBar = 13,
    kStageNewestBar = 14,
    kStageWeights = 17,
    kStageSums = 19,
    kStageHistory = 20,
    kStageCombine = 21,   // close weight, unsmoothed combination
    kStageSmoothing = 22,
    kStageSmoothed = 23,
    kStageMagnitude = 24,
    kStageLevel = 25,     // normalisation, level, run count, direction
    kStageColour = 26,
    kStageOutputs = 999,  // reported strength, outputs
};

constexpr float kNoHistory = 0.0f;
constexpr float kMissingBarDetails = -101.0f;
constexpr float kMissingBarMgr = -102.0f;
constexpr float kInternalError = -104.0f;

// Weight of a bar beyond the weight table.
constexpr double kMissingWeight = 1000.0;

// Two doubles in one register where the machine has them, two scalars where it has not.
using DoublePair = double __attribute__((vector_size(2 * sizeof(double))));

// The weight of the bar back places before the newest.
double WindowWeight(const SFltArray& weights, std::int64_t back) {
    return weights.GetSize() >= back
               ? static_cast<double>(weights.GetValue(static_cast<std::int32_t>(back - 1)))
               : kMissingWeight;
}

struct MomentumSums {
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
    std::int32_t usableBars = 0;  // bars with a positive high
};

bool gStraightforwardTrendCall = false;

// The series of the latest call with its key and the inputs the key was formed from, so that
// the next call of the same chart skips forming the key and searching the registry. It is
// trusted only while the series still sits at the place of the registry where it was found,
// under the same key. Texts are kept in place, so remembering never allocates; a symbol or key
// too long for them is not remembered.
struct LastSeries {
    static constexpr std::size_t kTextRoom = 256;

    bool valid = false;
    char symbol[kTextRoom] = "";
    char key[kTextRoom] = "";            // as formatted from the inputs, for the log lines
    char registeredKey[kTextRoom] = "";  // as the series holds it (letter case may differ)
    std::int32_t barType = 0;
    std::int32_t interval = 0;
    std::int32_t window = 0;
    std::int32_t smoothing = 0;
    std::uint32_t sensitivityBits = 0;
    std::uint32_t weightCurveBits = 0;
    std::uint32_t closeWeightBits = 0;
    CBarMgr* series = nullptr;
    std::int32_t index = -1;

    // The key inputs compare by their bits: "%.0f" tells -0 from 0.
    bool SameInputs(const char* otherSymbol, const TrendInputs& in) const {
        return valid && in.barType == barType && in.interval == interval && in.window == window &&
               in.smoothing == smoothing &&
               std::bit_cast<std::uint32_t>(in.sensitivity) == sensitivityBits &&
               std::bit_cast<std::uint32_t>(in.weightCurve) == weightCurveBits &&
               std::bit_cast<std::uint32_t>(in.closeWeight) == closeWeightBits &&
               std::strcmp(symbol, otherSymbol) == 0;
    }

    bool StillRegistered(const CBarMgrRegistry& registry) const {
        return index >= 0 && index < registry.GetCount() && registry.list.GetAt(index) == series &&
               series->key.characters != nullptr &&
               std::strcmp(series->key.characters, registeredKey) == 0;
    }

    void Remember(const char* newSymbol, const TrendInputs& in, const char* newKey,
                  CBarMgr* found, const CBarMgrRegistry& registry) {
        valid = false;
        const std::size_t symbolLength = std::strlen(newSymbol);
        const std::size_t keyLength = std::strlen(newKey);
        if (symbolLength >= kTextRoom || keyLength >= kTextRoom) return;
        index = -1;
        for (std::int32_t i = 0; i < registry.GetCount(); ++i) {
            if (registry.list.GetAt(i) == found) {
                index = i;
                break;
            }
        }
        if (index < 0 || found->key.characters == nullptr) return;
        const std::size_t registeredLength = std::strlen(found->key.characters);
        if (registeredLength >= kTextRoom) return;
        std::memcpy(symbol, newSymbol, symbolLength + 1);
        std::memcpy(key, newKey, keyLength + 1);
        std::memcpy(registeredKey, found->key.characters, registeredLength + 1);
        barType = in.barType;
        interval = in.interval;
        window = in.window;
        smoothing = in.smoothing;
        sensitivityBits = std::bit_cast<std::uint32_t>(in.sensitivity);
        weightCurveBits = std::bit_cast<std::uint32_t>(in.weightCurve);
        closeWeightBits = std::bit_cast<std::uint32_t>(in.closeWeight);
        series = found;
        valid = true;
    }
};

LastSeries& TheLastSeries() {
    static LastSeries last;
    return last;
}

// A stack that is not yet stored in the trend state is released if the call fails.
struct StackDeleter {
    void operator()(SCalcStack* stack) const { DeleteStack(stack); }
};
using StackHolder = std::unique_ptr<SCalcStack, StackDeleter>;

StackHolder NewStack() {
    StackHolder stack(platform::New<SCalcStack>());
    stack->Clear();
    return stack;
}

// Logs a failure on "WYX" at level 2 and hands it to the caller.
void ReportFailure(const char* message, char* errorText) {
    LogTrace("WYX", 2, "%s", message);
    CopyErrorText(errorText, message);
}

// Never throws: the report must reach the caller even when logging fails.
void ReportInternalError(int stage, char* errorText) noexcept {
    char message[32];
    std::snprintf(message, sizeof message, "Internal Error (%d)", stage);
    try {
        LogTrace("WYX", 2, "%s", message);
        LogTrace("*FLUSH", 1, "Saving Logfile...");
    } catch (...) {
    }
    CopyErrorText(errorText, message);
}

float CombineUnsmoothed(const MomentumSums& sums, float k) {
    const float sum = static_cast<float>(static_cast<double>(k) * sums.close + (sums.low + sums.high));
    return sum / (k + 2.0f);
}

// Counts the calls in a row whose level has the same sign (negative, zero or positive).
void CountRun(TrendState& state, std::int32_t level) {
    const std::int32_t previous = FloatToInt32(state.lastLevel);
    const bool signChanged = (level < 0 && previous >= 0) || (level > 0 && previous <= 0) ||
                             (level == 0 && previous != 0);
    if (signChanged) state.runCount = 0.0f;
    state.lastLevel = static_cast<float>(level);
    state.runCount += 1.0f;
}

float Direction(std::int32_t level) {
    if (level > 0) return 1.0f;
    if (level < 0) return -1.0f;
    return 0.0f;
}

// One call of the trend update. The stage is kept by the caller, so that it survives an
// exception.
class TrendCall {
public:
    TrendCall(const char* symbol, TrendVector& vector, char* errorText, int& stage)
        : symbol_(symbol), vector_(vector), errorText_(errorText), stage_(stage) {}

    float Run();

private:
    void CheckContinuity(CBarMgr& series, const char* key);
    void LogStartOver(const CBarMgr& series, const char* key) const;
    void CreateStacks(TrendState& state) const;
    bool StoreBar(CBarMgr& series);
    void BuildWeights(TrendState& state) const;
    MomentumSums SumMomenta(const CBarMgr& series, const SFltArray& weights,
                            const CBarMgrData& newest) const;
    float CombineSmoothed(TrendState& state, const MomentumSums& sums, float k, bool sameBar);

    const char* symbol_;
    TrendVector& vector_;
    char* errorText_;
    int& stage_;
    TrendInputs in_{};
    CQENDateTime dateTime_{};
};

float TrendCall::Run() {
    stage_ = kStageDecode;
    in_ = DecodeTrendInputs(vector_);
    // A rejected date or time leaves the fields as the setter leaves them; the bar is stored so.
    dateTime_.Clear().SetDateTime(in_.date, in_.time);

    stage_ = kStageBarType;
    LastSeries& last = TheLastSeries();
    CBarMgr* series = nullptr;
    const char* keyText = nullptr;
    CTxt key;
    if (!gStraightforwardTrendCall && last.SameInputs(symbol_, in_) &&
        last.StillRegistered(SeriesRegistry())) {
        stage_ = kStageSeries;
        series = last.series;
        keyText = last.key;
    } else {
        last.valid = false;
        CTxt typeName;
        if (FormatBarType(in_.barType, in_.interval, typeName) < 0) {
            CTxt message;
            message.Format("Missing Bar Details Sym=%s, %s", symbol_, typeName.Str());
            ReportFailure(message.Str(), errorText_);
            return kMissingBarDetails;
        }
        key.Format("QENWYX_%s_%s_%d_%d_%.0f_%.0f_%.0f", symbol_, typeName.Str(), in_.window,
                   in_.smoothing, static_cast<double>(in_.sensitivity),
                   static_cast<double>(in_.weightCurve), static_cast<double>(in_.closeWeight));

        stage_ = kStageSeries;
        series = SeriesRegistry().FindOrCreate(key.Str(), 0);
        if (series == nullptr) {
            CTxt message;
            message.Format("Missing Bar Mgr Sym=%s ID=%s", symbol_, key.Str());
            ReportFailure(message.Str(), errorText_);
            return kMissingBarMgr;
        }
        keyText = key.Str();
        if (!gStraightforwardTrendCall) last.Remember(symbol_, in_, keyText, series, SeriesRegistry());
    }
    TrendState& state = series->trendState;
    CheckContinuity(*series, keyText);

    if (state.highStack == nullptr) {
        stage_ = kStageStacks;
        CreateStacks(state);
        series->lastBarNumber = 0;
    }

    stage_ = kStageStoreBar;
    const bool sameBar = StoreBar(*series);

    stage_ = kStageNewestBar;
    const CBarMgrData* newest = series->GetBarFromNewest(0);
    if (newest == nullptr) return kNoHistory;

    stage_ = kStageWeights;
    if (state.weights == nullptr) BuildWeights(state);

    stage_ = kStageSums;
    const MomentumSums sums = SumMomenta(*series, *state.weights, *newest);

    stage_ = kStageHistory;
    if (sums.usableBars < in_.window) return kNoHistory;

    stage_ = kStageCombine;
    float k = in_.closeWeight / 100.0f;
    if (k < 0.0f) k = 0.0f;
    const float fMom = state.highStack->length <= 1 ? CombineUnsmoothed(sums, k)
                                                    : CombineSmoothed(state, sums, k, sameBar);

    stage_ = kStageMagnitude;
    // A repeated bar keeps the magnitude its first call added.
    if (!sameBar) state.magnitudeStack->AddMA(std::fabs(fMom));
    const float momAvgAll = state.magnitudeStack->average;

    stage_ = kStageLevel;
    const float normalised = momAvgAll > 0.0f ? fMom * 100.0f / momAvgAll : 0.0f;
    const float t = normalised / in_.sensitivity;
    const std::int32_t level = LevelFromStrength(t);
    CountRun(state, level);

    stage_ = kStageColour;
    const BarColour colour =
        ChooseBarColour(level, in_.upColour, in_.neutralColour, in_.downColour);

    stage_ = kStageOutputs;
    SetSlot(vector_, kSlotMomentum, fMom);
    SetSlot(vector_, kSlotSameBar, sameBar ? 1.0f : 0.0f);
    SetSlot(vector_, kSlotStrength, ReportedStrength(t));
    SetSlot(vector_, kSlotSumLow, static_cast<float>(sums.low));
    SetSlot(vector_, kSlotSumClose, static_cast<float>(sums.close));
    SetSlot(vector_, kSlotMomAvgAll, momAvgAll);
    SetSlot(vector_, kSlotNormalised, normalised);
    SetSlot(vector_, kSlotLevel, static_cast<float>(level));
    SetSlot(vector_, kSlotBarColour, static_cast<float>(colour.rgbBar));
    SetSlot(vector_, kSlotT, t);
    SetSlot(vector_, kSlotRunCount, state.runCount);
    SetSlot(vector_, kSlotDirection, Direction(level));
    SetSlot(vector_, kSlotPer, colour.per);
    return static_cast<float>(in_.barNumber);
}

// A new series, or a bar number below the last one (the host went back), starts the series
// over: every bar and the whole trend state go (the bar list keeps its cells), the call's bar
// becomes the first.
void TrendCall::CheckContinuity(CBarMgr& series, const char* key) {
    const std::int32_t last = series.lastBarNumber;
    if (last >= 0 && last <= in_.barNumber) {
        series.lastBarNumber = in_.barNumber;
        return;
    }
    stage_ = kStageStartOver;
    if (!in_.quiet) LogStartOver(series, key);
    ReleaseTrendObjects(series.trendState);
    series.StartOver();
}

void TrendCall::LogStartOver(const CBarMgr& series, const char* key) const {
    const std::int32_t last = series.lastBarNumber;
    const char* what = series.GetBarCount() < 2 ? "Starting" : "Reload";
    LogTrace("WYX", 1, "%s WYX Trend (Ver %s, %s %s), ID=%s, Bar=%d -> %d", what, kTrendVersion,
             __DATE__, __TIME__, key, last, in_.barNumber);
}

void TrendCall::CreateStacks(TrendState& state) const {
    StackHolder high = NewStack();
    StackHolder low = NewStack();
    StackHolder close = NewStack();
    StackHolder magnitude = NewStack();
    // A length the stacks cannot take leaves them unsized; the momenta then go unsmoothed.
    if (in_.smoothing >= 2) {
        high->SetLength(in_.smoothing);
        low->SetLength(in_.smoothing);
        close->SetLength(in_.smoothing);
    }
    magnitude->SetLength(kMagnitudeSlots);
    state.highStack = high.release();
    state.lowStack = low.release();
    state.closeStack = close.release();
    state.magnitudeStack = magnitude.release();
}

// Returns true when the bar updated the newest stored bar in place.
bool TrendCall::StoreBar(CBarMgr& series) {
    CBarMgrData* newest = series.GetBarFromNewest(0);
    if (newest != nullptr && newest->barNumber == in_.barNumber) {
        // Date-time, bar number and the corrections of a new bar stay as they were.
        newest->open = in_.open;
        newest->high = in_.high;
        newest->low = in_.low;
        newest->close = in_.close;
        newest->value5 = in_.value5;
        TrendState& state = series.trendState;
        state.highStack->StepBack(1);
        state.lowStack->StepBack(1);
        state.closeStack->StepBack(1);
        return true;
    }

    stage_ = kStageAddBar;
    // A bar that cannot be stored must not yield the previous bar's results under its number.
    if (series.AddBar(dateTime_, in_.open, in_.high, in_.low, in_.close, in_.value5,
                      in_.barNumber, 0, 0) < 0) {
        throw std::bad_alloc();
    }
    // Bar numbers of 0 or less are counted instead.
    if (in_.barNumber > 0) {
        series.lastBarNumber = in_.barNumber;
    } else {
        series.lastBarNumber += 1;
    }
    return false;
}

// The N window weights i^(1/b), index 0 for the bar one back; built once per series start.
void TrendCall::BuildWeights(TrendState& state) const {
    const double base = WeightBase(in_.weightCurve);
    SFltArray* weights = platform::New<SFltArray>();
    weights->SetAllocation(in_.window, in_.window);
    state.weights = weights;
    for (std::int64_t i = 1; i <= in_.window; ++i) {
        const double weight = std::exp(std::log(static_cast<double>(i)) / base);
        // A table that cannot grow stays short; the bars beyond it weigh kMissingWeight.
        if (weights->AddValue(static_cast<float>(weight)) < 0) break;
    }
}

MomentumSums TrendCall::SumMomenta(const CBarMgr& series, const SFltArray& weights,
                                   const CBarMgrData& newest) const {
    const double h0 = newest.high;
    const double l0 = newest.low;
    const double c0 = newest.close;
    MomentumSums sums;
    for (std::int64_t i = 1; i <= in_.window; ++i) {
        const CBarMgrData* bar = series.GetBarFromNewest(static_cast<std::int32_t>(i));
        if (bar == nullptr) break;
        const double hi = bar->high;
        const double li = bar->low;
        const double ci = bar->close;
        const double w = WindowWeight(weights, i);
        if (gStraightforwardTrendCall) {
            if (hi > 0.0) {
                sums.high += (h0 / hi - 1.0) * 1000.0 / w;
                ++sums.usableBars;
            }
            if (li > 0.0) sums.low += (l0 / li - 1.0) * 1000.0 / w;
        } else {
            // High and low side by side, two divisions at a time: each lane is rounded as the
            // scalar operation is. A lane whose price is not positive is not added, and divides
            // by 1 throughout instead, so that it raises no exception the scalar code would not.
            const DoublePair prices = {hi > 0.0 ? hi : 1.0, li > 0.0 ? li : 1.0};
            const DoublePair divisors = {hi > 0.0 ? w : 1.0, li > 0.0 ? w : 1.0};
            const DoublePair changes =
                (DoublePair{h0, l0} / prices - DoublePair{1.0, 1.0}) *
                DoublePair{1000.0, 1000.0} / divisors;
            if (hi > 0.0) {
                sums.high += changes[0];
                ++sums.usableBars;
            }
            if (li > 0.0) sums.low += changes[1];
        }
        if (ci > 0.0) sums.close += (c0 / ci - 1.0) * 1000.0 / w;
    }
    return sums;
}

// A repeated bar first puts back the averages saved before its first call, so that it gives
// the values of a single call with its final prices.
float TrendCall::CombineSmoothed(TrendState& state, const MomentumSums& sums, float k,
                                 bool sameBar) {
    stage_ = kStageSmoothing;
    if (sameBar) {
        state.highStack->average = state.emaHighBefore;
        state.lowStack->average = state.emaLowBefore;
        state.closeStack->average = state.emaCloseBefore;
    }
    state.highStack->AddEMA(static_cast<float>(sums.high));
    state.lowStack->AddEMA(static_cast<float>(sums.low));
    state.closeStack->AddEMA(static_cast<float>(sums.close));
    const float fMom = (k * state.closeStack->average +
                        (state.lowStack->average + state.highStack->average)) /
                       (k + 2.0f);
    if (!sameBar) {
        state.emaHighBefore = state.emaHigh;
        state.emaLowBefore = state.emaLow;
        state.emaCloseBefore = state.emaClose;
    }
    stage_ = kStageSmoothed;
    state.emaHigh = state.highStack->average;
    state.emaLow = state.lowStack->average;
    state.emaClose = state.closeStack->average;
    return fMom;
}

}  // namespace

void UseStraightforwardTrendCall(bool straightforward) {
    gStraightforwardTrendCall = straightforward;
    TheLastSeries().valid = false;
}

float WeightBase(float curve) {
    if (curve == 0.0f) return 1.0f;
    if (curve > 0.0f) return curve / 5.0f + 1.0f;
    if (curve < 0.0f) {
        const float rest = 1.0f - curve;
        const auto logarithm = static_cast<float>(std::log(1.0 / static_cast<double>(rest)));
        return logarithm / 6.0f + 1.0f;
    }
    return 2.0f;  // a curve that is no number
}

void CopyErrorText(char* errorText, const char* text) {
    if (errorText == nullptr) return;
    std::memcpy(errorText, text, std::strlen(text) + 1);
}

float RunTrendUpdate(const char* symbol, TrendVector* vector, char* errorText) {
    int stage = kStageDecode;
    if (vector == nullptr) {
        ReportInternalError(stage, errorText);
        return kInternalError;
    }
    try {
        TrendCall call(symbol != nullptr ? symbol : "", *vector, errorText, stage);
        return call.Run();
    } catch (...) {
        ReportInternalError(stage, errorText);
        return kInternalError;
    }
}
