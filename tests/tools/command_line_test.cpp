// The command line: options land in their slots, help names them, bad values are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "output/chart.h"
#include "output/chart_html.h"
#include "calls/parameters.h"
#include "command_line.h"
#include "series/bar_types.h"
#include "trend/indicator_parameters.h"
#include "support/test_support.h"

namespace wyx {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// Runs the program in-process through Main and checks its exit status, its output and the files it
// writes. RunMain builds argv and passes RecordingEntry, which leaves the latest record and symbol
// in two globals for a test to read after the run. The help tests cut single options out of the
// captured help and hold them against the parameter and bar type tables. A stream can have only
// one capture open at a time, so each capture has to be collected before the next one starts.
TrendVector gLast;
std::string gSymbol;

// The record is copied because it belongs to the caller. Answering 0 is enough, since the tests
// look only at what was sent.
float RecordingEntry(const char* symbol, TrendVector* v, char*) {
    gLast = *v;
    gSymbol = symbol;
    return 0.0f;
}

int RunMain(std::vector<std::string> args) {
    // The program name takes the place of argv[0], so the first argument given is the command.
    args.insert(args.begin(), "wyx");
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change from here until Main returns.
    for (std::string& arg : args) argv.push_back(arg.data());
    EntryPoints entries;
    entries.record = &RecordingEntry;
    return Main(static_cast<int>(argv.size()), argv.data(), entries);
}

class CommandLineTest : public ::testing::Test {
protected:
    // A single bar keeps the recorded values predictable: without extra passes or intrabar calls,
    // the last record is the only one.
    void SetUp() override {
        bars = dir.Join("bars.csv");
        WriteFile(bars, "Date,Time,Open,High,Low,Close,Volume\n2019-01-11,18:52,1,2,0.5,1.5,300\n");
    }
    TempDir dir;
    std::string bars;
};

TEST_F(CommandLineTest, EveryParameterOptionFillsItsSlot) {
    testing::internal::CaptureStdout();
    // The list also covers the spelling "color" and a colour with "#" in front.
    int status = RunMain({"replay", bars, "--record", "--no-chart", "--out", dir.Join("out"),
                          "--symbol", "XYZ", "--window", "7", "--smoothing", "5", "--quiet",
                          "--weight-curve", "-1.5", "--sensitivity", "33", "--close-weight", "80",
                          "--up-colour", "00FF00", "--neutral-color", "#808080", "--down-colour",
                          "FF0000", "--bar-type", "weekly", "--interval", "2"});
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0);
    EXPECT_EQ(gSymbol, "XYZ");
    struct Slot {
        int slot;
        float value;
    };
    // The expected values are in slot form: 2019-01-11 is 1190111, weekly is code 3, and red given
    // as FF0000 is 0x0000FF.
    const Slot slots[] = {{kSlotDate, 1190111}, {kSlotTime, 1852},      {kSlotValue5, 300},
                          {kSlotBarNumber, 1},  {kSlotInterval, 2},     {kSlotBarType, 3},
                          {kSlotWindow, 7},     {kSlotSmoothing, 5},    {kSlotQuiet, 1},
                          {kSlotWeightCurve, -1.5f}, {kSlotSensitivity, 33},
                          {kSlotUpColour, 0x00FF00}, {kSlotNeutralColour, 0x808080},
                          {kSlotDownColour, 0x0000FF}, {kSlotCloseWeight, 80}};
    for (const Slot& s : slots) EXPECT_EQ(GetSlot(gLast, s.slot), s.value) << "slot " << s.slot;
}

