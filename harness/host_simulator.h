// A stand-in for the charting platform's objects, for the replay tool, the tests and the
// loader program.
//
// The simulator owns one context, one script array, two numeric series (up ticks, down ticks),
// one date and one platform object, each a real object behind its host interface: methods sit
// at the interface's positions and QueryInterface answers by interface identifier. Every call a
// caller makes on them is recorded in order with its input arguments, and references are
// counted. The faults of the tests (objects missing, interfaces refused, methods failing, an
// array of another name or shape) are FaultySimulator's (faulty_simulator.h), which the replay
// tool does without.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "entry/host_interfaces.h"

namespace hostsim {

// The objects the simulator plays.
enum class Role { Context, Array, UpTicks, DownTicks, Date, Platform };
inline constexpr int kRoleCount = 6;

// "context", "array", "upticks", "downticks", "date" or "platform".
const char* RoleName(Role role);

// One call that an object received.
struct Call {
    Role role;
    int position;           // 0 QueryInterface, 1 AddRef, 2 Release, 3 to 6 dispatch, 7 on own
    std::string arguments;  // the input arguments, separated by commas

    // "role.position(arguments)", for example "context.23(255)" or "array.13(0,R4:1.5)".
    std::string Text() const;
};

// The date object's answers.
struct DateFields {
    LONG year = 2019;
    LONG month = 1;
    LONG day = 11;
    LONG hour = 18;
    LONG minute = 52;
};

namespace detail {
struct Shared;
struct SimulatorState;
}

class HostSimulator {
public:
    // Every object present; "arrVal" is bound to a one-dimensional array of 95 float zeroes.
    HostSimulator();
    ~HostSimulator();
    HostSimulator(const HostSimulator&) = delete;
    HostSimulator& operator=(const HostSimulator&) = delete;

    // The context to hand to the adapter. The simulator keeps it alive; no reference is added.
    IQenContext* Context();

    // Elements along each dimension of the array.
    LONG ArraySize() const;
    // The script's side of the array. Returns false when index lies outside it or the copy
    // could not be made.
    bool SetElement(LONG index, const VARIANT& value);
    bool SetElementFloat(LONG index, float value);
    // Null when index lies outside the array.
    const VARIANT* Element(LONG index) const;
    // The element's float; none when it holds another type or index lies outside.
    std::optional<float> ElementFloat(LONG index) const;

    void SetDate(const DateFields& fields);

    // Recording is on at first; a long replay may turn it off.
    void SetRecording(bool on);

    // What the objects recorded and hold (host_simulator_record.cpp: a program that reads none
    // of it links none of it).
    const std::vector<Call>& Calls() const;
    // Call::Text of every call; QueryInterface, AddRef and Release only when withReferences.
    std::vector<std::string> CallTexts(bool withReferences = false) const;
    void ClearCalls();

    // References that callers hold on the role's object (0 when every one was released).
    long HeldReferences(Role role) const;
    // The same over all objects.
    long HeldReferences() const;
    // True when some object was released more often than referenced.
    bool OverReleased() const;

protected:
    // What the objects share (host_simulator_state.h).
    detail::Shared& State();
    const detail::Shared& State() const;
    // Dimensions, and elements along each; elements kept keep their value, new ones hold 0.0f.
    void ShapeArray(LONG dimensions, LONG size);

private:
    std::unique_ptr<detail::SimulatorState> state_;
};

// The automation string's code units as 8-bit text (units above 255 become '?').
std::string TextOf(BSTR text);
// A variant as recorded: "R4:1.5", "I4:3", "BSTR:arrVal", "EMPTY", or "VT<tag>" otherwise.
std::string DescribeVariant(const VARIANT& value);

}  // namespace hostsim
