#include "system/interrupt.h"

#include <csignal>

#ifndef _WIN32
#include <signal.h>
#endif

namespace wyx {
namespace {

volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void NoteInterrupt(int) { gInterrupted = 1; }

}  // namespace

void StopReadingOnInterrupt() {
#ifdef _WIN32
    // The console runs the handler on a thread of its own and ends the read itself.
    std::signal(SIGINT, NoteInterrupt);
#else
    // Without SA_RESTART the read that waits returns with EINTR, which ends the stream's reading.
    struct sigaction action {};
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
#endif
}

bool Interrupted() { return gInterrupted != 0; }

}  // namespace wyx
