// The record the tool sends, colours as text, and bar type names.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calls/parameters.h"
#include "series/bar_types.h"
#include "trend/indicator_parameters.h"

namespace wyx {
namespace {

// Checks how parameters and bar values become the numbered float slots of a record, and how
// colours and bar types are read from text and shown as text. The slot tests pass a zeroed record
// to FillInputs and read it back with GetSlot, once with values set by hand and once with defaults
// held against kIndicatorParameters. The colour and bar type tests go from text to value and back,
// then try input outside the accepted forms. No state is shared between the tests.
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
    // The index is the slot number. The date is sent as 20190111 - 19000000 = 1190111, and the
    // time loses its seconds, 185207 to 1852. Every value is exact in a float, so EXPECT_EQ needs
    // no tolerance.
    const float expected[kLastInputSlot + 1] = {
        1190111, 1852, 1.5f,  2.5f,  0.5f, 2.0f,     700,      1234,     15,  1, 0,
        25,      4,    1,     -0.5f, 35.5f, 0,       0x00FF00, 0x808080, 0x0000FF, 150};
    for (int slot = 0; slot <= kLastInputSlot; ++slot) {
        EXPECT_EQ(GetSlot(record, slot), expected[slot]) << "slot " << slot;
    }
    // Filling the inputs must leave the slots after the last input untouched.
    for (int slot = kLastInputSlot + 1; slot < kTrendVectorSlots; ++slot) {
        ASSERT_EQ(GetSlot(record, slot), 0.0f) << "slot " << slot;
    }
    // The padding of every slot stays zero.
    for (const TrendSlot& slot : record.slots) ASSERT_EQ(slot.padding, 0u);
}

// Parameters left as they are send each table row's default in the row's slot, and a plan left
// as it is builds the default bar type and interval.
TEST(FillInputsTest, DefaultsAreWhatTheParameterTableSends) {
    TrendVector record = ZeroedRecord();
    FillInputs(Parameters{}, Call{}, record);
    for (const ParameterInfo& parameter : kIndicatorParameters) {
        EXPECT_EQ(GetSlot(record, parameter.slot), static_cast<float>(parameter.sentByDefault))
            << parameter.name;
    }
    // CallPlan holds defaults of its own, so a change to the default type or interval has to be
    // made there as well.
    CallPlan plan;
    EXPECT_EQ(plan.barType, GetSlot(record, kSlotBarType));
    EXPECT_EQ(plan.interval, GetSlot(record, kSlotInterval));
}

TEST(ColourTest, HexTextIsRedGreenBlueWhileValuesHoldRedInTheLowBits) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    // The byte order turns round: 0x123456 is red 12, green 34, blue 56 and becomes 0x563412. The
    // digits may follow "#", "0x" or nothing.
    const Case cases[] = {{"FF0000", 0x0000FF}, {"00ff00", 0x00FF00}, {"#0000FF", 0xFF0000},
                          {"0x123456", 0x563412}, {"000000", 0}};
    for (const Case& c : cases) {
        // Starting from -1 shows a parser that returns true without writing, which a start of 0
        // would hide for "000000".
        std::int32_t value = -1;
        ASSERT_TRUE(ParseHexColour(c.text, value)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        std::int32_t again = -1;
        ASSERT_TRUE(ParseHexColour(FormatHexColour(value), again));
        EXPECT_EQ(again, value);
    }
    EXPECT_EQ(FormatHexColour(0x563412), "#123456");
    std::int32_t value = 0;
    // "+12345" has six characters, but a sign is no hex digit.
    for (const char* bad : {"", "FFF", "GG0000", "#12345", "1234567", "+12345"}) {
        EXPECT_FALSE(ParseHexColour(bad, value)) << bad;
    }
}

TEST(ColourTest, SlotValuesOutsideTheColourRangeAreLimited) {
    EXPECT_EQ(ToColourValue(128.0f), 128);
    EXPECT_EQ(ToColourValue(-5.0f), 0);
    // 1e30 does not fit an int32, so the limit has to apply before the conversion, which would be
    // undefined.
    EXPECT_EQ(ToColourValue(1e30f), 0xFFFFFF);
    EXPECT_EQ(ToColourValue(std::numeric_limits<float>::quiet_NaN()), 0);
}

std::string Upper(std::string_view text) {
    std::string upper(text);
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Every name of every bar type in the table, in any case, and every code, parse to the type; the
// first name is the one shown, followed by the interval where it counts.
TEST(BarTypeTest, EveryTableNameAndCodeParses) {
    for (const BarTypeInfo& type : kBarTypes) {
        SCOPED_TRACE(type.name);
        std::vector<std::string> texts = {std::to_string(type.code)};
        for (std::string_view name : type.names) {
            if (name.empty()) continue;
            texts.emplace_back(name);
            texts.push_back(Upper(name));
        }
        for (const std::string& text : texts) {
            int code = -99;
            ASSERT_TRUE(ParseBarType(text, code)) << text;
            EXPECT_EQ(code, type.code) << text;
        }
        EXPECT_EQ(BarTypeName(type.code), type.names.front());
        Parameters p;
        p.barType = type.code;
        p.interval = 7;
        EXPECT_EQ(BarTypeTitle(p), std::string(type.names.front()) + (type.hasInterval ? " 7" : ""));
    }
}

TEST(BarTypeTest, CodesWithoutANameAndUnknownNames) {
    // The rest of the test relies on 7 having no table row.
    ASSERT_EQ(FindBarType(7), nullptr);
    int code = 0;
    for (auto [text, expected] : {std::pair{"7", 7}, std::pair{"-1", -1}}) {
        ASSERT_TRUE(ParseBarType(text, code)) << text;
        EXPECT_EQ(code, expected);
    }
    // A number counts only if it is the whole text, so "2x" fails although it starts with a digit.
    EXPECT_FALSE(ParseBarType("hourly", code));
    EXPECT_FALSE(ParseBarType("", code));
    EXPECT_FALSE(ParseBarType("2x", code));
    EXPECT_EQ(BarTypeName(7), "type 7");
    Parameters p;
    p.interval = 3;
    p.barType = 7;
    // Without a table row, type 7 still shows its interval, while the negative -2 does not.
    EXPECT_EQ(BarTypeTitle(p), "type 7 3");
    p.barType = -2;
    EXPECT_EQ(BarTypeTitle(p), "type -2");
}

}  // namespace
}  // namespace wyx
