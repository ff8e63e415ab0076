// Decoding the parameter vector: integer parts, defaults and limits, and outside floats.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "trend/trend_vector.h"
#include "numeric/float_to_int.h"
#include "trend/trend_inputs.h"

namespace {

// Floats without an integer part. They are run through the plain conversion and the slot decoding,
// since both must give one fixed answer where a C++ cast would be undefined.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// INT32_MIN is both the answer for unusable input and the true result for -2^31, so a caller can't
// tell the two apart. The edge cases sit one float step from the limits: floats are 128 apart just
// below 2^31 and 256 apart just below -2^31.
TEST(FloatToInt32, TruncatesTowardZeroAndAnswersMinimumOutsideTheRange) {
    const struct {
        float x;
        std::int32_t expected;
    } cases[] = {
        {2.9f, 2},
        {-2.9f, -2},
        {-0.0f, 0},
        {16777216.0f, 16777216},
        {-2147483648.0f, INT32_MIN},
        {2147483520.0f, 2147483520},  // the largest float below 2^31
        {2147483648.0f, INT32_MIN},
        {-2147483904.0f, INT32_MIN},  // the next float below -2^31
        {1e30f, INT32_MIN},
        {-1e30f, INT32_MIN},
        {kInf, INT32_MIN},
        {-kInf, INT32_MIN},
        {kNaN, INT32_MIN},
        {-kNaN, INT32_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FloatToInt32(c.x), c.expected) << "x = " << c.x;
    }
}

// Every other slot stays 0, so a test sees the effect of one slot alone.
TrendVector VectorWith(int slot, float value) {
    TrendVector v{};
    SetSlot(v, slot, value);
    return v;
}

TEST(DecodeTrendInputs, GivesDateAndTimeOfTheBar) {
    TrendVector v{};
    // Years count from 1900: 1190111 + 19000000 = 20190111.
    SetSlot(v, kSlotDate, 119 * 10000 + 1 * 100 + 11);
    // The fraction goes before the scaling to hhmmss: 1852.9 becomes 1852, then 185200. Scaling
    // first would give 185290.
    SetSlot(v, kSlotTime, 1852.9f);
    const TrendInputs in = DecodeTrendInputs(v);
    EXPECT_EQ(in.date, 20190111);
    EXPECT_EQ(in.time, 185200);
}

TEST(DecodeTrendInputs, RaisesWindowAndDefaultsSensitivity) {
    const struct {
        float window;
        std::int32_t expected;
    } windows[] = {{2.7f, 3}, {25.9f, 25}, {0.0f, 3}, {-40.0f, 3}, {3.0f, 3}, {kNaN, 3}, {1e30f, 3}};
    // The integer part is taken before the minimum of 3 applies. NaN and 1e30 convert to INT32_MIN
    // and so end at 3 too, not at a huge window.
    for (const auto& c : windows) {
        EXPECT_EQ(DecodeTrendInputs(VectorWith(kSlotWindow, c.window)).window, c.expected)
            << "slot 11 = " << c.window;
    }

    const struct {
        float sensitivity;
        float expected;
    } sensitivities[] = {{-5.0f, 50.0f}, {0.0f, 50.0f}, {0.5f, 20.0f}, {19.99f, 20.0f},
                         {20.0f, 20.0f}, {75.0f, 75.0f}, {kInf, kInf}};
    // Zero and negative values select the default of 50, while positive ones below 20 are raised
    // to 20. The value stays a float, and there is no upper limit: infinity passes through.
    for (const auto& c : sensitivities) {
        EXPECT_EQ(DecodeTrendInputs(VectorWith(kSlotSensitivity, c.sensitivity)).sensitivity,
                  c.expected)
            << "slot 15 = " << c.sensitivity;
    }
}

TEST(DecodeTrendInputs, TakesIntegerPartsOfIntegerSlots) {
    TrendVector v{};
    SetSlot(v, kSlotBarNumber, 1234.99f);
    // Truncation goes toward zero, so this gives -5 where rounding down would give -6. Negative
    // intervals are not raised.
    SetSlot(v, kSlotInterval, -5.5f);
    SetSlot(v, kSlotBarType, 1.9f);
    SetSlot(v, kSlotSmoothing, 2.5f);
    SetSlot(v, kSlotQuiet, 0.9f);  // integer part 0: not quiet
    SetSlot(v, kSlotUpColour, 255.7f);
    SetSlot(v, kSlotNeutralColour, 16777215.0f);
    SetSlot(v, kSlotDownColour, -1.0f);
    SetSlot(v, kSlotWeightCurve, 0.3f);
    SetSlot(v, kSlotCloseWeight, -50.0f);
    const TrendInputs in = DecodeTrendInputs(v);
    EXPECT_EQ(in.barNumber, 1234);
    EXPECT_EQ(in.interval, -5);
    EXPECT_EQ(in.barType, 1);
    EXPECT_EQ(in.smoothing, 2);
    EXPECT_FALSE(in.quiet);
    EXPECT_EQ(in.upColour, 255);
    EXPECT_EQ(in.neutralColour, 16777215);
    EXPECT_EQ(in.downColour, -1);
    EXPECT_EQ(in.weightCurve, 0.3f);
    EXPECT_EQ(in.closeWeight, -50.0f);  // the engine limits the weight itself
    EXPECT_TRUE(DecodeTrendInputs(VectorWith(kSlotQuiet, 1.0f)).quiet);
}

// Every slot whose integer part is meant, with floats that have none.
TEST(DecodeTrendInputs, DecodesOutsideFloatsOfEveryIntegerSlotAsTheMinimum) {
    const struct {
        int slot;
        std::int32_t TrendInputs::*field;
    } slots[] = {
        {kSlotBarNumber, &TrendInputs::barNumber}, {kSlotInterval, &TrendInputs::interval},
        {kSlotBarType, &TrendInputs::barType},     {kSlotSmoothing, &TrendInputs::smoothing},
        {kSlotUpColour, &TrendInputs::upColour},   {kSlotNeutralColour, &TrendInputs::neutralColour},
        {kSlotDownColour, &TrendInputs::downColour},
    };
    // -3e9 is an ordinary finite float, but lies below -2^31.
    for (float outside : {kNaN, kInf, -kInf, 1e30f, -3e9f}) {
        for (const auto& s : slots) {
            EXPECT_EQ(DecodeTrendInputs(VectorWith(s.slot, outside)).*s.field, INT32_MIN)
                << "slot " << s.slot << " = " << outside;
        }
        // INT32_MIN is not zero, yet must not count as quiet, so a plain non-zero test in the
        // decoder would fail here.
        const TrendInputs in = DecodeTrendInputs(VectorWith(kSlotQuiet, outside));
        EXPECT_FALSE(in.quiet) << outside;
        // Date and time wrap in 32 bits: -2^31 + 19000000, and -2^31 * 100 = 0.
        EXPECT_EQ(DecodeTrendInputs(VectorWith(kSlotDate, outside)).date, INT32_MIN + 19000000);
        // The product is -50 * 2^32, whose low 32 bits are all zero.
        EXPECT_EQ(DecodeTrendInputs(VectorWith(kSlotTime, outside)).time, 0);
    }
    // Date and time that overflow in range wrap as well, instead of overflowing.
    EXPECT_EQ(DecodeTrendInputs(VectorWith(kSlotDate, 2147483520.0f)).date,
              static_cast<std::int32_t>(2147483520u + 19000000u));
    // 5000000000 - 2^32 leaves 705032704.
    EXPECT_EQ(DecodeTrendInputs(VectorWith(kSlotTime, 50000000.0f)).time,
              static_cast<std::int32_t>(50000000u * 100u));
}

TEST(DecodeTrendInputs, IgnoresPaddingAndUnreadSlots) {
    TrendVector clean{};
    SetSlot(clean, kSlotBarNumber, 7);
    SetSlot(clean, kSlotHigh, 101.5f);
    SetSlot(clean, kSlotSensitivity, 30);
    TrendVector noisy = clean;
    // Padding is filled in every slot, including those that are read, so a decoder that took in
    // more than the float would give a different result.
    for (TrendSlot& slot : noisy.slots) slot.padding = 0xDEADBEEF;
    // Slots 10 and 16 lie among the inputs, the other three between the inputs and the results
    // from slot 50 on.
    for (int unread : {10, 16, 21, 35, 49}) SetSlot(noisy, unread, 12345.0f);

    EXPECT_TRUE(DecodeTrendInputs(clean) == DecodeTrendInputs(noisy));
}

}  // namespace
