/*
 * Runs a program as a child process with pipes for the fault suites, and makes the random entries
 * and file checks they share. The constructor forks and wires the pipes; after that send,
 * read_until, run_for and wait_exit move output through pump, which appends it to one result that
 * keeps growing. A descriptor of -1 means closed throughout, and that is how these methods learn
 * that a stream has ended. Once wait_exit has reaped the child, the process id is no longer used.
 * Random entries depend only on the generator passed in, so the same seed and the same order of
 * calls give the same input.
 */
#include "fault_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "store_fixture.h"

namespace fault_test {
namespace {

using Clock = std::chrono::steady_clock;

// Needed because drain reads until nothing is left: on a blocking pipe its last read would hang
// while the program is quiet.
void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Appends what `fd` holds now; false at the end of the stream.
bool drain(int fd, std::string& into) {
  std::array<char, 65536> chunk;
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n > 0) {
      into.append(chunk.data(), static_cast<std::size_t>(n));
      continue;
    }
    return n < 0 && (errno == EAGAIN || errno == EINTR);
  }
}

// Rounded up so that 0.4 ms left becomes a 1 ms wait instead of a busy loop of zero waits, and
// held at 0 because poll takes a negative timeout as endless.
std::chrono::milliseconds left_until(Clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()));
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

BackgroundProgram::BackgroundProgram(const std::filesystem::path& program,
                                     const std::filesystem::path& directory,
                                     const std::optional<std::filesystem::path>& input_file) {
  // A write to a program that has been killed must fail, not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  int child_input = -1;
  if (input_file) {
    // Opened before the fork and the child's chdir, so a relative path is resolved from the test's
    // directory.
    child_input = ::open(input_file->c_str(), O_RDONLY);
  } else {
    if (::pipe(in_pipe) != 0) throw std::runtime_error("pipe failed");
    child_input = in_pipe[0];
  }
  if (child_input < 0) throw std::runtime_error("no input for " + program.string());

  child_ = ::fork();
  if (child_ == 0) {
    ::setsid();
    ::dup2(child_input, STDIN_FILENO);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    // The child must not keep the write end of its own input pipe, or it would never see end of
    // input. With an input file that entry is -1, which the test below skips.
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], in_pipe[1], child_input}) {
      if (fd > STDERR_FILENO) ::close(fd);
    }
    ::signal(SIGPIPE, SIG_DFL);
    if (::chdir(directory.c_str()) != 0) ::_exit(127);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(child_input);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // Stays -1 when input comes from a file, which turns send and close_input into no-ops.
  input_ = in_pipe[1];
  out_ = out_pipe[0];
  err_ = err_pipe[0];
  set_nonblocking(out_);
  set_nonblocking(err_);
}

BackgroundProgram::~BackgroundProgram() {
  // wait_exit reaps the killed child, so no zombie is left behind.
  if (!ended_) {
    kill();
    wait_exit();
  }
  close_fd(input_);
  close_fd(out_);
  close_fd(err_);
}

bool BackgroundProgram::pump(std::chrono::milliseconds wait) {
  std::array<pollfd, 2> fds{{{out_, POLLIN, 0}, {err_, POLLIN, 0}}};
  if (out_ < 0 && err_ < 0) return false;
  ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
  // Any event counts, not just POLLIN, since a closed pipe may report only POLLHUP. poll ignores a
  // negative descriptor and leaves its revents at 0, so a stream closed earlier is skipped.
  if (fds[0].revents != 0 && !drain(out_, result_.out)) close_fd(out_);
  if (fds[1].revents != 0 && !drain(err_, result_.err)) close_fd(err_);
  return out_ >= 0 || err_ >= 0;
}

void BackgroundProgram::send(std::string_view bytes) {
  while (!bytes.empty() && input_ >= 0) {
    // A program that writes much while it reads must not block on a full pipe.
    pump(std::chrono::milliseconds(0));
    // A write may take only part of the chunk; the loop continues from what was accepted, emptying
    // the output pipes before each try.
    const ssize_t n = ::write(input_, bytes.data(), std::min<std::size_t>(bytes.size(), 4096));
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      close_input();  // the program is gone
    }
  }
}

void BackgroundProgram::close_input() { close_fd(input_); }

bool BackgroundProgram::read_until(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const std::size_t found = result_.out.find(text, consumed_);
    if (found != std::string::npos) {
      // The next search starts after this match, so a prompt that is shown repeatedly is matched
      // once per showing.
      consumed_ = found + text.size();
      return true;
    }
    if (Clock::now() >= deadline || !pump(std::min(left_until(deadline), kPatience))) {
      return false;
    }
  }
}

void BackgroundProgram::run_for(std::chrono::microseconds duration) {
  const auto deadline = Clock::now() + duration;
  while (Clock::now() < deadline) {
    // Whole milliseconds in poll, the rest spun, so short delays keep their length.
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (!pump(wait)) std::this_thread::sleep_until(deadline);  // the output has closed
  }
}

