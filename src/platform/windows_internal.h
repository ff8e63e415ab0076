// What the Windows side's settings reads have done, for tests of the parse kept per version.
#pragma once

namespace platform::windows {

struct ProfileCounts {
    long parses;       // times the settings file was read and parsed
    long systemReads;  // reads answered by the system's own profile function
};

// Counts since the process started.
ProfileCounts ProfileCountsSoFar();

}  // namespace platform::windows