// The help text of one option: from its name to the next line that starts another option.
std::string HelpEntry(const std::string& help, const std::string& option) {
    // The two leading spaces match the indent of an option line and pass over most mentions inside
    // a sentence. An option that is not found gives an empty entry, which the callers assert
    // against.
    std::size_t start = help.find("  " + option);
    if (start == std::string::npos) return {};
    // Wrapped help text does not start with a dash after two spaces, so it stays in the entry. The
    // last option runs to the end of the help.
    std::size_t end = help.find("\n  -", start + 1);
    return help.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Whether entry shows value as its default: "=value" or "[value]", depending on the parser's
// version.
bool ShowsDefault(const std::string& entry, const std::string& value) {
    // The character after the value matters: without it, a default of 30 would be found in "=300".
    return entry.find("=" + value + " ") != std::string::npos ||
           entry.find("=" + value + "\n") != std::string::npos ||
           entry.find("[" + value + "]") != std::string::npos;
}

// The default of a parameter as its option shows it; empty for flags, which show none.
std::string ShownDefault(const ParameterInfo& parameter) {
    std::ostringstream text;
    switch (parameter.kind) {
        case ParameterKind::Flag:
            return {};
        case ParameterKind::Integer:
            return std::to_string(static_cast<int>(parameter.sentByDefault));
        case ParameterKind::Colour:
            // FormatHexColour puts "#" in front, while the help shows the bare digits.
            return FormatHexColour(static_cast<std::int32_t>(parameter.sentByDefault)).substr(1);
        case ParameterKind::BarType:
            return BarTypeName(static_cast<int>(parameter.sentByDefault));
        case ParameterKind::Float:
            break;
    }
    // A stream prints 0.5 as "0.5", where std::to_string would give "0.500000".
    text << parameter.sentByDefault;
    return text.str();
}

// The help entry on one line, with single spaces: the parser may wrap and indent the text.
std::string Flattened(std::string entry) {
    // Line breaks become spaces first, so that a break and the indent after it shrink together to
    // one space.
    for (char& c : entry) c = c == '\n' ? ' ' : c;
    for (std::size_t at; (at = entry.find("  ")) != std::string::npos;) entry.erase(at, 1);
    return entry;
}

std::string ReplayHelp() {
    testing::internal::CaptureStdout();
    // EXPECT is used because ASSERT needs a function returning void, and this one returns the
    // text.
    EXPECT_EQ(RunMain({"replay", "--help"}), 0);
    return testing::internal::GetCapturedStdout();
}

// Every parameter of the table has its option, --name with '-' for '_', whose help is the
// table's text with the slot, and which shows the default the tool sends.
TEST_F(CommandLineTest, HelpOfEveryParameterIsTheTables) {
    std::string help = ReplayHelp();
    for (const ParameterInfo& parameter : kIndicatorParameters) {
        std::string option = "--" + std::string(parameter.name);
        // A table name such as weight_curve becomes --weight-curve.
        for (char& c : option) c = c == '_' ? '-' : c;
        std::string entry = HelpEntry(help, option);
        ASSERT_FALSE(entry.empty()) << option << " is missing from:\n" << help;
        // The text may end in the slot's parenthesis.
        std::string text(parameter.help);
        if (text.back() == ')') text.pop_back();
        EXPECT_NE(Flattened(entry).find(text), std::string::npos) << entry;
        // The closing parenthesis keeps slot 1 from matching the text of slot 12.
        std::string slot = "slot " + std::to_string(parameter.slot) + ")";
        EXPECT_NE(entry.find(slot), std::string::npos) << entry;
        std::string value = ShownDefault(parameter);
        if (!value.empty()) {
            EXPECT_TRUE(ShowsDefault(entry, value)) << value << " in " << entry;
        }
    }
    // --bar-type lists the shown names of the bar types in table order.
    std::string names;
    for (const BarTypeInfo& type : kBarTypes) {
        names += (names.empty() ? "" : ", ") + std::string(type.names.front());
    }
    std::string barType = Flattened(HelpEntry(help, "--bar-type"));
    // The colon before and the slot after the names make this match the complete list, with no
    // name added, dropped or moved.
    EXPECT_NE(barType.find(": " + names + " (slot"), std::string::npos) << barType;
}

TEST_F(CommandLineTest, HelpShowsTheDefaultsOfTheToolsOwnOptions) {
    std::string help = ReplayHelp();
    struct Entry {
        const char* option;
        const char* defaultValue;  // empty for options without a default
        bool shown;                // options of charts this build cannot draw are hidden
    };
    const Entry entries[] = {
        {"-o,--out", "out", true},   {"--last", "300", true},        {"--intrabar", "1", true},
        {"--reload-at", "0", true},  {"--ticks", "", true},          {"--record", "", true},
        {"--library", "", true},     {"--skip-bad", "", true},       {"--from", "", true},
        {"--to", "", true},          {"--size", "1400x800", ChartsAvailable()},
        {"--html", "", HtmlChartsAvailable()},                        {"--log-scale", "", true},
        {"--linear-scale", "", true}, {"--no-volume", "", true},
    };
    for (const Entry& e : entries) {
        // A hidden option has no entry in the help, so looking for it would fail.
        if (!e.shown) continue;
        std::string entry = HelpEntry(help, e.option);
        ASSERT_FALSE(entry.empty()) << e.option << " is missing from:\n" << help;
        // These options steer the tool and fill no slot of the record, so their help must not name
        // one.
        EXPECT_EQ(entry.find("slot "), std::string::npos) << entry;
        std::string value = e.defaultValue;
        if (!value.empty()) {
            EXPECT_TRUE(ShowsDefault(entry, value)) << entry;
        }
    }
}

TEST_F(CommandLineTest, BadValuesAreRefusedBeforeAnythingRuns) {
    // Each pair is added to an otherwise valid command, so the refusal can only come from the
    // pair. They cover wrong kinds of text, month 13, a time where a date belongs, numbers out of
    // range, malformed sizes and two options that exclude each other.
    const std::vector<std::vector<std::string>> cases = {
        {"--up-colour", "green"}, {"--bar-type", "hourly"}, {"--from", "2019-13-01"},
        {"--to", "2019-01-11 10:00"}, {"--window", "seven"}, {"--intrabar", "0"},
        {"--window", "99999999"}, {"--reload-at", "-1"}, {"--size", "10x10"},
        {"--size", "800"}, {"--size", "1400x800x2"}, {"--size", "20000x800"},
        {"--log-scale", "--linear-scale"},
    };
    for (const auto& extra : cases) {
        std::vector<std::string> args = {"replay", bars, "--record", "--out", dir.Join("out")};
        args.insert(args.end(), extra.begin(), extra.end());
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        int status = RunMain(args);
        testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        // Status 2 stands for a refused command line; the zone test below expects 1 for an option
        // that is well formed but cannot be used.
        EXPECT_EQ(status, 2) << extra[0] << " " << extra[1];
        EXPECT_FALSE(err.empty()) << extra[0];
        // The cases share one output path, so a directory created by one case would fail the later
        // ones as well.
        EXPECT_FALSE(std::filesystem::exists(dir.Join("out"))) << extra[0];
    }
}

TEST_F(CommandLineTest, AZoneTheDatabaseLacksIsAnOptionThatCannotBeUsed) {
    for (const char* command : {"replay", "scan"}) {
        testing::internal::CaptureStderr();
        // The zone name passes as text and fails only when it is looked up, and the message has to
        // repeat it.
        int status = RunMain({command, bars, "--record", "--tz", "Nowhere/Land"});
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1) << command;
        EXPECT_NE(err.find("Nowhere/Land"), std::string::npos) << err;
    }
}

