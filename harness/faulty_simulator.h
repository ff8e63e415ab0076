// The host simulator with the faults that the tests, the fuzz targets and the loader test put
// into the platform's objects: an object missing, an interface refused, a method failing, the
// array under another name or of another shape. Its own library (qen_hostsim_faults), which the
// replay tool does not link: the tool plays a sound host.
#pragma once

#include <string>

#include "harness/host_simulator.h"

namespace hostsim {

class FaultySimulator : public HostSimulator {
public:
    // The context answers a null object for role (for the array: no variable of that name).
    // The context itself cannot be missing.
    void SetMissing(Role role, bool missing = true);
    // The role's object answers E_NOINTERFACE when asked for its role's interface.
    void SetRefusesInterface(Role role, bool refuses = true);
    // The method at position of the role's object answers status, without doing anything, from
    // its (skip + 1)-th call on.
    void FailAt(Role role, int position, HRESULT status = E_FAIL, int skip = 0);
    void ClearFailures();

    // The name of the script variable bound to the array ("arrVal" at first).
    void SetVariableName(const std::string& name);
    // Dimensions, and elements along each; elements kept keep their value, new ones hold 0.0f.
    void SetArrayShape(LONG dimensions, LONG size) { ShapeArray(dimensions, size); }
};

}  // namespace hostsim
