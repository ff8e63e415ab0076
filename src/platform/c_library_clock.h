// The clock of the C library, where it has localtime_r: the POSIX side and the embedded side.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/platform.h"

namespace platform::c_library {

inline void LocalClock(LocalTime* out) {
    timespec now{};
    std::timespec_get(&now, TIME_UTC);
    std::tm parts{};
    const std::time_t seconds = now.tv_sec;
    localtime_r(&seconds, &parts);
    out->year = parts.tm_year + 1900;
    out->month = parts.tm_mon + 1;
    out->day = parts.tm_mday;
    out->hour = parts.tm_hour;
    out->minute = parts.tm_min;
    out->second = parts.tm_sec;
    out->millisecond = static_cast<int>(now.tv_nsec / 1000000);
}

inline std::int64_t SecondsSince1970() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace platform::c_library
