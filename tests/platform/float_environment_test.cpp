// The floating-point guard on the real processor: what it installs for the library, and that the
// caller's state, control and sticky flags, comes back exactly whatever a guarded scope raised.
#include <gtest/gtest.h>

#include <vector>

#include "platform/float_environment.h"
#include "support/caller_float_state.h"

namespace {

using testing_support::FloatState;
using testing_support::ReadFloatState;
using testing_support::SetFloatState;
using testing_support::kStartState;

// Divides by zero on the SSE unit (float) and on the x87 unit (long double on x86-64), which
// raises division by zero, and inexact on the way, in both units' flags.
void RaiseOnBothUnits() {
    volatile float one = 1.0f;
    volatile float zero = 0.0f;
    volatile float single = one / zero;
    volatile long double wideOne = 1.0L;
    volatile long double wideThird = wideOne / 3.0L;
    volatile long double wideZero = 0.0L;
    volatile long double wide = wideOne / wideZero;
    (void)single;
    (void)wideThird;
    (void)wide;
}

struct GuardedScope {
    FloatState before;  // as the processor held the caller's state
    FloatState inside;  // what the guard installed
    FloatState after;   // what the caller found when the scope was left
};

GuardedScope RunGuardedScope(const FloatState& caller) {
    const FloatState own = ReadFloatState();
    GuardedScope scope{};
    SetFloatState(caller);
    scope.before = ReadFloatState();
    {
        platform::FloatEnvironmentGuard guard;
        scope.inside = ReadFloatState();
        RaiseOnBothUnits();
    }
    scope.after = ReadFloatState();
    SetFloatState(own);
    return scope;
}

TEST(FloatEnvironmentGuard, InstallsTheStartStateAndGivesTheCallersStateBackExactly) {
    if (!testing_support::kHasFloatState) GTEST_SKIP() << "no x86-64 floating-point state to set";
    std::vector<FloatState> callers = {kStartState};
    for (const auto& hostile : testing_support::HostileCallerStates()) callers.push_back(hostile.state);
    // Flags of the caller beside flags the scope raises: the x87 flags go back as an environment.
    callers.push_back({kStartState.mxcsr | 0x20, kStartState.x87Control, 0x20});
    for (const FloatState& caller : callers) {
        SCOPED_TRACE(testing_support::Describe(caller));
        const GuardedScope scope = RunGuardedScope(caller);
        EXPECT_EQ(scope.inside.mxcsr & ~0x3Fu, kStartState.mxcsr);
        EXPECT_EQ(scope.inside.mxcsr & 0x3Fu, scope.before.mxcsr & 0x3Fu) << "the caller's MXCSR flags kept";
        EXPECT_EQ(scope.inside.x87Control, kStartState.x87Control);
        EXPECT_EQ(scope.after, scope.before) << "left behind " << testing_support::Describe(scope.after);
    }
}

TEST(FloatEnvironmentGuard, NestedGuardsGiveTheOuterCallersStateBack) {
    if (!testing_support::kHasFloatState) GTEST_SKIP() << "no x86-64 floating-point state to set";
    const FloatState own = ReadFloatState();
    SetFloatState(testing_support::FindCallerState("Delphi host")->state);
    const FloatState before = ReadFloatState();
    {
        platform::FloatEnvironmentGuard outer;
        RaiseOnBothUnits();
        {
            platform::FloatEnvironmentGuard inner;
            RaiseOnBothUnits();
        }
    }
    const FloatState after = ReadFloatState();
    SetFloatState(own);
    EXPECT_EQ(after, before) << testing_support::Describe(after);
}

}  // namespace
