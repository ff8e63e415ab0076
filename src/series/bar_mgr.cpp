#include "series/bar_mgr.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <type_traits>

#include "config/settings.h"
#include "numeric/prefetch.h"
#include "platform/memory.h"
#include "series/bar_type.h"
#include "series/bar_types.h"
#include "series/data_folder.h"

namespace {

constexpr const char* kSettingsSection = "BarMgr";
// The float array grows 100000 cells at a time. (The bar list grows a page at a time, in
// chunks that never move.)
constexpr std::int32_t kFloatCells = 100000;

// Records per block once the blocks have stopped doubling: about 30 KB.
constexpr std::int32_t kMaxRecordsPerBlock = 1024;

// Records the block at index holds: 1, 2, 4 and so on up to kMaxRecordsPerBlock.
std::int32_t BlockCapacity(std::int32_t index) {
    std::int32_t capacity = 1;
    for (std::int32_t i = 0; i < index && capacity < kMaxRecordsPerBlock; ++i) capacity *= 2;
    return std::min(capacity, kMaxRecordsPerBlock);
}

// A zeroed record from the newest block, starting a new block when it is full. Null when no
// storage can be had.
CBarMgrData* TakeRecord(CBarMgr& series) {
    if (series.recordBlocks.GetSize() == 0 || series.newestBlockUsed == series.newestBlockCapacity) {
        const std::int32_t capacity = BlockCapacity(series.recordBlocks.GetSize());
        void* block = platform::Ops().heapAlloc(static_cast<std::size_t>(capacity) * sizeof(CBarMgrData));
        if (block == nullptr) return nullptr;
        if (series.recordBlocks.Add(static_cast<CBarMgrData*>(block)) < 0) {
            platform::Ops().heapFree(block);
            return nullptr;
        }
        series.newestBlockCapacity = capacity;
        series.newestBlockUsed = 0;
        series.newestBlock = static_cast<CBarMgrData*>(block);
    }
    return new (series.newestBlock + series.newestBlockUsed++) CBarMgrData{};
}

// Releases every block; the records in them are gone.
void ReleaseRecords(CBarMgr& series) {
    const std::int32_t count = series.recordBlocks.GetSize();
    for (std::int32_t i = 0; i < count; ++i) platform::Ops().heapFree(series.recordBlocks.GetAt(i));
    series.recordBlocks.RemoveAll();
    series.newestBlockCapacity = 0;
    series.newestBlockUsed = 0;
    series.newestBlock = nullptr;
}

// Hands the record taken last back; a block left empty is released, so that a failed append
// keeps no storage.
void GiveBackNewestRecord(CBarMgr& series) {
    if (--series.newestBlockUsed > 0) return;
    const std::int32_t blocks = series.recordBlocks.GetSize();
    platform::Ops().heapFree(series.recordBlocks.GetAt(blocks - 1));
    if (blocks == 1) {
        series.recordBlocks.RemoveAll();
        series.newestBlockCapacity = 0;
        series.newestBlockUsed = 0;
        series.newestBlock = nullptr;
        return;
    }
    // Blocks before the newest are full; the one before becomes the newest again. The cell
    // left behind is null again, as every cell past the size of an array is.
    series.recordBlocks.SetAt(blocks - 1, nullptr);
    series.recordBlocks.size = blocks - 1;
    series.newestBlockCapacity = BlockCapacity(blocks - 2);
    series.newestBlockUsed = series.newestBlockCapacity;
    series.newestBlock = series.recordBlocks.GetAt(blocks - 2);
}

int CompareBarCells(const void* a, const void* b) {
    const auto* first = *static_cast<CBarMgrData* const*>(a);
    const auto* second = *static_cast<CBarMgrData* const*>(b);
    return CBarMgr::CompareBars(*first, *second);
}

// The corrections applied to a newly appended bar: an open below the low is raised to it, and
// a missing close (zero or less) takes the high. NaN passes neither test.
void CorrectNewBar(CBarMgrData& bar) {
    if (bar.low > bar.open) bar.open = bar.low;
    if (bar.close <= 0.0f) bar.close = bar.high;
}

}  // namespace

static_assert(std::is_standard_layout_v<TrendObjects>, "the objects are found from their first stack");

TrendObjects::TrendObjects() {
    for (SCalcStack* stack : {&high, &low, &close, &magnitude}) stack->Clear();
}

void TrendObjects::Release() {
    for (SCalcStack* stack : {&high, &low, &close, &magnitude}) stack->Free();
    prices.Clear();
    keptWeightCount = -1;
    if (weightsBuilt) {
        SFltArray& table = weights();
        // Cells of the objects' own are not the table's to free.
        if (table.cells == weightCells) {
            table.cells = nullptr;
            table.allocated = 0;
            table.size = 0;
            for (void*& cell : weightCells) cell = nullptr;
        }
        table.RemoveAll();
        table.~SFltArray();
        weightsBuilt = false;
    }
}

