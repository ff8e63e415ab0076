/*
 * Checks how a CQENDateTime takes a whole-number date and time, how it is emptied and how two
 * values are ordered. The cases are written as six plain integers, which Make turns into a value
 * and FieldsOf turns back, so one comparison covers the six fields. The SetDateTime cases also
 * read the day's log, because a rejected input must leave one line there and an accepted one none.
 */
#include "calendar/date_time.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {


using testing_support::DayLog;

using Fields = std::array<int, 6>;  // year byte, month, day, hour, minute, second

Fields FieldsOf(const CQENDateTime& value) {
    return {value.year, value.month, value.day, value.hour, value.minute, value.second};
}

// Fills the fields directly, past the checks of SetDateTime, so a case can hold values such as
// second 200. Each number must fit a byte: 256 would become 0.
CQENDateTime Make(Fields f) {
    return CQENDateTime{static_cast<unsigned char>(f[0]), static_cast<unsigned char>(f[1]),
                        static_cast<unsigned char>(f[2]), static_cast<unsigned char>(f[3]),
                        static_cast<unsigned char>(f[4]), static_cast<unsigned char>(f[5])};
}

struct SetCase {
    const char* name;
    int date;
    int time;
    int result;
    Fields after;         // starting from kBefore
    const char* logged;   // the "DateTime" line, or null
};

// Six different non-zero values, so a field that was wrongly kept, cleared or swapped shows up in
// the comparison.
constexpr Fields kBefore = {1, 2, 3, 4, 5, 6};

// The year is kept as a byte counted from 1900: 2019 gives 119, 2999 gives 1099 % 256 = 75, and
// 2156 wraps to 0 like 1900. The time is checked and stored before the date is checked, so -2
// leaves the value untouched while -1 leaves the old date with the new time.
const SetCase kSetCases[] = {
    {"regular", 20190111, 153000, 0, {119, 1, 11, 15, 30, 0}, nullptr},
    {"earliest accepted", 19000101, 0, 0, {0, 1, 1, 0, 0, 0}, nullptr},
    {"latest accepted", 29991231, 240000, 0, {1099 % 256, 12, 31, 24, 0, 0}, nullptr},
    {"first year past the byte wraps", 21560101, 10203, 0, {0, 1, 1, 1, 2, 3}, nullptr},
    {"last year in the byte", 21551231, 0, 0, {255, 12, 31, 0, 0, 0}, nullptr},
    {"fields unchecked", 20191399, 235999, 0, {119, 13, 99, 23, 59, 99}, nullptr},
    {"bare seconds", 20190111, 99, 0, {119, 1, 11, 0, 0, 99}, nullptr},
    {"time past 24:00", 20190111, 240001, -2, kBefore, "Invalid Time: 240001"},
    {"negative time", 20190111, -1, -2, kBefore, "Invalid Time: -1"},
    {"time checked before date", 0, 240001, -2, kBefore, "Invalid Time: 240001"},
    {"day before 1900 keeps the new time", 18991231, 120000, -1, {1, 2, 3, 12, 0, 0},
     "Invalid Date: 18991231"},
    {"year 3000", 30000101, 0, -1, {1, 2, 3, 0, 0, 0}, "Invalid Date: 30000101"},
    {"negative date", -20190111, 0, -1, {1, 2, 3, 0, 0, 0}, "Invalid Date: -20190111"},
};

class SetDateTimeTest : public ::testing::TestWithParam<SetCase> {};

TEST_P(SetDateTimeTest, StoresFieldsAndLogsRejections) {
    const SetCase& c = GetParam();
    DayLog log;
    CQENDateTime value = Make(kBefore);

    EXPECT_EQ(value.SetDateTime(c.date, c.time), c.result);
    EXPECT_EQ(FieldsOf(value), c.after);
    const std::vector<std::string> expected =
        c.logged ? std::vector<std::string>{c.logged} : std::vector<std::string>{};
    EXPECT_EQ(log.Messages("DateTime"), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetDateTimeTest, ::testing::ValuesIn(kSetCases),
                         [](const auto& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, and they must stay distinct after the replacement: "time
                             // past 24:00" becomes "time_past_24_00".
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST(DateTimeTest, ClearEmptiesAndReturnsTheValue) {
    CQENDateTime value = Make({119, 1, 11, 15, 30, 59});
    CQENDateTime& cleared = value.Clear();
    EXPECT_EQ(&cleared, &value);
    EXPECT_EQ(FieldsOf(value), (Fields{0, 0, 0, 0, 0, 0}));
}

struct CompareCase {
    Fields earlier;
    Fields later;
};

// Each pair is compared both ways round, so an order that holds in one direction only would fail.
TEST(DateTimeTest, CompareOrdersByTheFirstDifferingField) {
    const CompareCase cases[] = {
        {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 1}},           // empty before any non-zero field
        {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}},
        {{119, 1, 11, 15, 30, 0}, {119, 1, 11, 15, 30, 1}},  // only the second differs
        {{118, 12, 31, 23, 59, 59}, {119, 1, 1, 0, 0, 0}},   // the year decides first
        {{119, 1, 31, 23, 59, 59}, {119, 2, 1, 0, 0, 0}},
        {{119, 1, 11, 9, 59, 59}, {119, 1, 11, 10, 0, 0}},
        {{100, 1, 1, 0, 0, 0}, {200, 1, 1, 0, 0, 0}},        // bytes above 127 stay unsigned
        {{119, 1, 11, 0, 0, 100}, {119, 1, 11, 0, 0, 200}},
    };
    for (const CompareCase& c : cases) {
        const CQENDateTime a = Make(c.earlier);
        const CQENDateTime b = Make(c.later);
        EXPECT_EQ(a.Compare(b), -1) << testing::PrintToString(c.earlier);
        EXPECT_EQ(b.Compare(a), 1) << testing::PrintToString(c.later);
        EXPECT_EQ(a.Compare(a), 0);
    }
    CQENDateTime empty{};
    EXPECT_EQ(empty.Compare(CQENDateTime{}.Clear()), 0);
}

}  // namespace
