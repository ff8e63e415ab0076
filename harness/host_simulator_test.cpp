// The host interfaces' method positions, called by their names through the raw method tables of
// the simulator's objects and expected at the numbers the platform gives them, and the
// simulator's reference and failure bookkeeping that the adapter's tests rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "entry/host_interfaces.h"
#include "harness/faulty_simulator.h"

namespace {

using hostsim::FaultySimulator;
using hostsim::Role;

// Calls the method at position of an interface pointer through its method table, as a caller
// that knows nothing but the positions does.
template <class... Args>
HRESULT CallSlot(void* object, int position, Args... args) {
    using Method = HRESULT(STDMETHODCALLTYPE*)(void*, Args...);
    // The first word of a COM object points to its method table, and a method takes the object
    // itself as first argument. Args are deduced from the call, so callers must spell the exact
    // parameter types, LONG{255} rather than 255.
    void** table = *static_cast<void***>(object);
    return reinterpret_cast<Method>(table[position])(object, args...);
}

// Trades a dispatch reference for one to the role's own interface. The query adds a reference and
// the Release gives back the one passed in, so the caller's total stays the same and the result
// still has to be released. The template parameter hides hostsim::Role here.
template <class Role>
Role* Obtain(IDispatch* object, REFIID iid) {
    Role* role = nullptr;
    EXPECT_EQ(object->QueryInterface(iid, reinterpret_cast<void**>(&role)), S_OK);
    object->Release();
    return role;
}

// Google Test builds a new fixture for each test, so references, recorded calls and faults do not
// carry over. sim is declared before context because context is initialised from it.
class HostSimulatorTest : public ::testing::Test {
protected:
    FaultySimulator sim;
    IQenContext* context = sim.Context();

    // Gives the caller one reference, or null for an object set as missing; the getter is expected
    // to answer S_OK either way. The platform getter takes no LONG, hence its own branch.
    IDispatch* Fetch(int position) {
        IDispatch* object = nullptr;
        if (position == IQenContext::kGetPlatform) {
            EXPECT_EQ(CallSlot(context, position, &object), S_OK);
        } else {
            EXPECT_EQ(CallSlot(context, position, LONG{255}, &object), S_OK);
        }
        return object;
    }

    // The position each call landed on, in order, without the reference calls.
    std::vector<int> Positions() const {
        std::vector<int> positions;
        for (const auto& call : sim.Calls()) {
            if (call.position > 2) positions.push_back(call.position);
        }
        return positions;
    }

