#include "run.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "run_frame.h"

namespace dircore {
namespace {

struct Hooks {
  std::vector<RunHook> hooks;
  bool ran = false;  // for the hooks that run once

  void add(RunHook hook) {
    if (std::ranges::find(hooks, hook) == hooks.end()) hooks.push_back(hook);
  }
  void run(CallSite where) {
    for (RunHook hook : hooks) hook(where);
  }
  void run_once(CallSite where) {
    if (std::exchange(ran, true)) return;
    run(where);
  }
};

struct RunState {
  std::vector<std::string> units;  // eight characters each, in the order entered
  bool report_under_way = false;
  bool changes_lost = false;
};

RunState run_state;
Hooks output_hooks;
std::vector<ChangeCheck> change_checks;
Hooks file_end_hooks;
Hooks screen_end_hooks;

[[noreturn]] void end_process_normally(int exit_code, bool immediate) {
  if (immediate) std::_Exit(exit_code);
  std::exit(exit_code);
}

ProcessEnd process_end = end_process_normally;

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

// "DEXnnnn: " followed by the text with %1..%3 replaced, at most 128 characters
// with the closing CR LF.
std::string report_line(Message message, std::string_view p1, std::string_view p2,
                        std::string_view p3) {
  constexpr std::size_t kMaxLine = 128;
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "DEX%04d: ", static_cast<int>(message));
  std::string line = prefix;
  const std::string_view text = message_text(message);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '3') {
      const std::string_view params[] = {p1, p2, p3};
      line += params[text[i + 1] - '1'];
      ++i;
    } else {
      line += text[i];
    }
  }
  if (line.size() > kMaxLine - 2) line.resize(kMaxLine - 2);
  line += "\r\n";
  return line;
}

void write_to_stderr(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;  // nothing sensible is left to do with a report that cannot be written
    done += static_cast<std::size_t>(n);
  }
}

std::string four_hex_digits(unsigned value) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04X", value & 0xFFFFu);
  return hex;
}

}  // namespace

void begin_program(std::string_view unit_name, CallSite) {
  std::string name(unit_name.substr(0, 8));
  name.resize(8, ' ');
  run_state.units.push_back(std::move(name));
}

void end_program(CallSite where) { end_run(0, where); }

// Releasing the files closes those still open, so it may run again: after a
// failure while closing, the report closes the others.
void end_run(int exit_code, CallSite where) {
  file_end_hooks.run(where);
  screen_end_hooks.run_once(where);
  end_process(exit_code);
}

void end_run_by_signal(int signal_number, CallSite where) {
  file_end_hooks.run(where);
  screen_end_hooks.run_once(where);
  std::signal(signal_number, SIG_DFL);
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &ending, nullptr);
  std::raise(signal_number);
  end_process(128 + signal_number, /*immediate=*/true);  // a signal that does not end it
}

int current_unit() { return static_cast<int>(run_state.units.size()) - 1; }

void before_output_leaves(RunHook hook, ChangeCheck changes_waiting) {
  output_hooks.add(hook);
  if (std::ranges::find(change_checks, changes_waiting) == change_checks.end()) {
    change_checks.push_back(changes_waiting);
  }
}

void prepare_output_leaving(CallSite where) { output_hooks.run(where); }

bool changes_wait_for_output() {
  return std::ranges::any_of(change_checks, [](ChangeCheck waiting) { return waiting(); });
}

void note_changes_lost() { run_state.changes_lost = true; }

bool changes_lost() { return run_state.changes_lost; }

void at_run_end(RunEndJob job, RunHook hook) {
  (job == RunEndJob::files ? file_end_hooks : screen_end_hooks).add(hook);
}

void fatal_report(Message message, std::string_view param1, std::string_view param2,
                  std::string_view param3, CallSite where) {
  if (run_state.report_under_way) end_process(kFatalExitCode, /*immediate=*/true);
  screen_end_hooks.run_once(where);
  write_to_stderr(report_line(message, param1, param2, param3));

  std::string location;
  if (run_state.units.empty()) {
    location = report_line(Message::location, "****", "**", "********");
  } else {
    location = report_line(Message::location, four_hex_digits(where.line()), "00",
                           run_state.units.back());
  }
  // A failure while the files are closed below must not report again.
  run_state.report_under_way = true;
  location.replace(0, 9, 9, ' ');
  write_to_stderr(location);

  file_end_hooks.run(where);
  end_process(kFatalExitCode);
}

void file_status_report(std::string_view status, std::string_view report_name,
                        CallSite where) {
  fatal_report(Message::file_status, status, report_name, {}, where);
}

void index_damage_report(std::uint16_t check, CallSite where) {
  fatal_report(Message::indexed_file_error, four_hex_digits(check), {}, {}, where);
}

void set_process_end(ProcessEnd end) { process_end = end; }

void reset_run() {
  run_state = RunState{};
  screen_end_hooks.ran = false;
}

}  // namespace dircore
