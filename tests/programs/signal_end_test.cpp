// The signals that end a program at a prompt end its run: the file is closed,
// leaving no journal and every change made, and the process still ends by the
// signal, so that its exit status tells what happened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "dialogue_text.h"
#include "process.h"
#include "store_fixture.h"

namespace {

using namespace test_support;

struct SignalCase {
  std::string name;
  int signal_number;
};

void PrintTo(const SignalCase& signal_case, std::ostream* out) { *out << signal_case.name; }

class EndingSignal : public testing::TestWithParam<SignalCase> {};

TEST_P(EndingSignal, AtAPromptAfterAChangeClosesTheFile) {
  TempDir dir;
  const std::string phone_dat = (dir / "phone.dat").string();
  make_directory(phone_dat, {});
  RunningProgram diradd(program_path("diradd"), dir.path());
  ASSERT_TRUE(diradd.read_until(line("ENTER LAST NAME")));
  diradd.send("JONES\nANN\n1 MAIN\nCITY\nIL\n1\n2\n3\nY\n");
  ASSERT_TRUE(diradd.read_until(line("ENTER LAST NAME"))) << diradd.out();
  ASSERT_EQ(::kill(diradd.pid(), GetParam().signal_number), 0);
  const ProcessResult result = diradd.wait_exit();
  EXPECT_EQ(result.term_signal, GetParam().signal_number)
      << "exit code " << result.exit_code << result.out << result.err;
  EXPECT_FALSE(std::filesystem::exists(phone_dat + "-journal"));
  EXPECT_EQ(stored_records(phone_dat).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         testing::Values(SignalCase{"Interrupt", SIGINT},
                                         SignalCase{"Termination", SIGTERM},
                                         SignalCase{"HangUp", SIGHUP},
                                         SignalCase{"Quit", SIGQUIT},
                                         SignalCase{"BrokenPipe", SIGPIPE}),
                         [](const testing::TestParamInfo<SignalCase>& info) {
                           return info.param.name;
                         });

// ---------------------------------------------------------------------------
// Standard output a pipe that its reader closes during a load from a file: the
// run ends as for SIGPIPE above, with the entries read so far stored.

enum class Closing {
  at_once,           // before the first output: a change waits when it comes
  after_the_first,   // once output has come: the rest leaves at the end
};

struct ClosedOutputCase {
  std::string name;
  Closing closing;
};

void PrintTo(const ClosedOutputCase& closed, std::ostream* out) { *out << closed.name; }

// Waits until `fd` has something to read; false after kPatience.
bool wait_readable(int fd) {
  pollfd readable{fd, POLLIN, 0};
  return ::poll(&readable, 1, static_cast<int>(kPatience.count())) == 1;
}

// Every stored entry is one of the first loaded, in order: NAME1, NAME2, ...
void expect_first_entries_stored(const std::string& phone_dat, std::size_t loaded) {
  const std::vector<dircore::PhoneRecord> stored = stored_records(phone_dat);
  ASSERT_FALSE(stored.empty());
  EXPECT_LE(stored.size() - 1, loaded);
  for (std::size_t i = 1; i < stored.size(); ++i) {
    EXPECT_TRUE(dircore::text_of(stored[i].last_name()).starts_with("NAME" + std::to_string(i) + " "))
        << "record " << i;
  }
  EXPECT_TRUE(integrity_ok(phone_dat));
}

class ClosedOutput : public testing::TestWithParam<ClosedOutputCase> {};

TEST_P(ClosedOutput, DuringALoadEndsTheRunAsSigpipe) {
  constexpr int kEntries = 2000;  // their dialogue is many times what a pipe holds
  TempDir dir;
  const std::string phone_dat = (dir / "phone.dat").string();
  make_directory(phone_dat, {});
  write_file(dir / "answers", entries_to_add(kEntries));
  const ChildCommand command(program_path("diradd"), dir.path(), {}, {});
  const int answers = ::open((dir / "answers").c_str(), O_RDONLY | O_CLOEXEC);
  int output[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(answers, STDIN_FILENO);
    ::dup2(output[1], STDOUT_FILENO);
    command.exec();
  }
  ::close(answers);
  ::close(output[1]);
  if (GetParam().closing == Closing::after_the_first) {
    EXPECT_TRUE(wait_readable(output[0]));
  }
  ::close(output[0]);

  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(exit_of(status).term_signal, SIGPIPE) << "status " << status;
  EXPECT_FALSE(std::filesystem::exists(phone_dat + "-journal"));
  expect_first_entries_stored(phone_dat, kEntries);
}

INSTANTIATE_TEST_SUITE_P(
    Closings, ClosedOutput,
    testing::Values(ClosedOutputCase{"BeforeTheFirstOutput", Closing::at_once},
                    ClosedOutputCase{"OnceOutputCame", Closing::after_the_first}),
    [](const testing::TestParamInfo<ClosedOutputCase>& info) { return info.param.name; });

}  // namespace
