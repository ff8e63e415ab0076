// What only the embedded side of the seam (platform_embedded.cpp) offers.
#pragma once

namespace platform {

// Grants the next `granted` allocations of the heap and the task allocator, then fails every
// one, as a full memory would; a negative count lifts the limit. For the tests of a binding that
// cannot replace single operations of the table from its own language.
void LimitAllocations(long granted);

}  // namespace platform
