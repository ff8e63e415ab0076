// CBarMgrData: one price bar of a series, a 30-byte record packed without gaps.
//
// Read and write the fields by value: a pointer or reference to a field (std::max(bar.high, x),
// an assertion macro) may be misaligned.
#pragma once

#include <cstdint>

#include "calendar/date_time.h"

#pragma pack(push, 1)
struct CBarMgrData {
    CQENDateTime dateTime;   // offset 0: date and time of the bar
    std::int32_t barNumber;  // offset 6: the host's running bar number
    float open;              // offset 10
    float high;              // offset 14
    float low;               // offset 18
    float close;             // offset 22
    float value5;            // offset 26: stored and copied, read by nothing
};
#pragma pack(pop)

static_assert(sizeof(CBarMgrData) == 30, "CBarMgrData is 30 packed bytes");
