// Stored expected results of the trend update: trend_cases.txt beside this file holds cases of
// calls (input slots 0 to kLastInputSlot of each call, its result and the result slots
// kFirstResultSlot to kLastResultSlot, as shortest round-trip floats), and every case is run through QEN_WY, through QEN_WY64 on the host
// simulator and through the trend update's reference forms; every bit must be the stored one.
// A change that moves every path alike shows here. With QEN_WRITE_EXPECTED=<file> set, the
// cases are made afresh through QEN_WY and written there instead (scripts/regenerate-expected.sh).
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "entry/entries.h"
#include "harness/host_simulator.h"
#include "harness/trend_record.h"
#include "trend/trend_engine.h"
#include "trend/trend_fixture.h"

namespace {

using trend_record::RecordInputs;

// A call's slots in the file: every slot up to the last input, and the results.
constexpr int kInputs = kLastInputSlot + 1;
constexpr int kOutputs = kResultSlotCount;

struct StoredCall {
    std::array<float, kInputs> inputs{};
    float result = 0.0f;
    std::array<float, kOutputs> outputs{};
};

struct Case {
    std::string name;
    std::string symbol;
    std::vector<StoredCall> calls;
};

// ---- The file --------------------------------------------------------------------------------

std::string Shortest(float value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

float ReadFloat(std::istringstream& in, const std::string& line) {
    std::string word;
    in >> word;
    float value = 0.0f;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size()) {
        ADD_FAILURE() << "not a float: '" << word << "' in: " << line;
    }
    return value;
}

// "case <name> <symbol>" opens a case; "call <kInputs inputs> = <result> <kOutputs outputs>" is
// one call; "#" starts a comment line.
std::vector<Case> ReadCases(const std::string& path) {
    std::ifstream file(path);
    EXPECT_TRUE(file) << "cannot read " << path;
    std::vector<Case> cases;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "case") {
            cases.push_back({});
            in >> cases.back().name >> cases.back().symbol;
            continue;
        }
        if (word != "call" || cases.empty()) {
            ADD_FAILURE() << "unexpected line: " << line;
            continue;
        }
        StoredCall call;
        for (float& input : call.inputs) input = ReadFloat(in, line);
        in >> word;
        EXPECT_EQ(word, "=") << line;
        call.result = ReadFloat(in, line);
        for (float& output : call.outputs) output = ReadFloat(in, line);
        cases.back().calls.push_back(call);
    }
    return cases;
}

void WriteCases(const std::string& path, const std::vector<Case>& cases) {
    std::ofstream file(path, std::ios::binary);
    file << "# Expected results of the trend update (tests/expected/expected_results_test.cpp).\n"
         << "# case <name> <symbol>; call <input slots 0 to " << kLastInputSlot
         << "> = <result> <output slots " << kFirstResultSlot << " to " << kLastResultSlot << ">\n"
         << "# Made by scripts/regenerate-expected.sh; when a change moves them, read the diff.\n";
    for (const Case& c : cases) {
        file << "case " << c.name << ' ' << c.symbol << '\n';
        for (const StoredCall& call : c.calls) {
            file << "call";
            for (float input : call.inputs) file << ' ' << Shortest(input);
            file << " = " << Shortest(call.result);
            for (float output : call.outputs) file << ' ' << Shortest(output);
            file << '\n';
        }
    }
}

// ---- The cases -------------------------------------------------------------------------------

// A chart's calls: bars of a random walk with a fixed seed, now and then sent again while they
// form (repeats), with a gap (zero high) or a missing close, and a reload from bar 1 after
// reloadAfter bars (0: none).
struct Script {
    const char* name;
    const char* symbol;
    RecordInputs parameters;
    int bars;
    unsigned seed;
    int reloadAfter = 0;
};

std::vector<StoredCall> Calls(const Script& s) {
    std::mt19937 random(s.seed);
    std::normal_distribution<float> step(0.0f, 0.8f);
    std::uniform_real_distribution<float> spread(0.05f, 2.0f);
    std::vector<StoredCall> calls;
    float price = 1000.0f;
    int number = 0;
    for (int bar = 0; bar < s.bars; ++bar) {
        number = (s.reloadAfter > 0 && number == s.reloadAfter) ? 1 : number + 1;
        price += step(random);
        const int sends = random() % 6 == 0 ? 3 : 1;
        for (int send = 1; send <= sends; ++send) {
            RecordInputs r = s.parameters;
            r.date = static_cast<float>(119 * 10000 + 100 + 1 + bar % 28);
            r.time = static_cast<float>(930 + bar % 30);
            r.barNumber = static_cast<float>(number);
            r.open = price;
            r.high = price + spread(random) * static_cast<float>(send) / static_cast<float>(sends);
            r.low = price - spread(random) * static_cast<float>(send) / static_cast<float>(sends);
            r.close = price + step(random) * 0.5f;
            const unsigned odd = random() % 40;
            if (odd == 0) r.high = 0.0f;
            if (odd == 1) r.close = 0.0f;
            StoredCall call;
            call.inputs = trend_record::SlotsOf(r);
            calls.push_back(call);
        }
    }
    return calls;
}

RecordInputs With(void (*set)(RecordInputs&)) {
    RecordInputs r;
    set(r);
    return r;
}

