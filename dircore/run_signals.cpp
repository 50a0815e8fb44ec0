/*
 * Turns signals that would kill the process into a noted number that ordinary code acts on later.
 * The handler stores the number and writes a byte to a pipe; end_run_if_signalled, called outside
 * the handler, then ends the run by that signal. Handler and normal code share only the file-level
 * variables here, so the handler side keeps to async-signal-safe calls.
 */
#include "run_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "dircore/system_calls.h"
#include "run_frame.h"

namespace dircore {
namespace {

volatile sig_atomic_t ending_signal = 0;
void (*immediate_end_restore)() = nullptr;
int wake_pipe[2] = {-1, -1};

// Async-signal-safe: the restore, then the default action.
extern "C" void end_at_once(int signal_number) {
  if (immediate_end_restore != nullptr) immediate_end_restore();
  take_default_action(signal_number);
}

// Noted for the next safe point; a second one, when the first has not been acted
// on, ends the process at once, unless it is SIGPIPE.
extern "C" void note_ending_signal(int signal_number) {
  if (ending_signal != 0) {
    // With SIGINT noted, a following SIGTERM ends the process here by SIGTERM, while a following
    // SIGPIPE leaves SIGINT noted.
    if (signal_number != SIGPIPE) end_at_once(signal_number);
    return;
  }
  const int saved_errno = errno;
  // Set before the wake, so that a wait the pipe ends already finds the signal pending.
  ending_signal = signal_number;
  wake_signal_waits();
  errno = saved_errno;
}

}  // namespace

void catch_ending_signals(SignalledWaits waits) {
  int flags = 0;
  if (waits == SignalledWaits::wake) {
    flags = SA_RESTART;
    // The pipe is made once and kept by later calls. Non-blocking matters at both ends: the
    // handler must not stall on a full pipe, nor the drain on an empty one.
    if (wake_pipe[0] < 0 && system_calls().pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      wake_pipe[0] = wake_pipe[1] = -1;
    }
  }
  for (int signal_number : {SIGHUP, SIGINT, SIGPIPE, SIGQUIT, SIGTERM}) {
    handle_signal_if_default(signal_number, note_ending_signal, flags);
  }
}

void catch_ending_signals() { catch_ending_signals(SignalledWaits::interrupted); }

int pending_ending_signal() { return ending_signal; }

void end_run_if_signalled(CallSite where) {
  if (const int signal_number = ending_signal) end_run_by_signal(signal_number, where);
}

void at_immediate_end(void (*restore)()) {
  // Stored before the SIGABRT handler goes in, so that the handler finds it.
  immediate_end_restore = restore;
  handle_signal_if_default(SIGABRT, end_at_once, SA_RESETHAND | SA_NODEFER);
}

void take_default_action(int signal_number) {
  ::signal(signal_number, SIG_DFL);
  // Inside its own handler a signal is normally blocked, and raise would leave it pending;
  // unblocking lets it act here.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &ending, nullptr);
  ::raise(signal_number);
}

int signal_wake_fd() { return wake_pipe[0]; }

void drain_signal_wake() {
  char bytes[64];
  while (wake_pipe[0] >= 0 && system_calls().read(wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

// Async-signal-safe: write to a non-blocking pipe; a full pipe is awake already.
// Direct, not through system_calls(), as it runs in the signal handler.
void wake_signal_waits() {
  if (wake_pipe[1] < 0) return;
  const char byte = 0;
  [[maybe_unused]] const ssize_t n = ::write(wake_pipe[1], &byte, 1);
}

void set_signal_handler(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  ::sigaction(signal_number, &action, nullptr);
}

void handle_signal_if_default(int signal_number, void (*handler)(int), int flags) {
  struct sigaction current {};
  if (::sigaction(signal_number, nullptr, &current) != 0) return;
  // With SA_SIGINFO set the handler is held in sa_sigaction, so sa_handler is not consulted. A
  // handler already installed here is no longer the default, so a repeated call keeps the first
  // flags.
  if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL) {
    set_signal_handler(signal_number, handler, flags);
  }
}

SignalHold::SignalHold(std::initializer_list<int> signals) {
  sigset_t held;
  sigemptyset(&held);
  for (int signal_number : signals) sigaddset(&held, signal_number);
  pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

// Puts back the whole earlier mask, so an inner hold leaves blocked what an outer one blocked.
SignalHold::~SignalHold() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace dircore
