#include "console_terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "dircore/system_calls.h"
#include "run_signals.h"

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
volatile sig_atomic_t continued = 0;
volatile sig_atomic_t stopped_by_ctrl_z = 0;  // the stop before it was one

// While the settings or the count of input read ahead change, every signal
// whose handler puts settings back or gives input back waits, so that no
// handler sees the change half made (settings put back while the note says
// otherwise, input given back twice). Async-signal-safe.
class TerminalChangeHold : public SignalHold {
 public:
  TerminalChangeHold()
      : SignalHold({SIGTSTP, SIGCONT, SIGHUP, SIGINT, SIGPIPE, SIGQUIT, SIGTERM}) {}
};

// Async-signal-safe: tcsetattr only.
void put_found_settings() {
  if (terminal_mode.keys_mode)
    system_calls().tcsetattr(terminal_mode.fd, TCSANOW, &terminal_mode.found);
}

void put_keys_settings() {
  if (terminal_mode.keys_mode)
    system_calls().tcsetattr(terminal_mode.fd, TCSANOW, &terminal_mode.keys);
}

// Async-signal-safe: what a process that ends at once leaves as it was found.
void restore_at_immediate_end() {
  put_found_settings();
  give_back_unread_standard_input();
}

// Ctrl-Z: the shell gets the terminal as it was found while the process is
// stopped, and the process takes it over again when it is continued.
extern "C" void on_stop_signal(int) {
  const int saved_errno = errno;
  put_found_settings();
  stopped_by_ctrl_z = 1;
  take_default_action(SIGTSTP);  // stops here until SIGCONT, or is discarded in an orphaned group
  set_signal_handler(SIGTSTP, on_stop_signal, SA_RESTART);
  put_keys_settings();
  errno = saved_errno;
}

// Continued after any stop (SIGSTOP too): whoever had the terminal meanwhile may
// have changed its settings, and its screen.
extern "C" void on_continue_signal(int) {
  const int saved_errno = errno;
  put_keys_settings();
  continued = 1;
  wake_signal_waits();
  errno = saved_errno;
}

}  // namespace

bool enter_keys_mode(int fd) {
  if (terminal_mode.keys_mode) return true;
  if (terminal_mode.fd != fd) {
    if (system_calls().tcgetattr(fd, &terminal_mode.found) != 0) return false;
    terminal_mode.keys = terminal_mode.found;
    terminal_mode.keys.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHONL | IEXTEN);
    terminal_mode.keys.c_iflag &= ~tcflag_t(ICRNL | INLCR | IGNCR | ISTRIP);
    terminal_mode.keys.c_cc[VMIN] = 1;
    terminal_mode.keys.c_cc[VTIME] = 0;
    terminal_mode.fd = fd;
  }
  const TerminalChangeHold hold;
  // TCSANOW: keys typed ahead stay queued (TCSAFLUSH would throw them away).
  if (system_calls().tcsetattr(fd, TCSANOW, &terminal_mode.keys) != 0) return false;
  terminal_mode.keys_mode = 1;
  return true;
}

void leave_keys_mode() {
  const TerminalChangeHold hold;
  put_found_settings();
  terminal_mode.keys_mode = 0;
}

// The console's waits are polls, which the signal wake ends.
void install_signal_handlers() {
  catch_ending_signals(SignalledWaits::wake);
  at_immediate_end(restore_at_immediate_end);
  handle_signal_if_default(SIGTSTP, on_stop_signal, SA_RESTART);
  handle_signal_if_default(SIGCONT, on_continue_signal, SA_RESTART);
}

void note_unread_standard_input(std::size_t count) {
  unread_standard_input = static_cast<sig_atomic_t>(count);
}

// Async-signal-safe: lseek only.
void give_back_unread_standard_input() {
  const TerminalChangeHold hold;
  if (unread_standard_input > 0) {
    system_calls().lseek(STDIN_FILENO, -static_cast<off_t>(unread_standard_input), SEEK_CUR);
    unread_standard_input = 0;
  }
}

Continued take_continued() {
  if (continued == 0) return Continued::no;
  const bool after_ctrl_z = stopped_by_ctrl_z != 0;
  continued = 0;
  stopped_by_ctrl_z = 0;
  return after_ctrl_z ? Continued::after_ctrl_z : Continued::after_other_stop;
}

}  // namespace dircore
