#include "run_frame.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "process.h"
#include "pty_session.h"
#include "store_fixture.h"

using namespace test_support;

namespace {

std::string place_of_open() {
  TempDir dir;
  RunOptions options;
  options.arguments = {"--where"};
  return run_program(FATAL_OPEN_PATH, dir.path(), "", options).out;
}

TEST(FatalReport, MissingFileGivesTheTwoReportLinesAndExit99) {
  TempDir dir;
  const ProcessResult result = run_program(FATAL_OPEN_PATH, dir.path(), "");
  EXPECT_EQ(result.exit_code, 99);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "DEX0002: File status 35 on C:PHONE.DAT\r\n"
                        "         Error detected at offset " +
                            place_of_open() + " in segment 00 of program DIRVIEW \r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "phone.dat"));
}

TEST(FatalReport, NormalEndWritesNothingAndExits0) {
  TempDir dir;
  make_directory((dir / "phone.dat").string(), {});
  const ProcessResult result = run_program(FATAL_OPEN_PATH, dir.path(), "");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

TEST(FatalReport, WithoutAnActiveUnitThePlaceIsAsterisks) {
  EXPECT_EXIT(dircore::fatal_report(dircore::Message::insufficient_memory),
              ::testing::ExitedWithCode(99),
              "^DEX0010: Insufficient memory\r\n {9}Error detected at offset \\*{4} in segment "
              "\\*{2} of program \\*{8}\r\n$");
}

TEST(FatalReport, IndexDamageNamesTheCheckInHex) {
  EXPECT_EXIT(
      {
        dircore::begin_program("DIRFIND");
        dircore::index_damage_report(0x2A, dircore::CallSite::current());
      },
      ::testing::ExitedWithCode(99),
      "^DEX0005: Indexed file error - offset 002A\r\n {9}Error detected at offset [0-9A-F]{4} in "
      "segment 00 of program DIRFIND \r\n$");
}

// A run at a terminal that fails after showing a change it has not stored
// (failing_run.cpp): the output held since the change is dropped, while the echo
// of the answer, which came before it, is shown; the terminal is restored first,
// and the report that started is the one shown, whatever fails after it.
struct FailingRunCase {
  std::string way;
  std::string first_line;
};

void PrintTo(const FailingRunCase& failing, std::ostream* out) { *out << failing.way; }

class FailingRun : public testing::TestWithParam<FailingRunCase> {};

TEST_P(FailingRun, ShowsTheFirstReportAloneOnTheTerminalAsFound) {
  TempDir dir;
  PtyOptions options;
  options.directory = dir.path();
  options.arguments = {GetParam().way};
  PtySession session(FAILING_RUN_PATH, options);
  ASSERT_TRUE(session.wait_for_settings(
      [&](const termios& now) { return !same_settings(now, session.initial_settings()); }))
      << "the answer is not read in keys mode";
  session.send("\r");
  const PtyExit exit = session.wait_exit();
  EXPECT_EQ(exit.exit_code, 99);
  EXPECT_TRUE(std::regex_match(
      session.transcript(),
      std::regex("\r\n" + GetParam().first_line +
                 "\r\n {9}Error detected at offset [0-9A-F]{4} in segment 00 of program "
                 "FAILING \r\n")))
      << session.transcript();
  EXPECT_TRUE(same_settings(session.settings(), session.initial_settings()));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FailingRun,
    testing::Values(
        FailingRunCase{"lost-change", "DEX0002: File status 24 on C:PHONE\\.DAT"},
        FailingRunCase{"file-held", "DEX0002: File status 24 on C:PHONE\\.DAT"},
        FailingRunCase{"out-of-memory", "DEX0010: Insufficient memory"}),
    [](const testing::TestParamInfo<FailingRunCase>& info) {
      std::string name = info.param.way;
      std::erase(name, '-');
      return name;
    });

}  // namespace
