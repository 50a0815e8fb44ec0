#include "console_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "console_keys.h"
#include "console_terminal.h"
#include "console_wait.h"
#include "dircore/system_calls.h"

namespace dircore {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kReadAheadSize = 65536;
// Bytes used that are taken from a pipe at once, and the most that a key puts back.
constexpr std::size_t kTakenAtOnce = 16384;
constexpr std::size_t kMostPutBack = 3;

}  // namespace

// ---------------------------------------------------------------------------
// The pipe looked into.

PipeLookAhead::PipeLookAhead() {
  if (system_calls().pipe2(copy_, O_CLOEXEC) != 0) copy_[0] = copy_[1] = -1;
}

PipeLookAhead::~PipeLookAhead() {
  for (int fd : copy_) {
    if (fd >= 0) system_calls().close(fd);
  }
}

ssize_t PipeLookAhead::look(int pipe, char* into, std::size_t size) {
  if (copy_[1] < 0) return -1;
  const ssize_t copied = system_calls().tee(pipe, copy_[1], size, SPLICE_F_NONBLOCK);
  for (ssize_t got = 0; got < copied;) {
    const ssize_t n =
        system_calls().read(copy_[0], into + got, static_cast<std::size_t>(copied - got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;  // cannot happen: the copy holds them
    got += n;
  }
  return copied;
}

bool PipeLookAhead::take(int pipe, std::size_t count) {
  char scratch[4096];
  while (count > 0) {
    const ssize_t n = system_calls().read(pipe, scratch, std::min(count, sizeof scratch));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

// ---------------------------------------------------------------------------
// The source.

InputSource::InputSource(int fd, std::function<void()> on_signal)
    : fd_(fd), on_signal_(std::move(on_signal)) {
  struct stat status {};
  const bool known = system_calls().fstat(fd, &status) == 0;
  if (known && S_ISREG(status.st_mode)) {
    kind_ = Kind::regular_file;
  } else if (system_calls().isatty(fd) == 1) {
    kind_ = Kind::terminal;
  } else if (known && S_ISFIFO(status.st_mode) && fd == STDIN_FILENO) {
    kind_ = Kind::pipe;
    look_ahead_.emplace();
  }
}

InputSource::~InputSource() {
  if (fd_ != STDIN_FILENO) system_calls().close(fd_);
}

bool InputSource::ready() {
  if (!pushed_back_.empty() || next_ < buffer_.size() || kind_ == Kind::regular_file) {
    return true;
  }
  take_used_from_pipe();  // what is left in the pipe then is new
  return wait_for(fd_, POLLIN, 0ms) == Wait::ready;
}

bool InputSource::ready_within(std::chrono::milliseconds wait) {
  return wait_for(fd_, POLLIN, wait) == Wait::ready;
}

int InputSource::read_byte() {
  if (!pushed_back_.empty()) return take_pushed_back();
  if (next_ == buffer_.size() && !fill()) return kNoByte;
  const auto byte = static_cast<unsigned char>(buffer_[next_++]);
  note_unread();
  if (look_ahead_ && next_ - taken_ >= kTakenAtOnce + kMostPutBack) take_used_early();
  return byte;
}

int InputSource::read_byte_within(std::chrono::milliseconds wait) {
  while (pushed_back_.empty() && next_ == buffer_.size() && kind_ != Kind::regular_file) {
    on_signal_();
    const Wait result = wait_for(fd_, POLLIN, wait);
    if (result == Wait::ready) break;
    if (result == Wait::timed_out) return kNoByte;
  }
  return read_byte();
}

bool InputSource::take_if_next(char byte) {
  if (kind_ == Kind::other && pushed_back_.empty() && next_ == buffer_.size()) {
    char next;
    if (system_calls().recv(fd_, &next, 1, MSG_PEEK | MSG_DONTWAIT) == 1 && next != byte)
      return false;
  }
  const int next = read_byte();
  if (next == static_cast<unsigned char>(byte)) return true;
  if (next != kNoByte) put_back(next);
  return false;
}

void InputSource::put_back(int byte) {
  pushed_back_.push_back(static_cast<char>(byte));
  note_unread();
}

void InputSource::give_back() {
  note_unread();
  give_back_unread_standard_input();
  if (look_ahead_ && next_ > pushed_back_.size() + taken_) {
    PipeLookAhead::take(fd_, next_ - pushed_back_.size() - taken_);
  }
  buffer_.clear();
  next_ = 0;
  taken_ = 0;
  pushed_back_.clear();
}

bool InputSource::fill() {
  if (pipe_failed_) return false;
  if (look_ahead_) {
    take_used_from_pipe();
    if (const std::optional<bool> filled = look_into_pipe()) return *filled;
    look_ahead_.reset();  // not a pipe that tee(2) can copy: one byte per read
  }
  buffer_.resize(kind_ == Kind::regular_file ? kReadAheadSize : 1);
  ssize_t n;
  for (;;) {
    if (kind_ != Kind::regular_file) await_input();
    n = system_calls().read(fd_, buffer_.data(), buffer_.size());
    if (n >= 0 || (errno != EINTR && errno != EAGAIN)) break;
  }
  if (kind_ != Kind::regular_file) on_signal_();  // caught while the read was under way
  buffer_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  next_ = 0;
  return n > 0;
}

// Once every byte looked at has been used, they are taken from the pipe.
void InputSource::take_used_from_pipe() {
  if (!look_ahead_ || buffer_.empty()) return;
  if (!PipeLookAhead::take(fd_, buffer_.size() - taken_)) pipe_failed_ = true;
  buffer_.clear();
  next_ = 0;
  taken_ = 0;
}

// The bytes used are taken from the pipe while the rest of what was looked at
// is used, so that the writer can fill it meanwhile and the next look finds
// more: a pipe found empty means a wait, and output written out before it.
// The last bytes used stay, as they may be put back.
void InputSource::take_used_early() {
  if (!PipeLookAhead::take(fd_, next_ - kMostPutBack - taken_)) pipe_failed_ = true;
  taken_ = next_ - kMostPutBack;
}

// Whether bytes were had from the pipe; nullopt when it cannot be looked into.
std::optional<bool> InputSource::look_into_pipe() {
  buffer_.resize(kReadAheadSize);
  for (;;) {
    await_input();
    const ssize_t n = look_ahead_->look(fd_, buffer_.data(), buffer_.size());
    if (n >= 0) {
      buffer_.resize(static_cast<std::size_t>(n));
      on_signal_();
      return n > 0;
    }
    if (errno != EAGAIN && errno != EINTR) {
      buffer_.clear();
      return std::nullopt;
    }
  }
}

void InputSource::await_input() {
  do {
    on_signal_();
  } while (wait_for(fd_, POLLIN, -1ms) == Wait::signalled);
}

int InputSource::take_pushed_back() {
  const auto byte = static_cast<unsigned char>(pushed_back_.back());
  pushed_back_.pop_back();
  note_unread();
  return byte;
}

void InputSource::note_unread() {
  if (kind_ == Kind::regular_file && fd_ == STDIN_FILENO) {
    note_unread_standard_input(buffer_.size() - next_ + pushed_back_.size());
  }
}

}  // namespace dircore
