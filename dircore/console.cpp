// The console on a POSIX terminal or on redirected streams.
//
// Output: the bytes of each text go to standard output unchanged; the terminal
// does its own wrapping and scrolling. Output, to a terminal too, is buffered and
// flushed before every wait for input, after the changes made so far are stored,
// and at the end of the run.
//
// Redirected input is read without echo, one byte a key:
//   CR 0x0D                       Enter
//   LF 0x0A                       skipped right after a CR; otherwise Enter
//   SUB 0x1A, end of input        the end of input
//   BS 0x08                       backspace
//   HT 0x09                       Tab
//   ESC 0x1B                      Esc
//   other bytes below 0x20        ignored
//   0x20 to 0xFF                  characters
// A regular file is read in blocks and what was read ahead is given back (lseek)
// at the end of the run; any other stream is read one byte per read(), so that
// programs chained on one input each take their own answers only.
//
// At a terminal, keys are read one at a time with the terminal's echo and line
// editing off (ICANON, ECHO, IEXTEN, ICRNL, INLCR, IGNCR, ISTRIP cleared; ISIG
// kept, so Ctrl-C, Ctrl-\ and Ctrl-Z keep working), and this code echoes. The
// keys understood:
//   CR 0x0D                       Enter
//   HT 0x09                       Tab
//   DEL 0x7F, BS 0x08             backspace
//   ESC, no byte within 50 ms     Esc
//   ESC [ C, ESC O C              right arrow
//   ESC [ D, ESC O D              left arrow
//   ESC [ params inter final      every other CSI key, one key each, whatever its
//                                 parameters and modifiers: up ESC [ A, down
//                                 ESC [ B, Home ESC [ H / ESC [ 1 ~ / ESC [ 7 ~,
//                                 End ESC [ F / ESC [ 4 ~ / ESC [ 8 ~, Insert
//                                 ESC [ 2 ~, Delete ESC [ 3 ~, Page Up ESC [ 5 ~,
//                                 Page Down ESC [ 6 ~, F1-F4 ESC [ 11 ~ to 14 ~,
//                                 F5-F12 ESC [ 15 ~ to 24 ~, Ctrl-Right
//                                 ESC [ 1 ; 5 C, ...
//   ESC O params final            every other SS3 key: F1-F4 ESC O P to S, Home
//                                 ESC O H, End ESC O F, keypad keys
//   ESC [ [ A to E                F1-F5 of the Linux console
//   ESC key                       Alt with the key (ESC ESC [ C is Alt-Right)
//   other bytes below 0x20        ignored
//   0x20 to 0xFF                  characters; under a UTF-8 locale one whole
//                                 UTF-8 character is one key and malformed bytes
//                                 are ignored
// Left and right arrows edit; every other named key, Tab and Esc end the answer.
// Echo: the character; BS SP BS for a removed one (twice each for a character two
// columns wide); BEL 0x07 for a refused one; CR LF for Enter. Nothing is ever
// asked of the terminal.
//
// When standard input ends (or brings 0x1A) and it is not a terminal, answers come
// from the terminal of standard error, opened by name; without one every further
// answer ends at once.
//
// The terminal is left as it was found: the settings found are restored at the end
// of the run (hooked into the run frame, which runs its hooks before a fatal
// report), by the handlers of the signals that end the process (which then end it
// by the same signal) and while the process is stopped by Ctrl-Z; SIGCONT takes
// it over again.
#include "console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cwchar>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "run_frame.h"

