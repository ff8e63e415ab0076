#include "output/results_csv.h"

#include <cstdio>

#include "calls/parameters.h"
#include "input/csv.h"
#include "input/fields.h"

namespace wyx {
namespace {

std::string ResultText(double result) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", result);
    return text;
}

}  // namespace

std::string ResultsCsvHeader(bool withTime) {
    std::string header = "pass,bar_number,date";
    if (withTime) header += ",time";
    header += ",open,high,low,close,volume,result,error";
    for (const char* name : kResultNames) header += std::string(",") + name;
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
    for (int i = 0; i < kResultSlots; ++i) {
        line += ',';
        if (!outcome.Produced()) continue;
        float value = outcome.outputs[static_cast<std::size_t>(i)];
        if (kTrendFirstOutputSlot + i == kSlotBarColour) {
            line += FormatHexColour(ToColourValue(value));
        } else {
            line += FloatText(value);
        }
    }
    line += '\n';
}

}  // namespace wyx
