// QEN_WY64 against the simulated platform: the calls it makes and their order, its own error
// codes and texts, internal errors, the conversion of the inputs and the write-back of the
// outputs. Every test also checks (in the fixture) that each object obtained was released.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "adapter_fixture.h"
#include "entry/entries.h"
#include "entry/host_adapter.h"
#include "trend/trend_vector.h"

namespace adapter_test {
namespace {

// The calls that take one object from the context: the getter, the question for the role's
// interface, and the release of both references.
std::vector<std::string> Taken(const std::string& getter, const std::string& role,
                               const std::string& interfaceName) {
    // Positions 0 and 2 are QueryInterface and Release, as in any COM interface. For the date this
    // gives context.23(255), date.0(IQenDate), date.2(), date.2(): one release for the reference
    // from the getter, one for the reference from the question.
    return {getter, role + ".0(" + interfaceName + ")", role + ".2()", role + ".2()"};
}

// The two vectors must be different objects, since inserting a vector's own range into itself is
// undefined.
void Append(std::vector<std::string>& to, const std::vector<std::string>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// Every call of an adapter run up to the array's size check.
std::vector<std::string> CallsBeforeReading() {
    // The list holds 36 calls: four objects at 4 calls each, 14 single reads, 4 calls for the
    // array and 2 for its shape. Tests compare it by position or cut it by count, so a call added
    // to the adapter has to be entered here at its exact place.
    std::vector<std::string> calls;
    Append(calls, Taken("context.23(255)", "date", "IQenDate"));
    Append(calls, Taken("context.24(255)", "upticks", "IQenNumericSeries"));
    Append(calls, Taken("context.25(255)", "downticks", "IQenNumericSeries"));
    Append(calls, Taken("context.31()", "platform", "IQenPlatform"));
    // The order is part of what is checked, including the context's reads at 9, 12, 11, 10, which
    // do not ascend.
    Append(calls, {"context.9(0)", "context.12(0)", "context.11(0)", "context.10(0)", "upticks.16(0)",
                   "downticks.16(0)", "context.8(255)", "context.7()", "date.10(0)", "date.11(0)",
                   "date.12(0)", "date.13(0)", "date.14(0)", "platform.8()"});
    Append(calls, Taken("context.13(BSTR:arrVal)", "array", "IQenArray"));
    Append(calls, {"array.26()", "array.29(0)"});
    return calls;
}

TEST_F(AdapterTest, MakesThePlatformsCallsInOrderAndReleasesEveryObjectAtOnce) {
    ASSERT_EQ(Call(), 0);  // the first bar of a series has no history yet

    std::vector<std::string> expected = CallsBeforeReading();
    // An element takes two calls, one to select the index and one to read or store. The 50 inputs
    // make 100 calls and the 20 outputs 40, so with the 36 before them a full run makes 176.
    for (int i = 0; i < 50; ++i) Append(expected, {"array.28(0," + std::to_string(i) + ")", "array.12(0)"});
    for (int i = 50; i < 70; ++i) Append(expected, {"array.28(0," + std::to_string(i) + ")", "array.13(0,R4:0)"});
    EXPECT_EQ(sim.CallTexts(true), expected);
    EXPECT_STREQ(errorText, "untouched");
}

// One row of the error table: setUp breaks the simulated platform before the call, and text is
// expected both in the caller's buffer and, after "sendError: ", in the log. The name becomes part
// of the test's name, so it must be unique and made of letters and digits.
struct AdapterError {
    const char* name;
    std::function<void(FaultySimulator&)> setUp;
    int result;
    const char* text;
};

class AdapterErrors : public AdapterTest, public ::testing::WithParamInterface<AdapterError> {};

TEST_P(AdapterErrors, ReportEachErrorInTheBufferAndTheLogAndWriteNothing) {
    const AdapterError& error = GetParam();
    // A first bar would write zeroes, so the sevens reveal a write-back that should not have
    // happened. Presetting goes through the simulator directly and does not count in Writes().
    PresetOutputs(7.0f);
    error.setUp(sim);

    EXPECT_EQ(Call(), error.result);

    EXPECT_STREQ(errorText, error.text);
    EXPECT_TRUE(LogHas("WYX", 'c', std::string("sendError: ") + error.text)) << Log();
    EXPECT_EQ(Writes(), 0);
    for (LONG i = 50; i < 70; ++i) EXPECT_EQ(sim.ElementFloat(i), 7.0f);
    // The trend update never ran: it would have asked for its series settings.
    EXPECT_EQ(testing_support::ReadFile(host.IniPath()).find("BarMgr"), std::string::npos);
}

// The results match the numbers in the texts from 2 to 5 but not after that: Error#6 returns -101,
// Error#7 -107 and Error#8 -108. An object that is absent and one that refuses its interface give
// the same error. The row with 94 elements is the upper edge of the refused sizes; the next test
// takes 95.
INSTANTIATE_TEST_SUITE_P(
    Adapter, AdapterErrors,
    ::testing::Values(
        AdapterError{"DateMissing", [](FaultySimulator& s) { s.SetMissing(Role::Date); }, -2,
                     "QEN_WY64 Error#2 occured - Date Missing"},
        AdapterError{"DateRefusesItsInterface",
                     [](FaultySimulator& s) { s.SetRefusesInterface(Role::Date); }, -2,
                     "QEN_WY64 Error#2 occured - Date Missing"},
        AdapterError{"UpTicksMissing", [](FaultySimulator& s) { s.SetMissing(Role::UpTicks); }, -3,
                     "QEN_WY64 Error#3 occured - UpTicks missing"},
        AdapterError{"UpTicksRefuseTheirInterface",
                     [](FaultySimulator& s) { s.SetRefusesInterface(Role::UpTicks); }, -3,
                     "QEN_WY64 Error#3 occured - UpTicks missing"},
        AdapterError{"DownTicksMissing", [](FaultySimulator& s) { s.SetMissing(Role::DownTicks); }, -4,
                     "QEN_WY64 Error#4 occured - DownTicks missing"},
        AdapterError{"PlatformMissing", [](FaultySimulator& s) { s.SetMissing(Role::Platform); }, -5,
                     "QEN_WY64 Error#5 occured - Platform missing"},
        AdapterError{"PlatformQuestionFails",
                     [](FaultySimulator& s) { s.FailAt(Role::Platform, kQueryInterfacePosition); }, -5,
                     "QEN_WY64 Error#5 occured - Platform missing"},
        AdapterError{"ArrayMissing", [](FaultySimulator& s) { s.SetMissing(Role::Array); }, -101,
                     "QEN_WY64 Error#6 occured - arrQENTRD1 missingA"},
        AdapterError{"ArrayUnderAnotherName", [](FaultySimulator& s) { s.SetVariableName("arrval"); },
                     -101, "QEN_WY64 Error#6 occured - arrQENTRD1 missingA"},
        AdapterError{"ArrayRefusesItsInterface",
                     [](FaultySimulator& s) { s.SetRefusesInterface(Role::Array); }, -101,
                     "QEN_WY64 Error#6 occured - arrQENTRD1 missingA"},
        AdapterError{"ArrayOfTwoDimensions", [](FaultySimulator& s) { s.SetArrayShape(2, 100); }, -107,
                     "QEN_WY64 Error#7 occured - arrQENTRD1 dimensions wrong"},
        AdapterError{"ArrayOfNoDimension", [](FaultySimulator& s) { s.SetArrayShape(0, 100); }, -107,
                     "QEN_WY64 Error#7 occured - arrQENTRD1 dimensions wrong"},
        AdapterError{"ArrayOf94Elements", [](FaultySimulator& s) { s.SetArrayShape(1, 94); }, -108,
                     "QEN_WY64 Error#8 occured - arrQENTRD1 Size wrong"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdapterTest, AnArrayOf95ElementsPassesTheSizeCheck) {
    sim.SetArrayShape(1, 95);
    PresetOutputs(7.0f);
    EXPECT_EQ(Call(), 0);
    // 20 stores are elements 50 to 69, so the call ran through to its end and did not merely get
    // past the check.
    EXPECT_EQ(Writes(), 20);
}

TEST_F(AdapterTest, StopsAtTheFirstMissingObject) {
    // With both missing, the platform decides the answer because it is asked for before the array:
    // -5, not -101.
    sim.SetMissing(Role::Platform);
    sim.SetMissing(Role::Array);
    ASSERT_EQ(Call(), -5);
    std::vector<std::string> all = CallsBeforeReading();
    // The date, up-tick and down-tick objects taken, then the platform getter that answers none.
    std::vector<std::string> expected(all.begin(), all.begin() + 13);
    EXPECT_EQ(sim.CallTexts(true), expected);
}

// A method named by the object it belongs to and its position in that object's interface, the two
// values FailAt needs.
struct FailingMethod {
    Role role;
    int position;
};

class AdapterInternalErrors : public AdapterTest, public ::testing::WithParamInterface<FailingMethod> {};

// Every method the adapter calls, failing, ends the call as an internal error.
TEST_P(AdapterInternalErrors, EndInMinus104WithTheInternalErrorText) {
    // A method that fails is kept apart from an object that is not there: a failing context.31()
    // ends in -104, whereas a platform that is missing, or whose interface question fails, ends in
    // -5.
    sim.FailAt(GetParam().role, GetParam().position, E_FAIL);

    EXPECT_EQ(Call(), -104);

    // The code and text are the same for each row, so they do not tell a caller which method
    // failed.
    EXPECT_STREQ(errorText, "Internal Error(x64) (101)");
    EXPECT_TRUE(LogHas("WYX", 'b', "Internal Error(x64) (101)")) << Log();
    // The log is asked to save its file right after the line.
    EXPECT_TRUE(CommittedRightAfter(LogLine("WYX", 'b', "Internal Error(x64) (101)")));
    // Internal errors are logged under the mark b without the "sendError: " prefix, which belongs
    // to the adapter's own numbered errors under the mark c.
    EXPECT_EQ(Log().find("sendError"), std::string::npos);
}

// The 24 rows follow the order of the calls in a full run, from the first getter to the store of
// an output. A method the adapter newly calls needs a row here as well as its place in the
// expected call list.
INSTANTIATE_TEST_SUITE_P(
    Adapter, AdapterInternalErrors,
    ::testing::Values(
        FailingMethod{Role::Context, IQenContext::kGetDate},
        FailingMethod{Role::Context, IQenContext::kGetUpTicks},
        FailingMethod{Role::Context, IQenContext::kGetDownTicks},
        FailingMethod{Role::Context, IQenContext::kGetPlatform},
        FailingMethod{Role::Context, IQenContext::kGetDouble9},
        FailingMethod{Role::Context, IQenContext::kGetDouble12},
        FailingMethod{Role::Context, IQenContext::kGetDouble11},
        FailingMethod{Role::Context, IQenContext::kGetDouble10},
        FailingMethod{Role::UpTicks, IQenNumericSeries::kGetDouble16},
        FailingMethod{Role::DownTicks, IQenNumericSeries::kGetDouble16},
        FailingMethod{Role::Context, IQenContext::kGetLong8},
        FailingMethod{Role::Context, IQenContext::kGetLong7},
        FailingMethod{Role::Date, IQenDate::kGetYear},
        FailingMethod{Role::Date, IQenDate::kGetMonth},
        FailingMethod{Role::Date, IQenDate::kGetDay},
        FailingMethod{Role::Date, IQenDate::kGetHour},
        FailingMethod{Role::Date, IQenDate::kGetMinute},
        FailingMethod{Role::Platform, IQenPlatform::kGetLong8},
        FailingMethod{Role::Context, IQenContext::kGetVariable},
        FailingMethod{Role::Array, IQenArray::kGetDimensions},
        FailingMethod{Role::Array, IQenArray::kGetSize},
        FailingMethod{Role::Array, IQenArray::kSetCurrent},
        FailingMethod{Role::Array, IQenArray::kGetValue},
        FailingMethod{Role::Array, IQenArray::kSetValue}),
    [](const auto& info) {
        // The role is needed to keep the names unique: the up-tick and down-tick series are both
        // read at position 16.
        return std::string(hostsim::RoleName(info.param.role)) + std::to_string(info.param.position);
    });

TEST_F(AdapterTest, ANullContextIsAnInternalError) {
    EXPECT_EQ(QEN_WY64(symbol.c_str(), errorText, nullptr), -104);
    EXPECT_STREQ(errorText, "Internal Error(x64) (101)");
    EXPECT_TRUE(LogHas("WYX", 'b', "Internal Error(x64) (101)"));
    EXPECT_TRUE(CommittedRightAfter(LogLine("WYX", 'b', "Internal Error(x64) (101)")));
}

TEST_F(AdapterTest, ElementsWrittenBeforeAFailureStayWritten) {
    PresetOutputs(7.0f);
    // The last argument lets five stores through, elements 50 to 54, and the sixth, element 55,
    // fails. Nothing is rolled back, so after -104 a caller can find new and old outputs side by
    // side.
    sim.FailAt(Role::Array, IQenArray::kSetValue, E_FAIL, 5);

    EXPECT_EQ(Call(), -104);

    for (LONG i = 50; i < 55; ++i) EXPECT_EQ(sim.ElementFloat(i), 0.0f) << i;
    for (LONG i = 55; i < 70; ++i) EXPECT_EQ(sim.ElementFloat(i), 7.0f) << i;
}

TEST_F(AdapterTest, TextThatIsNoNumberIsAnInternalErrorAndStopsTheReading) {
    VARIANT word;
    VariantInit(&word);
    V_VT(&word) = VT_BSTR;
    V_BSTR(&word) = SysAllocString(OLESTR("abc"));
    sim.SetElement(5, word);
    // Frees the string allocated above, which this test owns.
    VariantClear(&word);

    EXPECT_EQ(Call(), -104);

    EXPECT_STREQ(errorText, "Internal Error(x64) (101)");
    std::vector<std::string> calls = sim.CallTexts();
    ASSERT_FALSE(calls.empty());
    // Elements are converted as they are read: the last two calls select and read element 5, and
    // element 6 is never selected.
    EXPECT_EQ(calls.back(), "array.12(0)");
    EXPECT_EQ(calls[calls.size() - 2], "array.28(0,5)");
}

// Automation strings come from the system's own allocator on Windows, beyond the seam, so
// only the build with our own automation types can refuse them.
#ifndef _WIN32
TEST_F(AdapterTest, NoStorageForTheVariableNameIsAnInternalError) {
    // Without this, a name kept from an earlier test in the same process would serve the call, and
    // the refused allocation would not be met.
    ReleaseValueArrayName();  // made again by the next call
    int result;
    {
        // The inner block limits the refusal to the call itself; the checks below run with the
        // allocator back in place.
        ScopedOperation<void* (*)(std::size_t)> noStorage(&platform::Operations::taskAlloc,
                                                          [](std::size_t) -> void* { return nullptr; });
        result = Call();
    }
    EXPECT_EQ(result, -104);
    EXPECT_STREQ(errorText, "Internal Error(x64) (101)");
    EXPECT_EQ(Writes(), 0);
}

TEST_F(AdapterTest, KeepsTheVariableNameForLaterCalls) {
    // This call makes the name and keeps it. The second call then succeeds although task memory is
    // refused throughout.
    ASSERT_EQ(Call(), 0);
    Bar second;
    second.barNumber = 2.0f;
    SetBar(second);
    int result;
    {
        ScopedOperation<void* (*)(std::size_t)> noStorage(&platform::Operations::taskAlloc,
                                                          [](std::size_t) -> void* { return nullptr; });
        result = Call();
    }
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(errorText, "untouched");
    // The simulator's record covers both calls, with 20 stores for each.
    EXPECT_EQ(Writes(), 40);
}
#endif  // !_WIN32

// The interval (element 8) travels in many variant types; with a bar type without a name the
// trend update answers -101.0 and shows the interval it received in its message.
struct IntervalCase {
    // The variant is built by a function when the test runs, not stored in the table, so a text
    // case allocates its string only then. The test that calls make must clear the result.
    const char* name;
    VARIANT (*make)();
    int interval;
};

// Copies the raw bytes of value to the start of the variant's union, where its members share one
// address. T must therefore be the C type that belongs to the type tag, such as float for VT_R4,
// and no larger than the 8 bytes of llVal; a mismatch would not be caught by the compiler.
template <VARTYPE type, class T>
VARIANT Scalar(T value) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = type;
    std::memcpy(&v.llVal, &value, sizeof value);
    return v;
}

// The returned variant owns its string, so the caller has to release it with VariantClear.
VARIANT Text(const OLECHAR* text) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocString(text);
    return v;
}

class AdapterConversions : public AdapterTest, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(AdapterConversions, ReachTheTrendUpdateAsFloats) {
    PresetOutputs(7.0f);
    VARIANT interval = GetParam().make();
    ASSERT_TRUE(sim.SetElement(8, interval));
    VariantClear(&interval);
    // Bar type 7 has no name, which makes the trend update refuse the bar with a message that
    // quotes the interval. That message is how the test sees the converted value.
    sim.SetElementFloat(9, 7.0f);

    EXPECT_EQ(Call(), -101);

    EXPECT_EQ(std::string(errorText), "Missing Bar Details Sym=" + symbol + ", Invalid BarType 7 (Int " +
                                          std::to_string(GetParam().interval) + ")");
    // The outputs go back whatever the trend update answered: here the zeroes of the record.
    for (LONG i = 50; i < 70; ++i) EXPECT_EQ(sim.ElementFloat(i), 0.0f) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Adapter, AdapterConversions,
    ::testing::Values(IntervalCase{"Float", [] { return Scalar<VT_R4>(15.0f); }, 15},
                      IntervalCase{"Long", [] { return Scalar<VT_I4>(LONG{15}); }, 15},
                      IntervalCase{"Short", [] { return Scalar<VT_I2>(SHORT{-42}); }, -42},
                      IntervalCase{"Byte", [] { return Scalar<VT_UI1>(BYTE{200}); }, 200},
                      IntervalCase{"LongLong", [] { return Scalar<VT_I8>(LONGLONG{60}); }, 60},
                      IntervalCase{"Double", [] { return Scalar<VT_R8>(15.75); }, 15},
                      IntervalCase{"Currency", [] { return Scalar<VT_CY>(LONGLONG{155000}); }, 15},
                      IntervalCase{"Boolean", [] { return Scalar<VT_BOOL>(VARIANT_TRUE); }, -1},
                      IntervalCase{"Empty", [] { return Scalar<VT_EMPTY>(0); }, 0},
                      IntervalCase{"NumericText", [] { return Text(OLESTR("15")); }, 15},
                      IntervalCase{"SignedDecimalText", [] { return Text(OLESTR(" -3.5 ")); }, -3},
                      IntervalCase{"ExponentText", [] { return Text(OLESTR("1.2e2")); }, 120}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdapterTest, WritesTheZeroesBackWhenThereIsNoHistoryYet) {
    // Starting from 7, a zero afterwards can only come from a store by the adapter.
    PresetOutputs(7.0f);
    EXPECT_EQ(Call(), 0);
    for (LONG i = 50; i < 70; ++i) {
        ASSERT_EQ(V_VT(sim.Element(i)), VT_R4);
        EXPECT_EQ(sim.ElementFloat(i), 0.0f) << i;
    }
    EXPECT_STREQ(errorText, "untouched");
}

// The bars 1231 to 1234 with a window of 3: the last has the history for a result.
std::vector<Bar> FourBars() {
    // The other prices hang on the high: the second bar has high 103.5, low 101, open 102 and
    // close 102.5. Low, open, close and high thus stay in rising order, while the uneven highs
    // keep the series from being flat.
    std::vector<Bar> bars(4);
    const float highs[] = {101.0f, 103.5f, 102.25f, 106.0f};
    for (int i = 0; i < 4; ++i) {
        bars[i].barNumber = 1231.0f + static_cast<float>(i);
        bars[i].high = highs[i];
        bars[i].low = highs[i] - 2.5f;
        bars[i].close = highs[i] - 1.0f;
        bars[i].open = highs[i] - 1.5f;
        bars[i].smoothing = 2.0f;
    }
    return bars;
}

TEST_F(AdapterTest, ASuccessfulCallReturnsTheBarNumberAndWritesTheTrendUpdatesOutputs) {
    PresetOutputs(7.0f);
    std::vector<Bar> bars = FourBars();
    int result = 0;
    // The bars must go in one after the other under the same symbol, since the result of the last
    // rests on the history the earlier ones built. Only the last return value is kept.
    for (const Bar& bar : bars) {
        SetBar(bar);
        result = Call();
    }
    ASSERT_EQ(result, 1234);

    // The same bars through the record entry, as a series of its own.
    std::string direct = symbol + "_record";
    TrendVector record{};
    float recordResult = 0.0f;
    for (const Bar& bar : bars) {
        // A fresh record for each bar, so the outputs compared below are those of the last call
        // and not leftovers.
        record = TrendVector{};
        const auto slots = bar.Slots();
        for (std::size_t i = 0; i < slots.size(); ++i) SetSlot(record, static_cast<int>(i), slots[i]);
        recordResult = QEN_WY(direct.c_str(), &record, errorText);
    }
    ASSERT_EQ(recordResult, 1234.0f);

    for (LONG i = kFirstResultSlot; i <= kLastResultSlot; ++i) {
        ASSERT_EQ(V_VT(sim.Element(i)), VT_R4);
        float written = *sim.ElementFloat(i);
        float expected = GetSlot(record, i);
        // Compared byte for byte, which also tells -0.0 from 0.0 and accepts a NaN with the same
        // bits, where a comparison of floats would do neither.
        EXPECT_EQ(std::memcmp(&written, &expected, sizeof written), 0) << i << ": " << written << " vs " << expected;
    }
    // Elements past the last result are stored too: the preset 7 has to have become 0.
    for (LONG i = kLastResultSlot + 1; i < kTrendFirstOutputSlot + kTrendOutputSlots; ++i) {
        EXPECT_EQ(sim.ElementFloat(i), 0.0f) << i;
    }
    // Guards the comparison above, which two sets of zeroes would pass as well.
    EXPECT_NE(GetSlot(record, kSlotMomentum), 0.0f);
    EXPECT_STREQ(errorText, "untouched");
}

TEST_F(AdapterTest, AMinus101FromTheTrendUpdateDiffersFromTheMissingArrayOnlyByItsText) {
    sim.SetElementFloat(9, 7.0f);
    EXPECT_EQ(Call(), -101);
    std::string fromTrend = errorText;

    // The array is asked for before any input is read, so the bar type set above no longer matters
    // and the adapter's own error is returned. A caller that gets -101 has to read the text to
    // tell the two apart.
    sim.SetMissing(Role::Array);
    EXPECT_EQ(Call(), -101);
    EXPECT_NE(fromTrend, errorText);
    EXPECT_STREQ(errorText, "QEN_WY64 Error#6 occured - arrQENTRD1 missingA");
}

}  // namespace
}  // namespace adapter_test
