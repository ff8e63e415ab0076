// Ctrl+C (SIGINT) as a request to stop, for a command that reads its standard input until the
// end: the read under way returns at once instead of going on waiting, and the command ends the
// way it ends at the end of its input.
#pragma once

namespace wyx {

// From here on an interrupt sets the flag that Interrupted reads and ends a read of standard
// input that waits for more.
void StopReadingOnInterrupt();
// Whether an interrupt came since StopReadingOnInterrupt.
bool Interrupted();

}  // namespace wyx
