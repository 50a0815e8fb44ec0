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
#include <utility>
#include <vector>

namespace test_support {

// How long a session waits for what it expects before it gives up: generous, as
// tests run on loaded machines; nothing waits this long unless a test fails.
inline constexpr std::chrono::milliseconds kPtyPatience{20000};

struct PtyOptions {
  std::filesystem::path directory = ".";  // the program's working directory
  std::vector<std::string> arguments;     // after the program's name
  // Set in the program's environment, on top of the one this process has.
  std::vector<std::pair<std::string, std::string>> environment;
  // Runs the program in a foreground process group of its own under a small
  // parent that waits for it, as a job-control shell does; without this Ctrl-Z
  // cannot stop the program.
  bool job_control = false;
};

struct PtyExit {
  int exit_code = -1;   // exit status, or -1 when ended by a signal
  int term_signal = 0;  // the signal that ended it, or 0
  bool timed_out = false;
};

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
                                        std::chrono::milliseconds timeout = kPtyPatience);

  // Everything the program has written so far that this session has read.
  const std::string& transcript() const { return transcript_; }

  // The terminal's settings now, and as they were before the program started.
  termios settings() const;
  const termios& initial_settings() const { return initial_settings_; }

  // Waits until the terminal's settings satisfy `condition`; false on timeout.
  bool wait_for_settings(const std::function<bool(const termios&)>& condition,
                         std::chrono::milliseconds timeout = kPtyPatience);

  // The process started: the program, or its small parent with job_control.
  pid_t pid() const { return child_; }
  // The terminal's foreground process group (the program's group).
  pid_t foreground_group() const;

  // Waits for the program to end, reading its output meanwhile; on timeout it
  // is killed.
  PtyExit wait_exit(std::chrono::milliseconds timeout = kPtyPatience);

 private:
  // Reads what has arrived within `wait`; false when nothing came.
  bool read_some(std::chrono::milliseconds wait);

  int master_ = -1;
  int slave_ = -1;  // kept open so the terminal and its settings outlive the program
  pid_t child_ = -1;
  std::optional<PtyExit> exit_;
  termios initial_settings_{};
  std::string transcript_;
  std::size_t consumed_ = 0;
};

// True when the flags and control characters of two terminal settings agree.
bool same_settings(const termios& a, const termios& b);

}  // namespace test_support
