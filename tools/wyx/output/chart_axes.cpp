// The labels of the chart's price and time axes.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "output/chart.h"

namespace wyx {
namespace {

// A step of 1, 2 or 5 times a power of ten that cuts span into about `parts` pieces.
double NiceStep(double span, int parts) {
    double raw = span / parts;
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0}) {
        if (raw <= factor * power) return factor * power;
    }
    return 10 * power;
}

int DecimalsFor(double step) { return std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9))); }

std::vector<PriceTick> LinearTicks(double low, double high) {
    std::vector<PriceTick> ticks;
    if (!(high > low)) return ticks;
    double step = NiceStep(high - low, 6);
    int decimals = DecimalsFor(step);
    for (double k = std::ceil(low / step); k * step <= high; k += 1) {
        // ceil gives -0 just below zero; adding +0 makes it 0, so that no label reads "-0".
        ticks.push_back({k * step + 0.0, decimals});
    }
    return ticks;
}

// Each decade's multiples of 1, 2 and 5 between low and high (of 1 alone when those are more
// than a chart holds).
std::vector<PriceTick> LogTicks(double low, double high) {
    std::vector<PriceTick> ticks;
    for (bool everyDecadeOnly : {false, true}) {
        ticks.clear();
        for (int exponent = static_cast<int>(std::floor(std::log10(low)));
             exponent <= static_cast<int>(std::ceil(std::log10(high))); ++exponent) {
            double power = std::pow(10.0, exponent);
            for (double factor : {1.0, 2.0, 5.0}) {
                if (everyDecadeOnly && factor != 1.0) continue;
                double price = factor * power;
                if (price >= low && price <= high) ticks.push_back({price, DecimalsFor(price)});
            }
        }
        if (ticks.size() <= 10) break;
    }
    return ticks;
}

}  // namespace

std::vector<PriceTick> PriceTicks(const ChartLayout& layout, double minSpacing) {
    std::vector<PriceTick> ticks;
    if (layout.logScale) ticks = LogTicks(layout.priceMin, layout.priceMax);
    // Within less than a few decades the linear steps read better, also on a log scale.
    if (ticks.size() < 4) ticks = LinearTicks(layout.priceMin, layout.priceMax);
    std::vector<PriceTick> spaced;
    for (const PriceTick& tick : ticks) {
        if (!spaced.empty() &&
            std::fabs(layout.PriceY(spaced.back().price) - layout.PriceY(tick.price)) < minSpacing) {
            continue;
        }
        spaced.push_back(tick);
    }
    return spaced;
}

