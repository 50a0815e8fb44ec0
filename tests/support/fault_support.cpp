/*
 * Supplies the fault tests with repeatable random entries and with checks of the file afterwards.
 * Random choices go through one generator passed by reference, so the same seed and the same order
 * of calls give the same entries. Each entry carries both the typed bytes and the record they
 * should become, so stored records can be compared with what was fed in.
 */
#include "fault_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "store_fixture.h"

namespace fault_test {

test_support::RunOptions input_from(const std::filesystem::path& input_file) {
  test_support::RunOptions options;
  options.input_kind = test_support::InputKind::file;
  options.input_file = input_file;
  return options;
}

int rounds_from_environment(const char* name, int ci_default) {
  const char* value = std::getenv(name);
  // An empty value counts as unset. Zero, a negative number or text without leading digits is
  // raised to 1, so a loop over the rounds runs at least once.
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

namespace {

// Letters first, so that a last name is never blank; answers run up to a few
// characters past their field, which cuts them.
std::string random_answer(std::mt19937& random, std::size_t width) {
  static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static constexpr std::string_view kAnyCharacter = "ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789-.";
  std::string answer(1, kLetters[static_cast<std::size_t>(draw(random, 0, 25))]);
  // The length counts the letter already there: for a field of width 2 it is drawn from 1 to 5,
  // and the loop adds the remaining 0 to 4 characters.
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
  dircore::set_field(entry.stored.record_number(), test_support::number_text(number));
  for (const dircore::FieldSpec& field : test_support::kAnswerFields) {
    const std::string answer = random_answer(random, field.width);
    // The record takes the answer fitted to the field while the input keeps it in full, so an
    // overlong answer tests that the program cuts it the same way.
    dircore::set_field(entry.stored.field(field), answer);
    entry.input += answer + "\n";
  }
  // Taken before the add-another answer is appended, so it marks the point where the eight answers
  // are complete.
  entry.answers_length = entry.input.size();
  entry.input += std::string(another) + "\n";
  return entry;
}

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
  // Bounds the sizes first, because the three-iterator std::equal below reads as many elements
  // from its second range as the first one has. With 3 records before and 2 added, only 3 to 5
  // stored records pass.
  if (stored.size() < before.size() || stored.size() > before.size() + added.size()) return false;
  const auto kept = stored.begin() + static_cast<std::ptrdiff_t>(before.size());
  return std::equal(before.begin(), before.end(), stored.begin()) &&
         std::equal(kept, stored.end(), added.begin());
}

}  // namespace fault_test
