// The staged trend update: one call from the record's inputs to its output slots. The series
// lookup lives in series_lookup.cpp, the momentum arithmetic in momentum.cpp and quantize.cpp.
//
//   Stage, ReportFailure,      how far a call got, and the failure and internal error reports
//   ReportInternalError
//   TrendCall::Run             the call, stage by stage: decode, series, continuity, stacks,
//                              bar, weights, window sums, combination, magnitude, level,
//                              colour, outputs
//   FindSeries, CheckContinuity,  the series of the call, started over when the host goes back
//   LogStartOver
//   CreateStacks, StoreBar,    the series' state: its stacks, the call's bar, the weights
//   BuildWeights
//   CombineSmoothed,           the smoothed momenta (a repeated bar from the saved averages)
//   AddMagnitude               and the average magnitude, optimised or in the reference form
//   RunTrendUpdate             the entry: any exception becomes an internal error report
#include "trend/trend_engine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "calendar/date_time.h"
#include "log/log.h"
#include "numeric/calc_stack.h"
#include "numeric/prefetch.h"
#include "numeric/ptr_array.h"
#include "series/bar_mgr.h"
#include "series/bar_type.h"
#include "series/registry.h"
#include "text/txt.h"
#include "trend/momentum.h"
#include "trend/quantize.h"
#include "trend/series_lookup.h"
#include "trend/trend_inputs.h"
#include "trend/trend_vector.h"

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

// Characters of a symbol that a message about its too long key shows.
constexpr int kSymbolShown = 40;

// Logs a failure on "WYX" at level 2 and hands it to the caller.
void ReportFailure(const char* message, char* errorText) {
    LogTrace("WYX", 2, "%s", message);
    CopyErrorText(errorText, message);
}

// How far a call got and the series it found (null before that), kept by the caller so
// that they survive an exception.
struct CallProgress {
    int stage = kStageDecode;
    CBarMgr* series = nullptr;
};

// Never throws: the report must reach the caller even when logging fails. The caller gets it
// on every call; the log gets it once per series until a call of that series succeeds again,
// so that a series refused storage on every call does not flood the log.
void ReportInternalError(const CallProgress& progress, char* errorText) noexcept {
    char message[32];
    std::snprintf(message, sizeof message, "Internal Error (%d)", progress.stage);
    CBarMgr* series = progress.series;
    if (series == nullptr || !series->internalErrorLogged) {
        if (series != nullptr) series->internalErrorLogged = true;
        try {
            LogTrace("WYX", 2, "%s", message);
            LogTrace("*FLUSH", 1, "Saving Logfile...");
        } catch (...) {
        }
    }
    CopyErrorText(errorText, message);
}

// Bars of the window asked for ahead at most: more would fill the processor's window of
// instructions in flight before the first of them is used.
constexpr std::int32_t kMostPrefetchedBars = 32;

// The stacks and the weight table, side by side in the series manager: found from its address,
// without reading the trend state.
void PrefetchTrendObjects(const CBarMgr& series) {
    PrefetchBytes(&series.trendObjects, offsetof(TrendObjects, weightCells));
}

// The slots the next adds write: the magnitude ring's and its partial sums. A smoothing ring of
// at most kInlineRingSlots lies inside its stack and comes with the stack's lines; only longer
// ones are asked for (by the smoothing of the calling chart: charts in turn mostly share it).
void PrefetchNextAdds(const CBarMgr& series, std::int32_t smoothing) {
    const TrendObjects& objects = series.trendObjects;
    objects.magnitude.PrefetchNextAdd();
    if (smoothing <= kInlineRingSlots) return;
    for (const SCalcStack* stack : {&objects.high, &objects.low, &objects.close}) stack->PrefetchNextAdd();
}

// True when the series' kept prices hold its newest bars (NewestPrices): the window sums then
// read neither the cells nor the records of the window.
bool PricesHold(const CBarMgr& series, std::int32_t bars) {
    return series.externalBars == nullptr && series.trendObjects.prices.Hold(bars - 1, series.bars.GetSize());
}

// The kept prices of the newest bars, side by side in the ring's second copy.
void PrefetchKeptPrices(const NewestPrices& kept, std::int32_t bars) {
    const std::int32_t slots = std::min(bars, NewestPrices::kSlots);
    if (slots <= 0) return;
    const float* oldest = kept.NewestRow() - NewestPrices::kSlotFloats * (slots - 1);
    PrefetchBytes(oldest, static_cast<std::size_t>(NewestPrices::kSlotFloats * slots + 1) * sizeof(float));
}

