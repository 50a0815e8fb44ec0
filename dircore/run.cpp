#include "dircore/run.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <span>
#include <utility>

#include "harness.h"
#include "dircore/write_whole.h"
#include "run_frame.h"
#include "run_signals.h"

namespace dircore {
namespace {

// Few hooks are ever registered (one for each layer that takes part); they are
// kept in place, so that registering one never needs the heap.
class Hooks {
 public:
  void add(RunHook hook) {
    if (std::ranges::find(registered(), hook) != registered().end()) return;
    if (count_ == hooks_.size()) std::abort();  // a layer registers more hooks than it should
    hooks_[count_++] = hook;
  }
  void run(CallSite where) {
    for (RunHook hook : registered()) hook(where);
  }
  void run_once(CallSite where) {
    if (std::exchange(ran_, true)) return;
    run(where);
  }
  void forget_run() { ran_ = false; }

 private:
  std::span<const RunHook> registered() const { return {hooks_.data(), count_}; }

  std::array<RunHook, 4> hooks_{};
  std::size_t count_ = 0;
  bool ran_ = false;  // for the hooks that run once
};

[[noreturn]] void end_process_normally(int exit_code, bool immediate) {
  if (immediate) std::_Exit(exit_code);
  std::exit(exit_code);
}

constinit ProcessEnd process_end = end_process_normally;

[[noreturn]] void end_process(int exit_code, bool immediate = false) {
  process_end(exit_code, immediate);
  std::_Exit(exit_code);  // a replacement that returns is not allowed to
}

constexpr std::string_view message_text(Message message) {
  switch (message) {
    case Message::location:
      return "Error detected at offset %1 in segment %2 of program %3";
    case Message::file_status:
      return "File status %1 on %2";
    case Message::indexed_file_error:
      return "Indexed file error - offset %1";
    case Message::insufficient_memory:
      return "Insufficient memory";
  }
  return {};
}

// One line of a report: "DEXnnnn: " followed by the text with %1..%3 replaced,
// at most 128 characters with the closing CR LF. Built in place, without the
// heap, since running out of it is one of the reports.
class ReportLine {
 public:
  ReportLine(Message message, std::string_view p1, std::string_view p2, std::string_view p3) {
    std::snprintf(text_.data(), text_.size(), "DEX%04d: ", static_cast<int>(message));
    size_ = kPrefixSize;
    const std::string_view text = message_text(message);
    const std::string_view params[] = {p1, p2, p3};
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '3') {
        append(params[text[i + 1] - '1']);
        ++i;
      } else {
        append(text.substr(i, 1));
      }
    }
    text_[size_++] = '\r';
    text_[size_++] = '\n';
  }

  // The second line of a report stands under the first one's text.
  void indent() { std::fill_n(text_.begin(), kPrefixSize, ' '); }

  // Nothing sensible is left to do with a report that cannot be written.
  void write_to_stderr() const { write_whole(STDERR_FILENO, {text_.data(), size_}); }

 private:
  static constexpr std::size_t kMaxLine = 128;
  static constexpr std::size_t kPrefixSize = 9;  // "DEXnnnn: "

  // What does not fit before the closing CR LF is cut off.
  void append(std::string_view part) {
    const std::size_t room = kMaxLine - 2 - size_;
    const std::size_t taken = std::min(room, part.size());
    std::copy_n(part.begin(), taken, text_.begin() + static_cast<std::ptrdiff_t>(size_));
    size_ += taken;
  }

  std::array<char, kMaxLine> text_;
  std::size_t size_ = 0;
};

struct FourHexDigits {
  explicit FourHexDigits(unsigned value) {
    std::snprintf(text.data(), text.size(), "%04X", value & 0xFFFFu);
  }
  std::string_view view() const { return {text.data(), 4}; }
  std::array<char, 5> text;
};

constexpr std::size_t kUnitNameSize = 8;

// A fatal report's two lines, built when it starts and written once.
class Report {
 public:
  Report(Message message, std::string_view p1, std::string_view p2, std::string_view p3,
         std::string_view location_offset, std::string_view unit)
      : first_(message, p1, p2, p3),
        location_(unit.empty() ? ReportLine(Message::location, "****", "**", "********")
                               : ReportLine(Message::location, location_offset, "00", unit)) {
    location_.indent();
  }

  void write_once() {
    if (std::exchange(written_, true)) return;
    first_.write_to_stderr();
    location_.write_to_stderr();
  }

 private:
  ReportLine first_;
  ReportLine location_;
  bool written_ = false;
};

// Plain data: a report, which running out of memory also raises, needs no heap.
struct RunState {
  int units_entered = 0;
  std::array<char, kUnitNameSize> last_unit{};  // padded with spaces
  std::optional<Report> report;                 // the one under way
  // A change was made since output last left after the changes were made
  // durable: output held now may follow it.
  bool change_since_durable = false;
};

