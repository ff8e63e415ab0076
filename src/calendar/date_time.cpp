#include "calendar/date_time.h"

#include <cstdint>

#include "log/log.h"

namespace {

constexpr const char* kChannel = "DateTime";
constexpr std::uint32_t kLatestTime = 240000;  // hour 24 is accepted
constexpr std::uint32_t kEarliestDate = 19000101;
constexpr std::uint32_t kLatestDate = 29991231;

}  // namespace

CQENDateTime& CQENDateTime::Clear() {
    year = month = day = hour = minute = second = 0;
    return *this;
}

int CQENDateTime::SetDateTime(int date, int time) {
    // Taken as unsigned, a negative date or time is far above every accepted value.
    const auto clock = static_cast<std::uint32_t>(time);
    if (clock > kLatestTime) {
        LogTrace(kChannel, 0, "Invalid Time: %d", time);
        return -2;
    }
    // The time is stored before the date is looked at: a rejected date keeps the new time.
    hour = static_cast<unsigned char>(clock / 10000);
    minute = static_cast<unsigned char>(clock % 10000 / 100);
    second = static_cast<unsigned char>(clock % 100);

    const auto calendar = static_cast<std::uint32_t>(date);
    if (calendar < kEarliestDate || calendar > kLatestDate) {
        LogTrace(kChannel, 0, "Invalid Date: %d", date);
        return -1;
    }
    // Years after 2155 do not fit the byte and wrap around (2156 is stored as 0).
    year = static_cast<unsigned char>((calendar / 10000 - 1900) % 256);
    month = static_cast<unsigned char>(calendar % 10000 / 100);
    day = static_cast<unsigned char>(calendar % 100);
    return 0;
}

int CQENDateTime::Compare(const CQENDateTime& other) const {
    const unsigned char mine[] = {year, month, day, hour, minute, second};
    const unsigned char theirs[] = {other.year,   other.month,  other.day,
                                    other.hour,   other.minute, other.second};
    for (int i = 0; i < 6; ++i) {
        if (mine[i] < theirs[i]) return -1;
        if (mine[i] > theirs[i]) return 1;
    }
    return 0;
}
