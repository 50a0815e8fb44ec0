// Fuzzes the directory file with damaged files: each input is written as
// phone.dat, then opened in each reading mode and walked with every operation,
// and replaced by output.
// Any outcome but normal work or a fatal report (exit 99) is a failure, and so is
// any crash, hang or sanitizer report.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "dircore/keyed_file.h"
#include "harness.h"
#include "keyed_file_open_files.h"

using namespace dircore;

namespace {

struct RunEnded {
  int exit_code;
};

[[noreturn]] void throw_run_ended(int exit_code, bool /*immediate*/) { throw RunEnded{exit_code}; }

// Reads at most `limit` records: a damaged file must not make a walk endless.
void read_on(DirectoryFile& file, int limit) {
  for (int i = 0; i < limit && file.read_next().is_success(); ++i) {
  }
}

void walk(OpenMode mode) {
  PhoneRecord buffer;
  DirectoryFile file(buffer);
  file.open(mode);
  if (mode == OpenMode::output) {
    file.close();
    return;
  }
  read_on(file, 200);
  buffer.fill(' ');
  if (file.start_not_less().is_success()) read_on(file, 200);
  if (mode == OpenMode::input_output) {
    file.let_additions_wait();  // the two writes wait until the rewrite stores them
    set_field(buffer.record_number(), "77778");
    file.write();
    set_field(buffer.record_number(), "77777");
    file.write();
    set_field(buffer.last_name(), "RENAMED");
    file.rewrite();
    buffer.fill(' ');
    if (file.start_not_less().is_success() && file.read_next().is_success()) file.delete_record();
    keyed_file::make_durable();
  }
  file.close();
}

void write_input(const std::uint8_t* data, std::size_t size) {
  std::filesystem::remove("phone.dat-journal");
  std::FILE* out = std::fopen("phone.dat", "wb");
  if (out == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  std::fclose(out);
}

// The folder each process works in, removed when the process ends.
std::string working_folder;

void remove_working_folder() {
  std::error_code ignored;
  std::filesystem::remove_all(working_folder, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  working_folder = (std::filesystem::temp_directory_path() / "store-fuzz-XXXXXX").string();
  if (::mkdtemp(working_folder.data()) == nullptr || ::chdir(working_folder.c_str()) != 0) {
    std::abort();
  }
  std::atexit(remove_working_folder);
  set_process_end(throw_run_ended);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (OpenMode mode : {OpenMode::input, OpenMode::input_output, OpenMode::output}) {
    write_input(data, size);
    reset_run();
    try {
      begin_program("STOREFUZ");
      walk(mode);
    } catch (const RunEnded& ended) {
      if (ended.exit_code != kFatalExitCode) std::abort();
    }
  }
  return 0;
}