namespace dircore {
namespace {

using namespace std::chrono_literals;

// Long enough for the rest of a key's sequence to arrive, short enough that Esc
// alone feels immediate.
constexpr auto kSequenceByteWait = 50ms;
constexpr std::size_t kReadAheadSize = 4096;
constexpr std::size_t kOutputBufferSize = 4096;
constexpr std::size_t kDigitAnswerLimit = 20;

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a stream that takes nothing more gets nothing more
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// ---------------------------------------------------------------------------
// Terminal mode. The settings found and the ones used live here and only here;
// the signal handlers read them, so they are plain data.

struct TerminalMode {
  volatile sig_atomic_t fd = -1;        // the terminal whose settings were saved
  volatile sig_atomic_t keys_mode = 0;  // 1 while our settings should be in force
  termios found{};
  termios keys{};
};

TerminalMode terminal_mode;

// Bytes read ahead from standard input and not used yet; the handlers of ending
// signals give them back.
volatile sig_atomic_t unread_standard_input = 0;

// Async-signal-safe: tcsetattr only.
void put_found_settings() {
  if (terminal_mode.keys_mode) ::tcsetattr(terminal_mode.fd, TCSANOW, &terminal_mode.found);
}

void put_keys_settings() {
  if (terminal_mode.keys_mode) ::tcsetattr(terminal_mode.fd, TCSANOW, &terminal_mode.keys);
}

// Async-signal-safe: lseek only.
void give_back_read_ahead() {
  if (unread_standard_input > 0) {
    ::lseek(STDIN_FILENO, -static_cast<off_t>(unread_standard_input), SEEK_CUR);
    unread_standard_input = 0;
  }
}

void set_handler(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  ::sigaction(signal_number, &action, nullptr);
}

// Interrupt, quit, hang-up, termination, broken pipe, abort: put the terminal and
// the input back, then end by the same signal (SA_RESETHAND restored the default
// action, SA_NODEFER lets it act at once) so the exit status tells what happened.
extern "C" void on_ending_signal(int signal_number) {
  put_found_settings();
  give_back_read_ahead();
  ::raise(signal_number);
}

// Ctrl-Z: the shell gets the terminal as it was found while the process is
// stopped, and the process takes it over again when it is continued.
extern "C" void on_stop_signal(int) {
  const int saved_errno = errno;
  put_found_settings();
  ::signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::raise(SIGTSTP);  // stops here until SIGCONT, or is discarded in an orphaned group
  set_handler(SIGTSTP, on_stop_signal, SA_RESTART);
  put_keys_settings();
  errno = saved_errno;
}

// Continued after any stop (SIGSTOP too): whoever had the terminal meanwhile may
// have changed its settings.
extern "C" void on_continue_signal(int) {
  const int saved_errno = errno;
  put_keys_settings();
  errno = saved_errno;
}

// Only where the default action is in force: a signal the process was started
// with ignored stays ignored.
void handle_if_default(int signal_number, void (*handler)(int), int flags) {
  struct sigaction current {};
  if (::sigaction(signal_number, nullptr, &current) != 0) return;
  if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL) {
    set_handler(signal_number, handler, flags);
  }
}

void install_signal_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGABRT}) {
    handle_if_default(signal_number, on_ending_signal, SA_RESETHAND | SA_NODEFER);
  }
  handle_if_default(SIGTSTP, on_stop_signal, SA_RESTART);
  handle_if_default(SIGCONT, on_continue_signal, SA_RESTART);
}

// Switches the terminal on `fd` to reading single keys without its own echo; the
// settings stay until the end of the run. False when `fd` has no settings to change.
bool enter_keys_mode(int fd) {
  if (terminal_mode.keys_mode) return true;
  if (terminal_mode.fd != fd) {
    if (::tcgetattr(fd, &terminal_mode.found) != 0) return false;
    terminal_mode.keys = terminal_mode.found;
    terminal_mode.keys.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHONL | IEXTEN);
    terminal_mode.keys.c_iflag &= ~tcflag_t(ICRNL | INLCR | IGNCR | ISTRIP);
    terminal_mode.keys.c_cc[VMIN] = 1;
    terminal_mode.keys.c_cc[VTIME] = 0;
    terminal_mode.fd = fd;
    install_signal_handlers();
  }
  // TCSANOW: keys typed ahead stay queued (TCSAFLUSH would throw them away).
  if (::tcsetattr(fd, TCSANOW, &terminal_mode.keys) != 0) return false;
  terminal_mode.keys_mode = 1;
  return true;
}

void leave_keys_mode() {
  put_found_settings();
  terminal_mode.keys_mode = 0;
}

// ---------------------------------------------------------------------------
// Output.

// Output is held and written out before every wait for input, so that what the
// user is shown follows what is stored (see Console::before_waiting), and when
// it grows large.
class Output {
 public:
  void write(std::string_view bytes) {
    buffer_.append(bytes);
    if (buffer_.size() >= kOutputBufferSize) flush();
  }

  // Writes out what is held, unless it is held back.
  void flush() {
    if (held_back_) return;
    write_all(STDOUT_FILENO, buffer_);
    buffer_.clear();
  }

