// The record the tool sends, colours as text, and bar type names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "calls/parameters.h"

namespace wyx {
namespace {

TEST(FillInputsTest, PutsEveryInputIntoItsSlot) {
    Parameters p;
    p.window = 25;
    p.smoothing = 4;
    p.quiet = true;
    p.weightCurve = -0.5f;
    p.sensitivity = 35.5f;
    p.upColour = 0x00FF00;
    p.neutralColour = 0x808080;
    p.downColour = 0x0000FF;
    p.closeWeight = 150.0f;
    p.barType = kIntradayBars;
    p.interval = 15;
    Call call;
    call.barNumber = 1234;
    call.values.date = 20190111;
    call.values.time = 185207;
    call.values.open = 1.5f;
    call.values.high = 2.5f;
    call.values.low = 0.5f;
    call.values.close = 2.0f;
    call.values.volume = 700.0f;
    TrendVector record = ZeroedRecord();
    FillInputs(p, call, record);
    const float expected[21] = {1190111, 1852, 1.5f, 2.5f, 0.5f, 2.0f, 700, 1234, 15, 1, 0, 25,
                                4,       1,    -0.5f, 35.5f, 0, 0x00FF00, 0x808080, 0x0000FF, 150};
    for (int slot = 0; slot < 21; ++slot) {
        EXPECT_EQ(GetSlot(record, slot), expected[slot]) << "slot " << slot;
    }
    for (int slot = 21; slot < kTrendVectorSlots; ++slot) {
        ASSERT_EQ(GetSlot(record, slot), 0.0f) << "slot " << slot;
    }
    // The padding of every slot stays zero.
    for (const TrendSlot& slot : record.slots) ASSERT_EQ(slot.padding, 0u);
}

TEST(ColourTest, HexTextIsRedGreenBlueWhileValuesHoldRedInTheLowBits) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    const Case cases[] = {{"FF0000", 0x0000FF}, {"00ff00", 0x00FF00}, {"#0000FF", 0xFF0000},
                          {"0x123456", 0x563412}, {"000000", 0}};
    for (const Case& c : cases) {
        std::int32_t value = -1;
        ASSERT_TRUE(ParseHexColour(c.text, value)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        std::int32_t again = -1;
        ASSERT_TRUE(ParseHexColour(FormatHexColour(value), again));
        EXPECT_EQ(again, value);
    }
    EXPECT_EQ(FormatHexColour(0x563412), "#123456");
    std::int32_t value = 0;
    for (const char* bad : {"", "FFF", "GG0000", "#12345", "1234567", "+12345"}) {
        EXPECT_FALSE(ParseHexColour(bad, value)) << bad;
    }
}

TEST(ColourTest, SlotValuesOutsideTheColourRangeAreLimited) {
    EXPECT_EQ(ToColourValue(128.0f), 128);
    EXPECT_EQ(ToColourValue(-5.0f), 0);
    EXPECT_EQ(ToColourValue(1e30f), 0xFFFFFF);
    EXPECT_EQ(ToColourValue(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(BarTypeTest, NamesAndCodes) {
    struct Case {
        const char* text;
        int code;
    };
    const Case cases[] = {{"tick", 0},  {"Intraday", 1}, {"daily", 2},     {"WEEKLY", 3},
                          {"monthly", 4}, {"pf", 5},     {"kase", 9},      {"linebreak", 10},
                          {"momentum", 11}, {"range", 12}, {"7", 7},       {"-1", -1}};
    for (const Case& c : cases) {
        int code = -99;
        ASSERT_TRUE(ParseBarType(c.text, code)) << c.text;
        EXPECT_EQ(code, c.code) << c.text;
    }
    int code = 0;
    EXPECT_FALSE(ParseBarType("hourly", code));
    EXPECT_FALSE(ParseBarType("", code));
    EXPECT_FALSE(ParseBarType("2x", code));
    EXPECT_EQ(BarTypeName(2), "daily");
    EXPECT_EQ(BarTypeName(7), "type 7");
}

}  // namespace
}  // namespace wyx
