#include "run_frame.h"

#include <gtest/gtest.h>

#include "process.h"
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

}  // namespace