  // While held back nothing is written out; a run that ends meanwhile drops it.
  void hold_back() { held_back_ = true; }
  void release() { held_back_ = false; }

  void reserve() { buffer_.reserve(kOutputBufferSize); }

 private:
  std::string buffer_;
  bool held_back_ = false;
};

// ---------------------------------------------------------------------------
// Input bytes.

constexpr int kNoByte = -1;  // end of input, or no byte in time

class InputSource {
 public:
  explicit InputSource(int fd) : fd_(fd) {
    struct stat status {};
    read_ahead_ = fd == STDIN_FILENO && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (read_ahead_) install_signal_handlers();  // so that ending signals give input back
  }

  // A terminal opened for answers is closed with its source; standard input stays.
  ~InputSource() {
    if (fd_ != STDIN_FILENO) ::close(fd_);
  }
  InputSource(const InputSource&) = delete;
  InputSource& operator=(const InputSource&) = delete;

  int fd() const { return fd_; }

  // A byte can be had without waiting.
  bool ready() { return pushed_back_ || next_ < buffer_.size() || readable_within(0ms); }

  // The next byte, waiting as long as it takes; kNoByte at the end of input.
  int read_byte() {
    if (pushed_back_) return take_pushed_back();
    if (next_ == buffer_.size() && !fill()) return kNoByte;
    const auto byte = static_cast<unsigned char>(buffer_[next_++]);
    note_unread();
    return byte;
  }

  // The next byte if one arrives within `wait`, else kNoByte.
  int read_byte_within(std::chrono::milliseconds wait) {
    return pushed_back_ || next_ < buffer_.size() || readable_within(wait) ? read_byte() : kNoByte;
  }

  // The byte comes first again (only the last one read).
  void put_back(int byte) {
    pushed_back_ = static_cast<unsigned char>(byte);
    note_unread();
  }

  // Returns what was read and not used to a seekable input.
  void give_back() {
    note_unread();
    give_back_read_ahead();
    buffer_.clear();
    next_ = 0;
    pushed_back_.reset();
  }

 private:
  bool readable_within(std::chrono::milliseconds wait) {
    pollfd request{fd_, POLLIN, 0};
    int result;
    while ((result = ::poll(&request, 1, static_cast<int>(wait.count()))) < 0 && errno == EINTR) {
    }
    return result > 0;
  }

  bool fill() {
    buffer_.resize(read_ahead_ ? kReadAheadSize : 1);
    ssize_t n;
    while ((n = ::read(fd_, buffer_.data(), buffer_.size())) < 0) {
      if (errno == EAGAIN)
        readable_within(std::chrono::milliseconds(-1));  // a non-blocking input
      else if (errno != EINTR)
        break;
    }
    buffer_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    next_ = 0;
    return n > 0;
  }

  int take_pushed_back() {
    const int byte = *pushed_back_;
    pushed_back_.reset();
    note_unread();
    return byte;
  }

  void note_unread() {
    if (read_ahead_) {
      unread_standard_input =
          static_cast<sig_atomic_t>(buffer_.size() - next_ + (pushed_back_ ? 1 : 0));
    }
  }

  int fd_;
  bool read_ahead_;
  std::string buffer_;
  std::size_t next_ = 0;
  std::optional<unsigned char> pushed_back_;
};

// ---------------------------------------------------------------------------
// Characters: one byte each, or whole UTF-8 characters under a UTF-8 locale.

struct Character {
  std::string bytes;
  int columns = 1;  // on the screen
};

class CharacterSet {
 public:
  // Decided once, from LC_ALL, LC_CTYPE and LANG, without changing the process's
  // own locale.
  CharacterSet() {
    utf8_ = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (utf8_ != nullptr && std::strcmp(::nl_langinfo_l(CODESET, utf8_), "UTF-8") != 0) {
      ::freelocale(utf8_);
      utf8_ = nullptr;
    }
  }

  ~CharacterSet() {
    if (utf8_ != nullptr) ::freelocale(utf8_);
  }
  CharacterSet(const CharacterSet&) = delete;
  CharacterSet& operator=(const CharacterSet&) = delete;

  bool is_utf8() const { return utf8_ != nullptr; }

  // Bytes in the whole character that starts with `lead`, or 0 when no
  // character starts with it.
  static std::size_t utf8_length(int lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
  }

