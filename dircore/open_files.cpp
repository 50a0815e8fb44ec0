#include "open_files.h"

#include <algorithm>
#include <vector>

#include "harness.h"
#include "run_frame.h"

namespace dircore {
namespace store {
namespace {

// In the order they were opened. Never destroyed, so that files released by
// destructors at exit still find it.
std::vector<OpenFile*>& open_files = *new std::vector<OpenFile*>;

// Units in the order they began; within a unit, the most recently opened first.
void close_open_files(CallSite where) {
  std::vector<OpenFile*> closing(open_files.rbegin(), open_files.rend());
  std::stable_sort(closing.begin(), closing.end(),
                   [](const auto* a, const auto* b) { return a->unit() < b->unit(); });
  for (OpenFile* file : closing) file->close(where);
}

bool changes_waiting() {
  return std::ranges::any_of(open_files, [](const OpenFile* file) { return file->has_changes(); });
}

}  // namespace

void remember_open_file(OpenFile* file) {
  before_output_leaves(make_durable, changes_waiting);
  at_run_end(RunEndJob::files, close_open_files);
  open_files.push_back(file);
}

void forget_open_file(OpenFile* file) { std::erase(open_files, file); }

}  // namespace store

void make_durable(CallSite where) {
  for (store::OpenFile* file : store::open_files) file->make_durable(where);
}

}  // namespace dircore
