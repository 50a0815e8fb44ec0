// The numbers new entries get: after the highest, past 99999 the lowest free
// above the one given last, and none once every number is taken.
#include "dircore/record_numbering.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace dircore;

namespace {

// A numbering that has noted `stored`, given in record-number order as a file
// is read.
RecordNumbering noting(const std::vector<int>& stored) {
  RecordNumbering numbering;
  for (int number : stored) {
    const std::string digits = record_number_text(number);
    numbering.note_stored(ConstField(digits.data(), digits.size()));
  }
  return numbering;
}

std::vector<std::optional<int>> next_numbers(RecordNumbering& numbering, int count) {
  std::vector<std::optional<int>> given;
  for (int i = 0; i < count; ++i) given.push_back(numbering.next());
  return given;
}

struct NumberingCase {
  std::string name;
  std::vector<int> stored;
  std::vector<std::optional<int>> given;
  bool free_numbers_at_the_end;  // gives_free_numbers() after the last
};

void PrintTo(const NumberingCase& c, std::ostream* out) { *out << c.name; }

class Numbering : public ::testing::TestWithParam<NumberingCase> {};

TEST_P(Numbering, GivesTheNumbersInTurn) {
  const NumberingCase& c = GetParam();
  RecordNumbering numbering = noting(c.stored);
  EXPECT_EQ(next_numbers(numbering, static_cast<int>(c.given.size())), c.given);
  EXPECT_EQ(numbering.gives_free_numbers(), c.free_numbers_at_the_end);
}

INSTANTIATE_TEST_SUITE_P(
    Directories, Numbering,
    ::testing::Values(
        NumberingCase{"NoFileStartsAtOne", {}, {1, 2}, false},
        NumberingCase{"SeedOnlyStartsAtOne", {0}, {1, 2}, false},
        NumberingCase{"AfterTheHighestGapsKept", {0, 1, 2, 5}, {6, 7}, false},
        NumberingCase{"PastTheHighestTheLowestFree", {0, 3, 99998}, {99999, 1, 2, 4}, true},
        NumberingCase{"HighestTakenWrapsAtOnce", {0, 2, 99999}, {1, 3, 4}, true},
        NumberingCase{"TheSearchGoesOnFromTheLastGiven", {0, 1, 3, 5, 99999}, {2, 4, 6}, true}),
    [](const auto& info) { return info.param.name; });

// Every number but 99998 is taken: that one is given, then none, and none stays.
TEST(Numbering, AFullDirectoryGivesNone) {
  std::vector<int> stored{0};
  for (int number = 1; number <= RecordNumbering::kHighest; ++number) {
    if (number != 99998) stored.push_back(number);
  }
  RecordNumbering numbering = noting(stored);
  EXPECT_EQ(numbering.free_count(), 1);
  EXPECT_EQ(next_numbers(numbering, 3),
            (std::vector<std::optional<int>>{99998, std::nullopt, std::nullopt}));
  EXPECT_EQ(numbering.free_count(), 0);
}

TEST(Numbering, FreeNumbersLeaveOutTheSeedAndCountTheGiven) {
  RecordNumbering numbering = noting({0, 7, 99999});
  EXPECT_EQ(numbering.free_count(), 99997);
  numbering.next();
  EXPECT_EQ(numbering.free_count(), 99996);
}

// Read from a damaged file, a number that is not five digits is passed over.
TEST(Numbering, ANumberThatIsNotDigitsCountsForNothing) {
  RecordNumbering numbering = noting({4});
  const std::string odd = "ABCDE";
  numbering.note_stored(ConstField(odd.data(), odd.size()));
  EXPECT_EQ(numbering.free_count(), 99998);
  EXPECT_EQ(numbering.next(), 5);
}

TEST(Numbering, NumbersAreFiveDigits) {
  EXPECT_EQ(record_number_text(1), "00001");
  EXPECT_EQ(record_number_text(99999), "99999");
}

}  // namespace
