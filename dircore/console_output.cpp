#include "console_output.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "console_wait.h"
#include "dircore/system_calls.h"
#include "dircore/temporary_file.h"
#include "dircore/write_whole.h"
#include "run_frame.h"
#include "run_signals.h"

namespace dircore {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kOutputBufferSize = 262144;
// The most output held back in the spool; past it changes are made durable
// and the output goes out, so that output is not held back for ever.
constexpr off_t kSpoolLimit = 64 * 1048576;

// Room on `fd`, waited for as long as it takes; once the run is ending, a stream
// that takes nothing now gets nothing more.
bool room_unless_ending(int fd) {
  for (;;) {
    const bool ending = pending_ending_signal() != 0;
    const Wait wait = wait_for(fd, POLLOUT, ending ? 0ms : -1ms);
    if (wait == Wait::ready) return true;
    if (wait == Wait::timed_out || ending) return false;
  }
}

}  // namespace

void write_all(int fd, std::string_view bytes) {
  write_whole(fd, bytes, room_unless_ending);  // a stream that fails gets nothing more
}

// ---------------------------------------------------------------------------
// The spool.

Spool::~Spool() {
  if (fd_ >= 0) system_calls().close(fd_);
}

bool Spool::hold(std::string_view bytes) {
  const auto size = static_cast<off_t>(bytes.size());
  if (held_ + size > kSpoolLimit || !open()) return false;
  for (off_t done = 0; done < size;) {
    const ssize_t n = system_calls().pwrite(fd_, bytes.data() + done,
                                            static_cast<std::size_t>(size - done), held_ + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // what was written past held_ is written over later
    done += n;
  }
  held_ += size;
  return true;
}

void Spool::write_out(int fd) {
  char chunk[65536];
  for (off_t at = 0; at < held_;) {
    const auto wanted = static_cast<std::size_t>(std::min<off_t>(held_ - at, sizeof chunk));
    const ssize_t n = system_calls().pread(fd_, chunk, wanted, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // cannot happen: the file holds them
    write_all(fd, std::string_view(chunk, static_cast<std::size_t>(n)));
    at += n;
  }
  drop();
}

void Spool::drop() {
  if (held_ > 0 && system_calls().ftruncate(fd_, 0) != 0) unusable_ = true;
  held_ = 0;
}

bool Spool::open() {
  if (fd_ < 0 && !unusable_) {
    fd_ = open_unnamed_temporary_file();
    unusable_ = fd_ < 0;
  }
  return !unusable_;
}

// ---------------------------------------------------------------------------
// The buffer.

Output::Output(const CharacterSet& characters) : characters_(characters) {
  buffer_.reserve(kOutputBufferSize);
}

void Output::write_text(std::string_view text, CallSite where) {
  make_room(text.size(), where);
  characters_.append_shown(text, buffer_);
}

void Output::write_field(std::string_view field, std::size_t columns, CallSite where) {
  make_room(field.size() + columns, where);  // at most its bytes and a space a column
  characters_.append_in_columns(field, columns, buffer_);
}

void Output::write_own(std::string_view bytes, CallSite where) {
  make_room(bytes.size(), where);
  buffer_.append(bytes);
}

void Output::flush(CallSite where) {
  if (held_back_) return;
  held_back_ = true;
  const bool may_leave = prepare_output_leaving(where);
  held_back_ = false;
  if (may_leave) {
    write_out();
  } else {
    spool_.drop();
    buffer_.clear();
  }
}

void Output::write_out() {
  spool_.write_out(STDOUT_FILENO);
  write_all(STDOUT_FILENO, buffer_);
  buffer_.clear();
}

// What would not fit goes to the spool or out first, so that the buffer grows
// only for one text larger than it.
void Output::make_room(std::size_t size, CallSite where) {
  if (buffer_.size() + size <= kOutputBufferSize) return;
  if (changes_wait_for_output() && spool_.hold(buffer_)) {
    buffer_.clear();
  } else {
    flush(where);
  }
}

}  // namespace dircore
