// The console's streams and its dialogue, on a POSIX terminal or on redirected
// streams.
//
// Output: the texts of the programs, with every control shown as a stand-in
// (console_text.h), and the console's own line ends, echo and bell. It is held
// in a buffer and written out before every wait for input and at the end of the
// run, each time after the changes made so far are made durable (the run frame's
// hook), so that nothing shown follows a change that is not stored. A full
// buffer is written out too, unless changes wait: then it goes to the spool, an
// unnamed file for temporary files, so that a long run of changes from
// redirected input (a load of many entries) takes one commit, not one per
// buffer. The spool holds at most kSpoolLimit; without one (none can be made,
// or it cannot take more) a full buffer is written out after a commit.
// Output written before the first change since the last durable point is
// written out at that change (the run frame's other hook), so that nothing
// shown before any change is held back: a fatal report writes out what is held
// when no change waits, and drops it when one does, as it may follow a change
// the failure lost.
//
// Input: standard input is a terminal, a regular file or another stream, learnt
// once at the start (and for the terminal of standard error when input switches
// to it). Keys are decoded by console_keys.h; at a terminal the console echoes.
// Programs chained on one input each take their own answers only: a regular
// file is read in blocks and what was read ahead is given back (lseek) at the end
// of the run; a pipe is looked into with tee(2) and only the bytes used are taken
// from it; any other stream is read one byte per read(). The LF of a last answer
// ended by CR LF is the program's too: at its end it waits a little for it.
//
// When standard input ends (or brings 0x1A) and it is not a terminal, answers come
// from the terminal of standard error, opened by name; without one every further
// answer ends at once.
//
// Waits for input and for room on standard output also end when a signal is
// caught (console_terminal.h); an ending signal then ends the run. Output that
// nobody reads any more brings one, SIGPIPE, as every write to it does.
#include "dircore/console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "console_answer.h"
#include "console_keys.h"
#include "console_terminal.h"
#include "console_text.h"
#include "harness.h"
#include "run_frame.h"

