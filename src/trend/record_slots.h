// The slots of the parameter and result record: the one table of what each slot carries.
//
// Everything that names a slot is made from this table: the library's kSlot* constants, the
// check of the public header's QEN_WYX_SLOT_* constants, the columns of the results CSV and of
// the Python package's frames, and every loop over the results (which ends at
// kLastResultSlot). A new result is one row here plus the code that computes it.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// What a slot is for: read by the entry, or written by it when a call produces a result.
enum class SlotRole { Input, Result };

// How a slot's float is meant: a float as it stands, an integer (truncated toward zero), a flag
// (an integer that acts when above 0, or is 0 or 1 as a result), a 24-bit colour, or the date
// and time of day encodings of the inputs.
enum class SlotKind { Float, Integer, Flag, Colour, Date, Time };

// The kind's name as the language packages show it.
constexpr const char* KindName(SlotKind kind) {
    switch (kind) {
        case SlotKind::Float: return "float";
        case SlotKind::Integer: return "integer";
        case SlotKind::Flag: return "flag";
        case SlotKind::Colour: return "colour";
        case SlotKind::Date: return "date";
        case SlotKind::Time: return "time";
    }
    return "unknown";
}

// One row per slot: number, name (kSlot<Name> in the library, QEN_WYX_SLOT_<PUBLIC> in
// qen_wyx.h), the column name of inputs and results in the tool's and the package's output,
// role and kind. Rows are in slot order; slots without a row are neither read nor written.
#define QEN_RECORD_SLOTS(X)                                                                        \
    X(0, Date, DATE, "date", Input, Date)              /* (year - 1900) * 10000 + MMDD */          \
    X(1, Time, TIME, "time", Input, Time)              /* HHMM, seconds always 0 */                \
    X(2, Open, OPEN, "open", Input, Float)                                                         \
    X(3, High, HIGH, "high", Input, Float)                                                         \
    X(4, Low, LOW, "low", Input, Float)                                                            \
    X(5, Close, CLOSE, "close", Input, Float)                                                      \
    X(6, Value5, VALUE5, "volume", Input, Float)       /* stored with the bar, unused */           \
    X(7, BarNumber, BAR_NUMBER, "bar_number", Input, Integer)                                      \
    X(8, Interval, INTERVAL, "interval", Input, Integer)                                           \
    X(9, BarType, BAR_TYPE, "bar_type", Input, Integer)                                            \
    X(11, Window, WINDOW, "window", Input, Integer)                                                \
    X(12, Smoothing, SMOOTHING, "smoothing", Input, Integer)                                       \
    X(13, Quiet, QUIET, "quiet", Input, Flag)                                                      \
    X(14, WeightCurve, WEIGHT_CURVE, "weight_curve", Input, Float)                                 \
    X(15, Sensitivity, SENSITIVITY, "sensitivity", Input, Float)                                   \
    X(17, UpColour, UP_COLOUR, "up_colour", Input, Colour)                                         \
    X(18, NeutralColour, NEUTRAL_COLOUR, "neutral_colour", Input, Colour)                          \
    X(19, DownColour, DOWN_COLOUR, "down_colour", Input, Colour)                                   \
    X(20, CloseWeight, CLOSE_WEIGHT, "close_weight", Input, Float) /* percent */                   \
    X(50, Momentum, MOMENTUM, "momentum", Result, Float)                                           \
    X(51, SameBar, SAME_BAR, "same_bar", Result, Flag)                                             \
    X(52, Strength, STRENGTH, "strength", Result, Float)                                           \
    X(53, SumLow, SUM_LOW, "low_momentum", Result, Float)                                          \
    X(54, SumClose, SUM_CLOSE, "close_momentum", Result, Float)                                    \
    X(55, MeanMagnitude, MEAN_MAGNITUDE, "momentum_average", Result, Float)                        \
    X(56, Normalised, NORMALISED, "normalised_momentum", Result, Float)                            \
    X(57, Level, LEVEL, "level", Result, Integer)                                                  \
    X(58, BarColour, BAR_COLOUR, "colour", Result, Colour)                                         \
    X(59, T, T, "strength_unlimited", Result, Float)                                               \
    X(60, RunCount, RUN_COUNT, "run_count", Result, Integer)                                       \
    X(61, Direction, DIRECTION, "direction", Result, Integer)                                      \
    X(62, Percent, PERCENT, "level_percent", Result, Integer)

