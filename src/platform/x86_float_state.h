// Saving, installing and restoring the floating-point state of an x86-64 processor: the SSE
// control and status register (MXCSR), and the x87 unit's control and status words. Shared by
// both sides of the seam, which differ only in the x87 control word they install.
#pragma once

#include <cstdint>

namespace platform::x86 {

// Round to nearest, every exception masked, no flush-to-zero, no denormals-are-zero.
constexpr std::uint32_t kMxcsrControl = 0x1F80;
// The six sticky exception flags of MXCSR (bits 0 to 5); the rest is control.
constexpr std::uint32_t kMxcsrFlags = 0x003F;
// The x87 status bits the guard restores: the six exception flags, stack fault, error summary.
constexpr std::uint16_t kX87Flags = 0x00FF;

inline std::uint32_t ReadMxcsr() {
    std::uint32_t value;
    __asm__ __volatile__("stmxcsr %0" : "=m"(value) : : "memory");
    return value;
}

inline void WriteMxcsr(std::uint32_t value) {
    __asm__ __volatile__("ldmxcsr %0" : : "m"(value) : "memory");
}

inline std::uint16_t ReadX87Control() {
    std::uint16_t value;
    __asm__ __volatile__("fnstcw %0" : "=m"(value) : : "memory");
    return value;
}

inline void WriteX87Control(std::uint16_t value) {
    __asm__ __volatile__("fldcw %0" : : "m"(value) : "memory");
}

inline std::uint16_t ReadX87Status() {
    std::uint16_t value;
    __asm__ __volatile__("fnstsw %0" : "=m"(value) : : "memory");
    return value;
}

// Replaces the x87 status word's flags (kX87Flags) by those of status. Clearing them all is one
// instruction; setting some takes a store and reload of the unit's whole environment.
inline void WriteX87Flags(std::uint16_t status) {
    if ((status & kX87Flags) == 0) {
        __asm__ __volatile__("fnclex" : : : "memory");
        return;
    }
    // The 28-byte environment image: control word at byte 0, status word at byte 4.
    std::uint16_t image[14];
    __asm__ __volatile__("fnstenv %0" : "=m"(image) : : "memory");
    image[2] = static_cast<std::uint16_t>((image[2] & ~kX87Flags) | (status & kX87Flags));
    __asm__ __volatile__("fldenv %0" : : "m"(image) : "memory");
}

// Saves the caller's state into saved and installs the library's: kMxcsrControl with the
// caller's MXCSR flags kept, and x87Control. Registers are read only where a read is needed:
// storing MXCSR or the x87 status word costs several times what loading MXCSR does.
template <class Saved>
inline void Enter(Saved& saved, std::uint16_t x87Control) {
    saved.mxcsr = ReadMxcsr();
    const std::uint32_t installed = kMxcsrControl | (saved.mxcsr & kMxcsrFlags);
    if (saved.mxcsr != installed) WriteMxcsr(installed);
    saved.x87Status = ReadX87Status();
    saved.x87Control = ReadX87Control();
    if (saved.x87Control != x87Control) WriteX87Control(x87Control);
}

// Puts back what Enter saved. The x87 flags go back before the control word, so that a flag
// raised inside never meets an exception the caller unmasks; MXCSR is loaded whatever it holds,
// which is cheaper than reading it to see whether a call raised a flag.
template <class Saved>
inline void Leave(const Saved& saved) {
    if (((ReadX87Status() ^ saved.x87Status) & kX87Flags) != 0) WriteX87Flags(saved.x87Status);
    if (ReadX87Control() != saved.x87Control) WriteX87Control(saved.x87Control);
    WriteMxcsr(saved.mxcsr);
}

}  // namespace platform::x86
