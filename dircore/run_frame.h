// The machinery of the run frame that the layers of dircore use: the fatal
// reports, the ends of a run other than the normal one, and the moments of a run
// that the store and the console hook into.
#pragma once

#include <cstdint>
#include <string_view>

#include "dircore/run.h"

namespace dircore {

// Message numbers of the built-in message table.
enum class Message : int {
  location = 1,
  file_status = 2,
  indexed_file_error = 5,
  insufficient_memory = 10,
};

// Writes the report for `message` with up to three parameters (%1, %2, %3),
// closes the open files and exits with 99. The output held when the report
// starts leaves first, unless a change was made since the last durable point:
// then it may follow a change the failure lost, and it is dropped. The files are
// closed after the report as at a normal end, each close storing what it can; no
// output leaves after the report. A report raised while another is under way
// ends the process at once with 99, so the user sees the one that started.
// Writing a report needs no heap: running out of memory anywhere, before main
// too, is reported as insufficient_memory.
[[noreturn]] void fatal_report(Message message, std::string_view param1 = {},
                               std::string_view param2 = {}, std::string_view param3 = {},
                               CallSite where = CallSite::current());

// Whether a fatal report has started.
bool report_under_way();

// "File status %1 on %2": a status the keyed file does not return.
[[noreturn]] void file_status_report(std::string_view status, std::string_view report_name,
                                     CallSite where);

// "Indexed file error - offset %1": damage found inside the file by check `check`.
[[noreturn]] void index_damage_report(std::uint16_t check, CallSite where);

// Closes every open file and ends the process with `exit_code`; end_program is
// end_run(0). An ending signal caught (run_signals.h) ends it by that
// signal instead (end_run_by_signal).
[[noreturn]] void end_run(int exit_code, CallSite where = CallSite::current());

// Closes every open file as end_run does, then ends the process by
// `signal_number` with its default action, so that the exit status tells what
// ended it.
[[noreturn]] void end_run_by_signal(int signal_number, CallSite where = CallSite::current());

// The number of the unit entered last, counting from 0 in the order units were
// entered; -1 before the first.
int current_unit();

using RunHook = void (*)(CallSite where);
using ChangeCheck = bool (*)();

// Registers `hook` to run each time output is about to leave the program (a
// full buffer, a wait for input, the end of the run): the store makes its
// changes durable there, so that nothing the user is shown follows a change
// that is not stored. `changes_waiting` tells whether the hook has changes
// to make durable. Registering a hook again changes nothing.
void before_output_leaves(RunHook hook, ChangeCheck changes_waiting);

// Runs the hooks of before_output_leaves; the console calls it before it writes
// out what it holds. Once a fatal report is under way the hooks no longer run,
// and it tells whether what the console holds may still leave: false when a
// change was made since the last durable point, and the output must be dropped.
bool prepare_output_leaving(CallSite where);

// The store calls this after each operation that leaves changes waiting to be
// made durable. The first time since the last durable point, the hooks of
// at_first_change run: everything held then came before the change, so it
// leaves at once, whatever becomes of the change.
void note_changes_waiting(CallSite where);

// Registers `hook` for the first change since the last durable point; the
// console writes out what it holds there, without a commit. Registering a hook
// again changes nothing.
void at_first_change(RunHook hook);

// Whether output leaving now would first cost a commit: while it would, the
// console holds output back longer, so that a long run of changes takes few
// commits.
bool changes_wait_for_output();

// The two jobs at the end of a run. A normal end releases the files first (each
// change made durable) and then the screen (output written out, unread input given
// back, the terminal restored), so that the output follows what is stored. A fatal
// report releases the screen first, so that the report comes after everything
// shown and on a sane terminal, then the files. Releasing the screen restores the
// terminal before anything else.
enum class RunEndJob { files, screen };

// Registers `hook` to run once when the run ends in any way. Registering a hook
// again changes nothing.
void at_run_end(RunEndJob job, RunHook hook);

}  // namespace dircore
