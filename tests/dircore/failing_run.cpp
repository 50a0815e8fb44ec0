// Test program: a run that ends with a fatal report while a change is shown but
// not durable, in the way its one argument names. It first asks one answer, so
// that at a terminal the console's keys mode is in force when the report comes;
// then it shows "CHANGE SHOWN", and then:
//   lost-change      reports status 24, as a write that failed; making the
//                    output durable would now fail with 97, as the commit of a
//                    transaction the engine has rolled back does
//   file-held        reports status 24; releasing the files then fails with 97
//   out-of-memory    asks for more memory than there is
#include <cstddef>
#include <limits>
#include <new>
#include <string_view>

#include "console.h"
#include "record.h"
#include "run.h"
#include "run_frame.h"

using namespace dircore;

namespace {

// Where the allocation that cannot succeed goes, so that it is made.
void* volatile memory_kept = nullptr;

void fail_with_97(CallSite where) { file_status_report("97", "C:PHONE.DAT", where); }

}  // namespace

int main(int argc, char* argv[]) {
  const std::string_view way = argc > 1 ? argv[1] : "";
  begin_program("FAILING");
  char answer[1] = {' '};
  accept_text(answer);
  if (way == "lost-change") before_output_leaves(fail_with_97);
  if (way == "file-held") at_run_end(RunEndJob::files, fail_with_97);
  show_text("CHANGE SHOWN", LineEnd::yes);
  if (way == "out-of-memory") memory_kept = ::operator new(std::numeric_limits<std::ptrdiff_t>::max());
  file_status_report("24", "C:PHONE.DAT", CallSite::current());
}
