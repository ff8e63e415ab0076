// CBarMgr: the series manager, holding everything kept for one chart series between calls.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "calendar/date_time.h"
#include "numeric/calc_stack.h"
#include "numeric/ptr_array.h"
#include "series/bar_data.h"
#include "text/txt.h"

// The trend engine's per-series block: ten floats, then ten reference slots (8 bytes each on
// x86-64, 4 on a 32-bit WebAssembly build). All zero when the series manager is built and
// after every Reset. The objects referred to are the series manager's trendObjects; the trend
// engine builds and releases them and is their only user.
struct TrendState {
    float emaHigh;         // average of highStack after the newest bar
    float emaHighBefore;   // average of highStack before the newest bar was first processed
    float emaLow;
    float emaLowBefore;
    float emaClose;
    float emaCloseBefore;
    float lastLevel;       // level of the latest call, -10 to 10
    float runCount;        // consecutive calls whose level had the same sign
    float spareValues[2];  // unused, kept zero

    SCalcStack* highStack;
    SCalcStack* lowStack;
    SCalcStack* closeStack;
    SCalcStack* magnitudeStack;
    SFltArray* weights;
    void* spareReferences[5];  // unused, kept null
};

static_assert(sizeof(TrendState) == 10 * 4 + 10 * sizeof(void*), "TrendState is ten floats and ten slots");

// Weight cells the trend objects hold themselves: a window of up to this many bars keeps its
// weights beside the stacks; a longer one has its cells on the heap.
constexpr std::int32_t kInlineWeightCells = 32;

// The high, low and close of a series' newest bars, oldest overwritten first, kept by the
// trend engine beside the stacks as each bar is stored: the window sums read them on the
// manager's own lines instead of from the bar list's cells and a record each. They are the
// records' bytes as stored, so a sum from them is the sum from the records. Each slot is held
// twice, at i and i + kSlots, so that the newest bars lie side by side from any slot back.
struct NewestPrices {
    static constexpr std::int32_t kSlots = 32;
    static constexpr std::int32_t kSlotFloats = 3;

    std::int32_t newest = 0;        // slot of the newest bar, below kSlots
    std::int32_t held = 0;          // newest bars kept, at most kSlots
    std::int32_t barCount = 0;      // bars in the list when the newest was kept
    std::int32_t newestNumber = 0;  // bar number of the newest bar
    // Slot i at floats kSlotFloats * i and kSlotFloats * (i + kSlots). One float more, so that
    // four floats read from the last slot stay inside.
    float floats[2 * kSlots * kSlotFloats + 1] = {};

    void Clear() {
        newest = 0;
        held = 0;
        barCount = 0;
        newestNumber = 0;
    }
    // A bar appended to the list, which now holds count bars: its prices become the newest. A
    // list that grew otherwise since the last bar kept starts the kept bars anew.
    void Append(const CBarMgrData& bar, std::int32_t count) {
        if (count != barCount + 1) held = 0;
        newest = newest + 1 == kSlots ? 0 : newest + 1;
        Put(newest, bar);
        if (held < kSlots) ++held;
        barCount = count;
        newestNumber = bar.barNumber;
    }
    // The newest bar of a list of count bars changed in place.
    void ReplaceNewest(const CBarMgrData& bar, std::int32_t count) {
        if (held > 0 && count == barCount) Put(newest, bar);
    }
    // The newest back + 1 bars of a list of count bars are kept.
    bool Hold(std::int32_t back, std::int32_t count) const { return back < held && count == barCount; }
    // The high, low and close of the newest bar, and one float after them; a bar back places
    // before it (0 <= back < held) lies kSlotFloats * back floats lower.
    const float* NewestRow() const { return floats + kSlotFloats * (newest + kSlots); }

private:
    void Put(std::int32_t slot, const CBarMgrData& bar) {
        static_assert(offsetof(CBarMgrData, low) == offsetof(CBarMgrData, high) + sizeof(float) &&
                      offsetof(CBarMgrData, close) == offsetof(CBarMgrData, low) + sizeof(float));
        const unsigned char* prices = reinterpret_cast<const unsigned char*>(&bar) + offsetof(CBarMgrData, high);
        std::memcpy(floats + kSlotFloats * slot, prices, kSlotFloats * sizeof(float));
        std::memcpy(floats + kSlotFloats * (slot + kSlots), prices, kSlotFloats * sizeof(float));
    }
};

