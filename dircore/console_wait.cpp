#include "console_wait.h"

#include <poll.h>

#include <cerrno>

#include "dircore/system_calls.h"
#include "run_signals.h"

namespace dircore {

Wait wait_for(int fd, short events, std::chrono::milliseconds timeout) {
  pollfd requests[2] = {{fd, events, 0}, {signal_wake_fd(), POLLIN, 0}};
  const int result =
      system_calls().poll(requests, requests[1].fd >= 0 ? 2 : 1, static_cast<int>(timeout.count()));
  if (result < 0 && errno == EINTR) return Wait::signalled;
  if (result == 0) return Wait::timed_out;
  // A failure: let the read or write tell. A look that does not wait finds
  // nothing, so that output goes out before the read, which may wait.
  if (result < 0) return timeout.count() == 0 ? Wait::timed_out : Wait::ready;
  if (requests[1].revents == 0) return Wait::ready;
  drain_signal_wake();  // first, even when `fd` is ready too: the run may be ending
  return Wait::signalled;
}

}  // namespace dircore