const Script kScripts[] = {
    {"defaults", "ES", RecordInputs{}, 120, 1},
    {"smoothed", "NQ",
     With([](RecordInputs& r) {
         r.window = 20;
         r.smoothing = 5;
         r.quiet = 1;
         r.closeWeight = 50;
     }),
     160, 2},
    {"steep-weights", "CL",
     With([](RecordInputs& r) {
         r.window = 7;
         r.weightCurve = -2;
         r.sensitivity = 25;
     }),
     100, 3},
    {"flat-weights", "GC",
     With([](RecordInputs& r) {
         r.window = 10;
         r.smoothing = 3;
         r.weightCurve = 5;
         r.closeWeight = 100;
     }),
     100, 4},
    {"reload", "ZB",
     With([](RecordInputs& r) {
         r.window = 5;
         r.smoothing = 2;
         r.quiet = 1;
     }),
     110, 5, 70},
    {"daily", "DAX",
     With([](RecordInputs& r) {
         r.barType = 2;
         r.interval = 1;
         r.window = 14;
         r.smoothing = 4;
         r.sensitivity = 75;
         r.upColour = 0x00A03A;
         r.neutralColour = 0x909090;
         r.downColour = 0xE02828;
         r.closeWeight = 30;
     }),
     100, 6},
    {"unnamed-bar-type", "ES",
     With([](RecordInputs& r) { r.barType = 99; }), 3, 7},
};

// ---- The paths -------------------------------------------------------------------------------

std::uint32_t Bits(float x) { return std::bit_cast<std::uint32_t>(x); }

class ExpectedResultsTest : public trend_test::TrendTest {
protected:
    char error[1024];

    // The call through QEN_WY, or through the reference forms, on a zeroed record.
    StoredCall ThroughRecord(const StoredCall& stored, const std::string& symbol, TrendForms forms) {
        TrendVector v{};
        for (int i = 0; i < kInputs; ++i) SetSlot(v, i, stored.inputs[i]);
        StoredCall call = stored;
        call.result = forms == TrendForms::kOptimised ? QEN_WY(symbol.c_str(), &v, error)
                                                      : RunTrendUpdate(symbol.c_str(), &v, error, forms);
        for (int i = 0; i < kOutputs; ++i) call.outputs[i] = GetSlot(v, kFirstResultSlot + i);
        return call;
    }

    // The call through QEN_WY64 on the host simulator: the script's array holds the inputs.
    StoredCall ThroughContext(hostsim::HostSimulator& sim, const StoredCall& stored, const std::string& symbol) {
        for (LONG i = 0; i < 70; ++i) {
            sim.SetElementFloat(i, i < kInputs ? stored.inputs[i] : 0.0f);
        }
        StoredCall call = stored;
        call.result = static_cast<float>(QEN_WY64(symbol.c_str(), error, sim.Context()));
        for (int i = 0; i < kOutputs; ++i) call.outputs[i] = sim.ElementFloat(kFirstResultSlot + i).value_or(-1.0f);
        return call;
    }

    static void ExpectSame(const StoredCall& expected, const StoredCall& got, const std::string& where) {
        ASSERT_EQ(Bits(expected.result), Bits(got.result))
            << where << ": result " << expected.result << " vs " << got.result;
        for (int i = 0; i < kOutputs; ++i) {
            ASSERT_EQ(Bits(expected.outputs[i]), Bits(got.outputs[i]))
                << where << ": slot " << kFirstResultSlot + i << " " << expected.outputs[i] << " vs "
                << got.outputs[i];
        }
    }
};

TEST_F(ExpectedResultsTest, EveryPathGivesTheStoredBits) {
    if (const char* out = std::getenv("QEN_WRITE_EXPECTED")) {
        std::vector<Case> cases;
        for (const Script& s : kScripts) {
            SeriesRegistry().DeleteAll();
            Case c{s.name, s.symbol, Calls(s)};
            for (StoredCall& call : c.calls) call = ThroughRecord(call, c.symbol, TrendForms::kOptimised);
            cases.push_back(c);
        }
        WriteCases(out, cases);
        GTEST_SKIP() << "wrote " << out;
    }

    const std::vector<Case> cases = ReadCases(QEN_EXPECTED_DIR "/trend_cases.txt");
    ASSERT_EQ(cases.size(), std::size(kScripts));
    int produced = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.calls.empty());
        for (TrendForms forms : {TrendForms::kOptimised, TrendForms::kReference}) {
            SeriesRegistry().DeleteAll();
            for (std::size_t i = 0; i < c.calls.size(); ++i) {
                ExpectSame(c.calls[i], ThroughRecord(c.calls[i], c.symbol, forms),
                           (forms == TrendForms::kOptimised ? "QEN_WY call " : "reference call ") +
                               std::to_string(i));
            }
        }
        SeriesRegistry().DeleteAll();
        hostsim::HostSimulator sim;
        sim.SetRecording(false);
        for (std::size_t i = 0; i < c.calls.size(); ++i) {
            StoredCall expected = c.calls[i];
            // The adapter answers with the bar number as an integer, and on failure its own code.
            if (expected.result < 0.0f) continue;
            ExpectSame(expected, ThroughContext(sim, c.calls[i], c.symbol), "QEN_WY64 call " + std::to_string(i));
            produced += expected.result > 0.0f;
        }
    }
    // The cases must reach full windows, or they compare little of interest.
    EXPECT_GT(produced, 500);
}

}  // namespace
