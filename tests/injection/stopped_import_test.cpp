// dirimport signalled in the middle of its transaction: the fault layer stops the
// process at a write of the engine a quarter into the run (fault_shim.cpp, plans
// ending in ":stop"), where the import is large enough to have written pages of
// phone.dat itself; the test sends the signal and continues it. The run ends by
// that signal, with nothing added: the file is byte for byte as before, and no
// journal is left beside it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "fault_layer.h"
#include "lookup_fixture.h"
#include "process.h"
#include "store_fixture.h"

using namespace test_support;

namespace {

const std::filesystem::path kInjectedPrograms = DIRECTORY_INJECTED_DIR;
// More than the page cache of a file being added to holds (5 MiB), so that the
// engine writes pages out mid-import.
constexpr int kEntries = 40000;

struct SignalCase {
  std::string name;
  int signal_number;
};

void PrintTo(const SignalCase& signal_case, std::ostream* out) { *out << signal_case.name; }

class SignalledImport : public ::testing::TestWithParam<SignalCase> {
 protected:
  void SetUp() override {
    std::string input = "last_name,first_name,city\n";
    for (int i = 0; i < kEntries; ++i) {
      input += "NAME" + std::to_string(i) + ",FIRST" + std::to_string(i) + ",CITY\n";
    }
    write_file(dir_ / "entries.csv", input);
  }

  // Runs the injected dirimport on the entries under `plan`; for a plan that
  // stops it, `signal_number` is sent while it is stopped.
  ProcessResult import(const std::string& plan, int signal_number = 0) {
    std::filesystem::remove(log_file());
    RunOptions options;
    options.arguments = {"entries.csv"};
    options.environment = {{fault_layer::kPlanVariable, plan},
                           {fault_layer::kLogVariable, log_file().string()}};
    RunningProgram dirimport(kInjectedPrograms / "dirimport", dir_.path(), options);
    if (signal_number != 0) {
      if (!dirimport.wait_until_stopped()) return dirimport.wait_exit();
      ::kill(dirimport.pid(), signal_number);
      ::kill(dirimport.pid(), SIGCONT);
    }
    return dirimport.wait_exit();
  }

  // The number of the engine's writes in a whole run, from the counts the layer
  // logs.
  long writes_of_a_whole_run() {
    make_directory(phone_dat(), lookup_test::fixture_entries());
    const ProcessResult result = import("");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const std::string log = read_file(log_file());
    const std::string counted = " write=";
    const std::size_t at = log.find(counted);
    return at == std::string::npos ? 0 : std::stol(log.substr(at + counted.size()));
  }

  std::string phone_dat() const { return (dir_ / "phone.dat").string(); }
  std::filesystem::path log_file() const { return dir_ / "inject.log"; }

  TempDir dir_;

};

TEST_P(SignalledImport, EndsByTheSignalAndAddsNothing) {
  const long writes = writes_of_a_whole_run();
  ASSERT_GT(writes, 0);
  make_directory(phone_dat(), lookup_test::fixture_entries());
  const std::string before = read_file(phone_dat());

  const int signal_number = GetParam().signal_number;
  const ProcessResult result =
      import("write:" + std::to_string(writes / 4) + ":stop", signal_number);
  const std::string log = read_file(log_file());
  // The mangled name of OpenFile::write, on the backtrace logged at the stop.
  ASSERT_NE(log.find("OpenFile5write"), std::string::npos)
      << "the stop was not in the middle of the import:\n"
      << log;
  EXPECT_EQ(result.term_signal, signal_number)
      << "exit code " << result.exit_code << "\n"
      << result.out << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(std::filesystem::exists(phone_dat() + "-journal"));
  EXPECT_TRUE(read_file(phone_dat()) == before) << "phone.dat changed";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalledImport,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT},
                                           SignalCase{"Termination", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP},
                                           SignalCase{"Quit", SIGQUIT},
                                           SignalCase{"BrokenPipe", SIGPIPE}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                           return info.param.name;
                         });

}  // namespace
