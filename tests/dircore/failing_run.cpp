// Test program: a run that ends with a fatal report while a change is shown but
// not durable, in the way its one argument names. It first asks one answer, so
// that at a terminal the console's keys mode is in force when the report comes;
// then it makes a change that waits to be made durable, as the store tells it,
// shows "CHANGE SHOWN", and then:
//   lost-change      reports status 24, as a write that failed; making the
//                    output durable would now fail with 97, as the commit of a
//                    transaction the engine has rolled back does
//   file-held        reports status 24; releasing the files then fails with 97
//   out-of-memory    allocates once the memory is gone: from then on every
//                    allocation fails, so the report must do without the heap
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string_view>

#include "dircore/console.h"
#include "dircore/record.h"
#include "dircore/run.h"
#include "run_frame.h"

using namespace dircore;

namespace {

// Once set, every allocation fails, as when the memory is gone.
bool memory_gone = false;
// Where the allocation that cannot succeed goes, so that it is made.
void* volatile memory_kept = nullptr;

void fail_with_97(CallSite where) { file_status_report("97", "C:PHONE.DAT", where); }

}  // namespace

// As the library's operator new, but failing once the memory is gone: the
// new-handler is called, and the allocation tried again.
void* operator new(std::size_t size) {
  for (;;) {
    if (!memory_gone) {
      if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    }
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

int main(int argc, char* argv[]) {
  const std::string_view way = argc > 1 ? argv[1] : "";
  begin_program("FAILING");
  char answer[1] = {' '};
  accept_text(answer);
  if (way == "lost-change") before_output_leaves(fail_with_97, [] { return true; });
  if (way == "file-held") at_run_end(RunEndJob::files, fail_with_97);
  note_changes_waiting(CallSite::current());
  show_text("CHANGE SHOWN", LineEnd::yes);
  if (way == "out-of-memory") {
    memory_gone = true;
    memory_kept = ::operator new(16);
  }
  file_status_report("24", "C:PHONE.DAT", CallSite::current());
}
