// The run frame that every program unit calls: its start and its normal end.
//
// A failure that no program handles ends the run with a fatal report, two lines
// on standard error, for example
//   DEX0002: File status 35 on C:PHONE.DAT
//            Error detected at offset 002A in segment 00 of program DIRVIEW
// after which the open files are closed and the process exits with 99. The offset
// names the place of the program's call into dircore (its source line, as four hex
// digits). Running out of memory anywhere ends the run the same way, with
//   DEX0010: Insufficient memory
// and offset 0000, as the place of the allocation is not known. The reports
// themselves are raised inside dircore (run_frame.h).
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

// Enters the program unit `unit_name` (upper case, at most eight characters, for
// example "DIRADD"); fatal reports name the unit entered last. Writes nothing.
void begin_program(std::string_view unit_name, CallSite where = CallSite::current());

// Closes every open file and ends the process with exit code 0, or by the
// ending signal caught (see catch_ending_signals) when there is one.
[[noreturn]] void end_program(CallSite where = CallSite::current());

// As end_program, with `exit_code` for a run that ends in a failure the program
// reports itself.
[[noreturn]] void end_program(int exit_code, CallSite where = CallSite::current());

// For a program without the console, which catches these signals itself: from
// now on SIGHUP, SIGINT, SIGPIPE, SIGQUIT and SIGTERM are caught, and the run
// ends by the one caught at the next end_run_if_signalled or at its end: each
// open file is closed, then the signal's default action ends the process, so
// that its exit status tells the signal. A second one before that, other than
// SIGPIPE, ends the process at once. A signal ignored when the program started
// stays ignored. System calls they interrupt are not restarted: a wait on a
// pipe ends too.
void catch_ending_signals();

// Ends the run by the ending signal caught, if one was.
void end_run_if_signalled(CallSite where = CallSite::current());

}  // namespace dircore
