// What every fuzz target shares: a private folder for the library's files, a seam heap that
// can refuse any allocation and counts the blocks it hands out, a log file kept in memory that
// checks every line it receives, and the choice of outside values at and around their limits.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace fuzz_support {

// Prepares the process once (idempotent): a fresh folder below /dev/shm (or $TMPDIR) removed at
// exit, a fake host program in it whose folder holds the settings file and the logs, the
// machine-wide registry store in it, folder creation refused anywhere else, the log file in
// memory, a message box that only records, and the heap of this header behind the seam.
void Init();
// The private folder, and inside it the home folder, which is also the fake host program's folder.
const std::string& Folder();
const std::string& HomeFolder();

// Puts the library into its state at load: no series, log writer and path caches empty, no
// injected failure. Call at the start of every input, so that an input replays alone.
void StartInput();
// Destroys every series and closes the log, then fails when a block of the seam's heap or task
// allocator is still live: whatever a call took must have been given back.
void EndInput();

// Makes the allocation after the next `after` ones fail (0: the very next), through both the
// heap and the task allocator; a negative value turns the failure off.
void FailAllocationAfter(long after);
// True once the injected failure has happened.
bool AllocationFailed();
// Blocks of the seam's heap and task allocator live now.
long LiveBlocks();
// The largest single block the seam's heap hands out; bigger requests get none, as on a
// machine whose memory is taken.
constexpr std::size_t kLargestBlock = std::size_t{8} << 20;

// Log file faults: writes fail as on a full disk, commits fail.
void SetLogWritesFail(bool fail);
void SetLogCommitsFail(bool fail);
// Lines the log received since StartInput, and the message boxes shown.
long LogLines();
long MessageBoxes();

// Stops the run with the message: a finding.
[[noreturn]] void Fail(const char* what, const std::string& detail = "");

// A float for a slot: one of the slot's limits or a neighbour of one, a special value (NaN,
// the infinities, subnormals, the extremes, the edges of the 32-bit range), a small whole
// number, arbitrary bits or an arbitrary float.
float PickFloat(FuzzedDataProvider& in, std::initializer_list<float> limits);

// A symbol: empty, short, long (up to well past the formatter's limit) or full of format
// directives.
std::string PickSymbol(FuzzedDataProvider& in);

// Room for the longest message QEN_WY can copy into its error text for this symbol, terminating
// zero included.
std::size_t LongestTrendMessage(std::size_t symbolLength);

}  // namespace fuzz_support
