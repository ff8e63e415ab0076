// The parameter record of QEN_WY built by meaning: the encoder that the tests, the fuzz targets
// and the benchmarks fill their calls with, the inverse of DecodeTrendInputs.
#pragma once

#include <array>

#include "trend/trend_inputs.h"
#include "trend/trend_vector.h"

namespace trend_record {

// The input slots 0 to 20 as the host fills them, each a float as it travels, so that a value
// beyond the limits of decoding can be sent as well. Slots 10 and 16 are unused and sent as 0.
struct RecordInputs {
    float date = 1190111.0f;  // (year - 1900) * 10000 + month * 100 + day: 11 January 2019
    float time = 1852.0f;     // HHMM
    float open = 95.0f;
    float high = 100.0f;
    float low = 90.0f;
    float close = 95.0f;
    float value5 = 1.0f;
    float barNumber = 1.0f;
    float interval = 5.0f;
    float barType = 1.0f;  // intraday
    float window = 3.0f;
    float smoothing = 0.0f;
    float quiet = 0.0f;
    float weightCurve = 0.0f;
    float sensitivity = 50.0f;
    float upColour = 0x0000FF;
    float neutralColour = 0x000000;
    float downColour = 0xFF0000;
    float closeWeight = 0.0f;
};

// The result slots 50 to 62 by name, as the replay tool's results CSV and the Python package
// call them.
constexpr int kResultSlots = 13;
constexpr std::array<const char*, kResultSlots> kResultNames = {
    "momentum",             // 50
    "same_bar",             // 51
    "strength",             // 52
    "low_momentum",         // 53
    "close_momentum",       // 54
    "momentum_average",     // 55
    "normalised_momentum",  // 56
    "level",                // 57
    "colour",               // 58
    "strength_unlimited",   // 59
    "run_count",            // 60
    "direction",            // 61
    "level_percent",        // 62
};

// Slots 0 to 20 in slot order.
constexpr int kRecordInputSlots = 21;
std::array<float, kRecordInputSlots> SlotsOf(const RecordInputs& inputs);
// Writes slots 0 to 20 of record; the other slots and every slot's padding stay as they are.
void Encode(const RecordInputs& inputs, TrendVector& record);
// A zeroed record holding inputs.
TrendVector Encoded(const RecordInputs& inputs);
// The input slots of record as they stand, undecoded.
RecordInputs InputsIn(const TrendVector& record);
// Record inputs that decode to in: the inverse of DecodeTrendInputs for inputs inside its limits
// (a window of 3 or more, a sensitivity of 20 or more, a time with 0 seconds, a date and time
// whose slots a float holds exactly).
RecordInputs InputsFor(const TrendInputs& in);

}  // namespace trend_record