// The width and height of a PNG, from its header.
std::pair<int, int> PngSize(const std::string& path) {
    std::string png = testing_support::ReadFile(path);
    auto at = [&](std::size_t i) {
        // PNG stores numbers with the high byte first. The casts to unsigned char stop bytes of
        // 0x80 and above from extending their sign over the other bytes.
        return static_cast<int>(static_cast<unsigned char>(png[i])) << 24 |
               static_cast<unsigned char>(png[i + 1]) << 16 | static_cast<unsigned char>(png[i + 2]) << 8 |
               static_cast<unsigned char>(png[i + 3]);
    };
    // The 8-byte signature and the length and type of the first chunk take 16 bytes, then come the
    // width at 16 and the height at 20. A file too short for both gives 0 by 0.
    return png.size() < 24 ? std::pair{0, 0} : std::pair{at(16), at(20)};
}

TEST_F(CommandLineTest, ChartOptionsShapeTheFilesWritten) {
    std::string out = dir.Join("out");
    testing::internal::CaptureStdout();
    int status = RunMain({"replay", bars, "--record", "--out", out, "--size", "640x480", "--log-scale",
                          "--no-volume", "--html"});
    std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << printed;
    // The skip comes after the status check, so a build without charts still has to accept these
    // options.
    if (!ChartsAvailable()) GTEST_SKIP() << "this build draws no charts";
    // The chart is named after the input file, bars.csv giving bars.png.
    EXPECT_EQ(PngSize(out + "/bars.png"), (std::pair{640, 480}));
    if (HtmlChartsAvailable()) {
        EXPECT_NE(printed.find("chart: " + out + "/bars.html"), std::string::npos) << printed;
        EXPECT_TRUE(std::filesystem::exists(out + "/bars.html"));
    } else {
        // Asking for HTML where it cannot be drawn is reported in the output, and the run still
        // ends with status 0.
        EXPECT_NE(printed.find("chart: no HTML"), std::string::npos) << printed;
    }
}

}  // namespace
}  // namespace wyx
