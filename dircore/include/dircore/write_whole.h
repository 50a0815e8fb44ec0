// Writing a whole buffer to a file descriptor, for every output of the run that
// does not go through the console: reports, help, messages and exported entries.
#pragma once

#include <string_view>

namespace dircore {

// Called before each write with the descriptor: waits until it has room (false:
// write no more).
using BeforeEachWrite = bool (*)(int fd);

// Writes all of `bytes` to `fd`, going on after a short write and after a write
// that a signal interrupted, and with `before_each_write` also after a write
// refused for want of room (EAGAIN), as it waits for room before the next. False
// when the descriptor takes nothing more (errno tells why) or `before_each_write`
// said to stop.
bool write_whole(int fd, std::string_view bytes, BeforeEachWrite before_each_write = nullptr);

// A before_each_write for a program that catches the ending signals itself
// (catch_ending_signals, dircore/run.h): waits for room on `fd`, and ends the run
// by a signal caught before the wait or during it, so that a write blocked on a
// pipe nobody empties does not outlast Ctrl-C.
bool room_unless_signalled(int fd);

}  // namespace dircore