// The window's prices: kept beside the stacks (with the newest bar's number, so that a new bar
// reads no record), or else in the records.
void PrefetchWindowPrices(const CBarMgr& series, std::int32_t bars) {
    if (PricesHold(series, bars)) {
        PrefetchKeptPrices(series.trendObjects.prices, bars);
        return;
    }
    series.PrefetchNewestBars(bars);
}

// The weights of the newest bars: kept beside the prices, or else in the table's cells.
void PrefetchWeights(const CBarMgr& series, std::int32_t bars) {
    const TrendObjects& objects = series.trendObjects;
    if (objects.keptWeightCount >= 0) {
        const std::int32_t kept = std::min(objects.keptWeightCount, bars);
        PrefetchBytes(objects.keptWeights, static_cast<std::size_t>(kept) * sizeof(float));
        return;
    }
    const SFltArray* weights = series.trendState.weights;
    if (weights != nullptr && weights->cells != nullptr && weights->size > 0) {
        PrefetchBytes(weights->cells, static_cast<std::size_t>(std::min(weights->size, bars)) * sizeof(void*));
    }
}

// A series called in turn with many others finds its state out of cache. The lines its call
// reads are asked for as soon as the series is known (the window's prices, the stacks and the
// weights, then the magnitude ring's slot), so that their misses overlap instead of following one
// another. A prefetch changes nothing the call computes.
void PrefetchCallState(const CBarMgr& series, std::int32_t window, std::int32_t smoothing) {
    // The window's prices first: without kept prices theirs is the longest chain (list, chunk,
    // cells, records).
    const std::int32_t bars = window < kMostPrefetchedBars ? std::max(window + 1, 0) : kMostPrefetchedBars;
    PrefetchWindowPrices(series, bars);
    PrefetchTrendObjects(series);
    PrefetchNextAdds(series, smoothing);
    PrefetchWeights(series, bars);
}

// Charts called in turn: the host goes through them in the same order on every tick, so each
// alias knows the one looked up after it last time (SeriesAlias::next). A call asks ahead for
// the state of the next three, one level of it each, so that every read below finds its line
// brought in by an earlier call: the alias and series manager of the third; the alias's name,
// the registry's cell, the stacks, the weight table and the bar list's newest cells of the
// second; the window's prices, the magnitude ring's next slot, the weights and the record slot
// of the next. A call that was not guessed so asks for its own state first (PrefetchCallState). A
// guess that fails costs a few misses and changes nothing the call computes.
void PrefetchSeriesManager(const CBarMgr& series) {
    PrefetchBytes(&series.lastBarNumber, sizeof series.lastBarNumber);
    PrefetchBytes(&series.lastBarDateTime, sizeof series.lastBarDateTime + sizeof series.barType);
    PrefetchBytes(&series.trendState, sizeof series.trendState);
    PrefetchBytes(&series.bars, sizeof series.bars);
    PrefetchBytes(&series.externalBars, sizeof series.externalBars + sizeof series.externalBarCount);
    PrefetchBytes(&series.newestBlockCapacity, sizeof series.newestBlockCapacity + sizeof series.newestBlockUsed);
    PrefetchBytes(&series.newestBlock, sizeof series.newestBlock);
    PrefetchBytes(&series.internalErrorLogged, sizeof series.internalErrorLogged);
    // The count of the kept weights lies right before the kept prices' counts.
    PrefetchBytes(&series.trendObjects.keptWeightCount,
                  offsetof(TrendObjects, prices) + offsetof(NewestPrices, floats) - offsetof(TrendObjects, keptWeightCount));
}

// The cells of the newest bars, as far back as their chunk goes.
void PrefetchNewestCells(const CBarMgr& series, std::int32_t bars) {
    const std::int32_t count = series.bars.GetSize();
    if (series.externalBars != nullptr || count <= 0 || series.bars.chunks == nullptr) return;
    const std::int32_t newest = count - 1;
    const std::int32_t inChunk = newest & (kPagedChunkCells - 1);
    // With the window's prices kept, the call reads the newest cell only, and writes the next.
    if (PricesHold(series, bars)) {
        PrefetchBytes(series.bars.chunks[newest >> kPagedChunkShift] + inChunk, 2 * sizeof(void*));
        return;
    }
    const std::int32_t cells = std::min(bars, inChunk + 1);
    void** chunk = series.bars.chunks[newest >> kPagedChunkShift];
    PrefetchBytes(chunk + inChunk - cells + 1, static_cast<std::size_t>(cells) * sizeof(void*));
}

void PrefetchSeriesObjects(const CBarMgr& series, std::int32_t bars) {
    PrefetchTrendObjects(series);
    PrefetchNewestCells(series, bars);
}

