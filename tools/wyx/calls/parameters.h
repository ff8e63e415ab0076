// The indicator's parameters as the tool sends them, and the parameter and result record that
// carries them, slot by slot, into the library.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "calls/calls.h"
#include "harness/trend_record.h"
#include "trend/trend_vector.h"

namespace wyx {

// Integers travel as floats, which hold every integer up to this one exactly.
constexpr int kLargestExactInteger = 16777216;

struct Parameters {
    std::string symbol = "SAMPLE";
    int window = 20;          // slot 11
    int smoothing = 3;        // slot 12
    bool quiet = false;       // slot 13
    float weightCurve = 0.0f; // slot 14
    float sensitivity = 25.0f;  // slot 15
    std::int32_t upColour = 0x3AA000;       // slot 17, green (red in bits 0 to 7)
    std::int32_t neutralColour = 0x909090;  // slot 18, grey
    std::int32_t downColour = 0x2828E0;     // slot 19, red
    float closeWeight = 100.0f;  // slot 20, percent
    int barType = kDailyBars;    // slot 9
    int interval = 1;            // slot 8
};

// A record of 190 slots, all zero, as the platform's adapter prepares one for every call.
inline TrendVector ZeroedRecord() {
    TrendVector record;
    std::memset(&record, 0, sizeof record);
    return record;
}

// Writes the inputs of one call into slots 0 to 20 through the record's encoder: the date as
// (year - 1900) * 10000 + month * 100 + day, the time as HHMM (the record carries no seconds),
// prices, the volume as the fifth value, the bar number and the parameters; the unused slots 10
// and 16 as 0.
void FillInputs(const Parameters& parameters, const Call& call, TrendVector& record);

// Colours: the platform's values hold red in bits 0 to 7, green in 8 to 15, blue in 16 to 23.
// Parses "RRGGBB" (with an optional '#' or "0x" in front). False when it is no such text.
bool ParseHexColour(std::string_view text, std::int32_t& value);
// The colour value a float slot carries, limited to 0 to 0xFFFFFF (0 for NaN).
std::int32_t ToColourValue(float slot);
// "#RRGGBB" of a colour value; bits above 23 are ignored.
std::string FormatHexColour(std::int32_t value);

// Bar types by name ("daily", "intraday", "tick", ...) or by code. False for unknown names.
bool ParseBarType(std::string_view text, int& code);
// The name of a bar type code for titles, or "type N" for codes without one.
std::string BarTypeName(int code);

}  // namespace wyx
