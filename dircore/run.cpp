#include "run.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "keyed_file.h"

namespace dircore {
namespace {

struct Unit {
  std::string name;  // eight characters, upper case, padded with spaces
  bool active = false;
};

struct RunState {
  bool prepared = false;
  int return_code = 0;
  std::vector<Unit> units;  // in the order they began
  std::vector<void (*)()> end_hooks;
  bool report_under_way = false;
  bool hooks_ran = false;
};

RunState run_state;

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
    case Message::system_version:
      return "DOS 2.0 or above required";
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

std::string place_of(CallSite where) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(where.line() & 0xFFFFu));
  return hex;
}

void run_end_hooks() {
  if (run_state.hooks_ran) return;
  run_state.hooks_ran = true;
  for (auto hook = run_state.end_hooks.rbegin(); hook != run_state.end_hooks.rend(); ++hook) {
    (*hook)();
  }
}

// This platform's mapping of the start-up checks: the operating system version is
// the kernel's major release number from uname(2), which must be at least 2; the
// memory check is reserving the unit table, the run state's only allocation.
void prepare_run(CallSite where) {
  run_state.prepared = true;
  utsname system{};
  if (::uname(&system) == 0 && std::atoi(system.release) < 2) {
    fatal_report(Message::system_version, {}, {}, {}, where);
  }
  try {
    run_state.units.reserve(4);
  } catch (const std::bad_alloc&) {
    fatal_report(Message::insufficient_memory, {}, {}, {}, where);
  }
}

}  // namespace

void begin_program(std::string_view unit_name, CallSite where) {
  if (!run_state.prepared) prepare_run(where);
  std::string name(unit_name.substr(0, 8));
  name.resize(8, ' ');
  Unit* unit = nullptr;
  for (Unit& known : run_state.units) {
    if (known.name == name) unit = &known;
  }
  if (unit == nullptr) unit = &run_state.units.emplace_back(Unit{name});
  unit->active = true;
  run_state.return_code = 0;
}

void set_process_end(ProcessEnd end) { process_end = end; }

void reset_run() {
  std::vector<void (*)()> hooks = std::move(run_state.end_hooks);
  run_state = RunState{};
  run_state.end_hooks = std::move(hooks);
}

int active_unit_index() {
  for (int i = static_cast<int>(run_state.units.size()) - 1; i >= 0; --i) {
    if (run_state.units[static_cast<std::size_t>(i)].active) return i;
  }
  return -1;
}

void at_run_end(void (*hook)()) {
  run_state.end_hooks.push_back(hook);
}

void end_run(int exit_code, CallSite where) {
  close_open_files(where);
  run_end_hooks();
  end_process(exit_code);
}

void end_program(CallSite where) {
  end_run(run_state.return_code & 0xFF, where);
}

void return_to_caller(CallSite where) {
  const int unit = active_unit_index();
  int active_units = 0;
  for (const Unit& u : run_state.units) active_units += u.active ? 1 : 0;
  if (unit < 0 || active_units <= 1) end_program(where);
  run_state.units[static_cast<std::size_t>(unit)].active = false;
}

void fatal_report(Message message, std::string_view param1, std::string_view param2,
                  std::string_view param3, CallSite where) {
  if (run_state.report_under_way) end_process(kFatalExitCode, /*immediate=*/true);
  run_state.return_code = kFatalExitCode;
  // The user's output and terminal come back first, so the report follows
  // everything already shown and lands on a sane terminal.
  run_end_hooks();
  write_to_stderr(report_line(message, param1, param2, param3));

  const int unit = active_unit_index();
  std::string location;
  if (unit >= 0) {
    location = report_line(Message::location, place_of(where), "00",
                           run_state.units[static_cast<std::size_t>(unit)].name);
  } else {
    location = report_line(Message::location, "****", "**", "********");
  }
  // A failure while the files are closed below must not report again.
  run_state.report_under_way = true;
  location.replace(0, 9, 9, ' ');
  write_to_stderr(location);

  close_open_files(where);
  end_process(kFatalExitCode);
}

void file_status_report(std::string_view status, std::string_view report_name,
                        CallSite where) {
  fatal_report(Message::file_status, status, report_name, {}, where);
}

void index_damage_report(std::uint16_t check, CallSite where) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(check));
  fatal_report(Message::indexed_file_error, hex, {}, {}, where);
}

}  // namespace dircore
