/*
 * Checks the date conversions against known days, then against a plain calendar walked one day at
 * a time, and checks the rounding division they rest on.
 */
#include "harness/civil_days.h"

#include <gtest/gtest.h>

namespace {

struct KnownDay {
    std::int64_t days;
    std::int64_t date;  // YYYYMMDD
};

// Era and century edges, leap days kept and skipped, the calendar's first and last years.
constexpr KnownDay kKnownDays[] = {
    {0, 19700101},       {-1, 19691231},      {11016, 20000229},   {-25509, 19000228},
    {-25508, 19000301},  {47541, 21000301},   {-719162, 10101},    {2932896, 99991231},
    {20812, 20261225},
};

TEST(CivilDays, KnownDaysBothWays) {
    for (const KnownDay& known : kKnownDays) {
        SCOPED_TRACE(known.date);
        EXPECT_EQ(CivilFromDays(known.days).Number(), known.date);
        // Splits YYYYMMDD by division: 20000229 gives 2000, 2 and 29, and 10101 gives year 1,
        // month 1, day 1.
        EXPECT_EQ(DaysFromCivil(known.date / 10000, known.date / 100 % 100, known.date % 100), known.days);
    }
}

int DaysInMonth(std::int64_t year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The range spans a full 400-year cycle of the Gregorian calendar, so each leap year rule is met.
TEST(CivilDays, EveryDayOfFourCenturiesFollowsTheOneBefore) {
    CivilDate previous = CivilFromDays(DaysFromCivil(1799, 12, 31));
    for (std::int64_t days = DaysFromCivil(1800, 1, 1); days < DaysFromCivil(2200, 1, 1); ++days) {
        const CivilDate date = CivilFromDays(days);
        ASSERT_EQ(DaysFromCivil(date.year, date.month, date.day), days);
        const bool nextInMonth = date.year == previous.year && date.month == previous.month &&
                                 date.day == previous.day + 1;
        // The remainder wraps December to January: 12 % 12 + 1 is 1, and only then must the year
        // grow by one.
        const bool firstOfMonth = date.day == 1 && date.month == previous.month % 12 + 1 &&
                                  date.year == previous.year + (date.month == 1 ? 1 : 0) &&
                                  previous.day == DaysInMonth(previous.year, previous.month);
        ASSERT_TRUE(nextInMonth || firstOfMonth) << date.Number();
        previous = date;
    }
}

TEST(CivilDays, FloorDivideRoundsTowardsMinusInfinity) {
    // Plain integer division truncates towards zero, so -7 / 2 would give -3 instead of the -4
    // expected here.
    constexpr struct { std::int64_t a, b, quotient; } kCases[] = {
        {7, 2, 3}, {-7, 2, -4}, {-8, 2, -4}, {0, 86400, 0}, {-1, 86400, -1}, {-86400, 86400, -1},
        {-86401, 86400, -2}};
    for (const auto& c : kCases) EXPECT_EQ(FloorDivide(c.a, c.b), c.quotient) << c.a << " / " << c.b;
}

}  // namespace
