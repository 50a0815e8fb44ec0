// What the two ways of running a program share (on pipes, in process.h; on a
// pseudo-terminal, in pty_session.h): starting the child, reading what it writes
// without blocking, waiting with a deadline, and telling how it ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

// How long a test waits for what it expects before it gives up: generous, as
// tests run on loaded machines; nothing waits this long unless a test fails.
inline constexpr std::chrono::milliseconds kPatience{20000};

// NAME=value settings made in a program's environment, on top of the test's own.
using Environment = std::vector<std::pair<std::string, std::string>>;

// How a program ended.
struct ProgramExit {
  int exit_code = -1;   // exit status, or -1 when ended by a signal
  int term_signal = 0;  // the signal that ended it, or 0
  bool timed_out = false;
};

ProgramExit exit_of(int wait_status);

// A point in time that waits are bounded by.
class Deadline {
 public:
  explicit Deadline(std::chrono::microseconds from_now)
      : at_(std::chrono::steady_clock::now() + from_now) {}
  bool passed() const { return std::chrono::steady_clock::now() >= at_; }
  // Whole milliseconds left (rounded up, so a short wait is not cut to none),
  // at most `cap`.
  std::chrono::milliseconds left(std::chrono::milliseconds cap = kPatience) const;

 private:
  std::chrono::steady_clock::time_point at_;
};

// An unprivileged user to run as.
struct User {
  uid_t uid;
  gid_t gid;
};

// The user nobody when this process runs as root, else nullopt (an ordinary
// user is unprivileged already). Throws when the system has no user nobody.
std::optional<User> unprivileged_user();

// Becomes `user`, without root's supplementary groups; aborts when it cannot.
void become(const User& user);

// In a child: the signal state a shell gives a program it starts.
void reset_signals();

// A program to start and what it starts with. Built before the fork, so the
// child only calls what is safe between fork and exec.
class ChildCommand {
 public:
  ChildCommand(const std::filesystem::path& program, std::filesystem::path directory,
               const std::vector<std::string>& arguments, const Environment& environment,
               std::optional<User> user = std::nullopt);
  // The strings are pointed into, so they stay where they are.
  ChildCommand(const ChildCommand&) = delete;
  ChildCommand& operator=(const ChildCommand&) = delete;
  // In the child, once its standard streams are set: reset_signals(), the
  // user, the working directory, then the program.
  [[noreturn]] void exec() const;

 private:
  std::filesystem::path directory_;
  std::optional<User> user_;
  std::vector<std::string> argument_strings_;
  std::vector<std::string> environment_strings_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

void set_nonblocking(int fd);

// Appends what the non-blocking `fd` holds now, at most 64 KiB: a test looks at
// output as it comes, before a program that writes fast gets much further.
// False at the end of the stream or on an error.
bool drain(int fd, std::string& into);

// What a program has written so far, and how far the test has read it.
class Transcript {
 public:
  std::string& text() { return text_; }
  const std::string& text() const { return text_; }
  // The output from where the previous take stopped up to and including
  // `expected`, once it has been written; nullopt before.
  std::optional<std::string> take_through(std::string_view expected);

 private:
  std::string text_;
  std::size_t taken_ = 0;
};

// Takes `expected` from `transcript` as take_through does, calling `read_more`
// (with the longest it may wait) until it comes; nullopt when the deadline
// passes first, or when `read_more` says nothing more can come.
std::optional<std::string> wait_for_text(
    Transcript& transcript, std::string_view expected, const Deadline& deadline,
    const std::function<bool(std::chrono::milliseconds)>& read_more);

}  // namespace test_support