// The objects a trend call reads of its series, kept inside its series manager: a call among
// many charts finds them on the manager's own page or the next, wherever the heap put the
// series' other blocks. The four stacks come first (the objects are found from highStack),
// then the weight table, built in place once the series has a bar, and room for its cells.
struct TrendObjects {
    SCalcStack high;
    SCalcStack low;
    SCalcStack close;
    SCalcStack magnitude;
    alignas(SFltArray) unsigned char weightTable[sizeof(SFltArray)];
    bool weightsBuilt = false;
    void* weightCells[kInlineWeightCells] = {};
    // The weight table's floats as it holds them, kept once it is built and holds at most
    // kInlineWeightCells (KeepWeights): the window sums read them beside the prices instead of
    // the table's cells. keptWeightCount is the table's size, -1 while none are kept.
    float keptWeights[kInlineWeightCells] = {};
    std::int32_t keptWeightCount = -1;
    // Emptied with the stacks (Release): a series started over has no bars.
    NewestPrices prices;

    // Four cleared stacks and no weight table.
    TrendObjects();
    ~TrendObjects() { Release(); }
    TrendObjects(const TrendObjects&) = delete;
    TrendObjects& operator=(const TrendObjects&) = delete;

    // Frees the stacks' storage and the weight table: the stacks are then cleared, and there
    // is no table.
    void Release();
    // The weight table built in place, empty, for a window of n bars: its cells are the
    // objects' own when they fit (the table is then filled with at most n values and never
    // grows). Once until Release; the table is then weights().
    SFltArray& BuildWeights(std::int32_t n);
    SFltArray& weights() { return *std::launder(reinterpret_cast<SFltArray*>(weightTable)); }
    const SFltArray& weights() const { return *std::launder(reinterpret_cast<const SFltArray*>(weightTable)); }
    // Keeps the built weight table's floats beside the prices when they fit; until Release.
    void KeepWeights();
};

// Refers the trend state to the objects' stacks, and to their weight table once built.
void KeepTrendObjects(TrendState& state, TrendObjects& objects);
// The objects the trend state refers to; null when it refers to none.
TrendObjects* TrendObjectsOf(const TrendState& state);

// Releases the objects the trend state refers to (when there are any) and sets the references
// null. The floats stay as they are.
void ReleaseTrendObjects(TrendState& state);

// Elements of the series manager's collections. Nothing in the library creates them; an owner
// clears their leading references before deleting them.
struct CBarMgrPivot {
    CQENDateTime dateTime;
    std::int32_t barNumber;
    float price;
    std::int32_t kind;  // high or low pivot, as its creator defines it
};

struct CBarMgrLine {
    const CBarMgrPivot* from;  // the three leading references are cleared before deletion
    const CBarMgrPivot* to;
    void* tag;
    std::int32_t age;
    float slope;
};

struct CBarMgrCust {
    void* references[4];  // cleared before deletion
    std::int32_t kind;
    float value;
};

class CBarMgr {
public:
    // Members in this order; the unused ones keep their place and initial value.
    CTxt spareText1;
    CTxt spareText2;
    std::int32_t pivotWords[2] = {0, 0};  // zeroed whenever the pivot list is emptied
    std::int32_t lastBarNumber = -1;      // kept by the trend engine; Reset leaves it alone
    std::int32_t MaxTLAge = 50;
    std::int32_t MaxPivAge1 = 300;
    std::int32_t MaxPivAge2 = 60;
    CQENDateTime lastBarDateTime{};  // date-time of the bar AddBar appended or found
    std::int32_t barType = 99;       // 99 names no type
    std::int32_t barInterval = 0;
    std::int32_t descriptorWords[5] = {1, 0, -1, 0, 1};
    CTxt symbol;
    CTxt spareText3;
    CTxt dataFolder;
    std::int32_t spareWord = 0;
    TrendState trendState{};
    CTypedPtrArray<SPtrArray, CQENDateTime*> dateTimes;
    CQENDateTime spareDateTimes[2]{};
    CTxt key;
    CTypedPtrArray<SPagedPtrArray, CBarMgrData*> bars;  // oldest first; owns its records
    CTypedPtrArray<SPtrArray, CBarMgrPivot*> pivots;
    CTypedPtrArray<SPtrArray, CBarMgrLine*> lines;
    CTypedPtrArray<SPtrArray, CBarMgrCust*> customs;
    std::int32_t spareWords[3] = {0, 0, 0};
    std::int32_t PivotLeft = 20;
    std::int32_t PivotRight = 20;
    std::int32_t ShowBars = 400;
    std::int32_t SmoothLen = 0;
    std::int32_t spareMarker = -1;
    // A block of records that takes the place of the bar list while set; nothing sets it.
    CBarMgrData* externalBars = nullptr;
    std::int32_t externalBarCount = 0;
    SFltArray floats;
    SCalcStack calcStack{};
    std::int32_t customsNotOwned = 0;  // non-zero: Reset empties the custom list only
    // Where AddBar's records live: blocks of records handed out in order and released together
    // by the full reset. Blocks double from one record up to kMaxRecordsPerBlock.
    CTypedPtrArray<SPtrArray, CBarMgrData*> recordBlocks;
    std::int32_t newestBlockCapacity = 0;  // records the newest block holds
    std::int32_t newestBlockUsed = 0;      // records handed out from it
    CBarMgrData* newestBlock = nullptr;    // the list's last block, read without the list
    // Set by the trend engine when it has logged an internal error of this series, cleared by
    // the next call of the series that succeeds: a failure that repeats on every call (storage
    // refused at the commit limit) is logged once, not once per call.
    bool internalErrorLogged = false;
    // What trendState refers to while the series has its stacks: the trend engine builds and
    // releases them; the destructor releases whatever a reset left.
    TrendObjects trendObjects;

