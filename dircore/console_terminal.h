// The terminal's modes and the signals the console handles. Internal to the
// console.
//
// At a terminal, keys are read one at a time with the terminal's echo and line
// editing off (ICANON, ECHO, IEXTEN, ICRNL, INLCR, IGNCR, ISTRIP cleared; ISIG
// kept, so Ctrl-C, Ctrl-\ and Ctrl-Z keep working). The settings found are put
// back at the end of the run and while the process is stopped.
//
// The ending signals are the run's (run_signals.h): caught with system calls
// restarted, so that the store's never fail for one, and noted; the run ends at
// the console's next safe point (a wait for input, or the next output), which
// the signal wake ends. A process that ends at once (a second ending signal, or
// SIGABRT) first gets the terminal and the input read ahead put back. The
// console's own signals, where the process was started with their default
// action:
//   SIGTSTP (Ctrl-Z)                   the settings found are put back while the
//                                      process is stopped, and the stop noted
//   SIGCONT                            keys mode again, and noted, so that the
//                                      console shows its prompt again; the
//                                      signal wake ends a wait for it too
#pragma once

#include <cstddef>

namespace dircore {

// Switches the terminal on `fd` to reading single keys without its own echo; the
// settings stay until leave_keys_mode. False when `fd` has no settings to change.
bool enter_keys_mode(int fd);
void leave_keys_mode();

// Installs the handlers above; again, changes nothing.
void install_signal_handlers();

// The bytes read ahead from a seekable standard input and not used yet; a signal
// that ends the process at once gives them back. Async-signal-safe.
void note_unread_standard_input(std::size_t count);
void give_back_unread_standard_input();

// Whether the process was continued after a stop since the last call, and
// after which: Ctrl-Z, which lets a shell take the terminal and tell of the
// stop, or another (SIGSTOP), which the program does not see coming.
enum class Continued { no, after_ctrl_z, after_other_stop };
Continued take_continued();

}  // namespace dircore
