// One switch for the straightforward forms of the per-call path: the literal fold of every
// held slot in AddMA, a fresh heap scratch for every CTxt::Format, the series key formed and
// looked up on every call. These forms give the same
// bits as the default ones; benchmarks and tests run them side by side to compare. Internal
// to the library, not reachable through the entry points.
#pragma once

// true: every straightforward form; false (the default): the optimised ones.
void UseReferencePaths(bool reference);
