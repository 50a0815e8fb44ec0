/*
 * Runs the dirdrop program on typed answers and checks its screen, its exit code and the entries
 * left in the directory. Expected screens are put together from small pieces in the order the
 * answers call for them: a question, an entry with the delete question, and the same followed by
 * the see-next question after a no. The table of cases sends ordinary dialogues through
 * expect_dialogue(). The tests after it need a setting of their own: a directory with no entries,
 * a terminal, a full disk and a missing directory.
 */
#include <gtest/gtest.h>

#include "lookup_fixture.h"
#include "small_disk.h"
#include "store_fixture.h"

using namespace lookup_test;

namespace {

const std::string kNameQuestion = line("ENTER PHONE LAST NAME TO DELETE");
const std::string kDeleteQuestion = line(" ") + line("DELETE THIS RECORD (Y/N)?");
const std::string kSeeNextQuestion = line("SEE NEXT RECORD (Y/N)?");
const std::string kDeleteError = line("ERROR DELETING RECORD");

// Ends at the delete question, so that what the answer brings can be added after it: nothing for a
// yes that deletes, the see-next question for a no, and the error line for a yes that fails.
std::string shown(const PhoneRecord& record) { return block(record) + kDeleteQuestion; }

// An entry shown, a no to deleting it and the see-next question.
std::string passed(const PhoneRecord& record) { return shown(record) + kSeeNextQuestion; }

// A search that finds nothing still shows an entry, blank but for the typed name. ZZZ sorts after
// TAYLOR, the last entry that paging reaches, so it finds nothing.
const PhoneRecord kNotFound = typed_name_only("ZZZ");

class DirdropDialogue : public DialogueTest {};

// Example: SMITH, n, y, y shows SMITH ANN (00002), declines her, pages on to SMITH BOB and deletes
// 00003, which leaves 00001, 00002 and 00004 in last-name order.
TEST_P(DirdropDialogue, DeletesOnlyTheEntryAnsweredYes) { expect_dialogue("dirdrop"); }

// The answer fields keep their last value. In JONES, N, Y, N, Y, Q, N, N the Q comes at SMITH BOB
// while see-next still holds Y, so TAYLOR follows without the question; with no earlier see-next
// answer, the name question returns. Enter alone keeps an earlier N in the delete field.
// Lower-case smith sorts after TAYLOR, so it finds nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, DirdropDialogue,
    ::testing::Values(
        DialogueCase{.name = "EnterAloneAtTheFirstQuestionEnds",
                     .input = answers({""}),
                     .screen = kNameQuestion},
        DialogueCase{.name = "YesDeletesTheFirstOfTheNameAndEnds",
                     .input = answers({"SMITH", "Y"}),
                     .screen = kNameQuestion + shown(smith_ann()),
                     .stored = fixture_stored_without("00002"),
                     .order = {"00001", "00003", "00004"}},
        DialogueCase{.name = "YesAfterPagingDeletesTheEntryShown",
                     .input = answers({"SMITH", "n", "y", "y"}),
                     .screen = kNameQuestion + passed(smith_ann()) + shown(smith_bob()),
                     .stored = fixture_stored_without("00003"),
                     .order = {"00001", "00002", "00004"}},
        DialogueCase{.name = "AnAbsentNameOffersTheFirstNameAfterIt",
                     .input = answers({"KING", "Y"}),
                     .screen = kNameQuestion + shown(smith_ann()),
                     .stored = fixture_stored_without("00002"),
                     .order = {"00001", "00003", "00004"}},
        DialogueCase{.name = "PagingToTheEndDeletesNothingAndAsksAgain",
                     .input = answers({"SMITH", "N", "Y", "N", "Y", "N", "Y", ""}),
                     .screen = kNameQuestion + passed(smith_ann()) + passed(smith_bob()) +
                               passed(taylor()) + kNameQuestion},
        DialogueCase{.name = "NoToSeeingTheNextEnds",
                     .input = answers({"JONES", "N", "N"}),
                     .screen = kNameQuestion + passed(jones())},
        DialogueCase{.name = "OtherSeeNextAnswerAsksForANameAgain",
                     .input = answers({"JONES", "N", "Y", "N", "X", ""}),
                     .screen = kNameQuestion + passed(jones()) + passed(smith_ann()) +
                               kNameQuestion},
        DialogueCase{.name = "OtherDeleteAnswerActsOnTheKeptSeeNextAnswer",
                     .input = answers({"JONES", "N", "Y", "N", "Y", "Q", "N", "N"}),
                     .screen = kNameQuestion + passed(jones()) + passed(smith_ann()) +
                               shown(smith_bob()) + passed(taylor())},
        DialogueCase{.name = "EnterAloneAsTheFirstDeleteAnswerIsNeitherYesNorNo",
                     .input = answers({"SMITH", "", ""}),
                     .screen = kNameQuestion + shown(smith_ann()) + kNameQuestion},
        DialogueCase{.name = "EnterAloneRepeatsAnEarlierNo",
                     .input = answers({"SMITH", "N", "Y", "", "N"}),
                     .screen = kNameQuestion + passed(smith_ann()) + passed(smith_bob())},
        DialogueCase{.name = "YesWhenNothingWasFoundFailsAndEnds",
                     .input = answers({"ZZZ", "Y"}),
                     .screen = kNameQuestion + shown(kNotFound) + kDeleteError},
        DialogueCase{.name = "PagingOnFromNothingFoundAsksAgainWithoutReading",
                     .input = answers({"ZZZ", "N", "Y", ""}),
                     .screen = kNameQuestion + passed(kNotFound) + kNameQuestion},
        DialogueCase{.name = "LowerCaseFindsNoCapitalisedName",
                     .input = answers({"smith", "Y"}),
                     .screen = kNameQuestion + shown(typed_name_only("smith")) + kDeleteError},
        // With the input ended every answer leaves its field as it was: the
        // kept no and yes page on to the end, and nothing is deleted.
        DialogueCase{.name = "InputEndingAtKeptAnswersPagesToTheEndAndEnds",
                     .input = answers({"SMITH", "N", "Y"}),
                     .screen = kNameQuestion + passed(smith_ann()) + passed(smith_bob()) +
                               passed(taylor()) + kNameQuestion}),
    case_name);

