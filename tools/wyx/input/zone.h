// Time zones of the tz database, named as IANA names them ("America/New_York"): what the wall
// clock of a zone shows at an instant.
#pragma once

#include <memory>
#include <string>

namespace wyx {

class TimeZone {
public:
    virtual ~TimeZone() = default;
    // The zone's wall-clock date (YYYYMMDD, its year as it falls) and time of day (HHMMSS) at
    // instant, in seconds since 1970-01-01 00:00 UTC.
    virtual void WallClock(long long instant, int& yyyymmdd, int& hhmmss) const = 0;
};

// Whether this build of wyx carries a tz database; without one FindTimeZone finds nothing.
bool TimeZonesAvailable();

// The zone of that IANA name; nullptr with the reason in error for a name the database does not
// hold, or when there is no database to look in.
std::shared_ptr<const TimeZone> FindTimeZone(const std::string& name, std::string& error);

}  // namespace wyx
