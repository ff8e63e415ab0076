/*
 * Converts trend inputs into the float slots of a record and reads them back. InputsFor turns the
 * caller's values into floats, Encode writes them into a record's input slots, and InputsIn
 * recovers them. Both directions go through ForEachSlot, the one list that pairs members with
 * slots, so writing and reading cannot disagree. The list is checked against the slot table at
 * compile time.
 */
#include "harness/trend_record.h"

namespace trend_record {

namespace {

// Each input with its slot.
template <class Visit>
constexpr void ForEachSlot(RecordInputs& r, Visit visit) {
    visit(kSlotDate, r.date);
    visit(kSlotTime, r.time);
    visit(kSlotOpen, r.open);
    visit(kSlotHigh, r.high);
    visit(kSlotLow, r.low);
    visit(kSlotClose, r.close);
    visit(kSlotValue5, r.value5);
    visit(kSlotBarNumber, r.barNumber);
    visit(kSlotInterval, r.interval);
    visit(kSlotBarType, r.barType);
    visit(kSlotWindow, r.window);
    visit(kSlotSmoothing, r.smoothing);
    visit(kSlotQuiet, r.quiet);
    visit(kSlotWeightCurve, r.weightCurve);
    visit(kSlotSensitivity, r.sensitivity);
    visit(kSlotUpColour, r.upColour);
    visit(kSlotNeutralColour, r.neutralColour);
    visit(kSlotDownColour, r.downColour);
    visit(kSlotCloseWeight, r.closeWeight);
}

// ForEachSlot visits the input rows of the slot table, each once and in slot order.
constexpr bool VisitsEachInputRow() {
    RecordInputs inputs;
    int row = 0;
    bool same = true;
    ForEachSlot(inputs, [&](int index, float&) {
        // The row bound is tested before the table is read. A visit left out in the middle shows
        // as a wrong index, and one left out at the end as a short row count.
        same = same && row < kInputSlotCount && kRecordSlots[row].index == index &&
               kRecordSlots[row].role == SlotRole::Input;
        ++row;
    });
    return same && row == kInputSlotCount;
}
static_assert(VisitsEachInputRow(), "one member of RecordInputs for each input row");

}  // namespace

std::array<float, kRecordInputSlots> SlotsOf(const RecordInputs& inputs) {
    // Slots that no input visits stay 0, and Encode writes those zeroes as well.
    std::array<float, kRecordInputSlots> slots{};
    // ForEachSlot takes a mutable reference so that InputsIn can write through it; reading const
    // inputs therefore needs a copy.
    RecordInputs copy = inputs;
    ForEachSlot(copy, [&](int index, float value) { slots[static_cast<std::size_t>(index)] = value; });
    return slots;
}

void Encode(const RecordInputs& inputs, TrendVector& record) {
    const auto slots = SlotsOf(inputs);
    for (int i = 0; i < kRecordInputSlots; ++i) SetSlot(record, i, slots[static_cast<std::size_t>(i)]);
}

TrendVector Encoded(const RecordInputs& inputs) {
    TrendVector record{};
    Encode(inputs, record);
    return record;
}

RecordInputs InputsIn(const TrendVector& record) {
    RecordInputs inputs;
    ForEachSlot(inputs, [&](int index, float& value) { value = GetSlot(record, index); });
    return inputs;
}

RecordInputs InputsFor(const TrendInputs& in) {
    RecordInputs r;
    // 20190111 becomes 1190111. A float holds whole numbers exactly only up to 16777216, so the
    // full date would be rounded.
    r.date = static_cast<float>(in.date - 19000000);
    // 185200 becomes 1852.
    r.time = static_cast<float>(in.time / 100);
    r.open = in.open;
    r.high = in.high;
    r.low = in.low;
    r.close = in.close;
    r.value5 = in.value5;
    r.barNumber = static_cast<float>(in.barNumber);
    r.interval = static_cast<float>(in.interval);
    r.barType = static_cast<float>(in.barType);
    r.window = static_cast<float>(in.window);
    r.smoothing = static_cast<float>(in.smoothing);
    r.quiet = in.quiet ? 1.0f : 0.0f;
    r.weightCurve = in.weightCurve;
    r.sensitivity = in.sensitivity;
    r.upColour = static_cast<float>(in.upColour);
    r.neutralColour = static_cast<float>(in.neutralColour);
    r.downColour = static_cast<float>(in.downColour);
    r.closeWeight = in.closeWeight;
    return r;
}

}  // namespace trend_record
