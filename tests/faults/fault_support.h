// What the fault suites share: a program running in the background while the
// test feeds it, watches it and kills it; how many rounds to try and from which
// seed; diradd entries made up at random; and the looks at a file after a fault.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "process.h"
#include "record.h"

namespace fault_test {

using dircore::PhoneRecord;

// How long a test waits for what it expects before it gives up: generous, as
// tests run on loaded machines; nothing waits this long unless a test fails.
inline constexpr std::chrono::milliseconds kPatience{20000};

// A program started in `directory`, in a session of its own without a
// controlling terminal, its output and errors on pipes. Standard input is a
// pipe the test writes to, or the file `input_file` when one is given.
class BackgroundProgram {
 public:
  BackgroundProgram(const std::filesystem::path& program, const std::filesystem::path& directory,
                    const std::optional<std::filesystem::path>& input_file = std::nullopt);
  // Kills the program if it is still running.
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  // Writes `bytes` to the input pipe, reading output meanwhile; a program that
  // has gone takes nothing more.
  void send(std::string_view bytes);
  void close_input();

  // Waits until standard output brings `text` after what earlier calls have
  // consumed; false when it does not come within `timeout`.
  bool read_until(std::string_view text, std::chrono::milliseconds timeout = kPatience);

  // Lets the program run for `duration`, reading its output meanwhile.
  void run_for(std::chrono::microseconds duration);

  void kill();

  // Waits for the end, reading output meanwhile; on timeout the program is killed.
  test_support::ProcessResult wait_exit(std::chrono::milliseconds timeout = kPatience);

  const std::string& out() const { return result_.out; }

 private:
  // Reads what arrives within `wait`; false once both output pipes have closed.
  bool pump(std::chrono::milliseconds wait);

  pid_t child_ = -1;
  int input_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool ended_ = false;
  std::size_t consumed_ = 0;
  test_support::ProcessResult result_;
};

// The whole number in environment variable `name`, or `ci_default` when unset.
int rounds_from_environment(const char* name, int ci_default);

// DIRECTORY_FAULT_SEED when set, else `fixed`; tests print it on failure.
std::uint32_t seed_or(std::uint32_t fixed);

// A whole number drawn evenly from [low, high].
int draw(std::mt19937& random, int low, int high);

// Five digits with leading zeros.
std::string number_text(int number);

// One entry as diradd is fed it: eight answers each ended by LF, then the
// answer to the add-another question; and the record it stores.
struct TypedEntry {
  std::string input;
  std::size_t answers_length = 0;  // bytes up to the end of the eighth answer
  PhoneRecord stored;
};

// An entry of random answers of random lengths, some longer than their fields,
// to be stored under `number`.
TypedEntry random_entry(int number, std::mt19937& random, std::string_view another = "Y");

// A dialogue prompt as it is written: the text, then CR LF.
std::string prompt_line(std::string_view text);

inline const std::string kLastNamePrompt = prompt_line("ENTER LAST NAME");

// Starts dirview on the directory in `directory` and checks that it lists the
// file and ends normally, then runs the engine's integrity check. dirview goes
// first: as a reader it rolls back what a killed writer left unfinished.
void expect_opens_cleanly(const std::filesystem::path& directory);

// The first line of a fatal report for file status `status` on phone.dat.
std::string status_report_line(std::string_view status);

// True when `stored` is `before` followed by the first entries of `added`, and
// nothing else.
bool is_prefix_extension(const std::vector<PhoneRecord>& stored,
                         const std::vector<PhoneRecord>& before,
                         const std::vector<PhoneRecord>& added);

}  // namespace fault_test
