// The console's waits on its streams, for input and for room on standard
// output, which also end when a signal is caught (run_signals.h). Internal
// to the console.
#pragma once

#include <chrono>

namespace dircore {

enum class Wait { ready, timed_out, signalled };

// Waits until `fd` is ready for `events`, `timeout` runs out (-1: never) or a
// signal is caught. A signal caught before the call may have been seen by an
// earlier wait: callers look at what was caught before they wait.
Wait wait_for(int fd, short events, std::chrono::milliseconds timeout);

}  // namespace dircore