// Ready before any initialiser runs: memory may run out in the first of them.
constinit RunState run_state;
constinit Hooks output_hooks;
// Whether the hooks of output_hooks have changes to make durable, one for each
// layer that registers there; kept in place like the hooks.
constinit std::array<ChangeCheck, 4> change_checks{};
constinit Hooks first_change_hooks;
constinit Hooks file_end_hooks;
constinit Hooks screen_end_hooks;

// Running out of memory anywhere ends the run with its report. The place of the
// allocation is not known, so the report names offset 0000.
[[noreturn]] void report_insufficient_memory() {
  fatal_report(Message::insufficient_memory, {}, {}, {}, CallSite{});
}

// Before every other initialiser of the program (101 is the first priority left
// to programs), so that allocations made before main are reported too.
struct NewHandlerInstaller {
  NewHandlerInstaller() noexcept { std::set_new_handler(report_insufficient_memory); }
};
[[gnu::init_priority(101)]] const NewHandlerInstaller new_handler_installer;

}  // namespace

void begin_program(std::string_view unit_name, CallSite) {
  const std::string_view name = unit_name.substr(0, kUnitNameSize);
  run_state.last_unit.fill(' ');
  std::ranges::copy(name, run_state.last_unit.begin());
  ++run_state.units_entered;
}

void end_program(CallSite where) { end_run(0, where); }

void end_program(int exit_code, CallSite where) { end_run(exit_code, where); }

// Releasing the files closes those still open, so it may run again: after a
// failure while closing, the report closes the others.
void end_run(int exit_code, CallSite where) {
  end_run_if_signalled(where);
  file_end_hooks.run(where);
  screen_end_hooks.run_once(where);
  end_process(exit_code);
}

void end_run_by_signal(int signal_number, CallSite where) {
  file_end_hooks.run(where);
  screen_end_hooks.run_once(where);
  take_default_action(signal_number);
  end_process(128 + signal_number, /*immediate=*/true);  // a signal that does not end it
}

int current_unit() { return run_state.units_entered - 1; }

void before_output_leaves(RunHook hook, ChangeCheck changes_waiting) {
  output_hooks.add(hook);
  if (std::ranges::find(change_checks, changes_waiting) != change_checks.end()) return;
  const auto free = std::ranges::find(change_checks, nullptr);
  if (free == change_checks.end()) std::abort();  // a layer registers more than it should
  *free = changes_waiting;
}

bool changes_wait_for_output() {
  return std::ranges::any_of(change_checks,
                             [](ChangeCheck waiting) { return waiting != nullptr && waiting(); });
}

bool prepare_output_leaving(CallSite where) {
  if (run_state.report) return !run_state.change_since_durable;
  output_hooks.run(where);
  run_state.change_since_durable = false;
  return true;
}

void note_changes_waiting(CallSite where) {
  if (std::exchange(run_state.change_since_durable, true)) return;
  first_change_hooks.run(where);
}

void at_first_change(RunHook hook) { first_change_hooks.add(hook); }

void at_run_end(RunEndJob job, RunHook hook) {
  (job == RunEndJob::files ? file_end_hooks : screen_end_hooks).add(hook);
}

// The report under way is the one the user sees: from its first step on,
// another failure (the screen or a file that cannot be released, memory that
// runs out) writes it, if it is not written yet, and ends the process at once.
void fatal_report(Message message, std::string_view param1, std::string_view param2,
                  std::string_view param3, CallSite where) {
  if (run_state.report) {
    run_state.report->write_once();
    end_process(kFatalExitCode, /*immediate=*/true);
  }
  const std::string_view unit =
      run_state.units_entered == 0
          ? std::string_view()
          : std::string_view(run_state.last_unit.data(), run_state.last_unit.size());
  run_state.report.emplace(message, param1, param2, param3, FourHexDigits(where.line()).view(),
                           unit);
  screen_end_hooks.run_once(where);
  run_state.report->write_once();
  file_end_hooks.run(where);
  end_process(kFatalExitCode);
}

bool report_under_way() { return run_state.report.has_value(); }

void file_status_report(std::string_view status, std::string_view report_name,
                        CallSite where) {
  fatal_report(Message::file_status, status, report_name, {}, where);
}

void index_damage_report(std::uint16_t check, CallSite where) {
  fatal_report(Message::indexed_file_error, FourHexDigits(check).view(), {}, {}, where);
}

void set_process_end(ProcessEnd end) { process_end = end; }

void reset_run() {
  run_state = RunState{};
  screen_end_hooks.forget_run();
}

}  // namespace dircore
