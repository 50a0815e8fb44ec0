/*
 * Runs a program in a forked child, its standard streams redirected, and gathers its output
 * without any extra thread. Nearly all waiting goes through pump, which polls both output pipes
 * and, when there are bytes to send, the input. Sending, waiting for text, running for a time and
 * waiting for the end are loops around it. A descriptor is -1 once closed or when it was never
 * there, and the loops rely on that. exit_ is filled when the child has been reaped, after which
 * its pid must no longer be signalled.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "dircore/write_whole.h"

namespace test_support {
namespace {

// Leaves -1 behind, so a second call does nothing and poll skips the entry.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A copy of `program` that every user may run, in `folder`.
std::filesystem::path copy_for_everyone(const std::filesystem::path& program,
                                        const TempDir& folder) {
  namespace fs = std::filesystem;
  const fs::path copy = folder / program.filename().string();
  fs::copy_file(program, copy);
  // mkdtemp gives the folder to its owner alone; without this another user could not reach the
  // copy inside.
  fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
  fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  return copy;
}

// Writes `bytes` into the pipe that `fd` writes to, before anyone reads it.
void prefill(int fd, std::string_view bytes) {
  if (bytes.empty()) return;
  // The kernel rounds the size up and returns what it set: 5000 bytes give a pipe of 8192 where
  // pages are 4 KiB. Since nobody reads yet and the descriptor still blocks, writing more than the
  // pipe holds would hang for good, hence the check.
  const int size = ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(bytes.size()));
  if (size < 0 || static_cast<std::size_t>(size) < bytes.size()) {
    throw std::runtime_error("a pipe cannot hold " + std::to_string(bytes.size()) + " bytes");
  }
  if (!dircore::write_whole(fd, bytes)) throw std::runtime_error("cannot fill the input pipe");
}

}  // namespace

std::filesystem::path program_path(std::string_view name) {
  // Each program lies in a build folder of its own name: diradd is found at diradd/diradd.
  return std::filesystem::path(DIRECTORY_PROGRAM_DIR) / name / name;
}

TempDir::TempDir() {
  // mkdtemp puts the real name over the six X's, so the pattern has to be a string that can be
  // changed.
  std::string pattern = (std::filesystem::temp_directory_path() / "dirtest-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests make files read-only; give the owner back the right to remove them.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    // The iterator enters a folder only when it moves on, so a folder closed to its owner is
    // opened up here before its contents are listed.
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  // With nothing to copy this only sets the stream's fail bit, and the result is "".
  bytes << in.rdbuf();
  return bytes.str();
}

// Replaces what the file held. A failed or short write is not reported, so a caller that depends
// on the result has to check it, as SmallDisk::fill does.
void write_file(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void drop_root() {
  if (const std::optional<User> user = unprivileged_user()) become(*user);
}

RunningProgram::RunningProgram(const std::filesystem::path& program,
                               const std::filesystem::path& directory, const RunOptions& options) {
  const std::optional<User> user = options.as_user ? unprivileged_user() : std::nullopt;
  std::filesystem::path started = program;
  if (user) {
    // Held by a member, so that the copy stays for as long as this object does.
    program_copy_ = std::make_unique<TempDir>();
    started = copy_for_everyone(program, *program_copy_);
  }
  // Built before the fork, which leaves the child little to do before exec.
  const ChildCommand command(started, directory, options.arguments, options.environment, user);

  // A write to a program that has gone must fail, not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  // With a file as input in_pipe stays at -1, so input_ does too, and send and close_input have
  // nothing to do.
  int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  int child_input = -1;
  if (options.input_kind == InputKind::file) {
    child_input = ::open(options.input_file.c_str(), O_RDONLY);
  } else if (options.input_kind == InputKind::socket) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_pipe) == 0) child_input = in_pipe[0];
  } else if (::pipe(in_pipe) == 0) {
    child_input = in_pipe[0];
    // Must come before the fork, so that the program finds the bytes at its first read.
    prefill(in_pipe[1], options.prefilled_input);
  }
  if (child_input < 0) throw std::runtime_error("no input for " + program.string());

  child_ = ::fork();
  if (child_ < 0) throw std::runtime_error("fork failed");
  if (child_ == 0) {
    ::setsid();
    ::dup2(child_input, STDIN_FILENO);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    // A child that kept in_pipe[1] would hold its own input open and never see its end. The test
    // on fd spares the three streams just set up and skips -1.
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], in_pipe[1], child_input}) {
      if (fd > STDERR_FILENO) ::close(fd);
    }
    command.exec();
  }
  ::close(child_input);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // The child's ends are closed in this process by now; otherwise the output pipes would never
  // report their end.
  input_ = in_pipe[1];
  out_pipe_ = out_pipe[0];
  err_pipe_ = err_pipe[0];
  // pump must not block on one pipe while another has work. The child's ends are separate open
  // files and stay blocking.
  for (int fd : {input_, out_pipe_, err_pipe_}) {
    if (fd >= 0) set_nonblocking(fd);
  }
}

RunningProgram::~RunningProgram() {
  if (!exit_) {
    // Killing first means that wait_exit, which reaps the child, need not wait for it to finish by
    // itself.
    kill();
    wait_exit();
  }
  close_fd(input_);
  close_fd(out_pipe_);
  close_fd(err_pipe_);
}

bool RunningProgram::pump(std::chrono::milliseconds wait, std::string_view* pending) {
  if (out_pipe_ < 0 && err_pipe_ < 0) return false;
  const bool writing = pending != nullptr && input_ >= 0;
  // poll ignores negative descriptors and leaves their revents at 0, so closed pipes and an idle
  // input need no case of their own.
  pollfd fds[3] = {
      {out_pipe_, POLLIN, 0}, {err_pipe_, POLLIN, 0}, {writing ? input_ : -1, POLLOUT, 0}};
  ::poll(fds, 3, static_cast<int>(wait.count()));
  // Any event counts, not just POLLIN, as a pipe whose writer has gone may report POLLHUP alone.
  if (fds[0].revents != 0 && !drain(out_pipe_, out_.text())) close_fd(out_pipe_);
  if (fds[1].revents != 0 && !drain(err_pipe_, err_)) close_fd(err_pipe_);
  if (writing && fds[2].revents != 0) {
    const ssize_t n = ::write(input_, pending->data(), pending->size());
    if (n > 0) {
      // A non-blocking write may take only part: of 100 bytes with 60 taken, 40 stay pending for
      // the next round.
      pending->remove_prefix(static_cast<std::size_t>(n));
    } else if (errno != EAGAIN && errno != EINTR) {
      close_input();  // the program is gone
    }
  }
  return out_pipe_ >= 0 || err_pipe_ >= 0;
}

void RunningProgram::send(std::string_view bytes, std::chrono::milliseconds timeout) {
  const Deadline deadline(timeout);
  // Output is read meanwhile, so a program that writes much while it reads
  // never blocks on a full pipe.
  while (!bytes.empty() && input_ >= 0 && !deadline.passed()) {
    // pump shortens this very view as bytes are taken, which is what ends the loop.
    pump(deadline.left(std::chrono::milliseconds(100)), &bytes);
  }
}

void RunningProgram::close_input() { close_fd(input_); }

bool RunningProgram::wait_until_input_taken(std::chrono::milliseconds timeout) {
  const Deadline deadline(timeout);
  for (;;) {
    int held = 0;
    // On Linux FIONREAD also works on the writing end of a pipe and counts the bytes not yet read.
    if (input_ < 0 || ::ioctl(input_, FIONREAD, &held) != 0) return false;
    if (held == 0) return true;
    if (deadline.passed()) return false;
    pump(std::chrono::milliseconds(1));  // nothing tells when the program reads
  }
}

std::optional<std::string> RunningProgram::read_until(std::string_view text,
                                                      std::chrono::milliseconds timeout) {
  return wait_for_text(out_, text, Deadline(timeout),
                       [this](std::chrono::milliseconds wait) { return pump(wait); });
}

bool RunningProgram::wait_until_stopped(std::chrono::milliseconds timeout) {
  for (const Deadline deadline(timeout); !deadline.passed();) {
    siginfo_t state{};
    // WNOWAIT only looks: an exit collected here would be lost to waitpid in wait_exit. With
    // WNOHANG and no news the call still returns 0, and si_pid, zeroed beforehand, tells the two
    // apart.
    if (::waitid(P_PID, child_, &state, WSTOPPED | WEXITED | WNOHANG | WNOWAIT) == 0 &&
        state.si_pid != 0) {
      return state.si_code == CLD_STOPPED;
    }
    run_for(std::chrono::milliseconds(5));
  }
  return false;
}

void RunningProgram::run_for(std::chrono::microseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  // For 2500 microseconds the first poll waits up to 2 ms; the last 500 round down to 0, so the
  // loop spins through them. Output that arrives early only shortens one round, as the rest is
  // worked out anew.
  for (auto now = end - duration; now < end; now = std::chrono::steady_clock::now()) {
    // Whole milliseconds in poll, the rest spun, so short delays keep their length.
    if (!pump(std::chrono::floor<std::chrono::milliseconds>(end - now))) {
      std::this_thread::sleep_until(end);  // the output has closed
    }
  }
}

void RunningProgram::kill() {
  // Once the child is reaped the system may give its pid to another process.
  if (!exit_) ::kill(child_, SIGKILL);
}

ProcessResult RunningProgram::wait_exit(std::chrono::milliseconds timeout) {
  // A program that reads to the end of its input would otherwise never finish.
  close_input();
  const Deadline deadline(timeout);
  bool timed_out = false;
  // The end of both outputs is awaited first, so that all of it is captured before the child is
  // reaped. On a later call exit_ is set and the same result is returned.
  while (!exit_ && pump(deadline.left())) {
    if (deadline.passed()) {
      timed_out = true;
      kill();
      break;
    }
  }
  if (!exit_) {
    int status = 0;
    ::waitpid(child_, &status, 0);
    exit_ = exit_of(status);
    exit_->timed_out = timed_out;
  }
  ProcessResult result;
  // Assigns only the ProgramExit part of the result; the two texts follow.
  static_cast<ProgramExit&>(result) = *exit_;
  result.out = out_.text();
  result.err = err_;
  return result;
}

ProcessResult run_program(const std::filesystem::path& program,
                          const std::filesystem::path& directory, std::string_view input,
                          const RunOptions& options) {
  RunOptions started = options;
  if (options.input_kind == InputKind::file) {
    started.input_file = directory / ".stdin";
    write_file(started.input_file, input);
  }
  // Sending and waiting share one limit: if sending takes 3 of 10 seconds, 7 are left for the end.
  const Deadline deadline(options.time_limit);
  RunningProgram running(program, directory, started);
  running.send(input, options.time_limit);
  return running.wait_exit(deadline.left());
}

}  // namespace test_support
