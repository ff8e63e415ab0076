// The parameter record's encoder against the library's decoding: what is encoded by meaning is
// what QEN_WY reads back, slot for slot and bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "harness/trend_record.h"

namespace {

using trend_record::Encoded;
using trend_record::InputsFor;
using trend_record::InputsIn;
using trend_record::RecordInputs;

// The values stay inside the limits under which InputsFor is an exact inverse: window and
// sensitivity lie above their minimums and the time has 0 seconds. The prices are multiples of
// 1/8, which a float holds exactly, so equality can be demanded.
TrendInputs Sample() {
    TrendInputs in{};
    in.date = 20190111;
    in.time = 185200;
    in.open = 95.25f;
    in.high = 101.5f;
    in.low = 89.75f;
    in.close = 100.125f;
    in.value5 = 7.0f;
    in.barNumber = 12345;
    in.interval = 15;
    in.barType = 2;
    in.window = 20;
    in.smoothing = 5;
    in.quiet = true;
    in.weightCurve = -0.5f;
    in.sensitivity = 75.0f;
    in.upColour = 0x00C000;
    in.neutralColour = 0x808080;
    in.downColour = 0x0000C0;
    in.closeWeight = 50.0f;
    return in;
}

TEST(TrendRecordTest, DecodingAnEncodedRecordGivesTheInputsBack) {
    TrendInputs cases[4] = {Sample(), Sample(), Sample(), Sample()};
    cases[1].quiet = false;
    // 3 and 20 are the smallest window and sensitivity that come back unchanged; decoding raises
    // lower ones to these values.
    cases[1].window = 3;
    cases[1].sensitivity = 20.0f;
    cases[2].date = 19000000;  // a slot of 0
    cases[2].time = 0;
    cases[2].barNumber = -4;
    cases[2].weightCurve = 0.0f;
    // The slot becomes (2199 - 1900) * 10000 + 1231 = 2991231, still below 2^24 and so exact in a
    // float.
    cases[3].date = 21991231;
    cases[3].time = 235900;
    // 2^24, the end of the range in which a float holds every integer.
    cases[3].barNumber = 16777216;
    cases[3].closeWeight = -0.0f;
    for (const TrendInputs& in : cases) {
        SCOPED_TRACE(in.date);
        EXPECT_EQ(DecodeTrendInputs(Encoded(InputsFor(in))), in);
        // The comparison of bits is needed for the -0.0f case: -0.0f == 0.0f is true, so a lost
        // sign would pass an ordinary equality.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(DecodeTrendInputs(Encoded(InputsFor(in))).closeWeight),
                  std::bit_cast<std::uint32_t>(in.closeWeight));
    }
}

TEST(TrendRecordTest, EverySlotLandsWhereTheLibraryReadsIt) {
    RecordInputs r;
    // The fields receive 1 to 19, all different and none 0, so two swapped slots or one left
    // unwritten show up.
    float next = 1.0f;
    for (float* field : {&r.date, &r.time, &r.open, &r.high, &r.low, &r.close, &r.value5,
                         &r.barNumber, &r.interval, &r.barType, &r.window, &r.smoothing, &r.quiet,
                         &r.weightCurve, &r.sensitivity, &r.upColour, &r.neutralColour,
                         &r.downColour, &r.closeWeight}) {
        *field = next++;
    }
    const TrendVector record = Encoded(r);
    // Same order as the field list above: entry i must hold i + 1, so slot kSlotWindow, entry 10,
    // is expected to hold 11.
    const int slots[] = {kSlotDate, kSlotTime, kSlotOpen, kSlotHigh, kSlotLow, kSlotClose,
                         kSlotValue5, kSlotBarNumber, kSlotInterval, kSlotBarType, kSlotWindow,
                         kSlotSmoothing, kSlotQuiet, kSlotWeightCurve, kSlotSensitivity,
                         kSlotUpColour, kSlotNeutralColour, kSlotDownColour, kSlotCloseWeight};
    for (int i = 0; i < 19; ++i) EXPECT_EQ(GetSlot(record, slots[i]), static_cast<float>(i + 1)) << slots[i];
    EXPECT_EQ(GetSlot(record, 10), 0.0f);
    EXPECT_EQ(GetSlot(record, 16), 0.0f);
    for (int i = 21; i < kTrendVectorSlots; ++i) EXPECT_EQ(GetSlot(record, i), 0.0f) << i;
}

TEST(TrendRecordTest, RawSlotsComeBackBitForBit) {
    RecordInputs r;
    // These are values that decoding would alter or could not represent: 2147483648 is one more
    // than the largest 32-bit integer. InputsIn must return them undecoded. Bits are compared
    // because NaN differs from itself and -0.0f equals 0.0f.
    r.high = std::nanf("");
    r.window = -0.0f;
    r.sensitivity = std::numeric_limits<float>::infinity();
    r.barNumber = 2147483648.0f;
    const RecordInputs back = InputsIn(Encoded(r));
    const auto slots = trend_record::SlotsOf(r);
    const auto again = trend_record::SlotsOf(back);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(slots[i]), std::bit_cast<std::uint32_t>(again[i])) << i;
    }
}

}  // namespace
