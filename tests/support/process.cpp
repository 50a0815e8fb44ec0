#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_support {
namespace {

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

bool drain(int fd, std::string& into) {
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      into.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    return false;  // end of stream or error
  }
}

}  // namespace

std::filesystem::path program_path(std::string_view name) {
  return std::filesystem::path(DIRECTORY_PROGRAM_DIR) / name / name;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "dirtest-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests make files read-only; give the owner back the right to remove them.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

ProcessResult run_program(const std::filesystem::path& program,
                          const std::filesystem::path& directory, std::string_view input,
                          const RunOptions& options) {
  int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  int input_fd = -1;
  if (options.input_kind == InputKind::pipe) {
    if (::pipe(in_pipe) != 0) throw std::runtime_error("pipe failed");
    input_fd = in_pipe[0];
  } else {
    const auto input_file = directory / ".stdin";
    write_file(input_file, input);
    input_fd = ::open(input_file.c_str(), O_RDONLY);
  }

  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    ::dup2(input_fd, STDIN_FILENO);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], in_pipe[0], in_pipe[1],
                   input_fd}) {
      if (fd > STDERR_FILENO) ::close(fd);
    }
    if (::chdir(directory.c_str()) != 0) ::_exit(127);
    ::signal(SIGPIPE, SIG_DFL);
    for (const std::string& setting : options.environment) ::putenv(const_cast<char*>(setting.c_str()));
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : options.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  ::close(input_fd);
  int feed = in_pipe[1];
  if (feed >= 0) set_nonblocking(feed);
  set_nonblocking(out_pipe[0]);
  set_nonblocking(err_pipe[0]);

  ProcessResult result;
  std::size_t fed = 0;
  if (feed >= 0 && input.empty()) {
    ::close(feed);
    feed = -1;
  }
  bool out_open = true, err_open = true;
  const auto deadline = std::chrono::steady_clock::now() + options.time_limit;
  ::signal(SIGPIPE, SIG_IGN);
  while (out_open || err_open) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      ::kill(child, SIGKILL);
      break;
    }
    pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {feed, POLLOUT, 0}};
    fds[0].fd = out_open ? out_pipe[0] : -1;
    fds[1].fd = err_open ? err_pipe[0] : -1;
    ::poll(fds, 3, static_cast<int>(std::min<long>(left.count(), 100)));
    if (fds[0].revents) out_open = drain(out_pipe[0], result.out);
    if (fds[1].revents) err_open = drain(err_pipe[0], result.err);
    if (feed >= 0 && fds[2].revents) {
      const ssize_t n = ::write(feed, input.data() + fed, input.size() - fed);
      if (n > 0) fed += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN) fed = input.size();  // the reader is gone
      if (fed == input.size()) {
        ::close(feed);
        feed = -1;
      }
    }
  }
  if (feed >= 0) ::close(feed);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
  return result;
}

}  // namespace test_support
