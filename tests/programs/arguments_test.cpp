// Every dialogue program's command line, run as users run it: --help and
// --version answer on standard output and end with 0, anything else is named
// on standard error and ends with 2, and in no case is phone.dat opened,
// created or changed (dirinit --help leaves the directory as it was).
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <tuple>

#include "dircore/keyed_file.h"
#include "lookup_fixture.h"
#include "process.h"
#include "store_fixture.h"

using namespace test_support;

namespace {

constexpr std::string_view kPrograms[] = {"dirinit", "diradd",  "diredit",
                                          "dirdrop", "dirfind", "dirview"};

enum class Asked { help, version, wrong };

struct ArgumentCase {
  std::string name;  // the test's
  std::vector<std::string> arguments;
  Asked asked;
};

void PrintTo(const ArgumentCase& argument_case, std::ostream* out) { *out << argument_case.name; }

const ArgumentCase kCases[] = {
    {"Help", {"--help"}, Asked::help},
    {"Version", {"--version"}, Asked::version},
    {"UnknownOption", {"--bogus"}, Asked::wrong},
    {"ShortOption", {"-h"}, Asked::wrong},
    {"Operand", {"phone.dat"}, Asked::wrong},
};

// What the program must have written for the case.
void expect_answer(std::string_view program, const ArgumentCase& argument_case,
                   const ProcessResult& result) {
  const std::string name(program);
  switch (argument_case.asked) {
    case Asked::help:
      EXPECT_EQ(result.exit_code, 0);
      EXPECT_EQ(result.err, "");
      EXPECT_TRUE(result.out.starts_with("Usage: " + name + "\n")) << result.out;
      EXPECT_NE(result.out.find("phone.dat in the current folder"), std::string::npos)
          << result.out;
      for (const char* code : {"0", "2", "99"}) {
        EXPECT_TRUE(std::regex_search(result.out, std::regex(std::string("\\n +") + code + " ")))
            << "exit code " << code << " in\n"
            << result.out;
      }
      EXPECT_NE(result.out.find("man " + name), std::string::npos) << result.out;
      break;
    case Asked::version:
      EXPECT_EQ(result.exit_code, 0);
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.out, name + " (phone directory) " PROJECT_VERSION "\n");
      break;
    case Asked::wrong: {
      EXPECT_EQ(result.exit_code, 2);
      EXPECT_EQ(result.out, "");
      const std::string first_line = result.err.substr(0, result.err.find('\n'));
      EXPECT_TRUE(first_line.starts_with(name + ": ")) << result.err;
      EXPECT_NE(first_line.find("'" + argument_case.arguments.back() + "'"), std::string::npos)
          << "the argument is not named: " << result.err;
      break;
    }
  }
}

class CommandLine
    : public FreshFolderTest,
      public ::testing::WithParamInterface<std::tuple<std::string_view, ArgumentCase>> {
 protected:
  ProcessResult run() {
    RunOptions options;
    options.arguments = std::get<1>(GetParam()).arguments;
    return run_program(program_path(std::get<0>(GetParam())), dir_.path(), "SMITH\n", options);
  }
};

TEST_P(CommandLine, AnswersWithoutCreatingTheDirectory) {
  const ProcessResult result = run();
  expect_answer(std::get<0>(GetParam()), std::get<1>(GetParam()), result);
  EXPECT_FALSE(std::filesystem::exists(phone_dat()));
}

// The directory is held open for changing meanwhile, so a program that opened
// it would be refused and end with 99 instead.
TEST_P(CommandLine, AnswersWithoutOpeningOrChangingTheDirectory) {
  make_directory(phone_dat(), lookup_test::fixture_entries());
  const std::string before = read_file(phone_dat());
  dircore::PhoneRecord buffer;
  dircore::DirectoryFile held(buffer, phone_dat());
  held.open(dircore::OpenMode::input_output);
  const ProcessResult result = run();
  held.close();
  expect_answer(std::get<0>(GetParam()), std::get<1>(GetParam()), result);
  EXPECT_EQ(read_file(phone_dat()), before);
  EXPECT_EQ(stored_records(phone_dat()), lookup_test::fixture_stored());
}

std::string case_name(
    const ::testing::TestParamInfo<std::tuple<std::string_view, ArgumentCase>>& info) {
  return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, CommandLine,
                         ::testing::Combine(::testing::ValuesIn(kPrograms),
                                            ::testing::ValuesIn(kCases)),
                         case_name);

}  // namespace