namespace dircore {
namespace {

using namespace std::chrono_literals;

// Long enough for the rest of a key's sequence to arrive, short enough that Esc
// alone feels immediate.
constexpr auto kSequenceByteWait = 50ms;
// How long a program whose last answer ended with CR waits at its end for the
// LF of a CR LF that a writer sent apart: far longer than a writer takes between
// two writes, short enough that a program fed by one that never ends still ends.
constexpr auto kLineFeedWait = 2000ms;
constexpr std::size_t kReadAheadSize = 65536;
constexpr std::size_t kOutputBufferSize = 262144;
// The most output held back in the spool; past it changes are made durable
// and the output goes out, so that output is not held back for ever.
constexpr off_t kSpoolLimit = 64 * 1048576;
constexpr std::size_t kDigitAnswerLimit = 20;
// Bytes used that are taken from a pipe at once, and the most that a key puts back.
constexpr std::size_t kTakenAtOnce = 16384;
constexpr std::size_t kMostPutBack = 3;

enum class Wait { ready, timed_out, signalled };

// Waits until `fd` is ready for `events`, `timeout` runs out (-1: never) or a
// signal is caught. A signal caught before the call may have been seen by an
// earlier wait: callers look at what was caught before they wait.
Wait wait_for(int fd, short events, std::chrono::milliseconds timeout) {
  pollfd requests[2] = {{fd, events, 0}, {signal_wake_fd(), POLLIN, 0}};
  const int result =
      ::poll(requests, requests[1].fd >= 0 ? 2 : 1, static_cast<int>(timeout.count()));
  if (result < 0 && errno == EINTR) return Wait::signalled;
  if (result <= 0) return result == 0 ? Wait::timed_out : Wait::ready;  // a failure: let read tell
  if (requests[1].revents == 0) return Wait::ready;
  drain_signal_wake();  // first, even when `fd` is ready too: the run may be ending
  return Wait::signalled;
}

// Writes everything unless an ending signal is caught meanwhile: the run ends
// then, and a reader that takes nothing must not keep it from ending.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const bool ending = pending_ending_signal() != 0;
    const Wait wait = wait_for(fd, POLLOUT, ending ? 0ms : -1ms);
    if (wait == Wait::timed_out || (wait == Wait::signalled && ending)) return;
    if (wait == Wait::signalled) continue;
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;  // a stream that takes nothing more gets nothing more
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// ---------------------------------------------------------------------------
// Output.

// Output held back beyond the buffer, in an unnamed file in $TMPDIR (or /tmp)
// that no other program can open and that goes whenever the program ends, even
// when it is killed. It is made when it is first to hold something.
class Spool {
 public:
  Spool() = default;
  ~Spool() {
    if (fd_ >= 0) ::close(fd_);
  }
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Keeps `bytes` after what it holds; false when it cannot, holding what it did.
  bool hold(std::string_view bytes) {
    const auto size = static_cast<off_t>(bytes.size());
    if (held_ + size > kSpoolLimit || !open()) return false;
    for (off_t done = 0; done < size;) {
      const ssize_t n = ::pwrite(fd_, bytes.data() + done, static_cast<std::size_t>(size - done),
                                 held_ + done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;  // what was written past held_ is written over later
      done += n;
    }
    held_ += size;
    return true;
  }

  // Writes out what it holds, then holds nothing.
  void write_out(int fd) {
    char chunk[65536];
    for (off_t at = 0; at < held_;) {
      const auto wanted = static_cast<std::size_t>(std::min<off_t>(held_ - at, sizeof chunk));
      const ssize_t n = ::pread(fd_, chunk, wanted, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // cannot happen: the file holds them
      write_all(fd, std::string_view(chunk, static_cast<std::size_t>(n)));
      at += n;
    }
    drop();
  }

  // Forgets what it holds, giving back the room it took.
  void drop() {
    if (held_ > 0 && ::ftruncate(fd_, 0) != 0) unusable_ = true;
    held_ = 0;
  }

 private:
  bool open() {
    if (fd_ < 0 && !unusable_) {
      const char* folder = std::getenv("TMPDIR");
      if (folder == nullptr || *folder == '\0') folder = "/tmp";
      fd_ = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
      unusable_ = fd_ < 0;
    }
    return !unusable_;
  }

  int fd_ = -1;
  bool unusable_ = false;  // none could be made, or it could not be emptied
  off_t held_ = 0;
};

class Output {
 public:
  explicit Output(const CharacterSet& characters) : characters_(characters) {
    buffer_.reserve(kOutputBufferSize);
  }

  // Text that may hold anything: each control goes out as a stand-in.
  void write_text(std::string_view text, CallSite where) {
    make_room(text.size(), where);
    characters_.append_shown(text, buffer_);
  }

  // A field in exactly `columns` screen columns.
  void write_field(std::string_view field, std::size_t columns, CallSite where) {
    make_room(field.size() + columns, where);  // at most its bytes and a space a column
    characters_.append_in_columns(field, columns, buffer_);
  }

  // The console's own line ends, erasing and bell.
  void write_own(std::string_view bytes, CallSite where) {
    make_room(bytes.size(), where);
    buffer_.append(bytes);
  }

  // Makes the changes made so far durable, then writes out what is held. When a
  // fatal report is under way after a change that is not durable (making it
  // durable may have failed), what is held is dropped: it may follow a change
  // that is lost.
  void flush(CallSite where) {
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

  // Writes out what is held as it stands, making nothing durable: at the first
  // change since the last durable point, all of it came before the change.
  void write_out() {
    spool_.write_out(STDOUT_FILENO);
    write_all(STDOUT_FILENO, buffer_);
    buffer_.clear();
  }

 private:
  // The buffer never grows: what would not fit goes to the spool or out first.
  void make_room(std::size_t size, CallSite where) {
    if (buffer_.size() + size <= kOutputBufferSize) return;
    if (changes_wait_for_output() && spool_.hold(buffer_)) {
      buffer_.clear();
    } else {
      flush(where);
    }
  }

  const CharacterSet& characters_;
  std::string buffer_;
  Spool spool_;
  bool held_back_ = false;  // while the changes before it are made durable
};

// ---------------------------------------------------------------------------
// Input bytes.

// A pipe read ahead without taking from it: tee(2) copies what the pipe holds
// into a private pipe, from which it is read; the bytes used are taken from the
// pipe itself later, exactly as many as were used, so that a program chained
// after on the same pipe gets every byte not used.
class PipeLookAhead {
 public:
  PipeLookAhead() {
    if (::pipe2(copy_, O_CLOEXEC) != 0) copy_[0] = copy_[1] = -1;
  }
  ~PipeLookAhead() {
    for (int fd : copy_) {
      if (fd >= 0) ::close(fd);
    }
  }
  PipeLookAhead(const PipeLookAhead&) = delete;
  PipeLookAhead& operator=(const PipeLookAhead&) = delete;

  // Copies up to `size` bytes that `pipe` holds into `into`, once it holds some:
  // their number, 0 at the end of input, -1 when the pipe cannot be looked into
  // (EAGAIN when nothing is there yet).
  ssize_t look(int pipe, char* into, std::size_t size) {
    if (copy_[1] < 0) return -1;
    const ssize_t copied = ::tee(pipe, copy_[1], size, SPLICE_F_NONBLOCK);
    for (ssize_t got = 0; got < copied;) {
      const ssize_t n = ::read(copy_[0], into + got, static_cast<std::size_t>(copied - got));
      if (n <= 0 && errno != EINTR) return -1;  // cannot happen: the copy holds them
      if (n > 0) got += n;
    }
    return copied;
  }

  // Takes `count` bytes that were looked at from `pipe`.
  static void take(int pipe, std::size_t count) {
    char scratch[4096];
    while (count > 0) {
      const ssize_t n = ::read(pipe, scratch, std::min(count, sizeof scratch));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      count -= static_cast<std::size_t>(n);
    }
  }

 private:
  int copy_[2];
};

class InputSource {
 public:
  // `on_signal` runs before each wait for input, to act on the signals caught.
  InputSource(int fd, std::function<void()> on_signal) : fd_(fd), on_signal_(std::move(on_signal)) {
    struct stat status {};
    const bool known = ::fstat(fd, &status) == 0;
    if (known && S_ISREG(status.st_mode)) {
      kind_ = Kind::regular_file;
    } else if (::isatty(fd) == 1) {
      kind_ = Kind::terminal;
    } else if (known && S_ISFIFO(status.st_mode) && fd == STDIN_FILENO) {
      kind_ = Kind::pipe;
      look_ahead_.emplace();
    }
  }

  // A terminal opened for answers is closed with its source; standard input stays.
  ~InputSource() {
    if (fd_ != STDIN_FILENO) ::close(fd_);
  }
  InputSource(const InputSource&) = delete;
  InputSource& operator=(const InputSource&) = delete;

  int fd() const { return fd_; }
  bool is_terminal() const { return kind_ == Kind::terminal; }

  // A byte can be had without waiting.
  bool ready() {
    if (!pushed_back_.empty() || next_ < buffer_.size() || kind_ == Kind::regular_file) {
      return true;
    }
    take_used_from_pipe();  // what is left in the pipe then is new
    return wait_for(fd_, POLLIN, 0ms) == Wait::ready;
  }

  // Whether a byte (or the end of input) comes within `wait`; a signal caught
  // meanwhile ends the wait too.
  bool ready_within(std::chrono::milliseconds wait) {
    return wait_for(fd_, POLLIN, wait) == Wait::ready;
  }

  // The next byte, waiting as long as it takes; kNoByte at the end of input.
  int read_byte() {
    if (!pushed_back_.empty()) return take_pushed_back();
    if (next_ == buffer_.size() && !fill()) return kNoByte;
    const auto byte = static_cast<unsigned char>(buffer_[next_++]);
    note_unread();
    if (look_ahead_ && next_ - taken_ >= kTakenAtOnce + kMostPutBack) take_used_early();
    return byte;
  }

  // The next byte if one arrives within `wait`, else kNoByte.
  int read_byte_within(std::chrono::milliseconds wait) {
    while (pushed_back_.empty() && next_ == buffer_.size() && kind_ != Kind::regular_file) {
      on_signal_();
      const Wait result = wait_for(fd_, POLLIN, wait);
      if (result == Wait::ready) break;
      if (result == Wait::timed_out) return kNoByte;
    }
    return read_byte();
  }

  // Takes the next byte if it is `byte`; any other is left to whoever reads
  // next. A socket, whose bytes cannot be given back once read, is looked into
  // first.
  bool take_if_next(char byte) {
    if (kind_ == Kind::other && pushed_back_.empty() && next_ == buffer_.size()) {
      char next;
      if (::recv(fd_, &next, 1, MSG_PEEK | MSG_DONTWAIT) == 1 && next != byte) return false;
    }
    const int next = read_byte();
    if (next == static_cast<unsigned char>(byte)) return true;
    if (next != kNoByte) put_back(next);
    return false;
  }

  // The byte comes first again; several put back come again last first.
  void put_back(int byte) {
    pushed_back_.push_back(static_cast<char>(byte));
    note_unread();
  }

  // Leaves what was read and not used to whoever reads the input next: given
  // back to a seekable input, not taken from a pipe.
  void give_back() {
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

 private:
  enum class Kind {
    terminal,      // one byte per read: keys typed ahead belong to whoever reads next
    regular_file,  // read in blocks; what is not used is given back with lseek
    pipe,          // looked into with tee(2), then taken as used
    other,         // one byte per read
  };

  bool fill() {
    if (look_ahead_) {
      take_used_from_pipe();
      if (const std::optional<bool> filled = look_into_pipe()) return *filled;
      look_ahead_.reset();  // not a pipe that tee(2) can copy: one byte per read
    }
    buffer_.resize(kind_ == Kind::regular_file ? kReadAheadSize : 1);
    ssize_t n;
    for (;;) {
      if (kind_ != Kind::regular_file) await_input();
      n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n >= 0 || (errno != EINTR && errno != EAGAIN)) break;
    }
    if (kind_ != Kind::regular_file) on_signal_();  // caught while the read was under way
    buffer_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    next_ = 0;
    return n > 0;
  }

  // Once every byte looked at has been used, they are taken from the pipe.
  void take_used_from_pipe() {
    if (!look_ahead_ || buffer_.empty()) return;
    PipeLookAhead::take(fd_, buffer_.size() - taken_);
    buffer_.clear();
    next_ = 0;
    taken_ = 0;
  }

  // The bytes used are taken from the pipe while the rest of what was looked at
  // is used, so that the writer can fill it meanwhile and the next look finds
  // more: a pipe found empty means a wait, and output written out before it.
  // The last bytes used stay, as they may be put back.
  void take_used_early() {
    PipeLookAhead::take(fd_, next_ - kMostPutBack - taken_);
    taken_ = next_ - kMostPutBack;
  }

  // Whether bytes were had from the pipe; nullopt when it cannot be looked into.
  std::optional<bool> look_into_pipe() {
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

  void await_input() {
    do {
      on_signal_();
    } while (wait_for(fd_, POLLIN, -1ms) == Wait::signalled);
  }

  int take_pushed_back() {
    const auto byte = static_cast<unsigned char>(pushed_back_.back());
    pushed_back_.pop_back();
    note_unread();
    return byte;
  }

  void note_unread() {
    if (kind_ == Kind::regular_file && fd_ == STDIN_FILENO) {
      note_unread_standard_input(buffer_.size() - next_ + pushed_back_.size());
    }
  }

  int fd_;
  std::function<void()> on_signal_;
  Kind kind_ = Kind::other;
  std::optional<PipeLookAhead> look_ahead_;
  std::string buffer_;
  std::size_t next_ = 0;
  std::size_t taken_ = 0;    // bytes at the start of buffer_ taken from the pipe
  std::string pushed_back_;  // a stack: the last pushed comes first
};

// ---------------------------------------------------------------------------
// The console.

enum class Ending { enter, silent };

class Console {
 public:
  // When standard input is a terminal its keys are taken over at once, so that
  // nothing typed after the first prompt is echoed by the terminal itself.
  Console()
      : output_(characters_),
        stdin_source_(STDIN_FILENO, [this] { act_on_signals(); }),
        stream_keys_(characters_),
        terminal_keys_(characters_) {
    install_signal_handlers();
    keyboard_ = stdin_source_.is_terminal() && enter_keys_mode(STDIN_FILENO);
  }

  Output& output() { return output_; }
  bool input_exhausted() const { return exhausted_; }

  // Ends the run when an ending signal was caught: every place that calls this
  // lies between two operations of the store. After a stop, an answer under way
  // at the terminal is shown again.
  void act_on_signals() {
    if (const int signal_number = pending_ending_signal()) end_run_by_signal(signal_number, where_);
    const Continued continued = take_continued();
    if (continued != Continued::no && keyboard_ && answer_ != nullptr) {
      show_answer_again(continued);
    }
  }

  // What was shown, for showing the prompt again: the last whole line and the
  // line under way.
  void note_shown(std::string_view text, LineEnd line_end) {
    open_line_.append(text);
    if (line_end == LineEnd::yes) {
      last_line_.swap(open_line_);
      open_line_.clear();
    }
  }

  // Reads keys into `answer` until one ends it; the caller stores the answer and
  // echoes the line end.
  Ending read_answer(Answer& answer, CallSite where) {
    where_ = where;
    act_on_signals();
    answer_ = &answer;
    const Ending ending = read_keys(answer);
    answer_ = nullptr;
    return ending;
  }

  void echo_line_end() { echo_own("\r\n"); }

  // At the end of the run, however it ends. The terminal comes first: whatever
  // fails after it, the user gets the terminal back as it was found.
  void finish(CallSite where) {
    leave_keys_mode();
    if (!switched_) {
      finish_line_end(where);
      stdin_source_.give_back();
    }
    output_.flush(where);
    // Caught meanwhile (output that the reader no longer takes among them), an
    // ending signal still ends the process, once the files are released, so that
    // the exit status tells it; a report under way keeps its own.
    const int signal_number = pending_ending_signal();
    if (signal_number != 0 && !report_under_way()) end_run_by_signal(signal_number, where);
  }

 private:
  Ending read_keys(Answer& answer) {
    SourceBytes bytes(*this, current_source());
    for (;;) {
      const Key key = keyboard_ ? terminal_keys_.next(bytes) : stream_keys_.next(bytes);
      switch (key.kind) {
        case KeyKind::character:
          echo_outcome(answer.type(key.character), answer);
          break;
        case KeyKind::right_arrow:
          echo_outcome(answer.retake(), answer);
          break;
        case KeyKind::backspace:
        case KeyKind::left_arrow:
          if (const Character* removed = answer.erase()) echo_erase(*removed);
          break;
        case KeyKind::ignored:
          break;
        case KeyKind::enter:
          return Ending::enter;
        case KeyKind::end_of_input:
          switch_input();
          return Ending::silent;
        case KeyKind::tab:
        case KeyKind::escape:
        case KeyKind::other_extended:
          return Ending::silent;
      }
    }
  }

  // The prompt and the answer typed so far, the cursor after it, as they were
  // before the stop: whoever had the terminal meanwhile wrote over them. After
  // Ctrl-Z the shell that told of the stop leaves the cursor at the start of a
  // line; after another stop it may stand after the answer, so the prompt starts
  // on the next line.
  void show_answer_again(Continued continued) {
    const bool mid_line = !open_line_.empty() || !answer_->typed().empty();
    if (continued == Continued::after_other_stop && mid_line) output_.write_own("\r\n", where_);
    output_.write_text(last_line_, where_);
    output_.write_own("\r\n", where_);
    output_.write_text(open_line_, where_);
    output_.write_text(answer_->typed(), where_);
    output_.flush(where_);
  }

  // The keys' bytes from the current source; waiting for the first byte of a key
  // writes out what the user is to see first.
  class SourceBytes : public KeyBytes {
   public:
    SourceBytes(Console& console, InputSource& source) : console_(console), source_(source) {}

    int next_byte() override {
      if (!source_.ready()) console_.output_.flush(console_.where_);
      return source_.read_byte();
    }
    int following_byte() override {
      return console_.keyboard_ ? source_.read_byte_within(kSequenceByteWait) : next_byte();
    }
    void put_back(int byte) override { source_.put_back(byte); }

   private:
    Console& console_;
    InputSource& source_;
  };

  InputSource& current_source() { return switched_ ? *terminal_source_ : stdin_source_; }

  // A line feed that completes the last CR LF belongs to the answer that ended
  // there, not to the next program on this input, however the writer split the
  // two. From a pipe or a socket it is waited for, within kLineFeedWait, as any
  // input is, with the output written out first; the end of input or any other
  // byte ends the wait at once, and that byte is left to the next program. A run
  // that a signal ends waits for nothing.
  void finish_line_end(CallSite where) {
    if (!stream_keys_.after_carriage_return()) return;
    stream_keys_.forget_carriage_return();
    if (!stdin_source_.ready()) {
      if (stdin_source_.is_terminal() || pending_ending_signal() != 0) return;
      output_.flush(where);
      if (!stdin_source_.ready_within(kLineFeedWait)) return;
    }
    stdin_source_.take_if_next('\n');
  }

  // Redirected standard input has ended: later answers come from the terminal
  // of standard error, when there is one.
  void switch_input() {
    if (switched_ || stdin_source_.is_terminal()) {
      exhausted_ = true;
      return;
    }
    stdin_source_.give_back();
    switched_ = true;
    const char* terminal = ::isatty(STDERR_FILENO) == 1 ? ::ttyname(STDERR_FILENO) : nullptr;
    const int fd = terminal ? ::open(terminal, O_RDONLY | O_NOCTTY | O_CLOEXEC) : -1;
    if (fd < 0) {
      exhausted_ = true;
      return;
    }
    terminal_source_.emplace(fd, [this] { act_on_signals(); });
    keyboard_ = enter_keys_mode(fd);
  }

  void echo_own(std::string_view bytes) {
    if (keyboard_) output_.write_own(bytes, where_);
  }

  void echo_outcome(Outcome outcome, const Answer& answer) {
    if (!keyboard_) return;
    if (outcome == Outcome::taken) output_.write_text(answer.last_taken().bytes(), where_);
    if (outcome == Outcome::refused) echo_own("\a");
  }

  void echo_erase(const Character& removed) {
    const auto columns = static_cast<std::size_t>(removed.columns());
    echo_own(std::string(columns, '\b') + std::string(columns, ' ') + std::string(columns, '\b'));
  }

  CharacterSet characters_;
  Output output_;
  InputSource stdin_source_;
  std::optional<InputSource> terminal_source_;  // the terminal of standard error
  bool switched_ = false;
  bool exhausted_ = false;
  bool keyboard_ = false;  // the current source is a terminal whose keys are ours
  StreamKeys stream_keys_;
  TerminalKeys terminal_keys_;
  CallSite where_;  // of the console call under way
  Answer* answer_ = nullptr;  // while one is read
  std::string last_line_;
  std::string open_line_;
};

Console* the_console = nullptr;

void finish_console(CallSite where) {
  if (the_console != nullptr) the_console->finish(where);
}

void write_out_console(CallSite) {
  if (the_console != nullptr) the_console->output().write_out();
}

Console& console_state() {
  if (the_console == nullptr) {
    the_console = new Console;  // the console's whole memory, taken now
    at_run_end(RunEndJob::screen, finish_console);
    at_first_change(write_out_console);
  }
  return *the_console;
}

}  // namespace

void show_text(std::string_view text, LineEnd line_end, CallSite where) {
  Console& console = console_state();
  console.act_on_signals();
  console.note_shown(text, line_end);
  Output& output = console.output();
  output.write_text(text, where);
  if (line_end == LineEnd::yes) output.write_own("\r\n", where);
}

void show_field(ConstField field, std::size_t columns, LineEnd line_end, CallSite where) {
  Console& console = console_state();
  console.act_on_signals();
  const std::string_view shown = text_of(field).substr(0, std::min(columns, field.size()));
  console.note_shown(shown, line_end);
  Output& output = console.output();
  output.write_field(text_of(field), shown.size(), where);
  if (line_end == LineEnd::yes) output.write_own("\r\n", where);
}

void accept_text(Field field, CallSite where) {
  Console& console = console_state();
  if (console.input_exhausted()) return;
  Answer answer = Answer::text(field.size());
  if (console.read_answer(answer, where) == Ending::enter) console.echo_line_end();
  answer.copy_typed(field.data());  // the answer's width is the field's
}

void accept_digits(Field field, int digits, CallSite where) {
  Console& console = console_state();
  if (console.input_exhausted()) return;
  const std::size_t limit =
      std::min({static_cast<std::size_t>(std::max(digits, 0)), field.size(), kDigitAnswerLimit});
  Answer answer = Answer::digits(limit);
  const Ending ending = console.read_answer(answer, where);
  const std::string typed = answer.typed();
  if (typed.empty()) return;  // not even the line end is echoed
  if (ending == Ending::enter) console.echo_line_end();
  std::fill(field.begin(), field.end(), '0');
  std::copy(typed.begin(), typed.end(), field.end() - static_cast<std::ptrdiff_t>(typed.size()));
}

bool input_exhausted() { return the_console != nullptr && the_console->input_exhausted(); }

void end_for_lack_of_input(CallSite where) {
  console_state().output().flush(where);
  write_all(STDERR_FILENO, "INPUT ENDED BEFORE THE DIALOGUE WAS COMPLETE\r\n");
  end_run(1, where);
}

}  // namespace dircore