void PrefetchSeriesSlots(const CBarMgr& series, std::int32_t bars, std::int32_t smoothing) {
    PrefetchWindowPrices(series, bars);
    PrefetchNextAdds(series, smoothing);
    PrefetchWeights(series, bars);
    if (series.newestBlock != nullptr && series.newestBlockUsed < series.newestBlockCapacity) {
        PrefetchBytes(series.newestBlock + series.newestBlockUsed, sizeof(CBarMgrData));
    }
}

void PrefetchNextInTurn(const RememberedSeries& remembered, const CBarMgrRegistry& registry,
                        std::int32_t window, std::int32_t smoothing) {
    const SeriesAlias* current = remembered.latest;
    if (current == nullptr || remembered.latestGeneration != registry.AliasGeneration()) return;
    const SeriesAlias* next = current->next;
    if (next == nullptr) return;
    const std::int32_t bars = window < kMostPrefetchedBars ? std::max(window + 1, 1) : kMostPrefetchedBars;
    PrefetchSeriesSlots(*current->nextSeries, bars, smoothing);
    if (next->nextSeries == nullptr) return;
    PrefetchSeriesObjects(*next->nextSeries, bars);
    const SeriesAlias* afterNext = next->next;
    if (afterNext == nullptr) return;
    PrefetchBytes(afterNext->Name(), afterNext->nameSize);
    if (afterNext->position >= 0 && afterNext->position < registry.GetCount()) {
        PrefetchLine(registry.list.cells + afterNext->position);
    }
    if (afterNext->next == nullptr) return;
    PrefetchBytes(afterNext->next, sizeof(SeriesAlias));
    PrefetchSeriesManager(*afterNext->nextSeries);
}

// One call of the trend update.
class TrendCall {
public:
    TrendCall(SeriesStore& store, const char* symbol, TrendVector& vector, char* errorText,
              TrendForms forms, CallProgress& progress)
        : store_(store),
          symbol_(symbol),
          vector_(vector),
          errorText_(errorText),
          reference_(forms == TrendForms::kReference),
          stage_(progress.stage),
          progress_(progress),
          in_(DecodeTrendInputs(vector)) {}

    float Run();

private:
    CBarMgr* FindSeries(CTxt& key, const char*& keyText, float& failure);
    void ReportKeyTooLong() const;
    void CheckContinuity(CBarMgr& series, const char* key);
    void LogStartOver(const CBarMgr& series, const char* key) const;
    void CreateStacks(CBarMgr& series) const;
    bool StoreBar(CBarMgr& series);
    void BuildWeights(TrendState& state) const;
    float CombineSmoothed(TrendState& state, const MomentumSums& sums, float k, bool sameBar);
    void AddMagnitude(SCalcStack& stack, float fMom) const;

    SeriesStore& store_;
    const char* symbol_;
    TrendVector& vector_;
    char* errorText_;
    const bool reference_;
    int& stage_;
    CallProgress& progress_;
    // Decoded straight into place when the call is made (stage kStageDecode): a copy would read
    // the inputs back in wider pieces than they were just written in, and wait for the stores.
    const TrendInputs in_;
    CQENDateTime dateTime_{};
};

