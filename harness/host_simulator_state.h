// What the host simulator's objects share, for the parts of the simulator in other files: the
// record of calls and references (host_simulator_record.cpp) and the faults of the tests
// (faulty_simulator.cpp). Not for callers of the simulator.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "harness/host_simulator.h"

namespace hostsim::detail {

constexpr int Index(Role role) { return static_cast<int>(role); }

// A method that answers status instead of doing its work, from its (skip + 1)-th call on.
struct Failure {
    Role role;
    int position;
    HRESULT status;
    int skip;
    int seen;
};

// Reference count of one object; the simulator's own reference is the first.
struct Counter {
    long count = 1;
    IDispatch* dispatch = nullptr;
};

// What the objects share: the configuration, the array's storage and the record of calls.
struct Shared {
    bool recording = true;
    std::vector<Call> calls;
    std::vector<Failure> failures;
    bool missing[kRoleCount] = {};
    bool refuses[kRoleCount] = {};
    bool overReleased = false;
    Counter counters[kRoleCount];
    std::string variableName = "arrVal";
    LONG dimensions = 1;
    std::vector<VARIANT> elements;
    LONG current = 0;
    DateFields dateFields;

    bool Idle() const { return !recording && failures.empty(); }

    // Records the call; the status configured to fail it, or S_OK.
    HRESULT Enter(Role role, int position, std::string arguments) {
        if (recording) calls.push_back(Call{role, position, std::move(arguments)});
        for (Failure& failure : failures) {
            if (failure.role == role && failure.position == position && failure.seen++ >= failure.skip) {
                return failure.status;
            }
        }
        return S_OK;
    }

    // A new reference to the role's object for the caller, or null when it is to be missing.
    IDispatch* HandOut(Role role) {
        if (missing[Index(role)]) return nullptr;
        ++counters[Index(role)].count;
        return counters[Index(role)].dispatch;
    }
};

}  // namespace hostsim::detail
