// The public C header against the library: every slot constant names the slot the library reads
// or writes, and a call declared by the header alone reaches the entry.
#include <qen_wyx.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "trend/trend_vector.h"
#include "series/bar_type.h"
#include "series/bar_types.h"
#include "text/txt.h"

namespace {

static_assert(sizeof(QenWyxSlot) == sizeof(TrendSlot), "a slot is 8 bytes on both sides");
static_assert(QEN_WYX_SLOT_BYTES == kTrendSlotBytes);
static_assert(QEN_WYX_MIN_SLOTS == kTrendVectorMinimumSlots);
static_assert(QEN_WYX_VECTOR_SLOTS == kTrendVectorSlots);
static_assert(QEN_WYX_FIRST_OUTPUT_SLOT == kTrendFirstOutputSlot);
static_assert(QEN_WYX_OUTPUT_SLOTS == kTrendOutputSlots);

// Every row of the slot and bar type tables has its constant in the header, with the same number.
#define QEN_CHECK_PUBLIC_SLOT(index, name, publicName, column, role, kind)  \
    static_assert(QEN_WYX_SLOT_##publicName == (index) && kSlot##name == (index), \
                  "QEN_WYX_SLOT_" #publicName " differs from the slot table");
QEN_RECORD_SLOTS(QEN_CHECK_PUBLIC_SLOT)
#undef QEN_CHECK_PUBLIC_SLOT
#define QEN_CHECK_PUBLIC_BAR_TYPE(code, name, publicName, keyName, hasInterval, names, fromTicks) \
    static_assert(QEN_WYX_BAR_##publicName == (code) && k##name##Bars == (code),                \
                  "QEN_WYX_BAR_" #publicName " differs from the bar type table");
QEN_BAR_TYPES(QEN_CHECK_PUBLIC_BAR_TYPE)
#undef QEN_CHECK_PUBLIC_BAR_TYPE
static_assert(QEN_WYX_MIN_SLOTS == kLastResultSlot + 1);

// The header's bar type constants are the only codes with a name: a constant the table lacks
// would be one without.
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
    EXPECT_EQ(named, static_cast<int>(std::size(kBarTypes)));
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
