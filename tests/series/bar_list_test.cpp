// The bar list of a series manager: reading by position, finding by bar number, appending with
// its corrections, updating found bars and sorting.
#include <gtest/gtest.h>

#include <cstring>

#include <climits>
#include <cmath>
#include <limits>

#include "series/bar_mgr.h"
#include "series_fixture.h"

namespace series_test {
namespace {

// Fields of the packed record are compared by value (unary +): the assertion macros bind
// references, and a reference to a packed field would be misaligned.

CQENDateTime MakeDate(int year, int month, int day, int hour = 0, int minute = 0) {
    // Value-initialisation clears whatever the assignments below leave alone, so two dates made
    // from the same arguments are equal byte for byte, as SameDate needs.
    CQENDateTime value{};
    // The year is kept in one byte as its distance from 1900, so 2020 is stored as 120. The cast
    // limits this helper to the years 1900 to 2155; another year would wrap round.
    value.year = static_cast<unsigned char>(year - 1900);
    value.month = static_cast<unsigned char>(month);
    value.day = static_cast<unsigned char>(day);
    value.hour = static_cast<unsigned char>(hour);
    value.minute = static_cast<unsigned char>(minute);
    return value;
}

// Compares the raw bytes of the whole record, so a field a test never set counts as well.
bool SameDate(const CQENDateTime& a, const CQENDateTime& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// GoogleTest builds a new fixture object for each test, so the series starts without bars and
// nothing appended by one test reaches the next.
class BarListTest : public SeriesTest {
protected:
    CBarMgr series;

    // Appends bars first..last, prices rising with the number, as the trend engine does.
    void AppendRange(int first, int last) {
        // On an empty series, bar n lands at index n - first. The low stays below the open and the
        // close is positive, so the corrections for new bars leave these prices alone.
        for (int n = first; n <= last; ++n) {
            const float price = 100.0f + static_cast<float>(n);
            // After the date come open, high, low, close, the extra value and the bar number, then
            // the sort flag and the find flag, both off here. The date is the same for the whole
            // range, and the find-flag tests below depend on that.
            series.AddBar(MakeDate(2020, 1, 1), price, price + 1, price - 1, price, 0.0f, n, 0,
                          0);
        }
    }
};

// An empty list gives its own result, -2, with or without the scan. A number missing from a filled
// list gives -3 without the scan and -4 after it.
TEST_F(BarListTest, EmptySeriesHasNoBars) {
    EXPECT_EQ(series.GetBarCount(), 0);
    EXPECT_EQ(series.GetBar(0), nullptr);
    EXPECT_EQ(series.GetBarFromNewest(0), nullptr);
    EXPECT_EQ(series.FindBar(1, 1), -2);
    EXPECT_EQ(series.FindBar(1, 0), -2);
}

// With the scan flag at 0, a hit must come from a place computed from the number. Here that is
// index n - 1, so bar 500 is found at 499.
TEST_F(BarListTest, DenseNumberingIsFoundWithoutScan) {
    AppendRange(1, 500);
    ASSERT_EQ(series.GetBarCount(), 500);
    for (int n = 1; n <= 500; ++n) ASSERT_EQ(series.FindBar(n, 0), n - 1) << n;
}

// The second computed place is index n - 2, for a series whose first bar is number 2.
TEST_F(BarListTest, NumberingFromTwoIsFoundWithoutScan) {
    AppendRange(2, 50);
    for (int n = 2; n <= 50; ++n) ASSERT_EQ(series.FindBar(n, 0), n - 2) << n;
}

// Bars 5 to 9 lie at indexes 0 to 4, so bar 7 is at 2, while the computed places would be 6 and 5.
// Without the scan the answer is therefore -3, and with it 2.
TEST_F(BarListTest, OffsetNumberingNeedsTheScan) {
    AppendRange(5, 9);
    struct Case {
        int number;
        int fullScan;
        int expected;
    };
    // INT_MIN and INT_MAX check the ends of the range: subtracting 1 or 2 from INT_MIN has no
    // result in an int, so the lookup must reject such a number before using it as a place.
    const Case cases[] = {
        {7, 0, -3}, {7, 1, 2}, {5, 1, 0}, {9, 1, 4}, {42, 1, -4}, {0, 1, -4}, {-3, 1, -4},
        {INT_MIN, 1, -4}, {INT_MAX, 1, -4}, {INT_MIN, 0, -3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(series.FindBar(c.number, c.fullScan), c.expected)
            << "number " << c.number << " scan " << c.fullScan;
    }
}

// Counting back starts at 0 for the newest bar: with five bars, 0 is index 4 and 4 is index 0.
TEST_F(BarListTest, ReadingCountedFromTheNewest) {
    AppendRange(1, 5);
    ASSERT_NE(series.GetBarFromNewest(0), nullptr);
    EXPECT_EQ(+series.GetBarFromNewest(0)->barNumber, 5);
    EXPECT_EQ(+series.GetBarFromNewest(4)->barNumber, 1);
    EXPECT_EQ(series.GetBarFromNewest(0), series.GetBar(4));
    // Going back 5 would mean index -1, and going back -1 would mean index 5. Both give null, as
    // do the extremes, where a plain subtraction could overflow.
    for (int back : {5, -1, INT_MAX, INT_MIN}) {
        EXPECT_EQ(series.GetBarFromNewest(back), nullptr) << back;
    }
    for (int index : {-1, 5, INT_MAX, INT_MIN}) EXPECT_EQ(series.GetBar(index), nullptr) << index;
}

// The reading methods return pointers into the list, not copies. With three bars the newest is
// index 2, so a close written through one pointer shows up through the other.
TEST_F(BarListTest, RecordsHandedOutAreTheStoredOnes) {
    AppendRange(1, 3);
    series.GetBarFromNewest(0)->close = 77.0f;
    EXPECT_EQ(+series.GetBar(2)->close, 77.0f);
}

// AddBar returns the index of the new record. The open lies above the low and the close is
// positive, so the values must arrive uncorrected. The second call repeats the date but has the
// find flag off, so it appends at index 1.
TEST_F(BarListTest, NewBarStoresEveryFieldAndTheLastDate) {
    const CQENDateTime when = MakeDate(2019, 1, 11, 18, 52);
    EXPECT_EQ(series.AddBar(when, 1.0f, 4.0f, 0.5f, 2.0f, 9.0f, 17, 0, 0), 0);
    const CBarMgrData* bar = series.GetBar(0);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(SameDate(bar->dateTime, when));
    EXPECT_EQ(+bar->barNumber, 17);
    EXPECT_EQ(+bar->open, 1.0f);
    EXPECT_EQ(+bar->high, 4.0f);
    EXPECT_EQ(+bar->low, 0.5f);
    EXPECT_EQ(+bar->close, 2.0f);
    EXPECT_EQ(+bar->value5, 9.0f);
    EXPECT_TRUE(SameDate(series.lastBarDateTime, when));
    EXPECT_EQ(series.AddBar(when, 1.0f, 4.0f, 0.5f, 2.0f, 9.0f, 18, 0, 0), 1);
}

// A new bar's open is raised to its low when it lies below it, and a close of zero or less takes
// the high; bar type 10 is exempt. In the first row 10.0 is below 10.5, so 10.5 is stored.
// Comparisons with NaN are false, so a NaN price triggers neither correction.
TEST_F(BarListTest, NewBarCorrections) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        int barType;
        float open, high, low, close;
        float storedOpen, storedClose;  // NaN expected stays NaN
    };
    const Case cases[] = {
        {"open raised to low", 99, 10.0f, 12.0f, 10.5f, 11.0f, 10.5f, 11.0f},
        {"open above low kept", 99, 11.0f, 12.0f, 10.5f, 11.0f, 11.0f, 11.0f},
        {"zero close takes high", 99, 11.0f, 12.0f, 10.5f, 0.0f, 11.0f, 12.0f},
        {"negative close takes high", 99, 11.0f, 12.0f, 10.5f, -1.0f, 11.0f, 12.0f},
        {"line break bars stay as sent", 10, 10.0f, 12.0f, 10.5f, 0.0f, 10.0f, 0.0f},
        {"NaN low leaves open", 99, 10.0f, 12.0f, nan, 11.0f, 10.0f, 11.0f},
        {"NaN open stays", 99, nan, 12.0f, 10.5f, 11.0f, nan, 11.0f},
        {"NaN close stays", 99, 10.0f, 12.0f, 9.0f, nan, 10.0f, nan},
    };
    for (const Case& c : cases) {
        // A manager of its own for each row keeps the bar type from carrying over and makes 0 the
        // right index each time.
        CBarMgr fresh;
        fresh.barType = c.barType;
        ASSERT_EQ(fresh.AddBar(MakeDate(2020, 1, 1), c.open, c.high, c.low, c.close, 0.0f, 1, 0,
                               0),
                  0)
            << c.name;
        const CBarMgrData* bar = fresh.GetBar(0);
        // NaN is unequal even to itself, so an expected NaN needs isnan instead of an equality
        // check.
        if (std::isnan(c.storedOpen)) {
            EXPECT_TRUE(std::isnan(bar->open)) << c.name;
        } else {
            EXPECT_EQ(+bar->open, c.storedOpen) << c.name;
        }
        if (std::isnan(c.storedClose)) {
            EXPECT_TRUE(std::isnan(bar->close)) << c.name;
        } else {
            EXPECT_EQ(+bar->close, c.storedClose) << c.name;
        }
        EXPECT_EQ(+bar->high, c.high) << c.name;
        EXPECT_TRUE(std::isnan(c.low) ? std::isnan(bar->low) : bar->low == c.low) << c.name;
    }
}

// With the find flag at 1, bar 2 is looked up and found at index 1. Its date equals the one sent,
// so the new prices are ignored and the index of the existing bar is returned.
TEST_F(BarListTest, FindFlagWithEqualDateChangesNothing) {
    AppendRange(1, 3);
    // A copy is needed here, because GetBar returns the live record that the call might change.
    const CBarMgrData before = *series.GetBar(1);
    EXPECT_EQ(series.AddBar(MakeDate(2020, 1, 1), 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 2, 0, 1), 1);
    EXPECT_EQ(series.GetBarCount(), 3);
    EXPECT_EQ(std::memcmp(series.GetBar(1), &before, sizeof before), 0);
}

// Bar 2 is found at index 1 again, but a different date makes AddBar overwrite that record in
// place: the count stays 3 and the last date moves on.
TEST_F(BarListTest, FindFlagWithOtherDateReplacesWithoutCorrections) {
    AppendRange(1, 3);
    const CQENDateTime later = MakeDate(2020, 1, 2, 9, 30);
    // Open below low and a zero close would both be corrected on a new bar.
    EXPECT_EQ(series.AddBar(later, 1.0f, 2.0f, 3.0f, 0.0f, 5.0f, 2, 0, 1), 1);
    EXPECT_EQ(series.GetBarCount(), 3);
    const CBarMgrData* bar = series.GetBar(1);
    EXPECT_TRUE(SameDate(bar->dateTime, later));
    EXPECT_EQ(+bar->barNumber, 2);
    EXPECT_EQ(+bar->open, 1.0f);
    EXPECT_EQ(+bar->high, 2.0f);
    EXPECT_EQ(+bar->low, 3.0f);
    EXPECT_EQ(+bar->close, 0.0f);
    EXPECT_EQ(+bar->value5, 5.0f);
    EXPECT_TRUE(SameDate(series.lastBarDateTime, later));
}

// The lookup inside AddBar does not scan. For number 5 it would need the bar at index 4 or 3, and
// the list ends at 2, so a second bar 5 is appended at index 3.
TEST_F(BarListTest, FindFlagAppendsWhatTheFastPlacesMiss) {
    AppendRange(5, 7);  // bar 5 sits at index 0, i.e. number - 5
    EXPECT_EQ(series.AddBar(MakeDate(2020, 1, 1), 1.0f, 2.0f, 1.0f, 2.0f, 0.0f, 5, 0, 1), 3);
    EXPECT_EQ(series.GetBarCount(), 4);
    EXPECT_EQ(+series.GetBar(3)->barNumber, 5);
}

// Bar 2 already exists at index 1, so a find flag taken as set would return 1. The value 2 counts
// as off for both flags, and the bar is appended last.
TEST_F(BarListTest, FlagsActOnlyWhenOne) {
    AppendRange(1, 3);
    EXPECT_EQ(series.AddBar(MakeDate(2020, 1, 1), 1.0f, 2.0f, 1.0f, 2.0f, 0.0f, 2, 2, 2), 3);
    EXPECT_EQ(series.GetBarCount(), 4);
    EXPECT_EQ(+series.GetBar(3)->barNumber, 2);  // not sorted into place
}

// The third call sets the sort flag and reorders the whole list. Bar -1 comes first despite having
// the latest date, and the two bars numbered 3 are ordered by date, 1 January before 2 January.
TEST_F(BarListTest, SortOrdersByNumberThenDate) {
    EXPECT_EQ(series.AddBar(MakeDate(2020, 1, 2), 1, 1, 1, 1, 0, 3, 0, 0), 0);
    EXPECT_EQ(series.AddBar(MakeDate(2020, 1, 5), 1, 1, 1, 1, 0, -1, 0, 0), 1);
    // The index returned is the one the bar got before the sort moved it.
    EXPECT_EQ(series.AddBar(MakeDate(2020, 1, 1), 1, 1, 1, 1, 0, 3, 1, 0), 2);
    ASSERT_EQ(series.GetBarCount(), 3);
    EXPECT_EQ(+series.GetBar(0)->barNumber, -1);
    EXPECT_EQ(+series.GetBar(1)->barNumber, 3);
    EXPECT_TRUE(SameDate(series.GetBar(1)->dateTime, MakeDate(2020, 1, 1)));
    EXPECT_EQ(+series.GetBar(2)->barNumber, 3);
    EXPECT_TRUE(SameDate(series.GetBar(2)->dateTime, MakeDate(2020, 1, 2)));
}

// The result is -1, 0 or 1. Numbers compare as signed, since unsigned ones would place -1 after 1.
// The date decides only between equal numbers, and an all-zero date comes before 2020.
TEST_F(BarListTest, CompareBarsOrdersSignedNumbersThenDates) {
    CBarMgrData a{}, b{};
    a.barNumber = -1;
    b.barNumber = 1;
    EXPECT_EQ(CBarMgr::CompareBars(a, b), -1);
    EXPECT_EQ(CBarMgr::CompareBars(b, a), 1);
    b.barNumber = -1;
    EXPECT_EQ(CBarMgr::CompareBars(a, b), 0);
    b.dateTime = MakeDate(2020, 1, 1);
    EXPECT_EQ(CBarMgr::CompareBars(a, b), -1);
}

// While an external block is set, counting, reading and finding use it instead of the list. AddBar
// returns 2, the index in the hidden list of two bars, and the visible count remains 3. Reset(1)
// detaches the block without freeing it, which matters because it is a local array here.
TEST_F(BarListTest, ExternalBlockTakesThePlaceOfTheList) {
    AppendRange(1, 2);
    CBarMgrData block[3]{};
    for (int i = 0; i < 3; ++i) block[i].barNumber = 10 + i;
    series.externalBars = block;
    series.externalBarCount = 3;

    EXPECT_EQ(series.GetBarCount(), 3);
    EXPECT_EQ(series.GetBar(1), &block[1]);
    EXPECT_EQ(series.GetBarFromNewest(0), &block[2]);
    EXPECT_EQ(series.FindBar(11, 1), 1);
    // Appending still goes to the list behind the block.
    EXPECT_EQ(series.AddBar(MakeDate(2020, 1, 1), 1, 1, 1, 1, 0, 99, 0, 0), 2);
    EXPECT_EQ(series.GetBarCount(), 3);

    series.Reset(1);
    EXPECT_EQ(series.externalBars, nullptr);
    EXPECT_EQ(series.externalBarCount, 0);
    EXPECT_EQ(series.GetBarCount(), 0);
}

// Adding the first bar takes three steps that can fail, and each refused size picks one of them.
// Whichever fails, AddBar returns -1, the count stays 0 and no heap block is left over.
TEST_F(BarListTest, AppendFailuresLeaveTheListAsItWas) {
    seam_kit::FaultyHeap heap(seam_kit::FaultyHeap::kHeapOnly);
    // The record, the bar list's chunk and its first page (a commit refused at the limit).
    const std::size_t chunkBytes = kPagedChunkCells * sizeof(void*);
    const std::size_t pageBytes = kPagedCommitCells * sizeof(void*);
    for (std::size_t refused : {sizeof(CBarMgrData), chunkBytes, pageBytes}) {
        heap.RefuseSize(refused);
        EXPECT_EQ(series.AddBar(MakeDate(2020, 1, 3), 1, 2, 1, 2, 0, 1, 0, 0), -1) << refused;
        EXPECT_EQ(series.GetBarCount(), 0) << refused;
        // The date is taken all the same.
        EXPECT_TRUE(SameDate(series.lastBarDateTime, MakeDate(2020, 1, 3)));
        EXPECT_TRUE(heap.LiveBlocks() == 0) << "a record that never got into the list was kept";
    }
    // Lifting the refusal shows that the failed attempts did not spoil the list: the same bar now
    // goes to index 0 and exactly one page of cells is committed.
    heap.RefuseSize(0);
    EXPECT_EQ(series.AddBar(MakeDate(2020, 1, 3), 1, 2, 1, 2, 0, 1, 0, 0), 0);
    EXPECT_EQ(series.bars.committed, kPagedCommitCells);
}

}  // namespace
}  // namespace series_test
