// The signals that end a program at a prompt end its run: the file is closed,
// leaving no journal and every change made, and the process still ends by the
// signal, so that its exit status tells what happened.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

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
                                         SignalCase{"Quit", SIGQUIT}),
                         [](const testing::TestParamInfo<SignalCase>& info) {
                           return info.param.name;
                         });

}  // namespace
