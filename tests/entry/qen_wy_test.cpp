// The record entry QEN_WY as a host calls it: slots, padding, error texts and outside floats.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "entry/entries.h"
#include "trend/trend_vector.h"
#include "series/bar_data.h"
#include "trend/trend_fixture.h"

namespace trend_test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class QenWyTest : public TrendTest {
protected:
    float Entry(TrendVector& v, const char* symbol = "ES") { return QEN_WY(symbol, &v, errorText); }

    // Bars 1 to 4 of the rising worked example through the entry, with slot set to value on
    // every call. Returns the last call's result and vector.
    float RisingStream(int slot, float value, TrendVector* last) {
        float result = -1;
        for (int n = 1; n <= 4; ++n) {
            TrendVector v = MakeVector(TrendParams{}, Bar{static_cast<float>(n), n == 4 ? 110.0f : 100.0f});
            SetSlot(v, slot, value);
            result = Entry(v);
            if (last != nullptr) *last = v;
        }
        return result;
    }
};

TEST_F(QenWyTest, AnswersTheBarNumberAndWritesOnlyTheResultSlots) {
    TrendVector last{};
    const float untouched = 4242.0f;
    float result = -1;
    for (int n = 1; n <= 4; ++n) {
        last = MakeVector(TrendParams{}, Bar{static_cast<float>(n), n == 4 ? 110.0f : 100.0f});
        for (int slot : {10, 16, 21, 49, kLastResultSlot + 1, 69, 100, 189}) SetSlot(last, slot, untouched);
        result = Entry(last);
    }
    EXPECT_EQ(result, 4.0f);
    EXPECT_EQ(GetSlot(last, kSlotLevel), 2.0f);
    for (int slot : {10, 16, 21, 49, kLastResultSlot + 1, 69, 100, 189}) {
        EXPECT_EQ(GetSlot(last, slot), untouched) << "slot " << slot;
    }
}

TEST_F(QenWyTest, GarbageInThePaddingChangesNothingAndStaysAsItWas) {
    TrendVector clean{};
    TrendVector noisy{};
    for (int n = 1; n <= 5; ++n) {
        clean = MakeVector(TrendParams{}, Bar{static_cast<float>(n), 100.0f + n * n});
        noisy = clean;
        for (TrendSlot& slot : noisy.slots) slot.padding = 0xDEADBEEF;
        ASSERT_EQ(Entry(clean, "CLEAN"), Entry(noisy, "NOISY"));
    }
    for (int i = 0; i < kTrendVectorSlots; ++i) {
        EXPECT_EQ(Bits(GetSlot(clean, i)), Bits(GetSlot(noisy, i))) << "slot " << i;
        EXPECT_EQ(noisy.slots[i].padding, 0xDEADBEEFu) << "slot " << i;
    }
}

TEST_F(QenWyTest, WorksOnARecordOfSixtyThreeSlots) {
    SendFlat(TrendParams{}, 3);
    const TrendVector full = MakeVector(TrendParams{}, Bar{4, 110});
    // Exactly the slots the entry may touch, so that a read or write beyond them shows.
    auto* slots = new TrendSlot[kTrendVectorMinimumSlots];
    std::memcpy(slots, full.slots, sizeof(TrendSlot) * kTrendVectorMinimumSlots);
    auto* shortRecord = reinterpret_cast<TrendVector*>(slots);
    EXPECT_EQ(QEN_WY("ES", shortRecord, errorText), 4.0f);
    EXPECT_EQ(GetSlot(*shortRecord, kSlotLevel), 2.0f);
    delete[] slots;
}

TEST_F(QenWyTest, UnnamedBarTypeAnswersMinus101WithItsTexts) {
    TrendParams p;
    p.barType = 7;
    TrendVector v = MakeVector(p, Bar{1, 100});
    EXPECT_EQ(Entry(v, "GC"), -101.0f);
    EXPECT_EQ(ErrorText(), "Missing Bar Details Sym=GC, Invalid BarType 7 (Int 5)");
    EXPECT_TRUE(OutputsUntouched(v));
    EXPECT_EQ(QEN_WY("GC", &v, nullptr), -101.0f);  // no error buffer: no copy, no crash
}