float TrendCall::Run() {
    // A rejected date or time leaves the fields as the setter leaves them; the bar is stored so.
    dateTime_.Clear().SetDateTime(in_.date, in_.time);

    stage_ = kStageBarType;
    CTxt key;
    const char* keyText = nullptr;
    float failure = 0.0f;
    CBarMgr* series = FindSeries(key, keyText, failure);
    if (series == nullptr) return failure;
    progress_.series = series;
    // Only a series other than the last call's has its state out of cache; one chart called
    // on its own pays nothing for the prefetch.
    const auto address = reinterpret_cast<std::uintptr_t>(series);
    if (!reference_ && store_.remembered.lastCalled != address) {
        if (!store_.remembered.latestFollowed) PrefetchCallState(*series, in_.window, in_.smoothing);
        PrefetchNextInTurn(store_.remembered, store_.registry, in_.window, in_.smoothing);
    }
    store_.remembered.lastCalled = address;
    TrendState& state = series->trendState;
    CheckContinuity(*series, keyText);

    if (state.highStack == nullptr) {
        stage_ = kStageStacks;
        CreateStacks(*series);
        series->lastBarNumber = 0;
    }

    stage_ = kStageStoreBar;
    const bool sameBar = StoreBar(*series);

    stage_ = kStageNewestBar;
    if (series->GetBarFromNewest(0) == nullptr) return kNoHistory;

    stage_ = kStageWeights;
    if (state.weights == nullptr) BuildWeights(state);

    stage_ = kStageSums;
    const MomentumSums sums = SumWindowChanges(*series, *state.weights, in_.window,
                         reference_ ? WindowForm::kOneAtATime : FastestWindowForm());

    stage_ = kStageHistory;
    if (sums.usableBars < in_.window) return kNoHistory;

    stage_ = kStageCombine;
    const float k = CloseWeightFactor(in_.closeWeight);
    const float fMom = state.highStack->length <= 1 ? CombineUnsmoothed(sums, k)
                                                    : CombineSmoothed(state, sums, k, sameBar);

    stage_ = kStageMagnitude;
    // A repeated bar keeps the magnitude its first call added.
    if (!sameBar) AddMagnitude(*state.magnitudeStack, fMom);
    const float momAvgAll = state.magnitudeStack->average;

    stage_ = kStageLevel;
    const float normalised = momAvgAll > 0.0f ? fMom * 100.0f / momAvgAll : 0.0f;
    const float t = normalised / in_.sensitivity;
    const std::int32_t level = LevelFromStrength(t);
    state.runCount = CountRun(state.runCount, state.lastLevel, level);
    state.lastLevel = static_cast<float>(level);

    stage_ = kStageColour;
    const BarColour colour =
        ChooseBarColour(level, in_.upColour, in_.neutralColour, in_.downColour);

    stage_ = kStageOutputs;
    SetSlot(vector_, kSlotMomentum, fMom);
    SetSlot(vector_, kSlotSameBar, sameBar ? 1.0f : 0.0f);
    SetSlot(vector_, kSlotStrength, ReportedStrength(t));
    SetSlot(vector_, kSlotSumLow, static_cast<float>(sums.low));
    SetSlot(vector_, kSlotSumClose, static_cast<float>(sums.close));
    SetSlot(vector_, kSlotMeanMagnitude, momAvgAll);
    SetSlot(vector_, kSlotNormalised, normalised);
    SetSlot(vector_, kSlotLevel, static_cast<float>(level));
    SetSlot(vector_, kSlotBarColour, static_cast<float>(colour.rgbBar));
    SetSlot(vector_, kSlotT, t);
    SetSlot(vector_, kSlotRunCount, state.runCount);
    SetSlot(vector_, kSlotDirection, Direction(level));
    SetSlot(vector_, kSlotPercent, colour.per);
    return static_cast<float>(in_.barNumber);
}

// The series of the call and its key: the series remembered for the call's inputs (not in
// the reference form, which forms the key and searches the registry on every call), else the
// series the registry finds or creates for the key. Null with failure set when the bar type
// has no name, the key cannot be formatted whole or no series can be had; keyText stays valid
// for the length of the call.
CBarMgr* TrendCall::FindSeries(CTxt& key, const char*& keyText, float& failure) {
    RememberedSeries& remembered = store_.remembered;
    if (!reference_) {
        CBarMgr* series = remembered.Find(symbol_, in_, store_.registry, keyText);
        if (series != nullptr) {
            stage_ = kStageSeries;
            return series;
        }
    }
    CTxt typeName;
    if (FormatBarType(in_.barType, in_.interval, typeName) < 0) {
        CTxt message;
        message.Format("Missing Bar Details Sym=%s, %s", symbol_, typeName.Str());
        ReportFailure(message.Str(), errorText_);
        failure = kMissingBarDetails;
        return nullptr;
    }
    // A key cut short would name the series of every symbol that begins alike.
    if (!FormatSeriesKey(key, symbol_, typeName.Str(), in_, reference_)) {
        ReportKeyTooLong();
        failure = kMissingBarDetails;
        return nullptr;
    }

    stage_ = kStageSeries;
    CBarMgr* series = store_.registry.FindOrCreate(key.Str(), 0);
    if (series == nullptr) {
        CTxt message;
        message.Format("Missing Bar Mgr Sym=%s ID=%s", symbol_, key.Str());
        ReportFailure(message.Str(), errorText_);
        failure = kMissingBarMgr;
        return nullptr;
    }
    keyText = key.Str();
    if (!reference_) remembered.Remember(symbol_, in_, keyText, series, store_.registry);
    return series;
}