void BackgroundProgram::kill() {
  // After the child is reaped its id may belong to another process, hence the check.
  if (!ended_) ::kill(child_, SIGKILL);
}

test_support::ProcessResult BackgroundProgram::wait_exit(std::chrono::milliseconds timeout) {
  if (ended_) return result_;
  const auto deadline = Clock::now() + timeout;
  // Input stays open during this loop, so a program that reads to end of input needs close_input
  // called first.
  while (pump(left_until(deadline))) {
    if (Clock::now() >= deadline) {
      result_.timed_out = true;
      ::kill(child_, SIGKILL);
      break;
    }
  }
  close_input();
  int status = 0;
  ::waitpid(child_, &status, 0);
  ended_ = true;
  // Just one of the two applies: a program ended by SIGKILL gets a term_signal and its exit_code
  // is left untouched.
  if (WIFEXITED(status)) result_.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result_.term_signal = WTERMSIG(status);
  return result_;
}

int rounds_from_environment(const char* name, int ci_default) {
  const char* value = std::getenv(name);
  // An empty value counts as unset; zero, negative numbers and text that is no number all give 1
  // round.
  return value != nullptr && *value != '\0' ? std::max(1, std::atoi(value)) : ci_default;
}

std::uint32_t seed_or(std::uint32_t fixed) {
  const char* value = std::getenv("DIRECTORY_FAULT_SEED");
  return value != nullptr && *value != '\0'
             ? static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10))
             : fixed;
}

int draw(std::mt19937& random, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(random);
}

std::string number_text(int number) {
  std::string digits = std::to_string(number);
  // 42 becomes "00042". The min keeps the unsigned subtraction from wrapping, so 123456 comes back
  // whole.
  return std::string(5 - std::min<std::size_t>(digits.size(), 5), '0') + digits;
}

namespace {

// The order matters: random_entry writes its answers in this sequence, and each must meet the
// question for its field.
constexpr std::array<dircore::FieldSpec, 8> kAnswerFields{
    dircore::fields::last_name,      dircore::fields::first_name,
    dircore::fields::street_address, dircore::fields::city,
    dircore::fields::state,          dircore::fields::zip_code,
    dircore::fields::area_code,      dircore::fields::telephone_number,
};

// Letters first, so that a last name is never blank; answers run up to a few
// characters past their field, which cuts them.
std::string random_answer(std::mt19937& random, std::size_t width) {
  static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static constexpr std::string_view kAnyCharacter = "ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789-.";
  std::string answer(1, kLetters[static_cast<std::size_t>(draw(random, 0, 25))]);
  // For a width of 2 the length is 1 to 5; at 1 the leading letter is the whole answer.
  const int length = draw(random, 1, static_cast<int>(width) + 3);
  while (answer.size() < static_cast<std::size_t>(length)) {
    answer += kAnyCharacter[static_cast<std::size_t>(
        draw(random, 0, static_cast<int>(kAnyCharacter.size()) - 1))];
  }
  return answer;
}

}  // namespace

TypedEntry random_entry(int number, std::mt19937& random, std::string_view another) {
  TypedEntry entry;
  entry.stored.fill(' ');
  dircore::set_field(entry.stored.record_number(), number_text(number));
  for (const dircore::FieldSpec& field : kAnswerFields) {
    const std::string answer = random_answer(random, field.width);
    dircore::set_field(entry.stored.field(field), answer);
    entry.input += answer + "\n";
  }
  // Taken before the add-another answer is appended, so a test can cut the input exactly where the
  // entry's own answers end.
  entry.answers_length = entry.input.size();
  entry.input += std::string(another) + "\n";
  return entry;
}

std::string prompt_line(std::string_view text) { return std::string(text) + "\r\n"; }

void expect_opens_cleanly(const std::filesystem::path& directory) {
  const test_support::ProcessResult view =
      test_support::run_program(test_support::program_path("dirview"), directory, "");
  EXPECT_EQ(view.exit_code, 0) << "dirview: " << view.err;
  EXPECT_TRUE(test_support::integrity_ok((directory / "phone.dat").string()));
}

std::string status_report_line(std::string_view status) {
  return "DEX0002: File status " + std::string(status) + " on C:PHONE.DAT\r\n";
}

bool is_prefix_extension(const std::vector<PhoneRecord>& stored,
                         const std::vector<PhoneRecord>& before,
                         const std::vector<PhoneRecord>& added) {
  // The bounds also keep both comparisons inside their vectors. With 4 before and 3 added, a
  // stored size of 6 passes: the first 4 must equal before, and the last 2 the first 2 of added.
  if (stored.size() < before.size() || stored.size() > before.size() + added.size()) return false;
  const auto kept = stored.begin() + static_cast<std::ptrdiff_t>(before.size());
  return std::equal(before.begin(), before.end(), stored.begin()) &&
         std::equal(kept, stored.end(), added.begin());
}

}  // namespace fault_test
