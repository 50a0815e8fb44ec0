// The terminal's modes and the signals the console handles. Internal to the
// console.
//
// At a terminal, keys are read one at a time with the terminal's echo and line
// editing off (ICANON, ECHO, IEXTEN, ICRNL, INLCR, IGNCR, ISTRIP cleared; ISIG
// kept, so Ctrl-C, Ctrl-\ and Ctrl-Z keep working). The settings found are put
// back at the end of the run and while the process is stopped.
//
// Signals, where the process was started with their default action:
//   SIGINT, SIGTERM, SIGHUP, SIGQUIT   noted, and the run is ended at the
//                                      console's next safe point (a wait for
//                                      input, or the next output) through the
//                                      run frame, so every file is closed; then
//                                      the process ends by the same signal. A
//                                      second one ends the process at once.
//   SIGPIPE (output nobody reads)      noted as those are, but never ends the
//                                      process at once, as each later write
//                                      brings another one
//   SIGABRT                            the terminal and the input read ahead are
//                                      put back, and the process ends at once
//   SIGTSTP (Ctrl-Z)                   the settings found are put back while the
//                                      process is stopped, and the stop noted
//   SIGCONT                            keys mode again, and noted, so that the
//                                      console shows its prompt again
// A caught signal also makes signal_wake_fd() readable, so that a wait for
// input or for room on standard output ends when one arrives.
#pragma once

#include <cstddef>

namespace dircore {

// Switches the terminal on `fd` to reading single keys without its own echo; the
// settings stay until leave_keys_mode. False when `fd` has no settings to change.
bool enter_keys_mode(int fd);
void leave_keys_mode();

// Installs the handlers above, once.
void install_signal_handlers();

// The bytes read ahead from a seekable standard input and not used yet; a signal
// that ends the process at once gives them back.
void note_unread_standard_input(std::size_t count);
void give_back_unread_standard_input();

// A pipe's read end that is readable once a signal was caught since the last
// drain_signal_wake, for waits to include; -1 before install_signal_handlers.
int signal_wake_fd();
void drain_signal_wake();

// The ending signal caught, or 0. The run is ended as soon as it is seen.
int pending_ending_signal();

// Whether the process was continued after a stop since the last call, and
// after which: Ctrl-Z, which lets a shell take the terminal and tell of the
// stop, or another (SIGSTOP), which the program does not see coming.
enum class Continued { no, after_ctrl_z, after_other_stop };
Continued take_continued();

}  // namespace dircore
