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

namespace test_support {
namespace {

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
  set_nonblocking(master_);
  const ChildCommand command(program, options.directory, options.arguments, options.environment);

  child_ = ::fork();
  if (child_ < 0) throw std::runtime_error("fork failed");
  if (child_ == 0) {
    ::close(master_);
    if (::login_tty(::dup(slave_)) != 0) ::_exit(127);  // a new session on the terminal
    reset_signals();                                    // in the small parent of job control too
    if (options.job_control) run_under_job_control();
    command.exec();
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
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      read_some(std::chrono::milliseconds(1));  // the terminal's input is full
      continue;
    }
    if (n <= 0) throw std::runtime_error("writing to the terminal failed");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool PtySession::read_some(std::chrono::milliseconds wait) {
  pollfd request{master_, POLLIN, 0};
  if (::poll(&request, 1, static_cast<int>(wait.count())) <= 0) return false;
  const std::size_t before = transcript_.text().size();
  drain(master_, transcript_.text());
  return transcript_.text().size() > before;
}

std::optional<std::string> PtySession::read_until(std::string_view text,
                                                  std::chrono::milliseconds timeout) {
  // The terminal stays open while the session holds it, so only the deadline ends the wait.
  return wait_for_text(transcript_, text, Deadline(timeout),
                       [this](std::chrono::milliseconds wait) {
                         read_some(wait);
                         return true;
                       });
}

termios PtySession::settings() const {
  termios now{};
  ::tcgetattr(slave_, &now);
  return now;
}

bool PtySession::wait_for_settings(const std::function<bool(const termios&)>& condition,
                                   std::chrono::milliseconds timeout) {
  const Deadline deadline(timeout);
  while (!condition(settings())) {
    if (deadline.passed()) return false;
    // Output is read meanwhile, so a program that writes never blocks on a full terminal.
    read_some(deadline.left(std::chrono::milliseconds(10)));
  }
  return true;
}

pid_t PtySession::foreground_group() const { return ::tcgetpgrp(master_); }

PtyExit PtySession::wait_exit(std::chrono::milliseconds timeout) {
  const Deadline deadline(timeout);
  while (!exit_) {
    int status = 0;
    const pid_t done = ::waitpid(child_, &status, WNOHANG);
    if (done == child_) {
      exit_ = exit_of(status);
    } else if (deadline.passed()) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, &status, 0);
      exit_ = exit_of(status);
      exit_->timed_out = true;
    } else {
      read_some(deadline.left(std::chrono::milliseconds(20)));
    }
  }
  while (read_some(std::chrono::milliseconds(0))) {
  }
  return *exit_;
}

}  // namespace test_support
