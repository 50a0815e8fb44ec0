// Runs a program as a separate process with redirected standard streams, the way
// scripts meet it, and captures what it writes.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

enum class InputKind {
  pipe,  // standard input is a pipe fed with the input bytes, then closed
  file,  // standard input is a regular file holding the input bytes
};

struct RunOptions {
  InputKind input_kind = InputKind::pipe;
  std::vector<std::string> arguments;    // after the program name
  std::vector<std::string> environment;  // NAME=value settings added to the child's
  std::chrono::milliseconds time_limit{20000};
};

struct ProcessResult {
  std::string out;       // every byte written to standard output
  std::string err;       // every byte written to standard error
  int exit_code = -1;    // exit status, or -1 when ended by a signal
  int term_signal = 0;   // the signal that ended it, or 0
  bool timed_out = false;
};

// Runs `program` in `directory` with `input` on standard input. The child gets
// a session of its own, so it has no controlling terminal to fall back on.
ProcessResult run_program(const std::filesystem::path& program,
                          const std::filesystem::path& directory, std::string_view input,
                          const RunOptions& options = {});

// The built program called `name` (dirinit, diradd, ...).
std::filesystem::path program_path(std::string_view name);

// A fresh folder under the system's temporary folder, removed with everything in
// it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The whole contents of a file as bytes ("" when it cannot be read).
std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace test_support
