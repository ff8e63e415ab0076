// The child side of the resident-memory benchmarks: this program started again with
// --resident-child runs one case in a fresh process and prints its figures.
#pragma once

namespace bench {

bool IsResidentChild(int argc, char** argv);
int RunResidentChild(int argc, char** argv);

}  // namespace bench
