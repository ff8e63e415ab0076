// The floating-point state a host process may leave when it calls the library, set and read on
// the real processor (x86-64: MXCSR, the x87 control word and the x87 exception flags), and the
// states the library must answer alike under. Header only, so that programs that load the
// library at run time use it without the test support library.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testing_support {

struct FloatState {
    std::uint32_t mxcsr;       // control and sticky flags of the SSE unit
    std::uint16_t x87Control;  // precision, rounding and exception masks of the x87 unit
    std::uint16_t x87Flags;    // the x87 unit's six sticky exception flags

    bool operator==(const FloatState&) const = default;
};

struct CallerFloatState {
    const char* name;
    FloatState state;
};

inline std::string Describe(const FloatState& s) {
    char text[64];
    std::snprintf(text, sizeof text, "MXCSR %04X, x87 control %04X, x87 flags %02X",
                  static_cast<unsigned>(s.mxcsr), static_cast<unsigned>(s.x87Control),
                  static_cast<unsigned>(s.x87Flags));
    return text;
}

// The state a program of the build's own platform starts with: every exception masked, round
// to nearest; on Windows x64 the x87 unit at 53-bit precision, on Linux at 64-bit.
#ifdef _WIN32
constexpr FloatState kStartState{0x1F80, 0x027F, 0x00};
#else
constexpr FloatState kStartState{0x1F80, 0x037F, 0x00};
#endif

// Every rounding mode, flush-to-zero with denormals-are-zero, each x87 precision (24, 53, 64
// bits), sticky flags already raised, and the state a Delphi-built host runs in (invalid
// operation, division by zero and overflow unmasked on both units). MXCSR: rounding in bits 13
// and 14, FTZ bit 15, DAZ bit 6, masks bits 7 to 12; x87: rounding in bits 10 and 11, precision
// in bits 8 and 9, masks bits 0 to 5.
inline const std::vector<CallerFloatState>& HostileCallerStates() {
    static const std::vector<CallerFloatState> states = {
        {"flags raised", {0x1F80 | 0x3F, kStartState.x87Control, 0x3F}},
        {"round down, x87 24-bit", {0x3F80, 0x047F, 0x00}},
        {"round up, x87 64-bit", {0x5F80, 0x0B7F, 0x00}},
        {"toward zero, FTZ, DAZ, x87 24-bit", {0xFFC0, 0x0C7F, 0x00}},
        {"FTZ, DAZ, x87 53-bit", {0x9FC0, 0x027F, 0x20}},
        {"Delphi host", {0x1900, 0x1332, 0x00}},
        {"Delphi host, toward zero, inexact raised", {0x7900 | 0x20, 0x1F32, 0x20}},
    };
    return states;
}

inline const CallerFloatState* FindCallerState(const std::string& name) {
    for (const CallerFloatState& s : HostileCallerStates()) {
        if (name == s.name) return &s;
    }
    return nullptr;
}

#if defined(__x86_64__) || defined(_M_X64)
constexpr bool kHasFloatState = true;

inline FloatState ReadFloatState() {
    FloatState s{};
    std::uint16_t status = 0;
    __asm__ __volatile__("stmxcsr %0" : "=m"(s.mxcsr) : : "memory");
    __asm__ __volatile__("fnstcw %0" : "=m"(s.x87Control) : : "memory");
    __asm__ __volatile__("fnstsw %0" : "=m"(status) : : "memory");
    s.x87Flags = static_cast<std::uint16_t>(status & 0x3F);
    return s;
}

// Loads the whole state. The x87 part goes in as one environment image (control word at
// byte 0, status word at byte 4), so that flags and masks arrive together.
inline void SetFloatState(const FloatState& s) {
    std::uint16_t image[14];
    __asm__ __volatile__("fnclex\n\tfnstenv %0" : "=m"(image) : : "memory");
    image[0] = s.x87Control;
    image[2] = static_cast<std::uint16_t>((image[2] & ~0xFF) | s.x87Flags);
    __asm__ __volatile__("fldenv %0" : : "m"(image) : "memory");
    __asm__ __volatile__("ldmxcsr %0" : : "m"(s.mxcsr) : "memory");
}
#else
constexpr bool kHasFloatState = false;
inline FloatState ReadFloatState() { return kStartState; }
inline void SetFloatState(const FloatState&) {}
#endif

// The caller's state as the processor held it when a call began (the x87 unit reads its
// reserved bit 6 as 1 whatever was loaded) and as it read back the moment the call returned.
struct ReadBack {
    FloatState before;
    FloatState after;

    bool Kept() const { return before == after; }
    std::string Describe() const {
        return "before the call " + testing_support::Describe(before) + "; after it " +
               testing_support::Describe(after);
    }
};

// Runs call with the caller's floating-point state set to state and reads the state back around
// it. The previous state is put back afterwards.
template <class Call>
auto CallInFloatState(const FloatState& state, ReadBack* readBack, Call&& call) {
    const FloatState own = ReadFloatState();
    SetFloatState(state);
    readBack->before = ReadFloatState();
    auto result = call();
    readBack->after = ReadFloatState();
    SetFloatState(own);
    return result;
}

}  // namespace testing_support
