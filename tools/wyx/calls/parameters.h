// The indicator's parameters as the tool sends them, and the parameter and result record that
// carries them, slot by slot, into the library.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "calls/calls.h"
#include "trend/indicator_parameters.h"
#include "trend/record_slots.h"
#include "trend/trend_vector.h"

namespace wyx {

// Integers travel as floats, which hold every integer up to this one exactly.
constexpr int kLargestExactInteger = 16777216;

// What the tool sends for the parameter of slot when the user names no value.
template <typename T>
consteval T SentByDefault(int slot) {
    return static_cast<T>(ParameterAt(slot).sentByDefault);
}

// The indicator's parameters, each sent in the slot of its name; the defaults are the parameter
// table's.
struct Parameters {
    std::string symbol = "SAMPLE";
    int window = SentByDefault<int>(kSlotWindow);
    int smoothing = SentByDefault<int>(kSlotSmoothing);
    bool quiet = SentByDefault<bool>(kSlotQuiet);
    float weightCurve = SentByDefault<float>(kSlotWeightCurve);
    float sensitivity = SentByDefault<float>(kSlotSensitivity);
    std::int32_t upColour = SentByDefault<std::int32_t>(kSlotUpColour);  // red in bits 0 to 7
    std::int32_t neutralColour = SentByDefault<std::int32_t>(kSlotNeutralColour);
    std::int32_t downColour = SentByDefault<std::int32_t>(kSlotDownColour);
    float closeWeight = SentByDefault<float>(kSlotCloseWeight);  // percent
    int barType = SentByDefault<int>(kSlotBarType);
    int interval = SentByDefault<int>(kSlotInterval);
};

// A record of kTrendVectorSlots slots, all zero, as the platform's adapter prepares one for
// every call.
inline TrendVector ZeroedRecord() {
    TrendVector record;
    std::memset(&record, 0, sizeof record);
    return record;
}

// Writes the inputs of one call into the input slots through the record's encoder: the date as
// (year - 1900) * 10000 + month * 100 + day, the time as HHMM (the record carries no seconds),
// prices, the volume as the fifth value, the bar number and the parameters; the slots without a
// row in the slot table as 0.
void FillInputs(const Parameters& parameters, const Call& call, TrendVector& record);

// Colours: the platform's values hold red in bits 0 to 7, green in 8 to 15, blue in 16 to 23.
// Parses "RRGGBB" (with an optional '#' or "0x" in front). False when it is no such text.
bool ParseHexColour(std::string_view text, std::int32_t& value);
// The colour value a float slot carries, limited to 0 to 0xFFFFFF (0 for NaN).
std::int32_t ToColourValue(float slot);
// "#RRGGBB" of a colour value; bits above 23 are ignored.
std::string FormatHexColour(std::int32_t value);

// Bar types by any of their names in the bar type table, in any case, or by code. False for
// unknown names.
bool ParseBarType(std::string_view text, int& code);
// The name of a bar type code for titles (the first of its names in the table), or "type N" for
// codes without one.
std::string BarTypeName(int code);
// The bar type of p for titles: its name, followed by the interval when the interval counts for
// the type ("intraday 5", "daily"). A code without a name shows its interval unless it is
// negative, which no bar type is.
std::string BarTypeTitle(const Parameters& p);

}  // namespace wyx