SFltArray& TrendObjects::BuildWeights(std::int32_t n) {
    auto* table = new (weightTable) SFltArray();
    weightsBuilt = true;
    table->SetAllocation(n, n);
    if (n > 0 && n <= kInlineWeightCells) {
        table->cells = weightCells;
        table->allocated = kInlineWeightCells;
    }
    return *table;
}

void TrendObjects::KeepWeights() {
    if (!weightsBuilt) return;
    const SFltArray& table = weights();
    const std::int32_t count = table.GetSize();
    if (count < 0 || count > kInlineWeightCells) return;
    // A cell holds its float's bits in its low four bytes, as SFltArray::GetValue reads them.
    for (std::int32_t i = 0; i < count; ++i) keptWeights[i] = table.GetValue(i);
    keptWeightCount = count;
}

void KeepTrendObjects(TrendState& state, TrendObjects& objects) {
    state.highStack = &objects.high;
    state.lowStack = &objects.low;
    state.closeStack = &objects.close;
    state.magnitudeStack = &objects.magnitude;
    state.weights = objects.weightsBuilt ? &objects.weights() : nullptr;
}

TrendObjects* TrendObjectsOf(const TrendState& state) {
    // The first member of a standard-layout object shares its address.
    return reinterpret_cast<TrendObjects*>(state.highStack);
}

void ReleaseTrendObjects(TrendState& state) {
    if (state.highStack != nullptr) TrendObjectsOf(state)->Release();
    state.highStack = nullptr;
    state.lowStack = nullptr;
    state.closeStack = nullptr;
    state.magnitudeStack = nullptr;
    state.weights = nullptr;
}

CBarMgr::CBarMgr() {
    calcStack.Clear();
    // Read in this order, which is also the order in which missing keys reach the file.
    PivotLeft = ReadIniInt(kSettingsSection, "PivotLeft", 20, nullptr);
    PivotRight = ReadIniInt(kSettingsSection, "PivotRight", 20, nullptr);
    ShowBars = ReadIniInt(kSettingsSection, "ShowBars", 400, nullptr);
    SmoothLen = ReadIniInt(kSettingsSection, "SmoothLen", 0, nullptr);
    MaxTLAge = ReadIniInt(kSettingsSection, "MaxTLAge", 50, nullptr);
    MaxPivAge1 = ReadIniInt(kSettingsSection, "MaxPivAge1", 300, nullptr);
    MaxPivAge2 = ReadIniInt(kSettingsSection, "MaxPivAge2", 60, nullptr);
    floats.SetAllocation(kFloatCells, kFloatCells);
    GetDataFolder(dataFolder);
}

CBarMgr::~CBarMgr() {
    ReleaseTrendObjects(trendState);
    Reset(1);
}

void CBarMgr::Reset(int mode) { Reset(mode, false); }

void CBarMgr::StartOver() { Reset(1, true); }

void CBarMgr::Reset(int mode, bool keepBarCells) {
    if (mode == 1) {
        // The records live in the blocks: the cells go, then the blocks.
        if (keepBarCells) {
            bars.EmptyKeepingStorage();
        } else {
            bars.RemoveAll();
        }
        ReleaseRecords(*this);
        externalBars = nullptr;
        externalBarCount = 0;
        floats.RemoveAll();
        floats.SetAllocation(kFloatCells, kFloatCells);
        calcStack.Free();
    }

    const std::int32_t lineCount = lines.GetSize();
    for (std::int32_t i = 0; i < lineCount; ++i) {
        CBarMgrLine* line = lines.GetAt(i);
        if (line == nullptr) continue;
        line->from = nullptr;
        line->to = nullptr;
        line->tag = nullptr;
        platform::Delete(line);
    }
    lines.RemoveAll();

    if (customsNotOwned == 0) {
        const std::int32_t customCount = customs.GetSize();
        for (std::int32_t i = 0; i < customCount; ++i) {
            CBarMgrCust* custom = customs.GetAt(i);
            if (custom == nullptr) continue;
            for (void*& reference : custom->references) reference = nullptr;
            platform::Delete(custom);
        }
    }
    customs.RemoveAll();

    DeleteElements(pivots);
    pivotWords[0] = 0;
    pivotWords[1] = 0;

    DeleteElements(dateTimes);

    // Only the references are cleared; the trend engine releases their objects itself.
    trendState = TrendState{};
}

void CBarMgr::SetKey(const char* newKey) {
    if (newKey != nullptr && newKey[0] != '\0') {
        key.Assign(newKey);
        return;
    }
    CTxt typeName;
    FormatBarType(barType, barInterval, typeName);
    key.Format("BM_%s_%s", symbol.Str(), typeName.Str());
}

