// The run frame: starting and ending program units, and the fatal reports.
//
// A fatal report is two lines on standard error, for example
//   DEX0002: File status 35 on C:PHONE.DAT
//            Error detected at offset 002A in segment 00 of program DIRVIEW
// after which the open files are closed and the process exits with 99. The offset
// names the call site in the program unit (its source line, as four hex digits).
#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

namespace dircore {

// The place of a call into dircore, which the fatal reports name. Compilers whose
// library lacks std::source_location (clang before 15, which builds the fuzzers)
// get a stand-in that knows the line, all the reports use.
#if defined(__cpp_lib_source_location)
using CallSite = std::source_location;
#else
class CallSite {
 public:
  static constexpr CallSite current(std::uint_least32_t line = __builtin_LINE()) noexcept {
    return CallSite(line);
  }
  constexpr CallSite() noexcept = default;
  constexpr std::uint_least32_t line() const noexcept { return line_; }

 private:
  explicit constexpr CallSite(std::uint_least32_t line) noexcept : line_(line) {}
  std::uint_least32_t line_ = 0;
};
#endif

inline constexpr int kFatalExitCode = 99;

// Marks the unit active (`unit_name` upper case, at most eight characters, for
// example "DIRADD"). The first call of the process also prepares the run. Writes
// nothing.
void begin_program(std::string_view unit_name,
                   CallSite where = CallSite::current());

// Closes every open file and ends the process with exit code 0.
[[noreturn]] void end_program(CallSite where = CallSite::current());

// Closes every open file and ends the process with `exit_code`; end_program is
// end_run(0).
[[noreturn]] void end_run(int exit_code,
                          CallSite where = CallSite::current());

// Registers a hook that runs once when the run ends in any way, before a fatal
// report is written and before the process exits; the console flushes its output,
// gives back unread input and restores the terminal there. Hooks run most
// recently registered first.
void at_run_end(void (*hook)());

// Ends the innermost active unit: the main unit ends the run as end_program does;
// a called unit returns to its caller.
void return_to_caller(CallSite where = CallSite::current());

// Message numbers of the built-in message table.
enum class Message : int {
  location = 1,
  file_status = 2,
  indexed_file_error = 5,
  insufficient_memory = 10,
  system_version = 27,
};

// Writes the report for `message` with up to three parameters (%1, %2, %3),
// closes the open files and exits with 99. A report raised while another is
// under way ends the process at once with 99.
[[noreturn]] void fatal_report(Message message, std::string_view param1 = {},
                               std::string_view param2 = {}, std::string_view param3 = {},
                               CallSite where = CallSite::current());

// "File status %1 on %2": a status the keyed file does not return.
[[noreturn]] void file_status_report(std::string_view status, std::string_view report_name,
                                     CallSite where);

// "Indexed file error - offset %1": damage found inside the file by check `check`.
[[noreturn]] void index_damage_report(std::uint16_t check, CallSite where);

// How the run ends the process: std::exit by default, or std::_Exit for a report
// raised while another is under way. A fuzzing harness that must outlive fatal
// ends installs a function that throws instead, and calls reset_run() before its
// next input. `immediate` is true for the ending that must run nothing more.
using ProcessEnd = void (*)(int exit_code, bool immediate);
void set_process_end(ProcessEnd end);
void reset_run();

// Index of the innermost active unit in the order units began, or -1 when none is.
int active_unit_index();

}  // namespace dircore
