// The chart: candles painted in the platform's colour layout, and the bars chosen for it.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>

#include "chart.h"
#include "support/test_support.h"

namespace wyx {
namespace {

using testing_support::TempDir;

// Draws small charts to files, reads pixels back, and checks which calls a ChartRange turns into
// bars. Candle makes the bars to draw, with wicks reaching 1 beyond the body and the level
// doubling as strength. The pixel test takes its positions from LayoutChart, so it follows changes
// of layout. FinalCall and Answer make the input of the range tests, which Add calls in replay
// order and then read Bars.
ChartBar Candle(int date, float open, float close, std::int32_t colour, float level) {
    ChartBar bar;
    bar.date = date;
    bar.open = open;
    bar.close = close;
    bar.high = std::max(open, close) + 1;
    bar.low = std::min(open, close) - 1;
    bar.produced = true;
    bar.colour = colour;
    bar.level = level;
    bar.strength = level;
    return bar;
}

struct Pixel {
    int r, g, b;
};

// The stride counts bytes, so it is applied before the cast to 32-bit pixels. Each pixel is a
// native-endian word with red above green above blue, the reverse of the bar colours. x and y are
// truncated and must lie inside the image.
Pixel PixelAt(cairo_surface_t* image, double x, double y) {
    unsigned char* data = cairo_image_surface_get_data(image);
    int stride = cairo_image_surface_get_stride(image);
    auto row = reinterpret_cast<const std::uint32_t*>(data + stride * static_cast<int>(y));
    std::uint32_t argb = row[static_cast<int>(x)];
    return {static_cast<int>(argb >> 16 & 0xFF), static_cast<int>(argb >> 8 & 0xFF),
            static_cast<int>(argb & 0xFF)};
}

TEST(ChartTest, CandlesTakeTheBarColourWithRedInTheLowBits) {
    ChartPicture picture;
    picture.title = "TEST";
    picture.width = 400;
    picture.height = 300;
    picture.bars = {Candle(20190110, 10, 20, 0x0000FF, 5),    // red
                 Candle(20190111, 20, 15, 0x808080, 0),    // grey
                 Candle(20190114, 15, 25, 0xFF8000, -4)};  // RGB 00,80,FF: a blue
    TempDir dir;
    std::string path = dir.Join("chart.png");
    std::string error;
    ASSERT_TRUE(WriteChartPng(picture, path, error)) << error;

    cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
    // Cairo reports a failed load through the status of the surface, not by a null pointer.
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(image), 400);
    // Cairo requires a flush before the pixel data is read directly.
    cairo_surface_flush(image);
    ChartLayout layout = LayoutChart(picture);
    auto bodyCentre = [&](std::size_t i) {
        const ChartBar& bar = picture.bars[i];
        // The middle is taken between the two y values, not the prices, so it stays inside the
        // body on any price scale.
        return PixelAt(image, layout.X(i) + 2, (layout.PriceY(bar.open) + layout.PriceY(bar.close)) / 2);
    };
    Pixel first = bodyCentre(0);
    EXPECT_EQ(first.r, 255);
    EXPECT_EQ(first.g, 0);
    EXPECT_EQ(first.b, 0);
    // This colour differs in all three channels, so any swap of channels shows.
    Pixel third = bodyCentre(2);
    EXPECT_EQ(third.r, 0x00);
    EXPECT_EQ(third.g, 0x80);
    EXPECT_EQ(third.b, 0xFF);
    // The level histogram of the first bar, halfway between 0 and its level 5.
    Pixel level = PixelAt(image, layout.X(0) - 2, layout.LevelY(2.5));
    EXPECT_EQ(level.r, 255);
    EXPECT_EQ(level.b, 0);
    cairo_surface_destroy(image);

    std::string svg = dir.Join("chart.svg");
    ASSERT_TRUE(WriteChartSvg(picture, svg, error)) << error;
    EXPECT_NE(testing_support::ReadFile(svg).find("<svg"), std::string::npos);
}

TEST(ChartTest, AnUnwritablePathIsReportedNotIgnored) {
    ChartPicture picture;
    picture.bars = {Candle(20190110, 10, 20, 0x0000FF, 5)};
    TempDir dir;
    std::string error;
    // The directory "missing" is never created, so the file cannot be opened.
    EXPECT_FALSE(WriteChartPng(picture, dir.Join("missing/chart.png"), error));
    EXPECT_FALSE(error.empty());
}

// The bar number doubles as the day of January 2019, which suits bars 1 to 31.
Call FinalCall(int pass, int bar, bool last) {
    Call call;
    call.pass = pass;
    call.barNumber = bar;
    call.barIndex = bar - 1;
    call.values.date = 20190100 + bar;
    call.lastOfBar = last;
    return call;
}

Outcome Answer(double result, float level) {
    Outcome outcome;
    outcome.result = result;
    // The outputs array starts at the first output slot, so slot numbers are shifted down by it.
    outcome.outputs[kSlotLevel - kTrendFirstOutputSlot] = level;
    outcome.outputs[kSlotBarColour - kTrendFirstOutputSlot] = 255;
    return outcome;
}

TEST(ChartBarsTest, TakeEachBarsFinalCallOfTheLastPass) {
    // Bar 2 has level 9 in the first pass, 3 within the bar in the second and 4 at its end, so 4
    // must remain. Bar 1 answers 0, counts as not produced and takes the fallback colour 0x909090.
    ChartRange range(0, 0, 300, 0x909090);
    range.Add(FinalCall(1, 1, true), Answer(0, 0));
    range.Add(FinalCall(1, 2, true), Answer(2, 9));
    range.Add(FinalCall(2, 1, false), Answer(0, 0));
    range.Add(FinalCall(2, 1, true), Answer(0, 0));
    range.Add(FinalCall(2, 2, false), Answer(2, 3));
    range.Add(FinalCall(2, 2, true), Answer(2, 4));
    std::vector<ChartBar> bars = range.Bars();
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_FALSE(bars[0].produced);
    EXPECT_EQ(bars[0].colour, 0x909090);
    EXPECT_TRUE(bars[1].produced);
    EXPECT_EQ(bars[1].level, 4.0f);
    EXPECT_EQ(bars[1].colour, 255);
}

TEST(ChartBarsTest, RangeByDatesOrTheLastBars) {
    auto dates = [](int from, int to, std::size_t last) {
        ChartRange range(from, to, last, 0);
        for (int day = 1; day <= 9; ++day) range.Add(FinalCall(1, day, true), Answer(0, 0));
        std::vector<int> out;
        for (const ChartBar& bar : range.Bars()) out.push_back(bar.date % 100);
        return out;
    };
    // A date of 0 leaves that end open. With both open the count applies, and a count of 0 keeps
    // all nine bars.
    EXPECT_EQ(dates(0, 0, 3), (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(dates(0, 0, 300).size(), 9u);
    EXPECT_EQ(dates(0, 0, 0).size(), 9u);
    // Dates replace the count: taking the last three first would leave days 7 to 9 and nothing in
    // this range.
    EXPECT_EQ(dates(20190103, 20190105, 3), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(dates(20190108, 0, 3), (std::vector<int>{8, 9}));
    EXPECT_EQ(dates(0, 20190102, 3), (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace wyx