  // The columns a complete UTF-8 character takes, or nullopt when it is malformed
  // or not printable.
  std::optional<int> utf8_columns(const std::string& bytes) const {
    const locale_t previous = ::uselocale(utf8_);
    std::mbstate_t state{};
    wchar_t wide = 0;
    const std::size_t used = std::mbrtowc(&wide, bytes.data(), bytes.size(), &state);
    const int columns = used == bytes.size() ? ::wcwidth(wide) : -1;
    ::uselocale(previous);
    if (columns < 0) return std::nullopt;
    return columns;
  }

 private:
  locale_t utf8_;
};

// ---------------------------------------------------------------------------
// Keys.

enum class KeyKind {
  character,
  enter,
  tab,
  escape,
  backspace,
  left_arrow,
  right_arrow,
  other_extended,  // every other named key: ends the answer like Esc
  ignored,
  end_of_input,
};

struct Key {
  KeyKind kind;
  Character character{};
};

// Where keys take their bytes from; `next_byte` is the only place that may wait
// for the user, and it prepares for the wait first.
class KeyBytes {
 public:
  KeyBytes(InputSource& source, std::function<void()> before_waiting)
      : source_(source), before_waiting_(std::move(before_waiting)) {}

  int next_byte() {
    if (!source_.ready()) before_waiting_();
    return source_.read_byte();
  }
  int following_byte() { return source_.read_byte_within(kSequenceByteWait); }
  void put_back(int byte) { source_.put_back(byte); }

 private:
  InputSource& source_;
  std::function<void()> before_waiting_;
};

// Redirected input. The only state is whether the last byte was a CR.
class StreamKeys {
 public:
  Key next(KeyBytes& bytes) {
    const int byte = bytes.next_byte();
    const bool after_carriage_return = std::exchange(after_carriage_return_, byte == '\r');
    switch (byte) {
      case kNoByte:
      case 0x1A:
        return {KeyKind::end_of_input};
      case '\r':
        return {KeyKind::enter};
      case '\n':
        return {after_carriage_return ? KeyKind::ignored : KeyKind::enter};
      case 0x08:
        return {KeyKind::backspace};
      case '\t':
        return {KeyKind::tab};
      case 0x1B:
        return {KeyKind::escape};
      default:
        if (byte < 0x20) return {KeyKind::ignored};
        return {KeyKind::character, {std::string(1, static_cast<char>(byte))}};
    }
  }

  // At the end of the run: a line feed that completes the last CR LF belongs to
  // the answer that ended there, not to the next program on this input. On a pipe
  // a byte that is not one is lost; text here never ends lines with a bare CR.
  void finish_line_end(InputSource& source) {
    if (!after_carriage_return_ || !source.ready()) return;
    const int byte = source.read_byte();
    if (byte != '\n' && byte != kNoByte) source.put_back(byte);
    after_carriage_return_ = false;
  }

 private:
  bool after_carriage_return_ = false;
};

// The keyboard of a terminal.
class TerminalKeys {
 public:
  explicit TerminalKeys(const CharacterSet& characters) : characters_(characters) {}

  Key next(KeyBytes& bytes) {
    const int byte = bytes.next_byte();
    switch (byte) {
      case kNoByte:
        return {KeyKind::end_of_input};
      case '\r':
        return {KeyKind::enter};
      case '\t':
        return {KeyKind::tab};
      case 0x08:
      case 0x7F:
        return {KeyKind::backspace};
      case 0x1B:
        return after_escape(bytes);
      default:
        if (byte < 0x20) return {KeyKind::ignored};
        return character_from(bytes, byte);
    }
  }

 private:
  Key after_escape(KeyBytes& bytes) {
    const int byte = bytes.following_byte();
    if (byte == kNoByte) return {KeyKind::escape};
    if (byte == '[' || byte == 'O') return introduced_sequence(bytes, byte);
    if (byte == 0x1B) {  // Alt with a key that sends a sequence itself
      const int next = bytes.following_byte();
      if (next == '[' || next == 'O') {
        introduced_sequence(bytes, next);
      } else if (next != kNoByte) {
        bytes.put_back(next);
      }
    } else if (byte >= 0x20 && byte != 0x7F) {
      character_from(bytes, byte);  // the whole character goes with Alt
    }
    return {KeyKind::other_extended};
  }

