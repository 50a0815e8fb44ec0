// Runs a program on a pseudo-terminal, the way a user at a terminal meets it:
// keys are sent as bytes, the program's output is read as the terminal gets it,
// and the terminal's settings can be looked at while it runs and after it ends.
//
// The terminal starts with the system's default settings, except that output is
// passed through unchanged (ONLCR off): what a test reads is what the program wrote.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"

namespace test_support {

struct PtyOptions {
  std::filesystem::path directory = ".";  // the program's working directory
  std::vector<std::string> arguments;     // after the program's name
  Environment environment;
  // Runs the program in a foreground process group of its own under a small
  // parent that waits for it, as a job-control shell does; without this Ctrl-Z
  // cannot stop the program.
  bool job_control = false;
};

using PtyExit = ProgramExit;

class PtySession {
 public:
  PtySession(const std::filesystem::path& program, const PtyOptions& options = {});
  // Kills the program if it is still running.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Types `bytes` at the terminal.
  void send(std::string_view bytes);

  // Waits until `text` has been written, and returns the output from where the
  // previous read_until stopped up to and including `text`; nullopt when it does
  // not come within `timeout`.
  std::optional<std::string> read_until(std::string_view text,
                                        std::chrono::milliseconds timeout = kPatience);

  // Everything the program has written so far that this session has read.
  const std::string& transcript() const { return transcript_.text(); }

  // The terminal's settings now, and as they were before the program started.
  termios settings() const;
  const termios& initial_settings() const { return initial_settings_; }

  // Waits until the terminal's settings satisfy `condition`; false on timeout.
  bool wait_for_settings(const std::function<bool(const termios&)>& condition,
                         std::chrono::milliseconds timeout = kPatience);

  // The process started: the program, or its small parent with job_control.
  pid_t pid() const { return child_; }
  // The terminal's foreground process group (the program's group).
  pid_t foreground_group() const;

  // Waits for the program to end, reading its output meanwhile; on timeout it
  // is killed.
  PtyExit wait_exit(std::chrono::milliseconds timeout = kPatience);

 private:
  // Reads what has arrived within `wait`; false when nothing came.
  bool read_some(std::chrono::milliseconds wait);

  int master_ = -1;
  int slave_ = -1;  // kept open so the terminal and its settings outlive the program
  pid_t child_ = -1;
  std::optional<PtyExit> exit_;
  termios initial_settings_{};
  Transcript transcript_;
};

// True when the flags and control characters of two terminal settings agree.
bool same_settings(const termios& a, const termios& b);

}  // namespace test_support
