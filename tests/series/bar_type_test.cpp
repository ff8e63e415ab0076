/*
 * Runs FormatBarType through two value tables that share one parameterized test body. Types with a
 * name give that name, some followed by the interval padded with zeros to four places, and the
 * result is the length of the text. Other types give a message that repeats both numbers, and the
 * result is -1.
 */
#include "series/bar_type.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "text/txt.h"

namespace {

struct BarTypeCase {
    int type;
    int interval;
    const char* text;  // the name, or the message for a type without one
    int result;
};

class BarTypeNameTest : public ::testing::TestWithParam<BarTypeCase> {};

TEST_P(BarTypeNameTest, ReplacesWhateverTheTextHeld) {
    const BarTypeCase& c = GetParam();
    // The text starts non-empty, so a formatter that appended to it would fail the second
    // comparison.
    CTxt text("left over from an earlier series");
    EXPECT_EQ(FormatBarType(c.type, c.interval, text), c.result);
    EXPECT_EQ(std::string(text.Str()), c.text);
}

// Types 2, 3 and 4 leave the interval out: type 2 with 77 gives "Daily" and 5, its length.
INSTANTIATE_TEST_SUITE_P(
    Named, BarTypeNameTest,
    ::testing::Values(BarTypeCase{0, 100, "Tick0100", 8}, BarTypeCase{1, 5, "Intra0005", 9},
                      BarTypeCase{1, 12345, "Intra12345", 10},  // wider intervals keep every digit
                      BarTypeCase{0, -5, "Tick-005", 8},        // the sign takes one of the places
                      BarTypeCase{2, 77, "Daily", 5}, BarTypeCase{3, 0, "Weekly", 6},
                      BarTypeCase{4, -9, "Monthly", 7}, BarTypeCase{5, 3, "PF0003", 6},
                      BarTypeCase{9, 3, "KASE0003", 8}, BarTypeCase{10, 3, "LinBrk0003", 10},
                      BarTypeCase{11, 3, "Mom0003", 7}, BarTypeCase{12, 3, "Range0003", 9}));

// Types 6, 7 and 8 are a gap between the named types 5 and 9, and the extreme integers must be
// printed in full.
INSTANTIATE_TEST_SUITE_P(
    Unnamed, BarTypeNameTest,
    ::testing::Values(BarTypeCase{6, 1, "Invalid BarType 6 (Int 1)", -1},
                      BarTypeCase{7, 5, "Invalid BarType 7 (Int 5)", -1},
                      BarTypeCase{8, 0, "Invalid BarType 8 (Int 0)", -1},
                      BarTypeCase{13, 3, "Invalid BarType 13 (Int 3)", -1},
                      BarTypeCase{99, -2, "Invalid BarType 99 (Int -2)", -1},
                      BarTypeCase{-1, 60, "Invalid BarType -1 (Int 60)", -1},
                      BarTypeCase{INT_MIN, INT_MAX, "Invalid BarType -2147483648 (Int 2147483647)", -1}));

}  // namespace
