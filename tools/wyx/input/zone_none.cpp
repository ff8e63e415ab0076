// The time zones of a build made without a tz database (the Windows build): none are found.
#include "input/zone.h"

namespace wyx {

bool TimeZonesAvailable() { return false; }

std::shared_ptr<const TimeZone> FindTimeZone(const std::string& name, std::string& error) {
    error = "this build of wyx has no time-zone database to find " + name +
            " in; --tz works in the Linux build";
    return nullptr;
}

}  // namespace wyx