  // A sequence after ESC and its introducer, '[' (CSI) or 'O' (SS3).
  static Key introduced_sequence(KeyBytes& bytes, int introducer) {
    const int first = bytes.following_byte();
    if (introducer == '[' && first == '[') {
      bytes.following_byte();
      return {KeyKind::other_extended};
    }
    return sequence_from(bytes, first);
  }

  // The rest of a CSI or SS3 sequence from its first byte after the introducer:
  // parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, one final byte
  // 0x40-0x7E. A byte that cannot belong to it is a key of its own.
  static Key sequence_from(KeyBytes& bytes, int byte) {
    std::string parameters;
    for (; byte >= 0x30 && byte <= 0x3F; byte = bytes.following_byte()) {
      parameters += static_cast<char>(byte);
    }
    while (byte >= 0x20 && byte <= 0x2F) byte = bytes.following_byte();
    if (byte >= 0x40 && byte <= 0x7E) {
      if (parameters.empty() || parameters == "1") {
        if (byte == 'C') return {KeyKind::right_arrow};
        if (byte == 'D') return {KeyKind::left_arrow};
      }
    } else if (byte != kNoByte) {
      bytes.put_back(byte);
    }
    return {KeyKind::other_extended};
  }

  Key character_from(KeyBytes& bytes, int lead) const {
    std::string text(1, static_cast<char>(lead));
    if (!characters_.is_utf8() || lead < 0x80) return {KeyKind::character, {text}};
    const std::size_t length = CharacterSet::utf8_length(lead);
    while (text.size() < length) {
      const int byte = bytes.following_byte();
      if (byte < 0x80 || byte > 0xBF) {
        if (byte != kNoByte) bytes.put_back(byte);
        return {KeyKind::ignored};
      }
      text += static_cast<char>(byte);
    }
    const std::optional<int> columns = length == 0 ? std::nullopt : characters_.utf8_columns(text);
    if (!columns) return {KeyKind::ignored};
    return {KeyKind::character, {text, *columns}};
  }

  const CharacterSet& characters_;
};

// ---------------------------------------------------------------------------
// The answer buffer: characters, the position p and the furthest position m.

enum class Outcome { taken, refused, ignored };

class Answer {
 public:
  // Text: characters while their bytes fit in a field `width` bytes wide.
  static Answer text(std::size_t width) { return Answer(width, false); }
  // At most `digits` decimal digits and nothing else.
  static Answer digits(std::size_t digits) { return Answer(digits, true); }

  Outcome type(const Character& character) {
    if (!can_take(character)) return Outcome::refused;
    if (position_ < characters_.size()) {
      characters_[position_] = character;
    } else {
      characters_.push_back(character);
    }
    ++position_;
    furthest_ = std::max(furthest_, position_);
    return Outcome::taken;
  }

  // Takes again the character at p that a backspace left behind.
  Outcome retake() {
    if (position_ == furthest_) return Outcome::ignored;
    if (!can_take(characters_[position_])) return Outcome::refused;
    ++position_;
    return Outcome::taken;
  }

  // The character just taken (after type or retake gave `taken`).
  const Character& last_taken() const { return characters_[position_ - 1]; }

  // The character removed, or nullptr when p is 0.
  const Character* erase() {
    if (position_ == 0) return nullptr;
    return &characters_[--position_];
  }

  // The bytes of the first p characters: what the field receives.
  std::string typed() const {
    std::string bytes;
    for (std::size_t i = 0; i < position_; ++i) bytes += characters_[i].bytes;
    return bytes;
  }

 private:
  Answer(std::size_t limit, bool digits_only) : limit_(limit), digits_only_(digits_only) {}

  bool can_take(const Character& character) const {
    if (digits_only_) {
      const char c = character.bytes.front();
      return character.bytes.size() == 1 && c >= '0' && c <= '9' && position_ < limit_;
    }
    return typed().size() + character.bytes.size() <= limit_;
  }

  std::size_t limit_;  // bytes for text, digits for digits
  bool digits_only_;
  std::vector<Character> characters_;
  std::size_t position_ = 0;  // p
  std::size_t furthest_ = 0;  // m
};

// ---------------------------------------------------------------------------
// The console.

enum class Ending { enter, silent };

class Console {
 public:
  // When standard input is a terminal its keys are taken over at once, so that
  // nothing typed after the first prompt is echoed by the terminal itself.
  Console() : stdin_source_(STDIN_FILENO), terminal_keys_(characters_) {
    if (::isatty(STDIN_FILENO) == 1) enter_keys_mode(STDIN_FILENO);
  }