namespace {

// The units between two time labels, finest first; intraday units need bars with times.
enum class Kind { Minutes, Days, Weeks, Months, Years };
struct TimeUnit {
    Kind kind;
    int step;
};
constexpr std::array kUnits{
    TimeUnit{Kind::Minutes, 1},   TimeUnit{Kind::Minutes, 2},   TimeUnit{Kind::Minutes, 5},
    TimeUnit{Kind::Minutes, 10},  TimeUnit{Kind::Minutes, 15},  TimeUnit{Kind::Minutes, 30},
    TimeUnit{Kind::Minutes, 60},  TimeUnit{Kind::Minutes, 120}, TimeUnit{Kind::Minutes, 180},
    TimeUnit{Kind::Minutes, 360}, TimeUnit{Kind::Minutes, 720}, TimeUnit{Kind::Days, 1},
    TimeUnit{Kind::Weeks, 1},
    TimeUnit{Kind::Months, 1},    TimeUnit{Kind::Months, 3},    TimeUnit{Kind::Months, 6},
    TimeUnit{Kind::Years, 1},     TimeUnit{Kind::Years, 2},     TimeUnit{Kind::Years, 5},
    TimeUnit{Kind::Years, 10},    TimeUnit{Kind::Years, 20},    TimeUnit{Kind::Years, 50},
    TimeUnit{Kind::Years, 100}};

int Year(const ChartBar& bar) { return bar.date / 10000; }
int Month(const ChartBar& bar) { return bar.date / 100 % 100; }
int MinuteOfDay(const ChartBar& bar) { return bar.time / 10000 * 60 + bar.time / 100 % 100; }

// Weeks since the Monday of 1969-12-29.
long long WeekNumber(const ChartBar& bar) {
    using namespace std::chrono;
    year_month_day day{year{Year(bar)}, month{static_cast<unsigned>(Month(bar))},
                       std::chrono::day{static_cast<unsigned>(bar.date % 100)}};
    long long sinceMonday = sys_days{day}.time_since_epoch().count() + 3;
    return sinceMonday >= 0 ? sinceMonday / 7 : (sinceMonday - 6) / 7;
}

long long UnitKey(const ChartBar& bar, TimeUnit unit) {
    switch (unit.kind) {
        case Kind::Minutes: return static_cast<long long>(bar.date) * 10000 + MinuteOfDay(bar) / unit.step;
        case Kind::Days: return bar.date;
        case Kind::Weeks: return WeekNumber(bar);
        case Kind::Months: return static_cast<long long>(Year(bar)) * 100 + (Month(bar) - 1) / unit.step;
        case Kind::Years: return Year(bar) / unit.step;
    }
    return 0;
}

std::size_t Changes(const std::vector<ChartBar>& bars, TimeUnit unit) {
    std::size_t changes = 0;
    for (std::size_t i = 1; i < bars.size(); ++i) {
        if (UnitKey(bars[i], unit) != UnitKey(bars[i - 1], unit)) ++changes;
    }
    return changes;
}

const char* MonthName(int month) {
    static constexpr std::array<const char*, 12> kNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return month >= 1 && month <= 12 ? kNames[month - 1] : "?";
}

// The label of the bar that starts a new unit: the coarsest part of the date that changed since
// the label before (or the first bar) names it, so that a new day reads "Mar 7" among the hours
// and a new year "2023" among months.
TimeTick Label(const ChartBar& bar, const ChartBar& before, TimeUnit unit, std::size_t index) {
    char text[32];
    TimeTick tick{index, {}, false};
    bool daily = unit.kind == Kind::Days || unit.kind == Kind::Weeks;
    if (Year(bar) != Year(before) && unit.kind != Kind::Minutes) {
        std::snprintf(text, sizeof text, "%04d", Year(bar));
        tick.major = unit.kind != Kind::Years;
    } else if (unit.kind == Kind::Years) {
        std::snprintf(text, sizeof text, "%04d", Year(bar));
    } else if (unit.kind == Kind::Months || (daily && Month(bar) != Month(before))) {
        std::snprintf(text, sizeof text, "%s", MonthName(Month(bar)));
        tick.major = daily;
    } else if (daily) {
        std::snprintf(text, sizeof text, "%d", bar.date % 100);
    } else if (bar.date != before.date) {
        std::snprintf(text, sizeof text, "%s %d", MonthName(Month(bar)), bar.date % 100);
        tick.major = true;
    } else {
        std::snprintf(text, sizeof text, "%02d:%02d", bar.time / 10000, bar.time / 100 % 100);
    }
    tick.text = text;
    return tick;
}

}  // namespace

std::vector<TimeTick> TimeTicks(const ChartPicture& picture, const ChartLayout& layout,
                                double minSpacing) {
    const std::vector<ChartBar>& bars = picture.bars;
    auto room = static_cast<std::size_t>(std::max(1.0, (layout.right - layout.left) / minSpacing));
    TimeUnit chosen = kUnits.back();
    for (TimeUnit unit : kUnits) {
        if (unit.kind == Kind::Minutes && !picture.withTime) continue;
        if (Changes(bars, unit) <= room) {
            chosen = unit;
            break;
        }
    }
    std::vector<TimeTick> ticks;
    for (std::size_t i = 1; i < bars.size(); ++i) {
        if (UnitKey(bars[i], chosen) == UnitKey(bars[i - 1], chosen)) continue;
        std::size_t before = ticks.empty() ? 0 : ticks.back().bar;
        if (!ticks.empty() && layout.X(i) - layout.X(before) < minSpacing) continue;
        ticks.push_back(Label(bars[i], bars[before], chosen, i));
    }
    return ticks;
}

}  // namespace wyx