class DirdropTest : public LookupTest {};

// The seed record is never offered: every typed name sorts after its last name.
TEST_F(DirdropTest, TheSeedRecordIsNeverDeleted) {
  // With no entries given, the directory holds the seed record alone.
  test_support::make_directory(phone_dat(), {});
  const auto result = run("dirdrop", answers({"A", "Y"}));
  // A delete that finds no record is reported on the screen but still ends with exit code 0,
  // unlike the full disk below.
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, kNameQuestion + shown(typed_name_only("A")) + kDeleteError);
  EXPECT_EQ(stored(), std::vector<PhoneRecord>{dircore::seed_record()});
}

TEST_F(DirdropTest, EchoesTheDialogueAtATerminal) {
  // Each step pairs the keys typed with the echo and the screen they bring. The last step expects
  // its echo alone, because a successful yes ends the run without a message.
  expect_terminal_dialogue("dirdrop", dir_.path(), kNameQuestion,
                           {{"SMITH\r", "SMITH\r\n" + shown(smith_ann())},
                            {"N\r", "N\r\n" + kSeeNextQuestion},
                            {"Y\r", "Y\r\n" + shown(smith_bob())},
                            {"y\r", "y\r\n"}});
  EXPECT_EQ(stored(), fixture_stored_without("00003"));
}

// The entry cannot be deleted: what was shown before the attempt is shown
// before the report, and the entry stays.
TEST_F(DirdropTest, OnAFullDiskShowsTheEntryAndItsQuestionThenTheReport) {
  test_support::SmallDisk disk(dir_ / "small");
  if (!disk.unavailable().empty()) GTEST_SKIP() << disk.unavailable();
  // The directory has to lie on the small disk, not at phone_dat(), for the delete to run out of
  // space.
  const std::string phone = (disk.path() / "phone.dat").string();
  test_support::make_directory(phone, fixture_entries());
  const auto result =
      disk.run_when_full(test_support::program_path("dirdrop"), answers({"SMITH", "Y"}));
  EXPECT_EQ(result.exit_code, 99);
  // No error line follows the question here: the failure goes to standard error with exit code 99.
  EXPECT_EQ(result.out, kNameQuestion + shown(smith_ann()));
  EXPECT_TRUE(result.err.starts_with("DEX0002: File status 24 on C:PHONE.DAT\r\n")) << result.err;
  EXPECT_EQ(test_support::stored_records(phone), fixture_stored());
}

TEST(Dirdrop, MissingDirectoryIsReported) { expect_missing_directory_reported("dirdrop", "DIRDROP"); }

}  // namespace
