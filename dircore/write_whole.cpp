#include "dircore/write_whole.h"

#include <unistd.h>

#include <cerrno>

#include "dircore/system_calls.h"

namespace dircore {

bool write_whole(int fd, std::string_view bytes, BeforeEachWrite before_each_write) {
  while (!bytes.empty()) {
    if (before_each_write != nullptr && !before_each_write(fd)) return false;
    const ssize_t n = system_calls().write(fd, bytes.data(), bytes.size());
    if (n < 0 && (errno == EINTR || (errno == EAGAIN && before_each_write != nullptr))) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace dircore