  Output& output() { return output_; }
  bool input_exhausted() const { return exhausted_; }

  // Reads keys into `answer` until one ends it; the caller stores the answer and
  // echoes the line end.
  Ending read_answer(Answer& answer, CallSite where) {
    InputSource& source = current_source();
    keyboard_ = ::isatty(source.fd()) == 1 && enter_keys_mode(source.fd());
    wait_prepared_ = false;
    where_ = where;
    KeyBytes bytes(source, [this] { before_waiting(); });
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

  void echo_line_end() { echo("\r\n"); }

  // At the end of the run, however it ends.
  void finish() {
    if (!switched_) {
      stream_keys_.finish_line_end(stdin_source_);
      stdin_source_.give_back();
    }
    output_.flush();
    leave_keys_mode();
  }

 private:
  InputSource& current_source() { return switched_ ? *terminal_source_ : stdin_source_; }

  // Everything stored and everything shown so far is out before the user is
  // waited for, in that order: what the user is shown (a changed entry, the next
  // question) is only shown once the changes before it are safe, and not at all
  // when storing them fails and ends the run. The store needs that only once per
  // answer.
  void before_waiting() {
    if (!wait_prepared_) {
      wait_prepared_ = true;
      output_.hold_back();
      prepare_input_wait(where_);
      output_.release();
    }
    output_.flush();
  }

  // Redirected standard input has ended: later answers come from the terminal
  // of standard error, when there is one.
  void switch_input() {
    if (switched_ || ::isatty(STDIN_FILENO) == 1) {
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
    terminal_source_.emplace(fd);
    enter_keys_mode(fd);
  }

  void echo(std::string_view bytes) {
    if (keyboard_) output_.write(bytes);
  }

  void echo_outcome(Outcome outcome, const Answer& answer) {
    if (outcome == Outcome::taken) echo(answer.last_taken().bytes);
    if (outcome == Outcome::refused) echo("\a");
  }

  void echo_erase(const Character& removed) {
    const auto columns = static_cast<std::size_t>(removed.columns);
    echo(std::string(columns, '\b') + std::string(columns, ' ') + std::string(columns, '\b'));
  }

  Output output_;
  CharacterSet characters_;
  InputSource stdin_source_;
  std::optional<InputSource> terminal_source_;  // the terminal of standard error
  bool switched_ = false;
  bool exhausted_ = false;
  StreamKeys stream_keys_;
  TerminalKeys terminal_keys_;
  // Per answer.
  bool keyboard_ = false;
  bool wait_prepared_ = false;
  CallSite where_;
};

Console* the_console = nullptr;

void finish_console() {
  if (the_console != nullptr) the_console->finish();
}

Console& console_state(CallSite where) {
  if (the_console == nullptr) {
    try {
      the_console = new Console;
      the_console->output().reserve();  // the console's whole memory, taken now
    } catch (const std::bad_alloc&) {
      fatal_report(Message::insufficient_memory, {}, {}, {}, where);
    }
    at_run_end(RunEndJob::screen, [](CallSite) { finish_console(); });
  }
  return *the_console;
}

}  // namespace

void show_text(std::string_view text, LineEnd line_end, CallSite where) {
  Output& output = console_state(where).output();
  output.write(text);
  if (line_end == LineEnd::yes) output.write("\r\n");
}

void accept_text(Field field, CallSite where) {
  Console& console = console_state(where);
  if (console.input_exhausted()) return;
  Answer answer = Answer::text(field.size());
  if (console.read_answer(answer, where) == Ending::enter) console.echo_line_end();
  const std::string typed = answer.typed();
  std::copy(typed.begin(), typed.end(), field.begin());
}

void accept_digits(Field field, int digits, CallSite where) {
  Console& console = console_state(where);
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

void reset_console() {
  finish_console();
  delete the_console;
  the_console = nullptr;
}

bool input_exhausted() { return the_console != nullptr && the_console->input_exhausted(); }

void end_for_lack_of_input(CallSite where) {
  console_state(where).output().flush();
  write_all(STDERR_FILENO, "INPUT ENDED BEFORE THE DIALOGUE WAS COMPLETE\r\n");
  end_run(1, where);
}

}  // namespace dircore
