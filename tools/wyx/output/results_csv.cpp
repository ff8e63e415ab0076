/*
 * Builds the results CSV as text, one header line and then one row per call, appended to a string
 * the caller owns. The header and the rows list their columns separately but in the same order, so
 * a column added to one must be added to the other. Both must also get the same withTime, or the
 * fields shift against their names.
 */
#include "output/results_csv.h"

#include <cstdio>

#include "calls/parameters.h"
#include "input/csv.h"
#include "input/fields.h"

namespace wyx {
namespace {

// Keeps nine significant digits, so 2.0 / 3 gives "0.666666667".
std::string ResultText(double result) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", result);
    return text;
}

// The column of an input slot, as the slot table names it.
std::string Column(int slot) { return std::string(FindSlot(slot)->column); }

}  // namespace

std::string ResultsCsvHeader(bool withTime) {
    std::string header = "pass," + Column(kSlotBarNumber) + ',' + Column(kSlotDate);
    if (withTime) header += ',' + Column(kSlotTime);
    for (int slot : {kSlotOpen, kSlotHigh, kSlotLow, kSlotClose, kSlotValue5}) {
        header += ',' + Column(slot);
    }
    header += ",result,error";
    for (const SlotInfo& slot : kResultSlots) header += ',' + std::string(slot.column);
    return header + '\n';
}

void AppendResultsCsvRow(const Call& call, const Outcome& outcome, bool withTime,
                         std::string& line) {
    const Bar& bar = call.values;
    line += std::to_string(call.pass) + ',' + std::to_string(call.barNumber) + ',' +
            FormatDate(bar.date);
    if (withTime) line += ',' + FormatTime(bar.time);
    for (float value : {bar.open, bar.high, bar.low, bar.close, bar.volume}) {
        line += ',' + FloatText(value);
    }
    line += ',' + ResultText(outcome.result) + ',' + CsvField(outcome.error);
    for (const SlotInfo& slot : kResultSlots) {
        line += ',';
        // The comma is already written, so a call without a result still gets one empty field per
        // slot.
        if (!outcome.Produced()) continue;
        float value = outcome.Output(slot.index);
        if (slot.kind == SlotKind::Colour) {
            line += FormatHexColour(ToColourValue(value));
        } else {
            line += FloatText(value);
        }
    }
    line += '\n';
}

}  // namespace wyx
