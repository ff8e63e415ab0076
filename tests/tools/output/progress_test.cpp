// The progress bar: drawn only on a terminal and only for long replays, and cleared at the end.
#include <gtest/gtest.h>

#include <sstream>

#include "output/progress.h"

namespace wyx {
namespace {

TEST(ProgressBarTest, DrawsOnlyForLongReplaysOnATerminal) {
    const std::uint64_t kLong = ProgressBar::kMinimumBytes;
    struct Case {
        std::uint64_t total;
        bool terminal;
        bool drawn;
    };
    const Case cases[] = {{kLong, true, true}, {kLong, false, false}, {kLong - 1, true, false}};
    for (const Case& c : cases) {
        std::ostringstream err;
        {
            ProgressBar bar(err, c.total, c.terminal);
            bar.Update(c.total / 2);
            bar.Update(c.total);
        }
        EXPECT_EQ(!err.str().empty(), c.drawn) << c.total << " " << c.terminal;
    }
}

TEST(ProgressBarTest, ShowsThePercentAndLeavesABlankLine) {
    std::ostringstream err;
    ProgressBar bar(err, 40000000, true);
    bar.Update(10000000);
    EXPECT_NE(err.str().find("25% of 40 MB read"), std::string::npos) << err.str();
    bar.Finish();
    std::string text = err.str();
    // The last thing written returns to the line's start over blanks, so later text is clean.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\r');
    EXPECT_EQ(text.find_last_not_of(" \r"), text.rfind("read") + 3);
    bar.Update(40000000);
    EXPECT_EQ(err.str(), text);
}

}  // namespace
}  // namespace wyx