    // Reads the seven "BarMgr" settings (missing keys are written back) and resolves and
    // creates the data folder. Throws std::bad_alloc when text storage cannot be had.
    CBarMgr();
    // Releases the trend engine's objects, then Reset(1).
    ~CBarMgr();
    CBarMgr(const CBarMgr&) = delete;
    CBarMgr& operator=(const CBarMgr&) = delete;

    // Empties lines, customs, pivots and date-times and zeroes trendState (references cleared,
    // not released). Mode 1 also deletes every bar, releases the bar list, the float array and
    // the moving-average stack, and clears the external block.
    void Reset(int mode);
    // Reset(1) for a series that starts over: the bar list keeps its cells (only those that
    // held bars are cleared), so that its pages are not reserved and committed anew.
    void StartOver();
    // A non-empty key is stored as given; a null or empty one makes "BM_<symbol>_<bar type>".
    void SetKey(const char* newKey);
    // 1 when key equals the stored key ignoring the case of a to z; 0 otherwise or for null.
    int MatchesKey(const char* other) const;

    // Records in the external block while it is set, else in the bar list.
    std::int32_t GetBarCount() const;
    // The stored record at index (0 is the oldest); null outside 0..count - 1.
    CBarMgrData* GetBar(std::int32_t index) const;
    // The record back places before the newest (0 is the newest); null outside the list.
    CBarMgrData* GetBarFromNewest(std::int32_t back) const;
    // Index of a record with that bar number: tries number - 1 and number - 2, then (fullScan
    // non-zero) every index. -2 no bars, -3 not at the two places and no scan, -4 not found.
    std::int32_t FindBar(std::int32_t number, int fullScan) const;
    // Appends a new record (open raised to low, close <= 0 replaced by high, unless bar type
    // is 10); with findFlag 1 a record of that number at the two fast places is updated
    // instead when its date-time differs. sortFlag 1 sorts the list afterwards.
    // Returns the index appended or found (before any sort), or -1 when the list cannot grow.
    std::int32_t AddBar(const CQENDateTime& dateTime, float open, float high, float low,
                        float close, float value5, std::int32_t number, int sortFlag,
                        int findFlag);
    // Sort order of the bar list: bar number, then date-time. -1, 0 or 1.
    static int CompareBars(const CBarMgrData& a, const CBarMgrData& b);
    // Asks for the cache lines of the newest wanted records (numeric/prefetch.h); reads their
    // cells.
    void PrefetchNewestBars(std::int32_t wanted) const;

private:
    void Reset(int mode, bool keepBarCells);
};

// Defined here, so that the trend engine's window loop reads its records without a call.
inline std::int32_t CBarMgr::GetBarCount() const {
    return externalBars != nullptr ? externalBarCount : bars.GetSize();
}

inline CBarMgrData* CBarMgr::GetBar(std::int32_t index) const {
    if (index < 0 || index >= GetBarCount()) return nullptr;
    return externalBars != nullptr ? externalBars + index : bars.GetAt(index);
}

inline CBarMgrData* CBarMgr::GetBarFromNewest(std::int32_t back) const {
    // Widened, so that no back value can overflow the index.
    const std::int64_t index = std::int64_t{GetBarCount()} - back - 1;
    if (index < 0 || index > INT32_MAX) return nullptr;
    return GetBar(static_cast<std::int32_t>(index));
}