TEST_F(QenWyTest, SymbolIsNeverUsedAsAFormat) {
    const char* symbol = "%s%n%d%%";
    SendFlat(TrendParams{}, 3, 100, symbol);
    TrendVector v = MakeVector(TrendParams{}, Bar{4, 110});
    EXPECT_EQ(Entry(v, symbol), 4.0f);
    EXPECT_EQ(OnlySeries().key.Str(), std::string("QENWYX_%s%n%d%%_Intra0005_3_0_50_0_0"));
    EXPECT_EQ(log.LinesWith("ID=QENWYX_%s%n%d%%_Intra0005").size(), 1u) << log.text;
}

// NaN, the infinities and values beyond 32 bits in every slot whose integer part is meant
// decode to -2147483648 and never upset a call.
TEST_F(QenWyTest, OutsideFloatsInIntegerSlotsAreHandled) {
    const struct {
        int slot;
        float expected;  // result of bar 4
    } cases[] = {
        {kSlotDate, 4},           // date rejected, the bar stored with what the setter left
        {kSlotTime, 4},           // wraps to time 0
        {kSlotBarNumber, 0},      // -2147483648 on every call: the series starts over each time
        {kSlotInterval, 4},       // "Intra-2147483648"
        {kSlotBarType, -101},     // no such type
        {kSlotWindow, 4},         // raised to 3
        {kSlotSmoothing, 4},      // no smoothing
        {kSlotQuiet, 4},          // not quiet
        {kSlotUpColour, 4},       // colours limited to 0
        {kSlotNeutralColour, 4},
        {kSlotDownColour, 4},
    };
    for (float outside : {kNaN, kInf, -kInf, 1e30f}) {
        for (const auto& c : cases) {
            SCOPED_TRACE("slot " + std::to_string(c.slot) + " = " + std::to_string(outside));
            SeriesRegistry().DeleteAll();
            TrendVector last{};
            EXPECT_EQ(RisingStream(c.slot, outside, &last), c.expected);
            if (c.expected == 4) {
                EXPECT_EQ(GetSlot(last, kSlotLevel), 2.0f);
                EXPECT_EQ(GetSlot(last, kSlotBarColour), c.slot == kSlotUpColour ? 0.0f : 0x33);
            }
        }
    }
    SeriesRegistry().DeleteAll();
    TrendVector v = MakeVector(TrendParams{}, Bar{1, 100});
    SetSlot(v, kSlotBarType, kNaN);
    SetSlot(v, kSlotInterval, kInf);
    EXPECT_EQ(Entry(v), -101.0f);
    EXPECT_EQ(ErrorText(),
              "Missing Bar Details Sym=ES, Invalid BarType -2147483648 (Int -2147483648)");
}

TEST_F(QenWyTest, OutsideFloatsInPriceAndParameterSlotsNeverUpsetACall) {
    for (float outside : {kNaN, kInf, -kInf, 1e30f, -1e30f, 1e-45f}) {
        for (int slot : {kSlotOpen, kSlotHigh, kSlotLow, kSlotClose, kSlotValue5,
                         kSlotWeightCurve, kSlotSensitivity, kSlotCloseWeight}) {
            SCOPED_TRACE("slot " + std::to_string(slot) + " = " + std::to_string(outside));
            SeriesRegistry().DeleteAll();
            const float result = RisingStream(slot, outside, nullptr);
            EXPECT_TRUE(result == 4.0f || result == 0.0f) << result;
        }
    }
}

TEST_F(QenWyTest, InternalErrorIsCaughtByTheEntry) {
    seam_kit::FaultyHeap heap(seam_kit::FaultyHeap::kHeapOnly);
    heap.RefuseOnce(sizeof(CBarMgrData));
    TrendVector v = MakeVector(TrendParams{}, Bar{1, 100});
    EXPECT_EQ(Entry(v), -104.0f);
    EXPECT_EQ(ErrorText(), "Internal Error (13)");
    EXPECT_EQ(QEN_WY("ES", nullptr, errorText), -104.0f);
    EXPECT_EQ(ErrorText(), "Internal Error (0)");
}

}  // namespace
}  // namespace trend_test
