#include "keyed_file_open_files.h"

#include "run_frame.h"

namespace dircore {
namespace keyed_file {
namespace {

// In the order they were opened, linked through the files themselves: nothing is
// allocated, so remembering a file cannot fail, and nothing is destroyed at exit,
// when files released by destructors still look for themselves here.
OpenFile* first_open = nullptr;

// The file to close next: of the earliest unit still holding one, the file it
// opened last.
OpenFile* next_to_close() {
  OpenFile* next = nullptr;
  for (OpenFile* file = first_open; file != nullptr; file = file->next_open) {
    if (next == nullptr || file->unit() <= next->unit()) next = file;
  }
  return next;
}

// Closing a file forgets it; a failure while closing reports, and the report
// closes the others.
void close_open_files(CallSite where) {
  while (OpenFile* file = next_to_close()) file->close(where);
}

bool changes_waiting() {
  for (const OpenFile* file = first_open; file != nullptr; file = file->next_open) {
    if (file->has_changes()) return true;
  }
  return false;
}

}  // namespace

void remember_open_file(OpenFile* file) {
  before_output_leaves(make_durable, changes_waiting);
  at_run_end(RunEndJob::files, close_open_files);
  OpenFile** last = &first_open;
  while (*last != nullptr) last = &(*last)->next_open;
  file->next_open = nullptr;
  *last = file;
}

void forget_open_file(OpenFile* file) {
  for (OpenFile** link = &first_open; *link != nullptr; link = &(*link)->next_open) {
    if (*link == file) {
      *link = file->next_open;
      return;
    }
  }
}

void make_durable(CallSite where) {
  for (OpenFile* file = first_open; file != nullptr; file = file->next_open) {
    file->make_durable(where);
  }
}

}  // namespace keyed_file
}  // namespace dircore
