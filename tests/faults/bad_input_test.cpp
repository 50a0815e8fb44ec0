// Random bytes on standard input, from a pipe and from a file, for each of the
// six programs: every run ends in time with a normal end (0), the end for lack
// of input (1) or a fatal report (99), and leaves a file that opens cleanly.
//
// DIRECTORY_STRESS_INPUTS sets the inputs per program and input kind (6 unless
// set); DIRECTORY_FAULT_SEED replaces the fixed seeds.
#include <gtest/gtest.h>

#include <array>
#include <iostream>
#include <map>
#include <string>
#include <tuple>

#include "fault_support.h"
#include "lookup_fixture.h"
#include "store_fixture.h"

using namespace fault_test;
using namespace test_support;

namespace {

constexpr std::array<std::string_view, 6> kPrograms{"dirinit", "diradd",  "diredit",
                                                    "dirdrop", "dirfind", "dirview"};
constexpr int kLongestInput = 4096;

// Bytes the console treats apart: end of file, escape, line ends, NUL, delete,
// backspace.
constexpr std::string_view kSpecialBytes{"\x1a\x1b\r\n\0\x7f\x08", 7};
// Answers that take the dialogues past their first questions.
constexpr std::array<std::string_view, 10> kAnswers{"SMITH\n", "JONES\r\n", "Y\n", "y\r", "N\n",
                                                    "1\n",     "8\n",       "0\n", "\n",  "ZORN\r"};

// Random bytes mixed with answers; the share of answers varies from input to
// input, so that some inputs go deep into the dialogues.
std::string random_input(std::mt19937& random) {
  const int length = draw(random, 0, kLongestInput);
  const int answer_share = draw(random, 3, 9);  // in tenths
  std::string input;
  while (input.size() < static_cast<std::size_t>(length)) {
    if (draw(random, 0, 9) < answer_share) {
      input += kAnswers[static_cast<std::size_t>(draw(random, 0, kAnswers.size() - 1))];
      continue;
    }
    switch (draw(random, 0, 2)) {
      case 0:
        input += static_cast<char>(draw(random, 0x20, 0x7e));
        break;
      case 1:
        input += kSpecialBytes[static_cast<std::size_t>(
            draw(random, 0, static_cast<int>(kSpecialBytes.size()) - 1))];
        break;
      default:
        input += static_cast<char>(draw(random, 0x80, 0xff));
    }
  }
  return input;
}

// How a run ended, for the summary of how far the inputs took the dialogues:
// the exit code and the first line of the report.
std::string ending_of(const ProcessResult& result) {
  return "exit " + std::to_string(result.exit_code) + " " +
         result.err.substr(0, result.err.find('\r'));
}

class BadInput : public FreshFolderTest,
                 public ::testing::WithParamInterface<std::tuple<std::size_t, InputKind>> {};

TEST_P(BadInput, EndsInTimeAndLeavesAFileThatOpensCleanly) {
  const auto [program_index, kind] = GetParam();
  const std::string_view program = kPrograms[program_index];
  const std::uint32_t seed = seed_or(3000 + static_cast<std::uint32_t>(program_index));
  std::mt19937 random(seed);
  const int inputs = rounds_from_environment("DIRECTORY_STRESS_INPUTS", 6);
  RunOptions options;
  options.input_kind = kind;
  std::map<std::string, int> endings;
  for (int round = 0; round < inputs; ++round) {
    const std::string input = random_input(random);
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round) + ": " +
                 std::to_string(input.size()) + " bytes");
    make_directory(phone_dat(), lookup_test::fixture_entries());
    const ProcessResult result = run_program(program_path(program), dir_.path(), input, options);
    ASSERT_FALSE(result.timed_out) << result.out;
    ASSERT_EQ(result.term_signal, 0) << result.err;
    EXPECT_TRUE(result.exit_code == 0 || result.exit_code == 1 || result.exit_code == 99)
        << result.exit_code << " " << result.err;
    if (result.exit_code == 1) {
      EXPECT_EQ(result.err, "INPUT ENDED BEFORE THE DIALOGUE WAS COMPLETE\r\n");
    }
    expect_opens_cleanly(dir_.path());
    const bool changed = stored_records(phone_dat()) != lookup_test::fixture_stored();
    ++endings[ending_of(result) + (changed ? ", file changed" : "")];
    if (HasFailure()) return;
  }
  for (const auto& [ending, count] : endings) std::cout << count << " x " << ending << "\n";
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<std::size_t, InputKind>>& info) {
  return std::string(kPrograms[std::get<0>(info.param)]) +
         (std::get<1>(info.param) == InputKind::pipe ? "_on_a_pipe" : "_on_a_file");
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, BadInput,
                         ::testing::Combine(::testing::Range<std::size_t>(0, kPrograms.size()),
                                            ::testing::Values(InputKind::pipe, InputKind::file)),
                         case_name);

}  // namespace
