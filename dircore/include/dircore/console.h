// The console dialogue: writing texts and reading typed answers into fields.
//
// Standard output is either the terminal or a redirected stream. Output is held
// and written out before every wait for input, at the end of the run and when the
// buffer is full (unless changes wait: then it is held in a private temporary
// file until the next of those), each time after the changes made so far are
// made durable, so that nothing shown follows a change that is not stored. What
// is held when the first change since then is made leaves at once, as it came
// before the change; a fatal report writes out what is held unless a change
// waits, and drops it then, as it may follow a change the failure lost. Every
// control in a text (C0, DEL, C1, stray bytes 0x80-0x9F, and in a UTF-8 locale
// any invalid UTF-8) is shown as '?'; the bytes of fields stay as they are.
// Standard input is either the terminal (keys read one at a time, echoed by this
// code to standard output) or a redirected stream (bytes read without echo, a
// line ending at CR, at LF or at CR LF). When redirected input ends, or brings
// the byte 0x1A, answers come from the terminal of standard error. Line ends
// written are CR LF. A program never takes input beyond its last answer, so
// programs can be chained on one input; the LF of a CR LF that ends the last
// answer is the program's, and from a pipe it waits for it up to two seconds at
// its end. The terminal is left as it was found however the run ends.
//
// The console is set up at the first call; from then on, when standard input is
// a terminal, its keys belong to the console until the end of the run. SIGINT,
// SIGTERM, SIGHUP and SIGQUIT, and SIGPIPE when standard output is a pipe that
// is no longer read, end the run at the console's next wait or output, closing
// every file, and then the process by the same signal.
#pragma once

#include <cstddef>
#include <string_view>

#include "dircore/record.h"
#include "dircore/run.h"

namespace dircore {

enum class LineEnd : bool { no, yes };

// Writes the text as it stands, then CR LF when `line_end` is yes.
void show_text(std::string_view text, LineEnd line_end,
               CallSite where = CallSite::current());

// Writes `field` in exactly `columns` screen columns (at most its width), then
// CR LF when `line_end` is yes. In a UTF-8 locale its characters take their
// display widths, a character that would cross the end is left out, and spaces
// fill the rest, so that columns line up whatever the text; in the C locale its
// first `columns` bytes are written as they are.
void show_field(ConstField field, std::size_t columns, LineEnd line_end,
                CallSite where = CallSite::current());

// Reads one answer into `field`: the characters typed replace the start of the
// field, the rest keeps its contents. An answer of Enter alone leaves it as it was.
// Before it waits for the user the changes made so far are made durable.
void accept_text(Field field, CallSite where = CallSite::current());

// Reads an unsigned whole number of at most `digits` digits into `field`,
// right-justified with leading zeros; no digit typed leaves the field as it was.
void accept_digits(Field field, int digits,
                   CallSite where = CallSite::current());

// True once standard input has ended and there is no terminal to read from, so
// every further answer ends at once with its field unchanged. A dialogue that
// would otherwise ask the same question for ever ends the run with
// end_for_lack_of_input instead.
bool input_exhausted();

// Writes "INPUT ENDED BEFORE THE DIALOGUE WAS COMPLETE" to standard error, closes
// the open files and exits with code 1.
[[noreturn]] void end_for_lack_of_input(
    CallSite where = CallSite::current());

}  // namespace dircore
