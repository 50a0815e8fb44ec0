// Writing a whole buffer to a file descriptor, for every output of the run that
// does not go through the console: reports, help, messages and exported entries.
#pragma once

#include <string_view>

namespace dircore {

// Called before each write with the descriptor; false writes no more.
using BeforeEachWrite = bool (*)(int fd);

// Writes all of `bytes` to `fd`, going on after a short write and after a write
// that a signal interrupted. False when the descriptor takes nothing more (errno
// tells why) or `before_each_write` said to stop.
bool write_whole(int fd, std::string_view bytes, BeforeEachWrite before_each_write = nullptr);

}  // namespace dircore
