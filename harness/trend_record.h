// The parameter record of QEN_WY built by meaning: the encoder that the tests, the fuzz targets
// and the benchmarks fill their calls with, the inverse of DecodeTrendInputs.
#pragma once

#include <array>

#include "trend/trend_inputs.h"
#include "trend/trend_vector.h"

namespace trend_record {

// The input slots as the host fills them, one member for each input row of the slot table, each
// a float as it travels, so that a value beyond the limits of decoding can be sent as well. Slots
// without a row are sent as 0.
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

// The input slots 0 to kLastInputSlot in slot order, those without a row in the slot table as 0.
constexpr int kRecordInputSlots = kLastInputSlot + 1;
std::array<float, kRecordInputSlots> SlotsOf(const RecordInputs& inputs);
// Writes the input slots of record; the other slots and every slot's padding stay as they are.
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
