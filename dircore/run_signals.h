// The signals of a run: which end it, which are held while the file changes,
// and how the run ends by one. Internal to dircore: a program without the
// console calls catch_ending_signals and end_run_if_signalled (dircore/run.h),
// the console catches them with the wake and adds the terminal's own signals
// (console_terminal.h).
//
// The ending signals, SIGHUP, SIGINT, SIGPIPE, SIGQUIT and SIGTERM, are caught
// only where their default action is in force (one the process was started with
// ignored stays ignored). The first one caught is noted, and the run ends by it
// at the next safe point: each open file is closed, the screen released, then
// the signal's default action ends the process, so that its exit status tells
// the signal. A second one before that ends the process at once, after the
// restore registered with at_immediate_end. SIGPIPE never ends it at once: each
// later write to the pipe nobody reads brings another one.
#pragma once

#include <signal.h>

#include <initializer_list>

namespace dircore {

// How a wait for a stream learns that an ending signal was caught.
enum class SignalledWaits {
  // System calls are restarted, so that the store's never fail for a signal;
  // the waits poll signal_wake_fd() as well.
  wake,
  // System calls the signal interrupts fail with EINTR: a wait on a pipe ends.
  interrupted,
};

// From now on the ending signals are caught as described above.
void catch_ending_signals(SignalledWaits waits);

// The ending signal caught, or 0.
int pending_ending_signal();

// Registers the one async-signal-safe `restore` (the console's: the terminal as
// found, the input read ahead given back) that runs when the process ends at
// once: a second ending signal, or SIGABRT, which from now on is caught for it
// where its default action is in force.
void at_immediate_end(void (*restore)());

// Lets `signal_number`'s default action act at once, with the signal unblocked:
// it ends the process for an ending signal, and stops it for SIGTSTP until it is
// continued. Async-signal-safe.
void take_default_action(int signal_number);

// A pipe's read end that is readable once a signal was caught since the last
// drain_signal_wake, for waits to include; -1 unless the ending signals are
// caught with SignalledWaits::wake.
int signal_wake_fd();
void drain_signal_wake();
// Async-signal-safe: makes signal_wake_fd() readable, for handlers of other
// signals that waits must see.
void wake_signal_waits();

// Installs `handler` for `signal_number` with `flags`, whatever was installed
// before: for a handler that puts itself back after acting.
void set_signal_handler(int signal_number, void (*handler)(int), int flags);
// As set_signal_handler, and only where the signal's default action is in force,
// under the policy above.
void handle_signal_if_default(int signal_number, void (*handler)(int), int flags);

// While it lasts, `signals` wait, and come when it ends. Async-signal-safe.
class SignalHold {
 public:
  explicit SignalHold(std::initializer_list<int> signals);
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  sigset_t previous_;
};

// While it lasts, the signals of the keyboard (Ctrl-C, Ctrl-\ and Ctrl-Z) wait:
// the store holds one through each open, close and commit, so that none of
// them ends the process at once, stops it or interrupts a system call there.
class InterruptHold : public SignalHold {
 public:
  InterruptHold() : SignalHold({SIGINT, SIGQUIT, SIGTSTP}) {}
};

}  // namespace dircore
