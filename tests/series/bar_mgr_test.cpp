// The series manager: its state when new, its settings, both reset modes, its key, and what
// its destruction releases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/memory.h"
#include "series/bar_mgr.h"
#include "series_fixture.h"

namespace series_test {
namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

// Looks at each byte, padding included, so it holds for a record that was cleared as a block of
// memory. An empty range counts as zero.
bool IsAllZero(const void* data, std::size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

// Bars are numbered from 1, so bar n lands at index n - 1 of an empty series. Open equals low and
// the close is positive, so no correction applies.
void AppendBars(CBarMgr& series, int count) {
    for (int n = 1; n <= count; ++n) {
        series.AddBar(CQENDateTime{}, 1.0f, 2.0f, 1.0f, 2.0f, 0.0f, n, 0, 0);
    }
}

// Gives the series the trend objects the trend engine would keep there.
void FillTrendState(CBarMgr& series) {
    // The state holds the plain numbers and pointers to the objects, while the stacks and weights
    // themselves live in trendObjects of the same series.
    TrendState& state = series.trendState;
    state.emaHigh = 1.5f;
    state.runCount = 3.0f;
    state.lastLevel = -2.0f;
    TrendObjects& objects = series.trendObjects;
    // A length and one value make each stack take its ring of cells, so the release tests have
    // memory to look for.
    for (SCalcStack* stack : {&objects.high, &objects.low, &objects.close, &objects.magnitude}) {
        stack->SetLength(10);
        stack->AddMA(1.0f);
    }
    // BuildWeights prepares the table for a window of two, and the two values then fill it.
    SFltArray& weights = objects.BuildWeights(2);
    weights.AddValue(1.0f);
    weights.AddValue(2.0f);
    // Links the filled objects into the state. Without this step the state would have no pointers
    // for ReleaseTrendObjects to follow.
    KeepTrendObjects(state, objects);
}

using SeriesManagerTest = SeriesTest;

// Bar number -1 stands for no bar yet, and bar type 99 is the one SetKey writes out as invalid
// until a real type is set.
TEST_F(SeriesManagerTest, NewSeriesManagerStartsEmpty) {
    CBarMgr series;
    EXPECT_EQ(series.GetBarCount(), 0);
    EXPECT_EQ(series.lastBarNumber, -1);
    EXPECT_EQ(series.barType, 99);
    EXPECT_EQ(series.barInterval, 0);
    EXPECT_TRUE(IsAllZero(&series.trendState, sizeof series.trendState));
    EXPECT_EQ(series.externalBars, nullptr);
    EXPECT_EQ(series.externalBarCount, 0);
    EXPECT_EQ(series.customsNotOwned, 0);
    // The bar list reserves nothing before its first bar.
    EXPECT_EQ(series.bars.chunks, nullptr);
    EXPECT_EQ(series.floats.initialAlloc, 100000);
    EXPECT_EQ(series.floats.growBy, 100000);
#ifdef _WIN32
    // The fake host's temporary folder lies on a drive, which the store takes as its letter.
    EXPECT_EQ(series.dataFolder.Str(), dir.path().substr(0, 1) + ":/HOLKMgr/_DATA_");
#else
    // The fake host lives in a folder without a drive, and the store held no letter yet.
    EXPECT_TRUE(series.dataFolder.IsEmpty());
#endif
}

// Constructing the manager reads the settings and writes each missing one back with its default,
// so the file is complete after the first use.
TEST_F(SeriesManagerTest, MissingSettingsTakeTheirDefaultsAndReachTheFile) {
    CBarMgr series;
    EXPECT_EQ(series.PivotLeft, 20);
    EXPECT_EQ(series.PivotRight, 20);
    EXPECT_EQ(series.ShowBars, 400);
    EXPECT_EQ(series.SmoothLen, 0);
    EXPECT_EQ(series.MaxTLAge, 50);
    EXPECT_EQ(series.MaxPivAge1, 300);
    EXPECT_EQ(series.MaxPivAge2, 60);

    const std::string ini = ReadFile(host.IniPath());
    ASSERT_NE(ini.find("[BarMgr]"), std::string::npos) << ini;
    const char* lines[] = {"PivotLeft=20",  "PivotRight=20", "ShowBars=400",  "SmoothLen=0",
                           "MaxTLAge=50",   "MaxPivAge1=300", "MaxPivAge2=60"};
    // Each search starts at the beginning of the file, and its hit must lie beyond the previous
    // one, which checks the order of the lines. Starting from 0 works because the section header
    // comes before the first setting.
    std::size_t previous = 0;
    for (const char* line : lines) {
        const std::size_t at = ini.find(line);
        ASSERT_NE(at, std::string::npos) << line << " missing from\n" << ini;
        EXPECT_GT(at, previous) << line << " out of order";
        previous = at;
    }
}

// The file has to exist before the manager is constructed, since that is when settings are read.
// The two given values are taken, and a setting absent from the file still gets its default.
TEST_F(SeriesManagerTest, SettingsInTheFileAreUsed) {
    WriteFile(host.IniPath(), "[BarMgr]\nShowBars=123\nMaxPivAge2=7\n");
    CBarMgr series;
    EXPECT_EQ(series.ShowBars, 123);
    EXPECT_EQ(series.MaxPivAge2, 7);
    EXPECT_EQ(series.PivotLeft, 20);
}

// Drive letters are switched on and the value is stored before construction, because the
// constructor works out the data folder.
TEST_F(SeriesManagerTest, DataFolderComesFromTheStoredDrive) {
    ScopedOperation<bool> drives(&platform::Operations::driveLetters, true);
    // The length 3 takes in the terminating zero, so the stored value is the letter, the colon and
    // a zero byte. That zero must not end up inside the path.
    registry.Put("Software\\QEN\\HOLKMgr", "DRIVE", std::string("D:", 3));
    CBarMgr series;
    EXPECT_STREQ(series.dataFolder.Str(), "D:/HOLKMgr/_DATA_");
    ASSERT_FALSE(folders.folders.empty());
    EXPECT_EQ(folders.folders.back(), "D:/HOLKMgr/_DATA_");
}

// Mode 0 keeps the bars and the last bar number but deletes the elements of the four collections
// and clears the pivot words and the trend state.
TEST_F(SeriesManagerTest, PartialResetKeepsBarsAndEmptiesTheRest) {
    seam_kit::FaultyHeap heap(seam_kit::FaultyHeap::kHeapOnly);
    // The heap is set up before the series, so that it sees the blocks the series takes and
    // outlives it.
    CBarMgr series;
    AppendBars(series, 5);
    series.lastBarNumber = 5;
    series.pivotWords[0] = 4;
    series.pivotWords[1] = 8;
    // The elements come from platform::New because the reset deletes them itself.
    CBarMgrPivot* pivot = platform::New<CBarMgrPivot>();
    CBarMgrLine* line = platform::New<CBarMgrLine>();
    // The pivot can now be reached through the line as well as through its own collection, yet it
    // must be deleted just once.
    line->from = pivot;
    CBarMgrCust* custom = platform::New<CBarMgrCust>();
    CQENDateTime* when = platform::New<CQENDateTime>();
    series.pivots.Add(pivot);
    series.lines.Add(line);
    series.lines.Add(nullptr);  // empty cells are skipped
    series.customs.Add(custom);
    series.dateTimes.Add(when);
    FillTrendState(series);
    // The reset clears the pointers in the series, so this copy is what still leads to the trend
    // objects afterwards.
    const TrendState referred = series.trendState;

    series.Reset(0);

    EXPECT_EQ(series.GetBarCount(), 5);
    EXPECT_EQ(series.lastBarNumber, 5);
    EXPECT_EQ(series.pivots.GetSize(), 0);
    EXPECT_EQ(series.lines.GetSize(), 0);
    EXPECT_EQ(series.customs.GetSize(), 0);
    EXPECT_EQ(series.dateTimes.GetSize(), 0);
    EXPECT_EQ(series.pivotWords[0], 0);
    EXPECT_EQ(series.pivotWords[1], 0);
    // Only the addresses are used from here on; the elements behind them are gone and must not be
    // read.
    for (const void* element : {static_cast<const void*>(pivot), static_cast<const void*>(line),
                                static_cast<const void*>(custom),
                                static_cast<const void*>(when)}) {
        EXPECT_FALSE(heap.IsLive(element)) << "collection element not deleted";
    }
    EXPECT_TRUE(IsAllZero(&series.trendState, sizeof series.trendState));
    // Reset only forgets the trend objects; their owner releases them.
    EXPECT_EQ(TrendObjectsOf(referred), &series.trendObjects);
    // The cells of the high stack serve as the probe: still held after the reset, gone after the
    // release.
    const float* ring = referred.highStack->values;
    EXPECT_TRUE(heap.IsLive(ring));
    // The release clears the state passed to it, so it works on a second copy and leaves the
    // constant one alone.
    TrendState release = referred;
    ReleaseTrendObjects(release);
    EXPECT_EQ(release.highStack, nullptr);
    EXPECT_EQ(release.weights, nullptr);
    EXPECT_FALSE(heap.IsLive(ring));
}

// Mode 1 is the counterpart of mode 0: bars, float values, calculation stack and trend state go,
// while the last bar number, the key and the settings stay.
TEST_F(SeriesManagerTest, FullResetDropsBarsAndKeepsTheRest) {
    CBarMgr series;
    series.SetKey("QENWYX_A");
    AppendBars(series, 3);
    series.lastBarNumber = 3;
    series.floats.AddValue(1.0f);
    series.calcStack.SetLength(5);
    series.calcStack.AddMA(2.0f);
    series.trendState.emaClose = 4.0f;

    series.Reset(1);

    EXPECT_EQ(series.GetBarCount(), 0);
    // The cell storage is given back too, not just the records, unlike in StartOver.
    EXPECT_EQ(series.bars.chunks, nullptr);
    EXPECT_EQ(series.floats.GetSize(), 0);
    // The growth sizes must survive emptying, or the array would grow in other steps when next
    // used.
    EXPECT_EQ(series.floats.initialAlloc, 100000);
    EXPECT_EQ(series.floats.growBy, 100000);
    EXPECT_EQ(series.calcStack.values, nullptr);
    EXPECT_EQ(series.calcStack.length, 0);
    EXPECT_TRUE(IsAllZero(&series.trendState, sizeof series.trendState));
    EXPECT_EQ(series.lastBarNumber, 3);
    EXPECT_EQ(series.MatchesKey("QENWYX_A"), 1);
    EXPECT_EQ(series.ShowBars, 400);
    // The next bar reserves a chunk again and commits its first page.
    EXPECT_EQ(series.AddBar(CQENDateTime{}, 1, 2, 1, 2, 0, 1, 0, 0), 0);
    EXPECT_EQ(series.bars.chunkCount, 1);
    EXPECT_EQ(series.bars.committed, kPagedCommitCells);
}

// StartOver drops the same data as Reset(1) but keeps the chunk and its committed page, so a
// series that is filled again need not reserve them anew.
TEST_F(SeriesManagerTest, StartingOverIsAFullResetThatKeepsTheBarCells) {
    seam_kit::FaultyHeap heap(seam_kit::FaultyHeap::kHeapOnly);
    CBarMgr series;
    AppendBars(series, 3);
    series.floats.AddValue(1.0f);
    series.calcStack.SetLength(5);
    series.trendState.emaClose = 4.0f;
    // The addresses are noted beforehand, to tell a kept chunk from a new one and to check that
    // the old record was deleted.
    void** cells = series.bars.chunks[0];
    const CBarMgrData* record = series.GetBar(0);

    series.StartOver();

    EXPECT_EQ(series.GetBarCount(), 0);
    EXPECT_FALSE(heap.IsLive(record));
    EXPECT_EQ(series.bars.chunks[0], cells);
    EXPECT_EQ(series.bars.committed, kPagedCommitCells);
    // Three cells held bars and the fourth never did. The used ones must be cleared, since they
    // would otherwise still point to deleted records.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(cells[i], nullptr) << i;
    EXPECT_EQ(series.floats.cells, nullptr);
    EXPECT_EQ(series.calcStack.values, nullptr);
    EXPECT_TRUE(IsAllZero(&series.trendState, sizeof series.trendState));
    // The next bar goes into the kept cells.
    EXPECT_EQ(series.AddBar(CQENDateTime{}, 1, 2, 1, 2, 0, 7, 0, 0), 0);
    EXPECT_EQ(series.bars.chunks[0], cells);
    EXPECT_EQ(+series.GetBar(0)->barNumber, 7);
    EXPECT_EQ(series.GetBar(1), nullptr);
}

// With customsNotOwned set, the reset empties the collection but leaves its elements to whoever
// made them.
TEST_F(SeriesManagerTest, CustomsNotOwnedSurviveTheReset) {
    seam_kit::FaultyHeap heap(seam_kit::FaultyHeap::kHeapOnly);
    CBarMgr series;
    series.customsNotOwned = 1;
    CBarMgrCust* custom = platform::New<CBarMgrCust>();
    // A recognisable value in the element lets the test see that its contents were left alone, not
    // merely its block.
    custom->references[0] = &series;
    series.customs.Add(custom);

    series.Reset(0);

    EXPECT_EQ(series.customs.GetSize(), 0);
    ASSERT_TRUE(heap.IsLive(custom));
    EXPECT_EQ(custom->references[0], &series);
    // The element is still the test's own, so the test has to delete it.
    platform::Delete(custom);
}

// Each kind of storage is filled once: key, bars, floats, calculation stack, the four collections
// and the trend objects. The manager itself comes from the same heap, so a single block missed by
// the destructor makes the count differ from zero.
TEST_F(SeriesManagerTest, DestructionReleasesEverythingItHolds) {
    seam_kit::FaultyHeap heap(seam_kit::FaultyHeap::kHeapOnly);
    CBarMgr* series = platform::New<CBarMgr>();
    series->SetKey(nullptr);
    AppendBars(*series, 4);
    series->floats.AddValue(3.0f);
    series->calcStack.SetLength(4);
    series->pivots.Add(platform::New<CBarMgrPivot>());
    series->lines.Add(platform::New<CBarMgrLine>());
    series->customs.Add(platform::New<CBarMgrCust>());
    series->dateTimes.Add(platform::New<CQENDateTime>());
    // Reset(0) only forgets the trend objects, but destruction must release them, as their owner
    // goes away with them.
    FillTrendState(*series);

    platform::Delete(series);

    EXPECT_TRUE(heap.LiveBlocks() == 0) << heap.LiveBlocks() << " blocks still held";
}

// A window that fits keeps its weights beside the stacks, a longer one on the heap; either
// way the release leaves nothing behind.
TEST_F(SeriesManagerTest, WeightTableKeepsItsCellsBesideTheStacksWhenTheyFit) {
    // The windows are the smallest, the largest that fits beside the stacks, and the first that
    // does not.
    for (const std::int32_t window : {1, kInlineWeightCells, kInlineWeightCells + 1}) {
        SCOPED_TRACE(window);
        // A new heap for each window keeps the blocks of one round out of the count of the next.
        seam_kit::FaultyHeap heap(seam_kit::FaultyHeap::kHeapOnly);
        TrendObjects objects;
        TrendState state{};
        SFltArray& weights = objects.BuildWeights(window);
        for (std::int32_t i = 0; i < window; ++i) ASSERT_EQ(weights.AddValue(static_cast<float>(i)), i);
        // Compares two conditions, so it fails both when a short table goes to the heap and when a
        // long one is put into the inline cells.
        EXPECT_EQ(weights.cells == objects.weightCells, window <= kInlineWeightCells);
        EXPECT_EQ(weights.GetValue(window - 1), static_cast<float>(window - 1));
        KeepTrendObjects(state, objects);
        EXPECT_EQ(state.weights, &weights);
        // The owner can be found again from the pointers in the state alone, which is how a
        // release gets by with nothing but the state.
        EXPECT_EQ(TrendObjectsOf(state), &objects);

        ReleaseTrendObjects(state);

        EXPECT_TRUE(IsAllZero(&state, sizeof state));
        EXPECT_TRUE(heap.LiveBlocks() == 0) << heap.LiveBlocks() << " blocks still held";
    }
}

// A null key and an empty one are treated alike: the key is built from the prefix BM, the symbol
// and the name of the period. The symbol is empty in the first case, hence the two underscores in
// a row.
TEST_F(SeriesManagerTest, EmptyKeyMakesAnIdentifier) {
    for (const char* key : {static_cast<const char*>(nullptr), ""}) {
        CBarMgr series;
        series.SetKey(key);
        EXPECT_STREQ(series.key.Str(), "BM__Invalid BarType 99 (Int 0)");
    }
    CBarMgr named;
    // These fields must be set before SetKey, which builds the text from their values at that
    // moment. Type 1 with interval 5 gives Intra0005, the interval padded to four digits.
    named.symbol.Assign("EURUSD");
    named.barType = 1;
    named.barInterval = 5;
    named.SetKey(nullptr);
    EXPECT_STREQ(named.key.Str(), "BM_EURUSD_Intra0005");
}

// The whole key is compared, not a prefix: an ending of 101 or 1 instead of 10 fails, and so does
// a hyphen in place of an underscore. Null and empty keys give 0 instead of matching.
TEST_F(SeriesManagerTest, MatchesKeyIgnoresCaseOnly) {
    CBarMgr series;
    series.SetKey("QenWyx_EurUsd_Intra0005_10");
    struct Case {
        const char* key;
        int expected;
    };
    const Case cases[] = {
        {"QenWyx_EurUsd_Intra0005_10", 1}, {"QENWYX_EURUSD_INTRA0005_10", 1},
        {"qenwyx_eurusd_intra0005_10", 1}, {"QenWyx_EurUsd_Intra0005_101", 0},
        {"QenWyx_EurUsd_Intra0005_1", 0},  {"QenWyx-EurUsd_Intra0005_10", 0},
        {"", 0},                           {nullptr, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(series.MatchesKey(c.key), c.expected) << (c.key ? c.key : "(null)");
    }
}

}  // namespace
}  // namespace series_test
