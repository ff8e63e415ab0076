// The HTML chart's page: self-contained, its data block safe inside the page, every bar in it.
// The browser test (html_chart.test.mjs) opens such a page in Chromium.
#include <gtest/gtest.h>

#include <string>

#include "output/chart_html.h"

namespace wyx {
namespace {

// Builds chart pages from made-up bars and searches their text. Bar fixes all but a few values, so
// the rows in the page's JSON can be written out in advance; DataBlock cuts that JSON out, so that
// a match cannot come from the rest of the page. Both tests are skipped when HtmlChartsAvailable
// says there is no chart library to embed.
ChartBar Bar(int date, int time, float close, bool produced) {
    ChartBar bar;
    bar.date = date;
    bar.time = time;
    bar.open = 10;
    bar.high = 12;
    bar.low = 9;
    bar.close = close;
    bar.volume = 300;
    bar.produced = produced;
    bar.colour = 0x3AA000;  // #00A03A
    bar.level = produced ? 4 : 0;
    bar.strength = produced ? 4.5f : 0;
    return bar;
}

std::string DataBlock(const std::string& page) {
    std::string open = "<script id=\"wyx-data\" type=\"application/json\">";
    std::size_t start = page.find(open);
    if (start == std::string::npos) return {};
    // The block ends at the first closing tag after this point, so a title written into it
    // unescaped would cut it short.
    start += open.size();
    return page.substr(start, page.find("</script>", start) - start);
}

TEST(ChartHtmlTest, PageHoldsTheLibraryItsLicenceAndEveryBar) {
    if (!HtmlChartsAvailable()) GTEST_SKIP() << "built without the chart library's npm package";
    HtmlChart chart;
    chart.picture.title = "ABC </script><b>";
    chart.picture.withTime = true;
    chart.picture.bars = {Bar(20240502, 140000, 11, false), Bar(20240502, 140100, 9.5f, true)};
    chart.shown = {1, 2};
    std::string page = ChartHtml(chart);
    // Searching backwards from 0 can match only at the very start of the page.
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.find("Apache License"), std::string::npos);
    EXPECT_NE(page.find("createChart"), std::string::npos);
    EXPECT_NE(page.find("window.wyxChart"), std::string::npos) << "the page's own script";
    EXPECT_EQ(page.find("src=\""), std::string::npos) << "nothing loaded from elsewhere";
    EXPECT_NE(page.find("<title>ABC &lt;/script&gt;&lt;b&gt;</title>"), std::string::npos);

    std::string data = DataBlock(page);
    EXPECT_EQ(data.find('<'), std::string::npos) << data;
    EXPECT_NE(data.find("\"title\":\"ABC \\u003c/script\\u003e\\u003cb\\u003e\""), std::string::npos) << data;
    EXPECT_NE(data.find("\"withTime\":true"), std::string::npos);
    EXPECT_NE(data.find("\"shown\":[1,2]"), std::string::npos);
    // 2024-05-02 14:00 UTC is 1714658400 seconds after 1970.
    EXPECT_NE(data.find("[1714658400,10,12,9,11,300,\"#00A03A\",null,null]"), std::string::npos) << data;
    // One minute later is 60 seconds more. This bar was produced, so its level and strength are
    // numbers where the first bar has null.
    EXPECT_NE(data.find("[1714658460,10,12,9,9.5,300,\"#00A03A\",4,4.5]"), std::string::npos) << data;
}

TEST(ChartHtmlTest, TimesOfTheChartKeepRising) {
    if (!HtmlChartsAvailable()) GTEST_SKIP() << "built without the chart library's npm package";
    HtmlChart chart;
    // Two bars with the same stamp: the second is moved on by one second, so the times rise
    // strictly.
    chart.picture.bars = {Bar(20240502, 0, 11, true), Bar(20240502, 0, 11, true)};
    std::string data = DataBlock(ChartHtml(chart));
    EXPECT_NE(data.find("[1714608000,"), std::string::npos) << data;
    EXPECT_NE(data.find("[1714608001,"), std::string::npos) << data;
}

}  // namespace
}  // namespace wyx
