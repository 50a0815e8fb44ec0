// Answer editing: typing, erasing and taking characters again, in fields of
// bytes and of digits.
#include <gtest/gtest.h>

#include <string>

#include "console_answer.h"

namespace {

using namespace dircore;

// Two bytes in one column, so in the cases that use it the number of bytes and the number of
// characters differ.
const Character kEAcute{"\xc3\xa9", 1};

struct EditCase {
  std::string name;
  bool digits;
  // Bytes for a text answer, digits for a digit one.
  std::size_t limit;
  // '<' erases (backspace, left arrow), '>' takes again (right arrow), '@' types
  // an e acute (two bytes), any other byte types itself.
  std::string edits;
  // For each edit: 't' taken, 'r' refused, 'i' ignored, 'e' erased, '-' nothing
  // to erase.
  std::string outcomes;
  std::string typed;
};

void PrintTo(const EditCase& edit_case, std::ostream* out) { *out << edit_case.name; }

class AnswerEditing : public testing::TestWithParam<EditCase> {};

TEST_P(AnswerEditing, TakesWhatFits) {
  const EditCase& edit_case = GetParam();
  Answer answer = edit_case.digits ? Answer::digits(edit_case.limit)
                                   : Answer::text(edit_case.limit);
  std::string outcomes;
  for (char edit : edit_case.edits) {
    if (edit == '<') {
      // A null pointer means that nothing stood there to erase; the loop goes on, so later edits
      // are still tried.
      outcomes += answer.erase() != nullptr ? 'e' : '-';
      continue;
    }
    const Outcome outcome = edit == '>'   ? answer.retake()
                            : edit == '@' ? answer.type(kEAcute)
                                          : answer.type({std::string(1, edit)});
    outcomes += outcome == Outcome::taken ? 't' : outcome == Outcome::refused ? 'r' : 'i';
  }
  // Both are checked because an edit can be judged wrongly and still leave the right text: an
  // ignored '>' and a refused one type nothing alike.
  EXPECT_EQ(outcomes, edit_case.outcomes);
  EXPECT_EQ(answer.typed(), edit_case.typed);
}

// In "ABC<<<X>>>" the three erasures leave nothing typed, X takes the place of A, two '>' bring
// back B and C, and the third is ignored at the furthest point reached. In "ab<<@>" with a limit
// of 2 the e acute uses both bytes, so b no longer fits and '>' is refused, not ignored.
INSTANTIATE_TEST_SUITE_P(
    Edits, AnswerEditing,
    testing::Values(
        EditCase{"Typed", false, 20, "JONES", "ttttt", "JONES"},
        EditCase{"FullFieldRefuses", false, 2, "ABC", "ttr", "AB"},
        EditCase{"ErasedThenTakenAgain", false, 20, "ABC<<>>", "ttteett", "ABC"},
        EditCase{"TakingAgainStopsAtTheFurthest", false, 20, "AB<<>>>C", "tteettit", "ABC"},
        EditCase{"TakingAgainAtTheStartOfNothing", false, 20, ">A", "it", "A"},
        EditCase{"TypingAfterErasingReplaces", false, 20, "ABC<<X>", "ttteett", "AXC"},
        EditCase{"FurthestStaysWhereItWas", false, 20, "ABC<<<X>>>", "ttteeettti", "XBC"},
        EditCase{"EraseAtTheStartDoesNothing", false, 20, "<A<<", "-te-", ""},
        EditCase{"WholeCharacterNeedsItsBytes", false, 2, "a@", "tr", "a"},
        EditCase{"WholeCharacterFillsTheField", false, 2, "@X", "tr", "\xc3\xa9"},
        EditCase{"TakingAgainJudgedLikeTyping", false, 2, "ab<<@>", "tteetr", "\xc3\xa9"},
        EditCase{"DigitsOnly", true, 3, "1a-2. 3", "trrtrrt", "123"},
        EditCase{"DigitsUpToTheirNumber", true, 2, "123", "ttr", "12"},
        EditCase{"ErasedDigitGivenBack", true, 1, "7<8", "tet", "8"},
        EditCase{"DigitFieldRefusesWholeCharacter", true, 3, "@", "r", ""}),
    [](const testing::TestParamInfo<EditCase>& info) { return info.param.name; });

}  // namespace
