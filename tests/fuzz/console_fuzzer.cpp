// Fuzzes key decoding and line editing: each input is a run of keystrokes, typed at
// a pseudo-terminal or redirected from a file, answered into fields of the widths
// the programs use, in the C locale or a UTF-8 one. Any crash, hang or sanitizer
// report is a failure.
//
// The first byte chooses the setting (bit 0: terminal, bit 1: UTF-8); the rest is
// what the user types.
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "console.h"
#include "harness.h"

using namespace dircore;

namespace {

struct RunEnded {};

[[noreturn]] void throw_run_ended(int, bool) { throw RunEnded{}; }

// Standard input comes from `fd` until the object goes.
class StandardInput {
 public:
  explicit StandardInput(int fd) {
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
  }
  ~StandardInput() {
    const int nothing = ::open("/dev/null", O_RDONLY);
    ::dup2(nothing, STDIN_FILENO);
    ::close(nothing);
  }
  StandardInput(const StandardInput&) = delete;
  StandardInput& operator=(const StandardInput&) = delete;
};

void write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) std::abort();
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Answers into fields until the keystrokes run out.
void answer_questions() {
  constexpr std::array<std::size_t, 8> kWidths = {20, 1, 30, 2, 10, 5, 33, 20};
  std::array<char, 33> field{};
  for (int question = 0; question < 256 && !input_exhausted(); ++question) {
    field.fill('X');
    if (question % 5 == 4) {
      accept_digits(Field(field).first(1), 1);
    } else {
      accept_text(Field(field).first(kWidths[question % kWidths.size()]));
    }
  }
}

void type_at_terminal(const std::uint8_t* keys, std::size_t size) {
  int keyboard = -1, screen = -1;
  if (::openpty(&keyboard, &screen, nullptr, nullptr, nullptr) != 0) std::abort();
  StandardInput input(screen);
  show_text("", LineEnd::no);  // the console takes the terminal's keys over now
  write_all(keyboard, keys, size);
  ::close(keyboard);  // once the keys are read, the terminal reports its end
  answer_questions();
  reset_console();
}

void type_into_file(const std::uint8_t* keys, std::size_t size) {
  const char* name = "keys.txt";
  const int out = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  write_all(out, keys, size);
  ::close(out);
  StandardInput input(::open(name, O_RDONLY));
  answer_questions();
  reset_console();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string folder = (std::filesystem::temp_directory_path() / "console-fuzz-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr || ::chdir(folder.c_str()) != 0) std::abort();
  const int nowhere = ::open("/dev/null", O_WRONLY);
  ::dup2(nowhere, STDOUT_FILENO);  // the echo
  ::close(nowhere);
  set_process_end(throw_run_ended);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 2048) return -1;  // a terminal holds only so much type-ahead
  const bool at_terminal = (data[0] & 1) != 0;
  ::setenv("LC_ALL", (data[0] & 2) != 0 ? "C.UTF-8" : "C", 1);
  reset_run();
  try {
    begin_program("KEYFUZZ");
    if (at_terminal) {
      type_at_terminal(data + 1, size - 1);
    } else {
      type_into_file(data + 1, size - 1);
    }
  } catch (const RunEnded&) {
    std::abort();  // answering never ends the run
  }
  return 0;
}
