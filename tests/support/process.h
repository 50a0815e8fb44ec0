// Runs a program as a separate process with redirected standard streams, the way
// scripts meet it, and captures what it writes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"

namespace test_support {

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

enum class InputKind {
  pipe,    // standard input is a pipe the test writes to, then closes
  file,    // standard input is a regular file
  socket,  // standard input is a stream socket the test writes to, then closes
};

struct RunOptions {
  InputKind input_kind = InputKind::pipe;
  // With InputKind::file, for RunningProgram: the file on standard input
  // (run_program writes the input there itself).
  std::filesystem::path input_file;
  // With InputKind::pipe: bytes the pipe holds before the program starts (its
  // size raised to take them, up to what the system allows), so that the
  // program finds them all there at once.
  std::string prefilled_input;
  std::vector<std::string> arguments;  // after the program name
  Environment environment;
  std::chrono::milliseconds time_limit = kPatience;  // for run_program
  // When the test runs as root, the program runs as the unprivileged user
  // nobody (root may write anything), from a copy in a folder of its own, as
  // nobody may not enter the folders that lead to the build.
  bool as_user = false;
};

struct ProcessResult : ProgramExit {
  std::string out;  // every byte written to standard output
  std::string err;  // every byte written to standard error
};

// A program started in `directory` in a session of its own, so that it has no
// controlling terminal to fall back on, its output and errors on pipes that are
// read whenever the test waits. Killed when the object goes, if still running.
class RunningProgram {
 public:
  RunningProgram(const std::filesystem::path& program, const std::filesystem::path& directory,
                 const RunOptions& options = {});
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // Writes `bytes` to the input pipe, reading output meanwhile, until all are
  // taken, the program is gone (then the pipe is closed), or `timeout` passes.
  void send(std::string_view bytes, std::chrono::milliseconds timeout = kPatience);
  void close_input();

  // Waits, reading output meanwhile, until the input pipe is empty: the program
  // has taken every byte sent. False when that does not happen within `timeout`.
  bool wait_until_input_taken(std::chrono::milliseconds timeout = kPatience);

  // Waits until standard output brings `text`, and returns the output from
  // where the previous read_until stopped up to and including `text`; nullopt
  // when it does not come within `timeout` or the output ends first.
  std::optional<std::string> read_until(std::string_view text,
                                        std::chrono::milliseconds timeout = kPatience);

  // Lets the program run for `duration`, reading its output meanwhile.
  void run_for(std::chrono::microseconds duration);

  // Waits, reading output meanwhile, until the program is stopped by a signal;
  // false when it ends instead, or neither happens within `timeout`. The
  // program stays waitable for wait_exit.
  bool wait_until_stopped(std::chrono::milliseconds timeout = kPatience);

  void kill();

  // Closes the input and waits for the end, reading output meanwhile; on
  // timeout the program is killed.
  ProcessResult wait_exit(std::chrono::milliseconds timeout = kPatience);

  const std::string& out() const { return out_.text(); }
  pid_t pid() const { return child_; }

 private:
  // Reads what arrives within `wait`, and writes to the input when `pending`
  // is given; false once both output pipes have closed.
  bool pump(std::chrono::milliseconds wait, std::string_view* pending = nullptr);

  std::unique_ptr<TempDir> program_copy_;
  pid_t child_ = -1;
  int input_ = -1;
  int out_pipe_ = -1;
  int err_pipe_ = -1;
  std::optional<ProgramExit> exit_;
  Transcript out_;
  std::string err_;
};

// Runs `program` in `directory` with `input` on standard input, and waits for
// its end (killing it after `options.time_limit`).
ProcessResult run_program(const std::filesystem::path& program,
                          const std::filesystem::path& directory, std::string_view input,
                          const RunOptions& options = {});

// The built program called `name` (dirinit, diradd, ...).
std::filesystem::path program_path(std::string_view name);

// In a child process of a test running as root: becomes the unprivileged user
// nobody, so that file permissions apply as they do to users.
void drop_root();

// The whole contents of a file as bytes ("" when it cannot be read).
std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace test_support
