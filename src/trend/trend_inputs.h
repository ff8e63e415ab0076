// The inputs of one trend call, decoded from the parameter and result vector.
#pragma once

#include <cstdint>

struct TrendVector;

struct TrendInputs {
    std::int32_t date;         // YYYYMMDD
    std::int32_t time;         // HHMMSS, seconds always 0
    float open;
    float high;
    float low;
    float close;
    float value5;
    std::int32_t barNumber;
    std::int32_t interval;
    std::int32_t barType;
    std::int32_t window;       // N, at least 3
    std::int32_t smoothing;    // 2 or more smooths the momenta with that period
    bool quiet;                // no log line for the start or reload of a series
    float weightCurve;         // 0 gives linear weights
    float sensitivity;         // 20 or more (50 for a slot of 0 or less)
    std::int32_t upColour;
    std::int32_t neutralColour;
    std::int32_t downColour;
    float closeWeight;         // percent, as the slot holds it

    friend bool operator==(const TrendInputs&, const TrendInputs&) = default;
};

// Decodes the input slots of the slot table with the limits of the parameter table. Integer
// slots are truncated toward zero; a slot that is no number or beyond 32 bits gives -2147483648.
// Date and time wrap in 32 bits like the machine arithmetic they come from. Never fails.
TrendInputs DecodeTrendInputs(const TrendVector& vector);
