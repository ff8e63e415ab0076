// Time zones from the system's tz database (/usr/share/zoneinfo), read by the date library.
#include "input/zone.h"

#include <date/tz.h>

#include <chrono>
#include <exception>

namespace wyx {
namespace {

// Keeps a pointer into the date library's own database and owns nothing, so the database entry
// must outlive this object.
class DatabaseZone : public TimeZone {
public:
    explicit DatabaseZone(const date::time_zone* zone) : zone_(zone) {}

    void WallClock(long long instant, int& yyyymmdd, int& hhmmss) const override {
        using std::chrono::seconds;
        // Applies the offset in force at that instant, daylight saving included: instant 0 in
        // America/New_York becomes -18000 local seconds.
        date::local_seconds local = zone_->to_local(date::sys_seconds(seconds(instant)));
        // Rounds down rather than toward zero, so that the time of day stays positive before 1970:
        // -18000 gives day -1 and 68400 seconds left, that is 19691231 and 190000.
        date::local_days day = date::floor<date::days>(local);
        date::year_month_day ymd(day);
        date::hh_mm_ss<seconds> time(local - day);
        yyyymmdd = static_cast<int>(ymd.year()) * 10000 +
                   static_cast<int>(static_cast<unsigned>(ymd.month())) * 100 +
                   static_cast<int>(static_cast<unsigned>(ymd.day()));
        hhmmss = static_cast<int>(time.hours().count() * 10000 + time.minutes().count() * 100 +
                                  time.seconds().count());
    }

private:
    const date::time_zone* zone_;
};

}  // namespace

bool TimeZonesAvailable() { return true; }

std::shared_ptr<const TimeZone> FindTimeZone(const std::string& name, std::string& error) {
    try {
        // Loaded in a step of its own so that an unreadable database and an unknown name get
        // different messages.
        date::get_tzdb();
    } catch (const std::exception& e) {
        error = std::string("cannot read the system's time-zone database (Debian: tzdata): ") +
                e.what();
        return nullptr;
    }
    try {
        return std::make_shared<DatabaseZone>(date::locate_zone(name));
    } catch (const std::exception&) {
        error = "unknown time zone \"" + name +
                "\": --tz takes a name of the tz database, such as America/New_York, "
                "Europe/Berlin or UTC";
        return nullptr;
    }
}

}  // namespace wyx
