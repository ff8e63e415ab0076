// The public C header against the library: every slot constant names the slot the library reads
// or writes, and a call declared by the header alone reaches the entry.
#include <qen_wyx.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "trend/trend_vector.h"
#include "series/bar_type.h"
#include "text/txt.h"

namespace {

static_assert(sizeof(QenWyxSlot) == sizeof(TrendSlot), "a slot is 8 bytes on both sides");
static_assert(QEN_WYX_SLOT_BYTES == kTrendSlotBytes);
static_assert(QEN_WYX_MIN_SLOTS == kTrendVectorMinimumSlots);
static_assert(QEN_WYX_VECTOR_SLOTS == kTrendVectorSlots);
static_assert(QEN_WYX_FIRST_OUTPUT_SLOT == kTrendFirstOutputSlot);
static_assert(QEN_WYX_OUTPUT_SLOTS == kTrendOutputSlots);

struct SlotPair {
    int published;
    int internal;
};
constexpr SlotPair kSlots[] = {
    {QEN_WYX_SLOT_DATE, kSlotDate}, {QEN_WYX_SLOT_TIME, kSlotTime}, {QEN_WYX_SLOT_OPEN, kSlotOpen},
    {QEN_WYX_SLOT_HIGH, kSlotHigh}, {QEN_WYX_SLOT_LOW, kSlotLow}, {QEN_WYX_SLOT_CLOSE, kSlotClose},
    {QEN_WYX_SLOT_VALUE5, kSlotValue5}, {QEN_WYX_SLOT_BAR_NUMBER, kSlotBarNumber},
    {QEN_WYX_SLOT_INTERVAL, kSlotInterval}, {QEN_WYX_SLOT_BAR_TYPE, kSlotBarType},
    {QEN_WYX_SLOT_WINDOW, kSlotWindow}, {QEN_WYX_SLOT_SMOOTHING, kSlotSmoothing},
    {QEN_WYX_SLOT_QUIET, kSlotQuiet}, {QEN_WYX_SLOT_WEIGHT_CURVE, kSlotWeightCurve},
    {QEN_WYX_SLOT_SENSITIVITY, kSlotSensitivity}, {QEN_WYX_SLOT_UP_COLOUR, kSlotUpColour},
    {QEN_WYX_SLOT_NEUTRAL_COLOUR, kSlotNeutralColour}, {QEN_WYX_SLOT_DOWN_COLOUR, kSlotDownColour},
    {QEN_WYX_SLOT_CLOSE_WEIGHT, kSlotCloseWeight}, {QEN_WYX_SLOT_MOMENTUM, kSlotMomentum},
    {QEN_WYX_SLOT_SAME_BAR, kSlotSameBar}, {QEN_WYX_SLOT_STRENGTH, kSlotStrength},
    {QEN_WYX_SLOT_SUM_LOW, kSlotSumLow}, {QEN_WYX_SLOT_SUM_CLOSE, kSlotSumClose},
    {QEN_WYX_SLOT_MEAN_MAGNITUDE, kSlotMomAvgAll}, {QEN_WYX_SLOT_NORMALISED, kSlotNormalised},
    {QEN_WYX_SLOT_LEVEL, kSlotLevel}, {QEN_WYX_SLOT_BAR_COLOUR, kSlotBarColour},
    {QEN_WYX_SLOT_T, kSlotT}, {QEN_WYX_SLOT_RUN_COUNT, kSlotRunCount},
    {QEN_WYX_SLOT_DIRECTION, kSlotDirection}, {QEN_WYX_SLOT_PERCENT, kSlotPer},
};

constexpr bool AllSlotsAgree() {
    for (const SlotPair& pair : kSlots) {
        if (pair.published != pair.internal) return false;
    }
    return true;
}
static_assert(AllSlotsAgree(), "a published slot number differs from the library's");

TEST(PublicHeaderTest, EveryPublishedBarTypeHasANameAndNoOtherCodeHasOne) {
    const int published[] = {QEN_WYX_BAR_TICK,     QEN_WYX_BAR_INTRADAY,   QEN_WYX_BAR_DAILY,
                             QEN_WYX_BAR_WEEKLY,   QEN_WYX_BAR_MONTHLY,    QEN_WYX_BAR_POINT_AND_FIGURE,
                             QEN_WYX_BAR_KASE,     QEN_WYX_BAR_LINE_BREAK, QEN_WYX_BAR_MOMENTUM,
                             QEN_WYX_BAR_RANGE};
    int named = 0;
    for (int code = -1; code <= 13; ++code) {
        CTxt text;
        if (FormatBarType(code, 5, text) < 0) continue;
        ++named;
        EXPECT_NE(std::find(std::begin(published), std::end(published), code), std::end(published))
            << code << " has a name but no constant";
    }
    EXPECT_EQ(named, static_cast<int>(std::size(published)));
}

TEST(PublicHeaderTest, CallsThroughTheHeaderAnswerAsDocumented) {
    QenWyxSlot vector[QEN_WYX_VECTOR_SLOTS];
    char error[QEN_WYX_ERROR_TEXT_SIZE(6)] = "";
    std::memset(vector, 0, sizeof vector);
    vector[QEN_WYX_SLOT_BAR_TYPE].value = 7.0f;  // a code without a name
    vector[QEN_WYX_SLOT_BAR_NUMBER].value = 1.0f;
    EXPECT_EQ(QEN_WY("HEADER", vector, error), QEN_WYX_ERROR_BAR_TYPE);
    EXPECT_STREQ(error, "Missing Bar Details Sym=HEADER, Invalid BarType 7 (Int 0)");

    float result = -1.0f;
    for (int bar = 1; bar <= 4; ++bar) {
        std::memset(vector, 0, sizeof vector);
        vector[QEN_WYX_SLOT_HIGH].value = bar == 4 ? 110.0f : 100.0f;
        vector[QEN_WYX_SLOT_LOW].value = 90.0f;
        vector[QEN_WYX_SLOT_CLOSE].value = 95.0f;
        vector[QEN_WYX_SLOT_BAR_NUMBER].value = static_cast<float>(bar);
        vector[QEN_WYX_SLOT_BAR_TYPE].value = QEN_WYX_BAR_DAILY;
        vector[QEN_WYX_SLOT_WINDOW].value = 3.0f;
        vector[QEN_WYX_SLOT_QUIET].value = 1.0f;
        result = QEN_WY("HEADER", vector, error);
        if (bar < 4) {
            EXPECT_EQ(result, QEN_WYX_NO_RESULT_YET) << bar;
        }
    }
    EXPECT_EQ(result, 4.0f);
    EXPECT_EQ(vector[QEN_WYX_SLOT_LEVEL].value, 2.0f);
    EXPECT_EQ(vector[QEN_WYX_SLOT_DIRECTION].value, 1.0f);
    EXPECT_EQ(vector[QEN_WYX_SLOT_RUN_COUNT].value, 1.0f);
}

}  // namespace