// What each slot carries, by name.
enum TrendSlotIndex : int {
#define QEN_SLOT_ENUMERATOR(index, name, publicName, column, role, kind) kSlot##name = index,
    QEN_RECORD_SLOTS(QEN_SLOT_ENUMERATOR)
#undef QEN_SLOT_ENUMERATOR
};

struct SlotInfo {
    int index;
    std::string_view name;        // as in kSlot<Name>
    std::string_view publicName;  // as in QEN_WYX_SLOT_<PUBLIC>
    std::string_view column;      // in the results CSV and the package's frames
    SlotRole role;
    SlotKind kind;
};

inline constexpr SlotInfo kRecordSlots[] = {
#define QEN_SLOT_ROW(index, name, publicName, column, role, kind) \
    {index, #name, #publicName, column, SlotRole::role, SlotKind::kind},
    QEN_RECORD_SLOTS(QEN_SLOT_ROW)
#undef QEN_SLOT_ROW
};

namespace record_slots_detail {

constexpr int CountOf(SlotRole role) {
    int count = 0;
    for (const SlotInfo& slot : kRecordSlots) count += slot.role == role ? 1 : 0;
    return count;
}
constexpr int FirstOf(SlotRole role) {
    for (const SlotInfo& slot : kRecordSlots) {
        if (slot.role == role) return slot.index;
    }
    return -1;
}
constexpr int LastOf(SlotRole role) {
    int last = -1;
    for (const SlotInfo& slot : kRecordSlots) {
        if (slot.role == role) last = slot.index;
    }
    return last;
}
// Results follow each other without a gap, so that they can be read as one band.
constexpr bool ResultsAreOneBand() {
    int expected = FirstOf(SlotRole::Result);
    for (const SlotInfo& slot : kRecordSlots) {
        if (slot.role != SlotRole::Result) continue;
        if (slot.index != expected++) return false;
    }
    return true;
}
constexpr bool RowsRiseBySlot() {
    for (std::size_t i = 1; i < std::size(kRecordSlots); ++i) {
        if (kRecordSlots[i].index <= kRecordSlots[i - 1].index) return false;
    }
    return true;
}

}  // namespace record_slots_detail

// The slots the entry reads: 0 to kLastInputSlot.
constexpr int kInputSlotCount = record_slots_detail::CountOf(SlotRole::Input);
constexpr int kLastInputSlot = record_slots_detail::LastOf(SlotRole::Input);
// The results the entry writes when a call produces one: kFirstResultSlot to kLastResultSlot.
constexpr int kFirstResultSlot = record_slots_detail::FirstOf(SlotRole::Result);
constexpr int kLastResultSlot = record_slots_detail::LastOf(SlotRole::Result);
constexpr int kResultSlotCount = record_slots_detail::CountOf(SlotRole::Result);

static_assert(record_slots_detail::RowsRiseBySlot(), "rows in slot order, one per slot");
static_assert(record_slots_detail::ResultsAreOneBand(), "results in consecutive slots");
static_assert(kResultSlotCount == kLastResultSlot - kFirstResultSlot + 1);
static_assert(kLastInputSlot < kFirstResultSlot, "inputs come before results");

// The row of slot index, or null for a slot that carries nothing.
constexpr const SlotInfo* FindSlot(int index) {
    for (const SlotInfo& slot : kRecordSlots) {
        if (slot.index == index) return &slot;
    }
    return nullptr;
}

// The results in slot order: kResultSlots[i] is slot kFirstResultSlot + i.
inline constexpr std::array<SlotInfo, kResultSlotCount> kResultSlots = [] {
    std::array<SlotInfo, kResultSlotCount> results{};
    std::size_t next = 0;
    for (const SlotInfo& slot : kRecordSlots) {
        if (slot.role == SlotRole::Result) results[next++] = slot;
    }
    return results;
}();
