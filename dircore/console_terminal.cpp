#include "console_terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace dircore {
namespace {

// The settings found and the ones used live here and only here; the signal
// handlers read them, so they are plain data.
struct TerminalMode {
  volatile sig_atomic_t fd = -1;        // the terminal whose settings were saved
  volatile sig_atomic_t keys_mode = 0;  // 1 while our settings should be in force
  termios found{};
  termios keys{};
};

TerminalMode terminal_mode;

volatile sig_atomic_t unread_standard_input = 0;
volatile sig_atomic_t ending_signal = 0;
volatile sig_atomic_t continued = 0;
volatile sig_atomic_t stopped_by_ctrl_z = 0;  // the stop before it was one
int wake_pipe[2] = {-1, -1};

// Async-signal-safe: tcsetattr only.
void put_found_settings() {
  if (terminal_mode.keys_mode) ::tcsetattr(terminal_mode.fd, TCSANOW, &terminal_mode.found);
}

void put_keys_settings() {
  if (terminal_mode.keys_mode) ::tcsetattr(terminal_mode.fd, TCSANOW, &terminal_mode.keys);
}

// Async-signal-safe: write to a non-blocking pipe; a full pipe is awake already.
void wake() {
  const char byte = 0;
  [[maybe_unused]] const ssize_t n = ::write(wake_pipe[1], &byte, 1);
}

void set_handler(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  ::sigaction(signal_number, &action, nullptr);
}

// Puts the terminal and the input back, then ends by the same signal
// (SA_RESETHAND restored the default action, SA_NODEFER lets it act at once) so
// the exit status tells what happened.
extern "C" void on_immediate_ending_signal(int signal_number) {
  put_found_settings();
  give_back_unread_standard_input();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Noted for the console's next safe point; a second one, when the first has not
// been acted on, ends the process at once.
extern "C" void on_ending_signal(int signal_number) {
  if (ending_signal != 0) on_immediate_ending_signal(signal_number);
  const int saved_errno = errno;
  ending_signal = signal_number;
  wake();
  errno = saved_errno;
}

// A write to a pipe that nobody reads any more: the run ends as for the signals
// above, at the next safe point. Each later write brings another one, so these
// never end the process at once.
extern "C" void on_output_closed(int signal_number) {
  if (ending_signal != 0) return;
  const int saved_errno = errno;
  ending_signal = signal_number;
  wake();
  errno = saved_errno;
}

// Ctrl-Z: the shell gets the terminal as it was found while the process is
// stopped, and the process takes it over again when it is continued.
extern "C" void on_stop_signal(int) {
  const int saved_errno = errno;
  put_found_settings();
  stopped_by_ctrl_z = 1;
  ::signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::raise(SIGTSTP);  // stops here until SIGCONT, or is discarded in an orphaned group
  set_handler(SIGTSTP, on_stop_signal, SA_RESTART);
  put_keys_settings();
  errno = saved_errno;
}

// Continued after any stop (SIGSTOP too): whoever had the terminal meanwhile may
// have changed its settings, and its screen.
extern "C" void on_continue_signal(int) {
  const int saved_errno = errno;
  put_keys_settings();
  continued = 1;
  wake();
  errno = saved_errno;
}

// Only where the default action is in force: a signal the process was started
// with ignored stays ignored.
void handle_if_default(int signal_number, void (*handler)(int), int flags) {
  struct sigaction current {};
  if (::sigaction(signal_number, nullptr, &current) != 0) return;
  if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL) {
    set_handler(signal_number, handler, flags);
  }
}

}  // namespace

bool enter_keys_mode(int fd) {
  if (terminal_mode.keys_mode) return true;
  if (terminal_mode.fd != fd) {
    if (::tcgetattr(fd, &terminal_mode.found) != 0) return false;
    terminal_mode.keys = terminal_mode.found;
    terminal_mode.keys.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHONL | IEXTEN);
    terminal_mode.keys.c_iflag &= ~tcflag_t(ICRNL | INLCR | IGNCR | ISTRIP);
    terminal_mode.keys.c_cc[VMIN] = 1;
    terminal_mode.keys.c_cc[VTIME] = 0;
    terminal_mode.fd = fd;
  }
  // TCSANOW: keys typed ahead stay queued (TCSAFLUSH would throw them away).
  if (::tcsetattr(fd, TCSANOW, &terminal_mode.keys) != 0) return false;
  terminal_mode.keys_mode = 1;
  return true;
}

void leave_keys_mode() {
  put_found_settings();
  terminal_mode.keys_mode = 0;
}

// SA_RESTART: a signal noted here must not make the store's system calls fail;
// the console's own waits are polls, which a signal always ends.
void install_signal_handlers() {
  if (wake_pipe[0] >= 0) return;
  if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
  for (int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
    handle_if_default(signal_number, on_ending_signal, SA_RESTART);
  }
  handle_if_default(SIGPIPE, on_output_closed, SA_RESTART);
  handle_if_default(SIGABRT, on_immediate_ending_signal, SA_RESETHAND | SA_NODEFER);
  handle_if_default(SIGTSTP, on_stop_signal, SA_RESTART);
  handle_if_default(SIGCONT, on_continue_signal, SA_RESTART);
}

void note_unread_standard_input(std::size_t count) {
  unread_standard_input = static_cast<sig_atomic_t>(count);
}

// Async-signal-safe: lseek only.
void give_back_unread_standard_input() {
  if (unread_standard_input > 0) {
    ::lseek(STDIN_FILENO, -static_cast<off_t>(unread_standard_input), SEEK_CUR);
    unread_standard_input = 0;
  }
}

int signal_wake_fd() { return wake_pipe[0]; }

void drain_signal_wake() {
  char bytes[64];
  while (wake_pipe[0] >= 0 && ::read(wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

int pending_ending_signal() { return ending_signal; }

Continued take_continued() {
  if (continued == 0) return Continued::no;
  const bool after_ctrl_z = stopped_by_ctrl_z != 0;
  continued = 0;
  stopped_by_ctrl_z = 0;
  return after_ctrl_z ? Continued::after_ctrl_z : Continued::after_other_stop;
}

}  // namespace dircore
