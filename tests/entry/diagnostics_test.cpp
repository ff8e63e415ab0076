// QEN_Test1 and QEN_Test2 with the message box captured through the seam.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "entry/entries.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {

using testing_support::ScopedOperation;

// One captured box. Both texts are copied into strings, so a test can still compare them after the
// entry has returned.
struct Shown {
    std::string text;
    std::string caption;
};

// Puts capture functions in place of both message box operations before a test body runs, so no
// window waits for a click and the tests can read back what would have been shown.
class DiagnosticsTest : public ::testing::Test {
protected:
    DiagnosticsTest()
        : box_(&platform::Operations::plainMessageBox, Capture),
          errorBox_(&platform::Operations::messageBox, CaptureErrorBox) {
        // The captured boxes are static and outlive a test. Without this, the size checks would
        // also count boxes left by a test run earlier in the same process.
        shown_.clear();
        errorBoxes_ = 0;
    }

    static const std::vector<Shown>& Boxes() { return shown_; }
    // Boxes shown with the error icon: the diagnostic entries report no error.
    static int ErrorBoxes() { return errorBoxes_; }

private:
    static void Capture(const char* text, const char* caption) { shown_.push_back({text, caption}); }
    static void CaptureErrorBox(const char*, const char*) { ++errorBoxes_; }

    // Static, because the operations are plain function pointers: a capture function is given no
    // fixture object and can reach only storage that belongs to the class.
    static inline std::vector<Shown> shown_;
    static inline int errorBoxes_ = 0;
    ScopedOperation<void (*)(const char*, const char*)> box_;
    ScopedOperation<void (*)(const char*, const char*)> errorBox_;
};

TEST_F(DiagnosticsTest, Test1ShowsTheReceivedText) {
    EXPECT_EQ(QEN_Test1("abc"), 0);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Received: abc");
    EXPECT_EQ(Boxes()[0].caption, "From DLL!");
    EXPECT_EQ(ErrorBoxes(), 0);
}

TEST_F(DiagnosticsTest, Test2EchoesValuesWritesTheKnownFloatsAndRewritesTheCaption) {
    float values[4] = {1.5f, -2.0f, 0.0f, 0.0f};
    char caption[256] = "xy";

    EXPECT_EQ(QEN_Test2("abc", values, caption), 0);

    // Compared as bits: these are the floats nearest to 20.01 and 21.18, which the message prints
    // with six decimals.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(values[2]), 0x41A0147Bu);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(values[3]), 0x41A970A4u);
    EXPECT_EQ(values[0], 1.5f);
    EXPECT_EQ(values[1], -2.0f);
    // The message ends in xy, the caption as it came in, so the entry has to read the caption
    // before it overwrites that same buffer.
    const std::string message = "Received: abc Val1=1.500000/-2.000000 Out:20.010000/21.180000 xy";
    EXPECT_EQ(std::string(caption), "New Text " + message);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, message);
    EXPECT_EQ(Boxes()[0].caption, "New Text " + message);
    EXPECT_EQ(ErrorBoxes(), 0);
}

TEST_F(DiagnosticsTest, TextThatLooksLikeAFormatIsShownAsItIs) {
    // Taken as a format, %s would read and %n would write through an argument nobody passed.
    char caption[256] = "%s%n";
    float values[4] = {};
    EXPECT_EQ(QEN_Test1("%s%n%x"), 0);
    EXPECT_EQ(QEN_Test2("%d", values, caption), 0);
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[0].text, "Received: %s%n%x");
    EXPECT_EQ(Boxes()[1].text, "Received: %d Val1=0.000000/0.000000 Out:20.010000/21.180000 %s%n");
}

// Null arguments are answered as the trend entries answer a null symbol: nothing behind them is
// read or written, and the box still shows.
TEST_F(DiagnosticsTest, NullArgumentsAreNeverTouched) {
    EXPECT_EQ(QEN_Test1(nullptr), 0);
    EXPECT_EQ(QEN_Test2(nullptr, nullptr, nullptr), 0);
    float values[4] = {1.5f, -2.0f, 0.0f, 0.0f};
    EXPECT_EQ(QEN_Test2("abc", values, nullptr), 0);
    EXPECT_EQ(values[2], 20.01f);
    char caption[256] = "xy";
    EXPECT_EQ(QEN_Test2("abc", nullptr, caption), 0);

    // The two spaces are what is left around a null text. Null values print as zeroes, and the two
    // output figures appear even with no array to store them in.
    const std::string nothing = "Received:  Val1=0.000000/0.000000 Out:20.010000/21.180000 ";
    const std::string noCaption = "Received: abc Val1=1.500000/-2.000000 Out:20.010000/21.180000 ";
    const std::string noValues = "Received: abc Val1=0.000000/0.000000 Out:20.010000/21.180000 xy";
    ASSERT_EQ(Boxes().size(), 4u);
    EXPECT_EQ(Boxes()[0].text, "Received: ");
    EXPECT_EQ(Boxes()[1].text, nothing);
    EXPECT_EQ(Boxes()[1].caption, "New Text " + nothing);
    EXPECT_EQ(Boxes()[2].text, noCaption);
    EXPECT_EQ(Boxes()[2].caption, "New Text " + noCaption);
    EXPECT_EQ(Boxes()[3].text, noValues);
    EXPECT_EQ(std::string(caption), "New Text " + noValues);
}

// Without storage for the message nothing is shown, and nothing escapes into the host.
TEST_F(DiagnosticsTest, WithoutStorageNothingIsShownAndTheAnswerIsStill0) {
    ScopedOperation<void* (*)(std::size_t)> noStorage(&platform::Operations::taskAlloc,
                                                      [](std::size_t) -> void* { return nullptr; });
    float values[4] = {1.0f, 2.0f, 0.0f, 0.0f};
    char caption[64] = "xy";
    EXPECT_EQ(QEN_Test1("abc"), 0);
    EXPECT_EQ(QEN_Test2("abc", values, caption), 0);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_STREQ(caption, "xy");
    // The floats are stored although the message could not be built; the caption, which is made
    // from the message, stays as it was.
    EXPECT_EQ(values[2], 20.01f);
}

}  // namespace