// The symbol is shown by its beginning only: whole, it would not fit the error text.
void TrendCall::ReportKeyTooLong() const {
    CTxt message;
    message.Format("Missing Bar Details Sym=%.*s..., Series Key Too Long (at most %d characters)",
                   kSymbolShown, symbol_, kMaxFormattedLength);
    ReportFailure(message.Str(), errorText_);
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

void TrendCall::CreateStacks(CBarMgr& series) const {
    TrendObjects& objects = series.trendObjects;
    // Storage a reset left to its owner goes first.
    objects.Release();
    // A length the stacks cannot take, or storage refused, leaves them unsized (SetLength logs
    // it and throws nothing); the momenta then go unsmoothed.
    if (in_.smoothing >= 2) {
        objects.high.SetLength(in_.smoothing);
        objects.low.SetLength(in_.smoothing);
        objects.close.SetLength(in_.smoothing);
    }
    objects.magnitude.SetLength(kMagnitudeSlots);
    KeepTrendObjects(series.trendState, objects);
}

// Returns true when the bar updated the newest stored bar in place.
bool TrendCall::StoreBar(CBarMgr& series) {
    // The newest bar's number is kept with its prices: a new bar then reads no record.
    const bool keptNewer = PricesHold(series, 1) && series.trendObjects.prices.newestNumber != in_.barNumber;
    CBarMgrData* newest = keptNewer ? nullptr : series.GetBarFromNewest(0);
    if (newest != nullptr && newest->barNumber == in_.barNumber) {
        // Date-time, bar number and the corrections of a new bar stay as they were.
        newest->open = in_.open;
        newest->high = in_.high;
        newest->low = in_.low;
        newest->close = in_.close;
        newest->value5 = in_.value5;
        series.trendObjects.prices.ReplaceNewest(*newest, series.bars.GetSize());
        TrendState& state = series.trendState;
        state.highStack->StepBack(1);
        state.lowStack->StepBack(1);
        state.closeStack->StepBack(1);
        return true;
    }

    stage_ = kStageAddBar;
    // The stacks' next slots are made usable before anything of the series changes: storage
    // refused there fails the call as a bar that cannot be stored does, the series as it was.
    const TrendState& state = series.trendState;
    if (!(state.highStack->MakeRoomForNextAdd() && state.lowStack->MakeRoomForNextAdd() &&
          state.closeStack->MakeRoomForNextAdd() && state.magnitudeStack->MakeRoomForNextAdd())) {
        throw std::bad_alloc();
    }
    // A bar that cannot be stored must not yield the previous bar's results under its number.
    const std::int32_t added = series.AddBar(dateTime_, in_.open, in_.high, in_.low, in_.close, in_.value5,
                                             in_.barNumber, 0, 0);
    if (added < 0) throw std::bad_alloc();
    series.trendObjects.prices.Append(*series.bars.GetAt(added), series.bars.GetSize());
    // Bar numbers of 0 or less are counted instead.
    if (in_.barNumber > 0) {
        series.lastBarNumber = in_.barNumber;
    } else {
        series.lastBarNumber += 1;
    }
    return false;
}

// The N window weights, built once per series start.
void TrendCall::BuildWeights(TrendState& state) const {
    SFltArray* weights = &TrendObjectsOf(state)->BuildWeights(in_.window);
    state.weights = weights;
    // A table that cannot grow stays short; the bars beyond it weigh kMissingWeight.
    FillWindowWeights(*weights, in_.window, in_.weightCurve);
    TrendObjectsOf(state)->KeepWeights();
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
    const float fMom = CombineMomenta(k, state.highStack->average, state.lowStack->average,
                                      state.closeStack->average);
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

void TrendCall::AddMagnitude(SCalcStack& stack, float fMom) const {
    if (reference_) {
        stack.AddMAByFullFold(std::fabs(fMom));
    } else {
        stack.AddMA(std::fabs(fMom));
    }
}

}  // namespace

void CopyErrorText(char* errorText, const char* text) {
    if (errorText == nullptr) return;
    std::memcpy(errorText, text, std::strlen(text) + 1);
}

float RunTrendUpdate(const char* symbol, TrendVector* vector, char* errorText, TrendForms forms) {
    SeriesStore store{SeriesRegistry(), TheRememberedSeries()};
    return RunTrendUpdate(store, symbol, vector, errorText, forms);
}

float RunTrendUpdate(SeriesStore& store, const char* symbol, TrendVector* vector, char* errorText,
                     TrendForms forms) {
    CallProgress progress;
    if (vector == nullptr) {
        ReportInternalError(progress, errorText);
        return kInternalError;
    }
    try {
        TrendCall call(store, symbol != nullptr ? symbol : "", *vector, errorText, forms,
                       progress);
        const float result = call.Run();
        if (progress.series != nullptr) progress.series->internalErrorLogged = false;
        return result;
    } catch (...) {
        ReportInternalError(progress, errorText);
        return kInternalError;
    }
}
