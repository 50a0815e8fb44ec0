/*
 * Prepares and starts a child process, then follows its output. The parent builds the argument and
 * environment arrays first; after the fork the child calls exec(), which resets signals, changes
 * user and directory and replaces the process image. On the parent's side, drain() collects bytes,
 * wait_for_text() alternates between searching the transcript and asking for more, and exit_of()
 * decodes the wait status.
 */
#include "child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace test_support {
namespace {

// The pointers lead into the strings' own buffers, so `strings` must outlive them unchanged; the
// closing null is how execve finds the end.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// name=value strings: this process's environment with `changes` on top.
// Programs start in the C locale, where their dialogues have their exact bytes,
// unless the test chooses another.
std::vector<std::string> environment_with(Environment changes) {
  // LC_ALL outranks LANG and the other LC_ variables, so a test that sets only those still gets
  // the C locale.
  if (std::ranges::none_of(changes, [](const auto& change) { return change.first == "LC_ALL"; })) {
    changes.emplace_back("LC_ALL", "C");
  }
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    bool changed = false;
    for (const auto& [name, value] : changes) {
      changed = changed || text.substr(0, text.find('=')) == name;
    }
    // Inherited entries that a change replaces are dropped, so the child doesn't see the same name
    // twice.
    if (!changed) entries.emplace_back(text);
  }
  for (const auto& [name, value] : changes) entries.push_back(name + "=" + value);
  return entries;
}

}  // namespace

ProgramExit exit_of(int wait_status) {
  ProgramExit result;
  if (WIFEXITED(wait_status)) result.exit_code = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) result.term_signal = WTERMSIG(wait_status);
  return result;
}

std::optional<User> unprivileged_user() {
  if (::geteuid() != 0) return std::nullopt;
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) throw std::runtime_error("no user nobody to run as");
  return User{nobody->pw_uid, nobody->pw_gid};
}

void become(const User& user) {
  // The order matters: after setuid gives up root, the process may no longer change its groups.
  if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0) {
    std::abort();
  }
}

// With 0.3 ms left this gives 1 ms; once the deadline has passed, the negative rest is clamped to
// 0.
std::chrono::milliseconds Deadline::left(std::chrono::milliseconds cap) const {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(at_ - std::chrono::steady_clock::now());
  return std::clamp(left, std::chrono::milliseconds(0), cap);
}

ChildCommand::ChildCommand(const std::filesystem::path& program, std::filesystem::path directory,
                           const std::vector<std::string>& arguments,
                           const Environment& environment, std::optional<User> user)
    : directory_(std::move(directory)),
      user_(user),
      environment_strings_(environment_with(environment)) {
  argument_strings_.push_back(program.string());
  argument_strings_.insert(argument_strings_.end(), arguments.begin(), arguments.end());
  // Taken only once the strings are complete, as a later push_back could move them and leave the
  // pointers dangling.
  argv_ = pointers_to(argument_strings_);
  envp_ = pointers_to(environment_strings_);
}

void reset_signals() {
  // An ignored signal stays ignored across execve, and so does the blocked mask below.
  for (int signal_number :
       {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD}) {
    ::signal(signal_number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

void ChildCommand::exec() const {
  reset_signals();
  if (user_) become(*user_);
  if (::chdir(directory_.c_str()) != 0) ::_exit(127);
  ::execve(argv_[0], argv_.data(), envp_.data());
  ::_exit(127);
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

bool drain(int fd, std::string& into) {
  char chunk[65536];
  const ssize_t n = ::read(fd, chunk, sizeof chunk);
  if (n > 0) into.append(chunk, static_cast<std::size_t>(n));
  // An empty pipe (EAGAIN) or an interrupted read still counts as open; a read of 0 bytes is the
  // end.
  return n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
}

std::optional<std::string> Transcript::take_through(std::string_view expected) {
  // Searching from taken_ keeps a repeated prompt from matching twice: in "A>B>", taking ">" gives
  // "A>", then "B>".
  const std::size_t found = text_.find(expected, taken_);
  if (found == std::string::npos) return std::nullopt;
  const std::size_t end = found + expected.size();
  std::string chunk = text_.substr(taken_, end - taken_);
  taken_ = end;
  return chunk;
}

std::optional<std::string> wait_for_text(
    Transcript& transcript, std::string_view expected, const Deadline& deadline,
    const std::function<bool(std::chrono::milliseconds)>& read_more) {
  for (;;) {
    // Looked at before the deadline, so text already received is found even when time is up.
    if (std::optional<std::string> chunk = transcript.take_through(expected)) return chunk;
    if (deadline.passed() || !read_more(deadline.left(std::chrono::milliseconds(100)))) {
      return std::nullopt;
    }
  }
}

}  // namespace test_support
