// The console's input sources: standard input, and the terminal of standard
// error once standard input has ended. Internal to the console.
//
// Each source is a terminal, a regular file or another stream, learnt once when
// it is made. Programs chained on one input each take their own answers only: a
// regular file is read in blocks and what was read ahead is given back (lseek)
// at the end of the run; a pipe is looked into with tee(2) and only the bytes
// used are taken from it; any other stream is read one byte per read().
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace dircore {

// A pipe read ahead without taking from it: tee(2) copies what the pipe holds
// into a private pipe, from which it is read; the bytes used are taken from the
// pipe itself later, exactly as many as were used, so that a program chained
// after on the same pipe gets every byte not used.
class PipeLookAhead {
 public:
  PipeLookAhead();
  ~PipeLookAhead();
  PipeLookAhead(const PipeLookAhead&) = delete;
  PipeLookAhead& operator=(const PipeLookAhead&) = delete;

  // Copies up to `size` bytes that `pipe` holds into `into`, once it holds some:
  // their number, 0 at the end of input, -1 when the pipe cannot be looked into
  // (EAGAIN when nothing is there yet).
  ssize_t look(int pipe, char* into, std::size_t size);

  // Takes `count` bytes that were looked at from `pipe`; false when a read failed.
  static bool take(int pipe, std::size_t count);

 private:
  int copy_[2];
};

class InputSource {
 public:
  // `on_signal` runs before each wait for input, to act on the signals caught.
  InputSource(int fd, std::function<void()> on_signal);

  // A terminal opened for answers is closed with its source; standard input stays.
  ~InputSource();
  InputSource(const InputSource&) = delete;
  InputSource& operator=(const InputSource&) = delete;

  bool is_terminal() const { return kind_ == Kind::terminal; }

  // A byte can be had without waiting.
  bool ready();

  // Whether a byte (or the end of input) comes within `wait`; a signal caught
  // meanwhile ends the wait too.
  bool ready_within(std::chrono::milliseconds wait);

  // The next byte, waiting as long as it takes; kNoByte at the end of input.
  int read_byte();

  // The next byte if one arrives within `wait`, else kNoByte.
  int read_byte_within(std::chrono::milliseconds wait);

  // Takes the next byte if it is `byte`; any other is left to whoever reads
  // next. A socket, whose bytes cannot be given back once read, is looked into
  // first.
  bool take_if_next(char byte);

  // The byte comes first again; several put back come again last first.
  void put_back(int byte);

  // Leaves what was read and not used to whoever reads the input next: given
  // back to a seekable input, not taken from a pipe.
  void give_back();

 private:
  enum class Kind {
    terminal,      // one byte per read: keys typed ahead belong to whoever reads next
    regular_file,  // read in blocks; what is not used is given back with lseek
    pipe,          // looked into with tee(2), then taken as used
    other,         // one byte per read
  };

  bool fill();
  void take_used_from_pipe();
  void take_used_early();
  std::optional<bool> look_into_pipe();
  void await_input();
  int take_pushed_back();
  void note_unread();

  int fd_;
  std::function<void()> on_signal_;
  Kind kind_ = Kind::other;
  std::optional<PipeLookAhead> look_ahead_;
  std::string buffer_;
  std::size_t next_ = 0;
  std::size_t taken_ = 0;    // bytes at the start of buffer_ taken from the pipe
  std::string pushed_back_;  // a stack: the last pushed comes first
  // A take from the pipe failed: what it holds may be used already, so the
  // input has ended.
  bool pipe_failed_ = false;
};

}  // namespace dircore
