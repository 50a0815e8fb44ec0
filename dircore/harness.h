// Hooks for test harnesses and fuzzers that run many dialogues, or survive many
// fatal ends, in one process. Programs never include this header.
#pragma once

#include "dircore/run.h"
#include "dircore/system_calls.h"

namespace dircore {

// How the run ends the process: std::exit by default, or std::_Exit for a report
// raised while another is under way. A fuzzing harness that must outlive fatal
// ends installs a function that throws instead, and calls reset_run() before its
// next input. `immediate` is true for the ending that must run nothing more.
using ProcessEnd = void (*)(int exit_code, bool immediate);
void set_process_end(ProcessEnd end);

// Forgets the units entered and any report under way; the hooks stay registered.
void reset_run();

// Puts `calls` in place of the system calls in use (system_calls() before the
// swap gives the real ones, for the new calls to go on to). `calls` must outlive
// the run.
void set_system_calls(const SystemCalls& calls);

}  // namespace dircore
