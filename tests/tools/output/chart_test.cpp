// The chart: candles painted in the platform's colour layout, and the bars chosen for it.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "output/chart.h"
#include "support/test_support.h"

namespace wyx {
namespace {

using testing_support::TempDir;

// Writes small charts to a temporary folder and reads them back, PNG as pixels and SVG as text,
// then checks which bars a ChartRange picks. The pixel tests call LayoutChart on the picture they
// gave to WriteChartPng and use its coordinates to know where to look. Bar colours keep red in the
// lowest byte while cairo's pixels keep it above green and blue, so PixelAt unpacks a pixel into
// separate parts before anything is compared. FinalCall and Answer make the calls and results that
// are added to a range in the order of a run.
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

Pixel PixelAt(cairo_surface_t* image, double x, double y) {
    unsigned char* data = cairo_image_surface_get_data(image);
    int stride = cairo_image_surface_get_stride(image);
    // A row may be longer in memory than its pixels need, so the offset is counted in bytes with
    // the stride before the cast to 32-bit pixels. Fractions are cut off: y 12.9 reads row 12.
    auto row = reinterpret_cast<const std::uint32_t*>(data + stride * static_cast<int>(y));
    std::uint32_t argb = row[static_cast<int>(x)];
    // The top byte, alpha, is dropped. 0xFF0080FF gives 0, 128, 255.
    return {static_cast<int>(argb >> 16 & 0xFF), static_cast<int>(argb >> 8 & 0xFF),
            static_cast<int>(argb & 0xFF)};
}

// Owns the surface, so copying is forbidden: two copies would destroy it twice. cairo returns a
// surface in an error state rather than null when a file cannot be loaded, so check
// cairo_surface_status before trusting its pixels.
struct Png {
    cairo_surface_t* image;
    explicit Png(const std::string& path) : image(cairo_image_surface_create_from_png(path.c_str())) {
        // cairo asks for a flush before its pixel memory is read directly.
        cairo_surface_flush(image);
    }
    ~Png() { cairo_surface_destroy(image); }
    Png(const Png&) = delete;
    Png& operator=(const Png&) = delete;
    Pixel At(double x, double y) const { return PixelAt(image, x, y); }
};

void ExpectPixel(const Pixel& pixel, int r, int g, int b, const std::string& where) {
    EXPECT_EQ(pixel.r, r) << where;
    EXPECT_EQ(pixel.g, g) << where;
    EXPECT_EQ(pixel.b, b) << where;
}

// A rising bar is an outline in its colour around the background; a falling bar is filled.
TEST(ChartTest, RisingBarsHollowFallingBarsFilledInTheBarColourWithRedInTheLowBits) {
    ChartPicture picture;
    picture.title = "TEST";
    picture.look.width = 400;
    picture.look.height = 300;
    picture.bars = {Candle(20190110, 10, 20, 0x0000FF, 5),    // rising, red
                    Candle(20190111, 20, 15, 0x808080, 0),    // falling, grey
                    Candle(20190114, 25, 12, 0xFF8000, -4)};  // falling, RGB 00,80,FF: a blue
    TempDir dir;
    std::string path = dir.Join("chart.png");
    std::string error;
    ASSERT_TRUE(WriteChartPng(picture, path, error)) << error;

    Png png(path);
    ASSERT_EQ(cairo_surface_status(png.image), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(png.image), 400);
    ChartLayout layout = LayoutChart(picture);
    // Halfway between open and close is well away from the body's top and bottom edges, whichever
    // way the bar went.
    auto middleY = [&](std::size_t i) {
        return (layout.PriceY(picture.bars[i].open) + layout.PriceY(picture.bars[i].close)) / 2;
    };
    double inside = layout.BodyLeft(0) + 2;  // right of the outline, left of the wick's column
    ExpectPixel(png.At(inside, middleY(0)), 255, 255, 255, "inside the rising body");
    ExpectPixel(png.At(layout.BodyLeft(0), middleY(0)), 255, 0, 0, "the rising body's left edge");
    // The body covers bodyWidth columns from BodyLeft, so its last one is at bodyWidth - 1.
    ExpectPixel(png.At(layout.BodyLeft(0) + layout.bodyWidth - 1, middleY(0)), 255, 0, 0,
                "the rising body's right edge");
    ExpectPixel(png.At(layout.BodyLeft(1) + 2, middleY(1)), 0x80, 0x80, 0x80, "inside the grey body");
    ExpectPixel(png.At(layout.BodyLeft(2) + 2, middleY(2)), 0x00, 0x80, 0xFF, "inside the blue body");
    // The level histogram of the first bar, halfway between 0 and its level 5, is filled.
    ExpectPixel(png.At(layout.BodyLeft(0) + 2, layout.LevelY(2.5)), 255, 0, 0, "the level bar");
}

TEST(ChartTest, SvgKeepsItsTextAsTextElements) {
    ChartPicture picture;
    picture.title = "A&B <daily>";
    picture.bars = {Candle(20190110, 10, 20, 0x0000FF, 5), Candle(20190111, 20, 15, 0x808080, 0)};
    TempDir dir;
    std::string path = dir.Join("chart.svg");
    std::string error;
    ASSERT_TRUE(WriteChartSvg(picture, path, error)) << error;
    std::string svg = testing_support::ReadFile(path);
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    // The title has to stand whole and escaped right before the closing tag, so it cannot have
    // been split over several elements.
    EXPECT_NE(svg.find(">A&amp;B &lt;daily&gt;</text>"), std::string::npos);
    EXPECT_NE(svg.find(">price</text>"), std::string::npos);
    EXPECT_NE(svg.find(">level, strength</text>"), std::string::npos);
    EXPECT_NE(svg.find(">2019-01-10</text>"), std::string::npos);
    EXPECT_EQ(svg.find("glyph"), std::string::npos) << "text drawn as outlines";
    EXPECT_LT(svg.find("</text>"), svg.rfind("</svg>"));
}

// Rising candles of the default range at each size: bodies at least 3 px, hollow (the inside in
// the theme's background, the edges in the bar colour), and the key saying so.
TEST(ChartTest, TheDefaultRangeShowsRisingBodiesHollowAtEverySize) {
    struct Case {
        int width, height;
        ChartTheme theme;
        Pixel background;
    };
    for (Case c : {Case{1400, 800, ChartTheme::Light, {255, 255, 255}}, Case{960, 560, ChartTheme::Light, {255, 255, 255}},
                   Case{320, 240, ChartTheme::Light, {255, 255, 255}}, Case{1400, 800, ChartTheme::Dark, {23, 25, 30}}}) {
        std::string where = std::to_string(c.width) + "x" + std::to_string(c.height);
        ChartPicture picture;
        picture.look.width = c.width;
        picture.look.height = c.height;
        picture.look.theme = c.theme;
        // 300 bars, or fewer where the picture is too narrow to hold them.
        std::size_t count = std::min<std::size_t>(300, BarsThatFit(picture.look));
        for (std::size_t i = 0; i < count; ++i) {
            // Opens run from 100 to 106 and over again, each bar rising by 6, so every body is
            // tall enough to have an inside at its middle.
            float open = 100 + static_cast<float>(i % 7);
            picture.bars.push_back(Candle(20190101 + static_cast<int>(i), open, open + 6, 0x0000FF, 5));
        }
        ChartLayout layout = LayoutChart(picture);
        EXPECT_GE(layout.bodyWidth, 3) << where;
        TempDir dir;
        std::string error;
        ASSERT_TRUE(WriteChartPng(picture, dir.Join("chart.png"), error)) << error;
        Png png(dir.Join("chart.png"));
        ExpectPixel(png.At(5, 5), c.background.r, c.background.g, c.background.b, where + " background");
        std::size_t hollow = 0;
        for (std::size_t i = 0; i < count; ++i) {
            double y = (layout.PriceY(picture.bars[i].open) + layout.PriceY(picture.bars[i].close)) / 2;
            // A body 3 pixels wide has columns 0, 1 and 2, so + 1 is its only inside column. The
            // wick must therefore stop at the body and not run through it.
            Pixel inside = png.At(layout.BodyLeft(i) + 1, y);
            Pixel edge = png.At(layout.BodyLeft(i), y);
            // Red alone does not show an edge, since the light background has red 255 too; blue 0
            // sets it apart from both themes' backgrounds.
            if (inside.r == c.background.r && inside.g == c.background.g && edge.r == 255 && edge.b == 0) ++hollow;
        }
        EXPECT_EQ(hollow, count) << where;
        ASSERT_TRUE(WriteChartSvg(picture, dir.Join("chart.svg"), error)) << error;
        EXPECT_NE(testing_support::ReadFile(dir.Join("chart.svg")).find("rising bars hollow"), std::string::npos);
    }
}

// More bars than pixel columns: merged per column, so the SVG stays small; a key without
// hollow bodies; a long title cut with an ellipsis; the size in pixels.
TEST(ChartTest, LongChartsMergeBarsPerColumnAndSayOnlyWhatTheyShow) {
    ChartPicture picture;
    picture.title = std::string(250, 'N');
    for (int i = 0; i < 20000; ++i) {
        float open = 100 + static_cast<float>(i % 50);
        // Even bars fall by 1 and odd ones rise by 1, so there are rising bars, yet the key must
        // not mention hollow ones once they are merged.
        picture.bars.push_back(Candle(19000101 + i / 28 * 100 + i % 28 + 1, open, open + (i % 2 ? 1 : -1), 0x00A000, 3));
        picture.bars.back().volume = 10;
    }
    std::vector<ChartBar> merged = MergedPerColumn(picture.bars, picture.look);
    ASSERT_LE(merged.size(), static_cast<std::size_t>(picture.look.width));
    // Merging keeps the first open and the last close.
    EXPECT_EQ(merged.front().open, picture.bars.front().open);
    EXPECT_EQ(merged.back().close, picture.bars.back().close);
    // Bar 13 opens at 113 and closes at 114, bar 14 opens at 114 and closes at 113; Candle puts
    // the high 1 above the larger, which is 115 for both.
    EXPECT_EQ(merged.front().high, 115);  // bars 0 to 14 share the first column; 13 and 14 reach 115
    double volume = 0;
    for (const ChartBar& bar : merged) volume += bar.volume;
    // The sum shows that no bar was dropped or counted twice on the way into the columns.
    EXPECT_EQ(volume, 10.0 * 20000);

    TempDir dir;
    std::string error;
    ASSERT_TRUE(WriteChartSvg(picture, dir.Join("chart.svg"), error)) << error;
    std::string svg = testing_support::ReadFile(dir.Join("chart.svg"));
    EXPECT_LT(svg.size(), 3'000'000u);
    EXPECT_NE(svg.find("width=\"1400px\" height=\"800px\""), std::string::npos);
    EXPECT_EQ(svg.find("rising bars hollow"), std::string::npos);
    EXPECT_NE(svg.find("NNN\u2026</text>"), std::string::npos);
    // The full title must not be left anywhere else in the file either.
    EXPECT_EQ(svg.find(std::string(250, 'N')), std::string::npos);
}

// The file's write fails with the system's reason: a missing folder, a full disk.
TEST(ChartTest, AWriteErrorCarriesTheSystemsReason) {
    ChartPicture picture;
    picture.bars = {Candle(20190110, 10, 20, 0x0000FF, 5)};
    TempDir dir;
    struct Case {
        std::string path;
        const char* reason;
    };
    // The two paths fail at different moments: the missing folder when the file is opened,
    // /dev/full only when data is written to it. The second shows that late errors are reported
    // too.
    for (const Case& c : {Case{dir.Join("missing/chart"), "No such file or directory"},
                          Case{"/dev/full", "No space left on device"}}) {
        // Both writers have the same signature, so one loop holds them to the same reasons.
        for (auto write : {&WriteChartPng, &WriteChartSvg}) {
            std::string error;
            EXPECT_FALSE(write(picture, c.path, error)) << c.path;
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        }
    }
}

Call FinalCall(int pass, int bar, bool last) {
    Call call;
    call.pass = pass;
    // Bar numbers count from 1 and indexes from 0, and the date follows the number: bar 7 is
    // 20190107.
    call.barNumber = bar;
    call.barIndex = bar - 1;
    call.values.date = 20190100 + bar;
    call.lastOfBar = last;
    return call;
}

Outcome Answer(double result, float level) {
    Outcome outcome;
    outcome.result = result;
    // outputs begins at the first output slot, so a slot's number is shifted down by that much to
    // index it.
    outcome.outputs[kSlotLevel - kTrendFirstOutputSlot] = level;
    outcome.outputs[kSlotBarColour - kTrendFirstOutputSlot] = 255;
    return outcome;
}

TEST(ChartBarsTest, TakeEachBarsFinalCallOfTheLastPass) {
    // No dates, at most 300 bars, and 0x909090 as the colour of bars that produced nothing.
    ChartRange range(0, 0, 300, 0x909090);
    range.Add(FinalCall(1, 1, true), Answer(0, 0));
    // Level 9 belongs to pass 1 and must be gone once pass 2 begins. In the same way level 3, from
    // a call that is not the last of its bar, must give way to the 4 that follows.
    range.Add(FinalCall(1, 2, true), Answer(2, 9));
    range.Add(FinalCall(2, 1, false), Answer(0, 0));
    range.Add(FinalCall(2, 1, true), Answer(0, 0));
    range.Add(FinalCall(2, 2, false), Answer(2, 3));
    range.Add(FinalCall(2, 2, true), Answer(2, 4));
    std::vector<ChartBar> bars = range.Bars();
    ASSERT_EQ(bars.size(), 2u);
    // A result of 0 means nothing was produced, so the bar takes the range's own colour although
    // its answer carried 255.
    EXPECT_FALSE(bars[0].produced);
    EXPECT_EQ(bars[0].colour, 0x909090);
    EXPECT_TRUE(bars[1].produced);
    EXPECT_EQ(bars[1].level, 4.0f);
    EXPECT_EQ(bars[1].colour, 255);
}

TEST(ChartBarsTest, RangeByDatesOrTheLastBars) {
    auto dates = [](int from, int to, std::size_t last) {
        ChartRange range(from, to, last, 0);
        // Nine bars, 1 to 9 January 2019; the results are cut down to the day by % 100.
        for (int day = 1; day <= 9; ++day) range.Add(FinalCall(1, day, true), Answer(0, 0));
        std::vector<int> out;
        for (const ChartBar& bar : range.Bars()) out.push_back(bar.date % 100);
        return out;
    };
    // Without dates the count decides: the last 3 of nine, all nine when 300 are asked for, and
    // all nine for a count of 0.
    EXPECT_EQ(dates(0, 0, 3), (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(dates(0, 0, 300).size(), 9u);
    EXPECT_EQ(dates(0, 0, 0).size(), 9u);
    // Both dates are included, and a 0 leaves that end open: from the 8th gives 8 and 9, up to the
    // 2nd gives 1 and 2.
    EXPECT_EQ(dates(20190103, 20190105, 3), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(dates(20190108, 0, 3), (std::vector<int>{8, 9}));
    EXPECT_EQ(dates(0, 20190102, 3), (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace wyx
