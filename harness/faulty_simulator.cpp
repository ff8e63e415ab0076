/*
 * Sets fault switches in the state that the simulated objects share, so objects already handed out
 * are affected too.
 */
#include "harness/faulty_simulator.h"

#include "harness/host_simulator_state.h"

namespace hostsim {

using detail::Index;

void FaultySimulator::SetMissing(Role role, bool missing) {
    if (role != Role::Context) State().missing[Index(role)] = missing;
}

void FaultySimulator::SetRefusesInterface(Role role, bool refuses) { State().refuses[Index(role)] = refuses; }

void FaultySimulator::FailAt(Role role, int position, HRESULT status, int skip) {
    // Failures add up: a further call appends another entry and replaces none, until ClearFailures
    // empties the list.
    State().failures.push_back(detail::Failure{role, position, status, skip, 0});
}

void FaultySimulator::ClearFailures() { State().failures.clear(); }

void FaultySimulator::SetVariableName(const std::string& name) { State().variableName = name; }

}  // namespace hostsim