int CBarMgr::MatchesKey(const char* other) const {
    if (other == nullptr) return 0;
    const char* own = key.characters != nullptr ? key.characters : "";
    return CompareText(other, own) == 0 ? 1 : 0;
}

std::int32_t CBarMgr::FindBar(std::int32_t number, int fullScan) const {
    const std::int32_t count = GetBarCount();
    if (count < 1) return -2;
    // Bars numbered densely from 1 or from 2 sit at these two places.
    for (std::int64_t offset : {1, 2}) {
        const std::int64_t index = std::int64_t{number} - offset;
        if (index < 0 || index >= count) continue;
        const CBarMgrData* bar = GetBar(static_cast<std::int32_t>(index));
        if (bar != nullptr && bar->barNumber == number) return static_cast<std::int32_t>(index);
    }
    if (fullScan == 0) return -3;
    for (std::int32_t i = 0; i < count; ++i) {
        const CBarMgrData* bar = GetBar(i);
        if (bar != nullptr && bar->barNumber == number) return i;
    }
    return -4;
}

std::int32_t CBarMgr::AddBar(const CQENDateTime& dateTime, float open, float high, float low,
                             float close, float value5, std::int32_t number, int sortFlag,
                             int findFlag) {
    CBarMgrData* found = nullptr;
    std::int32_t result = -1;
    if (findFlag == 1) {
        result = FindBar(number, 0);
        found = GetBar(result);
    }

    if (found != nullptr) {
        // An existing bar is replaced only when its date-time changed, and without corrections.
        if (found->dateTime.Compare(dateTime) != 0) {
            found->dateTime = dateTime;
            found->open = open;
            found->high = high;
            found->low = low;
            found->close = close;
            found->value5 = value5;
        }
    } else {
        result = -1;
        CBarMgrData* bar = TakeRecord(*this);  // all zero
        if (bar != nullptr) {
            bar->dateTime = dateTime;
            bar->open = open;
            bar->high = high;
            bar->low = low;
            bar->close = close;
            bar->value5 = value5;
            if (barType != kLineBreakBars) CorrectNewBar(*bar);
            bar->barNumber = number;
            result = bars.Add(bar);
            // A record that did not get into the list would be lost.
            if (result < 0) GiveBackNewestRecord(*this);
        }
    }

    lastBarDateTime = dateTime;
    if (sortFlag == 1) bars.Sort(CompareBarCells);
    return result;
}

void CBarMgr::PrefetchNewestBars(std::int32_t wanted) const {
    const std::int32_t count = GetBarCount();
    const std::int32_t prefetched = std::min(wanted, count);
    if (prefetched <= 0) return;
    // Records appended one after another mostly lie side by side in one block: then one range.
    const auto oldest = reinterpret_cast<std::uintptr_t>(GetBar(count - prefetched));
    const auto newest = reinterpret_cast<std::uintptr_t>(GetBar(count - 1));
    const std::uintptr_t span = std::uintptr_t(prefetched - 1) * sizeof(CBarMgrData);
    if (newest >= oldest && newest - oldest == span) {
        PrefetchBytes(GetBar(count - prefetched), span + sizeof(CBarMgrData));
        return;
    }
    const std::int32_t newestIndex = count - 1;
    const std::int32_t inChunk = newestIndex & (kPagedChunkCells - 1);
    if (externalBars != nullptr || inChunk + 1 < prefetched) {
        for (std::int32_t back = 0; back < prefetched; ++back) {
            PrefetchBytes(GetBar(count - 1 - back), sizeof(CBarMgrData));
        }
        return;
    }
    // A window across the small blocks of a young series: one range per run of records that
    // lie side by side, read from the cells of the newest chunk, newest first.
    void* const* cells = bars.chunks[newestIndex >> kPagedChunkShift] + inChunk;
    const auto* runStart = static_cast<const unsigned char*>(cells[0]);
    const unsigned char* runEnd = runStart + sizeof(CBarMgrData);
    for (std::int32_t back = 1; back < prefetched; ++back) {
        const auto* record = static_cast<const unsigned char*>(cells[-back]);
        if (record + sizeof(CBarMgrData) != runStart) {
            PrefetchBytes(runStart, static_cast<std::size_t>(runEnd - runStart));
            runEnd = record + sizeof(CBarMgrData);
        }
        runStart = record;
    }
    PrefetchBytes(runStart, static_cast<std::size_t>(runEnd - runStart));
}

int CBarMgr::CompareBars(const CBarMgrData& a, const CBarMgrData& b) {
    if (a.barNumber < b.barNumber) return -1;
    if (a.barNumber > b.barNumber) return 1;
    return a.dateTime.Compare(b.dateTime);
}