    // Every slot from 7 to last that is no method of meaning is a placeholder without arguments.
    template <class Interface>
    void CallPlaceholders(Interface* object, int last, const std::vector<int>& own) {
        // Positions 0 to 6 belong to IUnknown and IDispatch. own has to name every method that
        // takes arguments, since the call below passes none. Placeholder calls are recorded too
        // and appear in Positions.
        for (int position = 7; position <= last; ++position) {
            if (std::find(own.begin(), own.end(), position) == own.end()) {
                EXPECT_EQ(CallSlot(object, position), E_NOTIMPL) << position;
            }
        }
    }
};

TEST_F(HostSimulatorTest, ContextMethodsSitAtTheirPositions) {
    LONG number = 0;
    DOUBLE value = 0;
    EXPECT_EQ(CallSlot(context, IQenContext::kGetLong7, &number), S_OK);
    EXPECT_EQ(CallSlot(context, IQenContext::kGetLong8, LONG{255}, &number), S_OK);
    for (int position : {9, 10, 11, 12}) EXPECT_EQ(CallSlot(context, position, LONG{0}, &value), S_OK);
    CallPlaceholders(context, 31, {7, 8, 9, 10, 11, 12, 13, 23, 24, 25, 31});
    std::vector<int> expected = {7, 8, 9, 10, 11, 12};
    for (int p = 14; p <= 30; ++p) {
        if (p < 23 || p > 25) expected.push_back(p);
    }
    EXPECT_EQ(Positions(), expected);

    // The object getters hand out the objects that answer the roles' identifiers.
    sim.ClearCalls();
    IDispatch* date = Fetch(IQenContext::kGetDate);
    IDispatch* up = Fetch(IQenContext::kGetUpTicks);
    IDispatch* down = Fetch(IQenContext::kGetDownTicks);
    IDispatch* platform = Fetch(IQenContext::kGetPlatform);
    EXPECT_EQ(Positions(), (std::vector<int>{23, 24, 25, 31}));
    // The date's count is 2 after Fetch, 3 after the query, 2 when Obtain returns and 1 after this
    // Release. That last one is the simulator's own, so 0 are held.
    Obtain<IQenDate>(date, IID_IQenDate)->Release();
    Obtain<IQenNumericSeries>(up, IID_IQenNumericSeries)->Release();
    Obtain<IQenNumericSeries>(down, IID_IQenNumericSeries)->Release();
    Obtain<IQenPlatform>(platform, IID_IQenPlatform)->Release();
    EXPECT_EQ(sim.HeldReferences(), 0);
}

TEST_F(HostSimulatorTest, ArrayMethodsSitAtTheirPositions) {
    VARIANT name;
    VariantInit(&name);
    V_VT(&name) = VT_BSTR;
    V_BSTR(&name) = SysAllocString(OLESTR("arrVal"));
    IDispatch* variable = nullptr;
    ASSERT_EQ(CallSlot(context, IQenContext::kGetVariable, name, &variable), S_OK);
    // The variant was passed by value, so its string still belongs to this test.
    VariantClear(&name);
    ASSERT_NE(variable, nullptr);
    EXPECT_EQ(sim.CallTexts(), (std::vector<std::string>{"context.13(BSTR:arrVal)"}));
    IQenArray* values = Obtain<IQenArray>(variable, IID_IQenArray);
    sim.ClearCalls();

    LONG number = 0;
    EXPECT_EQ(CallSlot(values, IQenArray::kGetDimensions, &number), S_OK);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(CallSlot(values, IQenArray::kGetSize, LONG{0}, &number), S_OK);
    EXPECT_EQ(number, 95);
    // SetValue and GetValue work on the element selected here, so this call has to come before
    // them; 2.5 is therefore expected at index 60 below.
    EXPECT_EQ(CallSlot(values, IQenArray::kSetCurrent, LONG{0}, LONG{60}), S_OK);
    VARIANT element;
    VariantInit(&element);
    V_VT(&element) = VT_R4;
    V_R4(&element) = 2.5f;
    EXPECT_EQ(CallSlot(values, IQenArray::kSetValue, LONG{0}, element), S_OK);
    VARIANT read;
    EXPECT_EQ(CallSlot(values, IQenArray::kGetValue, LONG{0}, &read), S_OK);
    EXPECT_EQ(V_R4(&read), 2.5f);
    CallPlaceholders(values, 29, {12, 13, 26, 28, 29});
    // The five real methods in the order called above, then the 18 placeholders in rising order;
    // together they cover 7 to 29 once each.
    std::vector<int> expected = {26, 29, 28, 13, 12, 7, 8, 9, 10, 11};
    for (int p = 14; p <= 25; ++p) expected.push_back(p);
    expected.push_back(27);
    EXPECT_EQ(Positions(), expected);
    EXPECT_EQ(sim.ElementFloat(60), 2.5f);
    values->Release();
    EXPECT_EQ(sim.HeldReferences(), 0);
}

TEST_F(HostSimulatorTest, SeriesDateAndPlatformMethodsSitAtTheirPositions) {
    auto* up = Obtain<IQenNumericSeries>(Fetch(IQenContext::kGetUpTicks), IID_IQenNumericSeries);
    auto* date = Obtain<IQenDate>(Fetch(IQenContext::kGetDate), IID_IQenDate);
    auto* platform = Obtain<IQenPlatform>(Fetch(IQenContext::kGetPlatform), IID_IQenPlatform);
    sim.SetDate({2020, 2, 29, 9, 30});
    sim.ClearCalls();

    DOUBLE value = -1;
    EXPECT_EQ(CallSlot(up, IQenNumericSeries::kGetDouble16, LONG{0}, &value), S_OK);
    CallPlaceholders(up, 16, {16});
    std::vector<LONG> fields;
    // Relies on the five getters being consecutive, 10 to 14, in the order of DateFields.
    for (int position = IQenDate::kGetYear; position <= IQenDate::kGetMinute; ++position) {
        LONG field = 0;
        EXPECT_EQ(CallSlot(date, position, LONG{0}, &field), S_OK);
        fields.push_back(field);
    }
    EXPECT_EQ(fields, (std::vector<LONG>{2020, 2, 29, 9, 30}));
    CallPlaceholders(date, 14, {10, 11, 12, 13, 14});
    LONG number = 0;
    EXPECT_EQ(CallSlot(platform, IQenPlatform::kGetLong8, &number), S_OK);
    CallPlaceholders(platform, 8, {8});

    // Position 7 exists on all three objects, so texts with role names are compared instead of
    // bare positions.
    EXPECT_EQ(sim.CallTexts(), (std::vector<std::string>{
                                   "upticks.16(0)", "upticks.7()", "upticks.8()", "upticks.9()",
                                   "upticks.10()", "upticks.11()", "upticks.12()", "upticks.13()",
                                   "upticks.14()", "upticks.15()", "date.10(0)", "date.11(0)",
                                   "date.12(0)", "date.13(0)", "date.14(0)", "date.7()", "date.8()",
                                   "date.9()", "platform.8()", "platform.7()"}));
    up->Release();
    date->Release();
    platform->Release();
}

TEST_F(HostSimulatorTest, CountsReferencesThatCallersHold) {
    IDispatch* date = Fetch(IQenContext::kGetDate);
    EXPECT_EQ(sim.HeldReferences(Role::Date), 1);
    EXPECT_EQ(sim.HeldReferences(), 1);
    date->Release();
    EXPECT_EQ(sim.HeldReferences(), 0);
    EXPECT_FALSE(sim.OverReleased());
    // The count is already back to the simulator's own reference, so this Release is one more than
    // callers took.
    date->Release();
    EXPECT_TRUE(sim.OverReleased());
}

TEST_F(HostSimulatorTest, ObjectsCanBeMissingRefuseTheirRoleOrFail) {
    sim.SetMissing(Role::Date);
    // A missing object adds no reference, so there is nothing to release here.
    EXPECT_EQ(Fetch(23), nullptr);

    sim.SetRefusesInterface(Role::Platform);
    IDispatch* platform = Fetch(IQenContext::kGetPlatform);
    // Starts as a non-null pointer, so the null check below shows that the refused query itself
    // cleared it.
    void* role = &role;
    EXPECT_EQ(platform->QueryInterface(IID_IQenPlatform, &role), E_NOINTERFACE);
    EXPECT_EQ(role, nullptr);
    platform->Release();

    // The last argument is the number of calls let through first: the first call finds seen at 0,
    // below 1, and works; the second and third find 1 and 2 and fail.
    sim.FailAt(Role::Context, 9, E_UNEXPECTED, 1);
    DOUBLE value = 0;
    EXPECT_EQ(context->GetDouble9(0, &value), S_OK);
    EXPECT_EQ(context->GetDouble9(0, &value), E_UNEXPECTED);
    EXPECT_EQ(context->GetDouble9(0, &value), E_UNEXPECTED);
    EXPECT_EQ(sim.HeldReferences(), 0);
}

}  // namespace
