// The chart's scales and axis labels: linear or logarithmic prices, the volume pane, and time
// labels for spans from an hour to decades.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "output/chart.h"

namespace wyx {
namespace {

// Checks where the chart puts things, without drawing it. The helpers make bars and wrap them in a
// ChartPicture; LayoutChart turns that into a layout, which gives positions itself and goes into
// PriceTicks and TimeTicks for the labels. The layout is computed from the picture's look, so a
// test sets the scale, volume or width before calling it. Y grows downwards: a higher price or
// volume has the smaller y.
ChartBar Priced(int date, int time, float low, float high, float volume = 0) {
    ChartBar bar;
    bar.date = date;
    bar.time = time;
    bar.open = low;
    bar.close = high;
    bar.low = low;
    bar.high = high;
    bar.volume = volume;
    return bar;
}

ChartPicture PictureOf(std::vector<ChartBar> bars) {
    ChartPicture picture;
    // The bars are taken by value and moved on, so a caller that passes a named vector keeps its
    // own copy to compare with.
    picture.bars = std::move(bars);
    return picture;
}

struct ScaleCase {
    const char* name;
    float low, high;
    PriceScale scale;
    bool log;
};

TEST(ChartScaleTest, LogarithmicWhenAskedOrWhenPricesGrowMoreThanTenfold) {
    // The automatic scale turns on the ratio of highest to lowest price: 105 / 10 = 10.5 goes
    // logarithmic, 90 / 10 = 9 stays linear. A price of 0 or below has no logarithm, so such a
    // range stays linear even when asked otherwise.
    const ScaleCase cases[] = {
        {"tenfold and a half, automatic", 10, 105, PriceScale::Automatic, true},
        {"ninefold, automatic", 10, 90, PriceScale::Automatic, false},
        {"ninefold, asked for", 10, 90, PriceScale::Logarithmic, true},
        {"hundredfold, linear asked for", 1, 100, PriceScale::Linear, false},
        {"a price of 0 cannot go log", 0, 100, PriceScale::Logarithmic, false},
        {"a negative price cannot go log", -5, 100, PriceScale::Automatic, false},
    };
    for (const ScaleCase& c : cases) {
        // Both bars are flat, low equal to high, so the prices span exactly c.low to c.high.
        ChartPicture picture = PictureOf({Priced(20200101, 0, c.low, c.low), Priced(20200102, 0, c.high, c.high)});
        picture.look.scale = c.scale;
        ChartLayout layout = LayoutChart(picture);
        EXPECT_EQ(layout.logScale, c.log) << c.name;
        // The comparisons are strict: the layout must leave a margin beyond both extremes, on
        // either scale.
        EXPECT_LT(layout.priceMin, c.low) << c.name;
        EXPECT_GT(layout.priceMax, c.high) << c.name;
    }
}

TEST(ChartScaleTest, OnALogScaleEqualRatiosTakeEqualHeights) {
    // Prices from 10 to 1000 are a hundredfold, so the automatic scale goes logarithmic unasked.
    ChartPicture picture = PictureOf({Priced(20200101, 0, 10, 20), Priced(20200102, 0, 100, 1000)});
    ChartLayout layout = LayoutChart(picture);
    ASSERT_TRUE(layout.logScale);
    // 10 to 100 and 100 to 1000 are both tenfold. The lower price is named first because its y is
    // the larger, which keeps both differences positive.
    EXPECT_NEAR(layout.PriceY(10) - layout.PriceY(100), layout.PriceY(100) - layout.PriceY(1000), 1e-9);
    std::vector<double> prices;
    for (const PriceTick& tick : PriceTicks(layout, 18)) prices.push_back(tick.price);
    // Within each power of ten the ticks stand at 1, 2 and 5 times it.
    EXPECT_EQ(prices, (std::vector<double>{10, 20, 50, 100, 200, 500, 1000}));
}

TEST(ChartScaleTest, LinearTicksAreRoundStepsInsideTheRange) {
    // The range is only 0.2 wide, so the round step that fits is 0.05, and each label needs two
    // decimals.
    ChartLayout layout = LayoutChart(PictureOf({Priced(20200101, 0, 97.6f, 97.8f)}));
    std::vector<PriceTick> ticks = PriceTicks(layout, 18);
    ASSERT_GE(ticks.size(), 4u);
    for (const PriceTick& tick : ticks) {
        EXPECT_GE(tick.price, layout.priceMin);
        EXPECT_LE(tick.price, layout.priceMax);
        EXPECT_EQ(tick.decimals, 2) << tick.price;
    }
    EXPECT_NEAR(ticks[1].price - ticks[0].price, 0.05, 1e-9);
}

// A range reaching just below zero gets a tick at zero that reads "0", not "-0".
TEST(ChartScaleTest, TheZeroTickIsPositiveZero) {
    // The lowest price is exactly 0; the layout's margin is what pushes priceMin below it.
    ChartLayout layout = LayoutChart(PictureOf({Priced(20200101, 0, 0.0f, 4.0f)}));
    ASSERT_LT(layout.priceMin, 0);
    std::vector<PriceTick> ticks = PriceTicks(layout, 18);
    // Negative zero also equals 0, so this search finds either one. Only signbit below tells them
    // apart.
    auto zero = std::find_if(ticks.begin(), ticks.end(), [](const PriceTick& t) { return t.price == 0; });
    ASSERT_NE(zero, ticks.end());
    EXPECT_FALSE(std::signbit(zero->price));
}

TEST(ChartScaleTest, VolumePaneOnlyWhenTheBarsHaveVolumeAndItIsWanted) {
    ChartPicture picture = PictureOf({Priced(20200101, 0, 1, 2, 500), Priced(20200102, 0, 1, 2, 1500)});
    ChartLayout with = LayoutChart(picture);
    ASSERT_TRUE(with.HasVolume());
    // From top to bottom the panes are price, volume and lower, and they must not overlap.
    EXPECT_GT(with.volumeTop, with.priceBottom);
    EXPECT_GT(with.lowerTop, with.volumeBottom);
    EXPECT_GT(with.VolumeY(500), with.VolumeY(1500));
    EXPECT_GE(with.VolumeY(1500), with.volumeTop);
    picture.look.volume = false;
    EXPECT_FALSE(LayoutChart(picture).HasVolume());
    // The second way to lose the pane: it is wanted, but no bar has any volume.
    EXPECT_FALSE(LayoutChart(PictureOf({Priced(20200101, 0, 1, 2, 0)})).HasVolume());
}

std::vector<ChartBar> MinuteBars(int date, int firstMinute, int count) {
    std::vector<ChartBar> bars;
    for (int i = 0; i < count; ++i) {
        // Minutes count from midnight of date and may run past 1440, which moves on to the next
        // date. Adding to the date as a number works only within a month. The time is written as
        // HHMMSS: minute 845 gives 14 * 10000 + 5 * 100 = 140500.
        int minute = firstMinute + i;
        bars.push_back(Priced(date + minute / 1440, (minute % 1440 / 60) * 10000 + minute % 60 * 100, 1, 2));
    }
    return bars;
}

// Monday to Friday of the calendar, from 1 January of the first year.
std::vector<ChartBar> WeekdayBars(int firstYear, int years) {
    using namespace std::chrono;
    std::vector<ChartBar> bars;
    sys_days end{year_month_day{year{firstYear + years}, January, day{1}}};
    // Stepping through sys_days leaves month lengths and leap years to the calendar. The end, 1
    // January after the last year, is not included.
    for (sys_days d{year_month_day{year{firstYear}, January, day{1}}}; d < end; d += days{1}) {
        if (weekday{d} == Saturday || weekday{d} == Sunday) continue;
        year_month_day ymd{d};
        // A month or day converts only to unsigned, and only when asked, hence the double casts. 2
        // May 2024 becomes 20240502.
        int date = static_cast<int>(ymd.year()) * 10000 + static_cast<int>(static_cast<unsigned>(ymd.month())) * 100 +
                   static_cast<int>(static_cast<unsigned>(ymd.day()));
        bars.push_back(Priced(date, 0, 1, 2));
    }
    return bars;
}

std::vector<std::string> Texts(const std::vector<TimeTick>& ticks) {
    std::vector<std::string> texts;
    for (const TimeTick& tick : ticks) texts.push_back(tick.text);
    return texts;
}

TEST(ChartTimeAxisTest, AnHourOfMinuteBarsGetsMinuteLabels) {
    ChartPicture picture = PictureOf(MinuteBars(20240502, 14 * 60, 60));
    picture.withTime = true;
    std::vector<TimeTick> ticks = TimeTicks(picture, LayoutChart(picture), 64);
    // The bars run from 14:00 to 14:59, and the first label is 14:05: the chart's first bar gets
    // none.
    EXPECT_EQ(Texts(ticks), (std::vector<std::string>{"14:05", "14:10", "14:15", "14:20", "14:25",
                                                      "14:30", "14:35", "14:40", "14:45", "14:50",
                                                      "14:55"}));
}

TEST(ChartTimeAxisTest, AnIntradayChartNamesEachNewDay) {
    // Three days of 5-minute bars from 09:30 to 16:00.
    std::vector<ChartBar> bars;
    for (int date : {20230306, 20230307, 20230308}) {
        for (int minute = 9 * 60 + 30; minute < 16 * 60; minute += 5) {
            bars.push_back(Priced(date, minute / 60 * 10000 + minute % 60 * 100, 1, 2));
        }
    }
    ChartPicture picture = PictureOf(bars);
    picture.withTime = true;
    std::vector<TimeTick> ticks = TimeTicks(picture, LayoutChart(picture), 64);
    std::vector<std::string> days;
    for (const TimeTick& tick : ticks) {
        if (tick.major) days.push_back(tick.text);
        // A tick is major exactly when its bar opens a new date. Looking back to bar - 1 relies on
        // no tick standing on bar 0, which is also why 6 March is missing from the days below.
        EXPECT_EQ(tick.major, bars[tick.bar].date != bars[tick.bar - 1].date) << tick.text;
    }
    EXPECT_EQ(days, (std::vector<std::string>{"Mar 7", "Mar 8"}));
    EXPECT_GE(ticks.size(), 8u) << "hours between the days";
}

struct SpanCase {
    const char* name;
    int firstYear, years;
    // 0 keeps them all.
    std::size_t last;  // keep the last this many bars
    std::vector<std::string> expected;
};

TEST(ChartTimeAxisTest, DailySpansFromWeeksToDecades) {
    // The labels grow coarser with the span: Mondays with month names, then quarters with the year
    // in place of January, then every second year. A month name pushes out a Monday too close to
    // it: Nov stands on Wednesday the 1st, so the next label is 13 and not 6.
    const SpanCase cases[] = {
        {"four months", 2023, 1, 85, {"11", "18", "25", "Oct", "9", "16", "23", "30", "Nov",
                                      "13", "20", "27", "Dec", "11", "18", "25"}},
        {"two years", 2022, 2, 0, {"Apr", "Jul", "Oct", "2023", "Apr", "Jul", "Oct"}},
        {"twenty-two years", 2002, 22, 0, {"2004", "2006", "2008", "2010", "2012", "2014",
                                          "2016", "2018", "2020", "2022"}},
    };
    for (const SpanCase& c : cases) {
        std::vector<ChartBar> bars = WeekdayBars(c.firstYear, c.years);
        if (c.last != 0) bars.erase(bars.begin(), bars.end() - static_cast<std::ptrdiff_t>(c.last));
        ChartPicture picture = PictureOf(bars);
        EXPECT_EQ(Texts(TimeTicks(picture, LayoutChart(picture), 64)), c.expected) << c.name;
    }
}

TEST(ChartTimeAxisTest, LabelsKeepTheirDistance) {
    ChartPicture picture = PictureOf(WeekdayBars(1990, 40));
    // Forty years of weekdays are over ten thousand bars on 500 pixels, so many bars share a
    // column and labels would crowd if chosen by date alone.
    picture.look.width = 500;
    ChartLayout layout = LayoutChart(picture);
    std::vector<TimeTick> ticks = TimeTicks(picture, layout, 64);
    ASSERT_GE(ticks.size(), 3u);
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        // 64 is the distance asked of TimeTicks above, measured here in the layout's own x.
        EXPECT_GE(layout.X(ticks[i].bar) - layout.X(ticks[i - 1].bar), 64) << ticks[i].text;
    }
}

}  // namespace
}  // namespace wyx
