/*
 * Writes all the bytes to a descriptor, however many partial writes that takes, optionally waiting
 * for room before each.
 */
#include "dircore/write_whole.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "dircore/run.h"
#include "dircore/system_calls.h"

namespace dircore {

bool write_whole(int fd, std::string_view bytes, BeforeEachWrite before_each_write) {
  while (!bytes.empty()) {
    if (before_each_write != nullptr && !before_each_write(fd)) return false;
    const ssize_t n = system_calls().write(fd, bytes.data(), bytes.size());
    // EAGAIN is retried only with a hook, which can wait for room; without one the loop would
    // spin.
    if (n < 0 && (errno == EINTR || (errno == EAGAIN && before_each_write != nullptr))) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool room_unless_signalled(int fd) {
  pollfd room{fd, POLLOUT, 0};
  do {
    // Inside the loop, so a signal that interrupts poll is checked before waiting again.
    end_run_if_signalled();
  } while (system_calls().poll(&room, 1, -1) < 0 && errno == EINTR);
  return true;
}

}  // namespace dircore
