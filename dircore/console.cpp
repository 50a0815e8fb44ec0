// The console's dialogue, on a POSIX terminal or on redirected streams: the
// public functions of console.h, over the output (console_output.h) and the
// input sources (console_input.h).
//
// Input: standard input is a terminal, a regular file or another stream, learnt
// once at the start (and for the terminal of standard error when input switches
// to it). Keys are decoded by console_keys.h; at a terminal the console echoes.
// The LF of a last answer ended by CR LF is the program's too: at its end it
// waits a little for it.
//
// When standard input ends (or brings 0x1A) and it is not a terminal, answers come
// from the terminal of standard error, opened by name; without one every further
// answer ends at once.
//
// Waits for input and for room on standard output also end when a signal is
// caught (run_signals.h); an ending signal then ends the run. Output that
// nobody reads any more brings one, SIGPIPE, as every write to it does.
#include "dircore/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "console_answer.h"
#include "console_input.h"
#include "console_keys.h"
#include "console_output.h"
#include "console_terminal.h"
#include "console_text.h"
#include "dircore/system_calls.h"
#include "run_frame.h"
#include "run_signals.h"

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
constexpr std::size_t kDigitAnswerLimit = 20;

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
    end_run_if_signalled(where_);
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
    const char* terminal =
        system_calls().isatty(STDERR_FILENO) == 1 ? system_calls().ttyname(STDERR_FILENO) : nullptr;
    const int fd =
        terminal ? system_calls().open(terminal, O_RDONLY | O_NOCTTY | O_CLOEXEC, 0) : -1;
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
