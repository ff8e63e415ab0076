// What the host simulator's objects recorded and hold: the calls in order, and the references
// callers took. Apart from the objects, so that a program that never reads the record (the
// replay tool) does not carry it.
#include <string>
#include <vector>

#include "harness/host_simulator.h"
#include "harness/host_simulator_state.h"

namespace hostsim {

using detail::Index;

const char* RoleName(Role role) {
    static const char* const kNames[kRoleCount] = {"context", "array",  "upticks",
                                                   "downticks", "date", "platform"};
    return kNames[Index(role)];
}

std::string Call::Text() const {
    return std::string(RoleName(role)) + "." + std::to_string(position) + "(" + arguments + ")";
}

const std::vector<Call>& HostSimulator::Calls() const { return State().calls; }

std::vector<std::string> HostSimulator::CallTexts(bool withReferences) const {
    const std::vector<Call>& calls = State().calls;
    std::vector<std::string> texts;
    texts.reserve(calls.size());
    for (const Call& call : calls) {
        if (withReferences || call.position > 2) texts.push_back(call.Text());
    }
    return texts;
}

void HostSimulator::ClearCalls() { State().calls.clear(); }

long HostSimulator::HeldReferences(Role role) const { return State().counters[Index(role)].count - 1; }

long HostSimulator::HeldReferences() const {
    long held = 0;
    for (int role = 0; role < kRoleCount; ++role) held += HeldReferences(static_cast<Role>(role));
    return held;
}

bool HostSimulator::OverReleased() const { return State().overReleased; }

}  // namespace hostsim
