#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds left_until(Clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

// name=value strings for the child: this process's environment with `changes` on top.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    bool changed = false;
    for (const auto& [name, value] : changes) {
      changed = changed || text.substr(0, text.find('=')) == name;
    }
    if (!changed) entries.emplace_back(text);
  }
  for (const auto& [name, value] : changes) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

PtyExit exit_of(int status) {
  PtyExit result;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
  return result;
}

// In the child: the signal state a shell would give a program it starts.
void reset_signals() {
  for (int signal_number :
       {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD}) {
    ::signal(signal_number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// In the child, on the terminal: takes a process group of its own, makes it the
// terminal's foreground group, and returns in the program's process; the parent
// waits there and ends as the program ended.
void run_under_job_control() {
  const pid_t program = ::fork();
  if (program == 0) {
    ::setpgid(0, 0);
    ::signal(SIGTTOU, SIG_IGN);  // a background group may not otherwise take the terminal
    ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
    ::signal(SIGTTOU, SIG_DFL);
    return;
  }
  if (program < 0) ::_exit(127);
  ::setpgid(program, program);  // whichever of the two runs first
  int status = 0;
  while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    ::signal(WTERMSIG(status), SIG_DFL);
    ::kill(::getpid(), WTERMSIG(status));
  }
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

}  // namespace

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

PtySession::PtySession(const std::filesystem::path& program, const PtyOptions& options) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error("openpty failed");
  }
  termios settings{};
  ::tcgetattr(slave_, &settings);
  settings.c_oflag &= ~tcflag_t(ONLCR);
  ::tcsetattr(slave_, TCSANOW, &settings);
  ::tcgetattr(slave_, &initial_settings_);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);

  std::vector<std::string> arguments{program.string()};
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> environment = child_environment(options.environment);
  std::vector<char*> argv = pointers_to(arguments);
  std::vector<char*> envp = pointers_to(environment);

  child_ = ::fork();
  if (child_ < 0) throw std::runtime_error("fork failed");
  if (child_ == 0) {
    ::close(master_);
    if (::login_tty(::dup(slave_)) != 0) ::_exit(127);  // a new session on the terminal
    reset_signals();
    if (options.job_control) run_under_job_control();
    if (::chdir(options.directory.c_str()) != 0) ::_exit(127);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
}

PtySession::~PtySession() {
  if (!exit_) {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  ::close(master_);
  ::close(slave_);
}

void PtySession::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("writing to the terminal failed");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool PtySession::read_some(std::chrono::milliseconds wait) {
  pollfd request{master_, POLLIN, 0};
  if (::poll(&request, 1, static_cast<int>(wait.count())) <= 0) return false;
  char chunk[4096];
  const ssize_t n = ::read(master_, chunk, sizeof chunk);
  if (n <= 0) return false;
  transcript_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::optional<std::string> PtySession::read_until(std::string_view text,
                                                  std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const std::size_t found = transcript_.find(text, consumed_);
    if (found != std::string::npos) {
      const std::size_t end = found + text.size();
      std::string chunk = transcript_.substr(consumed_, end - consumed_);
      consumed_ = end;
      return chunk;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    read_some(std::min(left_until(deadline), std::chrono::milliseconds(100)));
  }
}

termios PtySession::settings() const {
  termios now{};
  ::tcgetattr(slave_, &now);
  return now;
}

bool PtySession::wait_for_settings(const std::function<bool(const termios&)>& condition,
                                   std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!condition(settings())) {
    if (Clock::now() >= deadline) return false;
    // Output is read meanwhile, so a program that writes never blocks on a full terminal.
    read_some(std::min(left_until(deadline), std::chrono::milliseconds(10)));
  }
  return true;
}

pid_t PtySession::foreground_group() const { return ::tcgetpgrp(master_); }

PtyExit PtySession::wait_exit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!exit_) {
    int status = 0;
    const pid_t done = ::waitpid(child_, &status, WNOHANG);
    if (done == child_) {
      exit_ = exit_of(status);
    } else if (Clock::now() >= deadline) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, &status, 0);
      exit_ = exit_of(status);
      exit_->timed_out = true;
    } else {
      read_some(std::min(left_until(deadline), std::chrono::milliseconds(20)));
    }
  }
  while (read_some(std::chrono::milliseconds(0))) {
  }
  return *exit_;
}

}  // namespace test_support
