/*
 * Runs the diredit program on typed answers and checks the screen, the stored entries and their
 * last-name order. One table changes a single field of SMITH ANN through field_change(), which
 * builds both the answers and the expected screen; a second table covers paging, refusals, kept
 * answers and the end of input. The screen helpers build on each other: shown() ends at the change
 * question, passed() adds a no and the see-next question, and changed() covers one field step up
 * to the menu's return. A last pair of tests covers the terminal and a missing directory.
 */
#include <gtest/gtest.h>

#include "lookup_fixture.h"

using namespace lookup_test;
namespace fields = dircore::fields;

namespace {

const std::string kNameQuestion = line("ENTER PHONE LAST NAME TO MODIFY");
const std::string kChangeQuestion = line(" ") + line("CHANGE THIS RECORD (Y/N)?");
const std::string kSeeNextQuestion = line("SEE NEXT RECORD (Y/N)?");
const std::string kMenu = line(" ") + line("ENTER THE NUMBER OF THE FIELD") +
                          line(" TO CHANGE (1-8) ZERO QUITS.");
const std::string kRewriteError = line("ERROR REWRITING PHONE RECORD");
const std::string kLastNamePrompt = line("ENTER NEW LAST NAME");
// A blank last name is refused and asked for again at once, so the refusal carries the next prompt
// with it. The first prompt is not part of it; cases add kLastNamePrompt before it.
const std::string kLastNameRefusal = line("LAST NAME MUST BE ENTERED!") + kLastNamePrompt;

std::string shown(const PhoneRecord& record) { return block(record) + kChangeQuestion; }

// An entry shown, a no to changing it and the see-next question.
std::string passed(const PhoneRecord& record) { return shown(record) + kSeeNextQuestion; }

// The field step's prompt, then the changed entry shown and the menu again.
std::string changed(std::string_view prompt, const PhoneRecord& result) {
  return line(prompt) + block(result) + kMenu;
}

// Changes the last name alone, so the entry keeps its record number and can be followed to its new
// place in the order.
PhoneRecord renamed(const PhoneRecord& record, std::string_view last_name) {
  return with_field(record, fields::last_name, last_name);
}

// Record numbers in last-name order after SMITH ANN (00002) is renamed. As ZORN she comes after
// TAYLOR (00004), as ADAMS before JONES (00001); the other three keep their order.
const std::vector<std::string> kAnnRenamedZorn{"00001", "00003", "00004", "00002"};
const std::vector<std::string> kAnnRenamedAdams{"00002", "00001", "00003", "00004"};

class DireditDialogue : public DialogueTest {};
class DireditTest : public LookupTest {};

TEST_P(DireditDialogue, ChangesAndStoresAsAnswered) { expect_dialogue("diredit"); }

// Changing one field of SMITH ANN (NY, 212): the field step's prompt, the
// answer typed, and the entry that results, stored after the step and again
// at 0.
struct FieldChange {
  std::string name;
  std::string field_number;
  // field_change() copies the text into the expected screen, so the view has to last only until
  // that call returns.
  std::string_view prompt;
  std::string typed;
  PhoneRecord result;
};

// SMITH finds SMITH ANN first, Y opens the menu, then come the field number, the typed text and 0
// to quit. Nothing is expected after the menu that changed() ends with, because quitting prints
// nothing when the entry was stored. No order is set, so this suits changes that leave the last
// name alone.
DialogueCase field_change(const FieldChange& change) {
  return {.name = change.name,
          .input = answers({"SMITH", "Y", change.field_number, change.typed, "0"}),
          .screen = kNameQuestion + shown(smith_ann()) + kMenu +
                    changed(change.prompt, change.result),
          .stored = fixture_stored_with(change.result)};
}

// Some fields are cleared before the answer is read and others are typed over. The first name is
// cleared: AL over ANN gives AL, not ALN, and Enter alone leaves it blank. State and area code are
// typed over: C over NY gives CY, 9 over 212 gives 912, and Enter alone keeps NY.
INSTANTIATE_TEST_SUITE_P(
    FieldSteps, DireditDialogue,
    ::testing::Values(
        field_change({"TelephoneNumberIsReplaced", "8", "ENTER NEW TELEPHONE NUMBER", "555 0100",
                      with_field(smith_ann(), fields::telephone_number, "555 0100")}),
        field_change({"FirstNameIsClearedBeforeTheShorterAnswer", "2", "ENTER NEW FIRST NAME",
                      "AL", with_field(smith_ann(), fields::first_name, "AL")}),
        field_change({"EnterAloneLeavesAClearedFieldBlank", "2", "ENTER NEW FIRST NAME", "",
                      with_field(smith_ann(), fields::first_name, "")}),
        field_change({"StreetAddress", "3", "ENTER NEW STREET ADDRESS", "1 MAIN ST",
                      with_field(smith_ann(), fields::street_address, "1 MAIN ST")}),
        field_change({"City", "4", "ENTER NEW CITY", "ALBANY",
                      with_field(smith_ann(), fields::city, "ALBANY")}),
        field_change({"StateKeepsWhatTheAnswerDoesNotReach", "5", "ENTER NEW STATE", "C",
                      with_field(smith_ann(), fields::state, "CY")}),
        field_change({"StateIsKeptByEnterAlone", "5", "ENTER NEW STATE", "", smith_ann()}),
        field_change({"ZipCode", "6", "ENTER NEW ZIP CODE", "12207",
                      with_field(smith_ann(), fields::zip_code, "12207")}),
        field_change({"AreaCodeKeepsWhatTheAnswerDoesNotReach", "7", "ENTER NEW PHONE AREA CODE",
                      "9", with_field(smith_ann(), fields::area_code, "912")})),
    case_name);

// The entry shown when no name at or after the typed one exists. It can be edited on the screen,
// but storing it fails at the field step and again at 0, so the error line is expected twice.
const PhoneRecord kNotFound = typed_name_only("ZZZ");

// Paging goes by the place where the entry was found, not by its new name. SMITH ANN renamed ZORN
// is met again after TAYLOR, while as ADAMS she lies behind and is not. The typed name is cleared
// before each question: if JO were laid over TAYLOR it would give JOYLOR, which sorts past JONES.
// When input ends at a refused last name, a kept blank would be refused without end, so the run
// stops with exit code 1.
INSTANTIATE_TEST_SUITE_P(
    Dialogues, DireditDialogue,
    ::testing::Values(
        DialogueCase{.name = "EnterAloneAtTheFirstQuestionEnds",
                     .input = answers({""}),
                     .screen = kNameQuestion},
        DialogueCase{.name = "NineIsRefusedAndTheMenuComesAgain",
                     .input = answers({"SMITH", "Y", "9", "0"}),
                     .screen = kNameQuestion + shown(smith_ann()) + kMenu +
                               line("INVALID ENTRY") + kMenu},
        DialogueCase{.name = "EnterAloneAtTheMenuQuits",
                     .input = answers({"SMITH", "Y", ""}),
                     .screen = kNameQuestion + shown(smith_ann()) + kMenu},
        DialogueCase{.name = "ANewLastNameMovesTheEntryInLastNameOrder",
                     .input = answers({"SMITH", "y", "1", "ZORN", "0"}),
                     .screen = kNameQuestion + shown(smith_ann()) + kMenu +
                               changed("ENTER NEW LAST NAME", renamed(smith_ann(), "ZORN")),
                     .stored = fixture_stored_with(renamed(smith_ann(), "ZORN")),
                     .order = kAnnRenamedZorn},
        // After a refusal the change question comes back instead of the menu,
        // and paging goes on from the entry's old place: ZORN is met again.
        DialogueCase{.name = "BlankLastNameIsRefusedAndPagingGoesOnFromTheOldPlace",
                     .input = answers({"SMITH", "Y", "1", "", "ZORN", "N", "Y", "N", "Y", "N",
                                       "Y", "N", "Y", ""}),
                     .screen = kNameQuestion + shown(smith_ann()) + kMenu + kLastNamePrompt +
                               kLastNameRefusal + passed(renamed(smith_ann(), "ZORN")) +
                               passed(smith_bob()) + passed(taylor()) +
                               passed(renamed(smith_ann(), "ZORN")) + kNameQuestion,
                     .stored = fixture_stored_with(renamed(smith_ann(), "ZORN")),
                     .order = kAnnRenamedZorn},
        DialogueCase{.name = "ANameMovedBeforeTheOldPlaceIsNotMetAgain",
                     .input = answers({"SMITH", "Y", "1", "", "ADAMS", "N", "Y", "N", "Y", "N",
                                       "Y", ""}),
                     .screen = kNameQuestion + shown(smith_ann()) + kMenu + kLastNamePrompt +
                               kLastNameRefusal + passed(renamed(smith_ann(), "ADAMS")) +
                               passed(smith_bob()) + passed(taylor()) + kNameQuestion,
                     .stored = fixture_stored_with(renamed(smith_ann(), "ADAMS")),
                     .order = kAnnRenamedAdams},
        DialogueCase{.name = "PagingRunsThroughLaterNamesToTheEndThenAsksAgain",
                     .input = answers({"SMITH", "N", "Y", "N", "Y", "N", "Y", ""}),
                     .screen = kNameQuestion + passed(smith_ann()) + passed(smith_bob()) +
                               passed(taylor()) + kNameQuestion},
        DialogueCase{.name = "NoToSeeingTheNextEnds",
                     .input = answers({"SMITH", "N", "n"}),
                     .screen = kNameQuestion + passed(smith_ann())},
        DialogueCase{.name = "OtherAnswerBeforeAnySeeNextAnswerAsksForANameAgain",
                     .input = answers({"SMITH", "X", ""}),
                     .screen = kNameQuestion + shown(smith_ann()) + kNameQuestion},
        DialogueCase{.name = "OtherAnswerAfterAYesToSeeNextPagesOn",
                     .input = answers({"SMITH", "N", "Y", "X", "N", "N"}),
                     .screen = kNameQuestion + passed(smith_ann()) + shown(smith_bob()) +
                               passed(taylor())},
        DialogueCase{.name = "EnterAloneRepeatsAnEarlierNo",
                     .input = answers({"SMITH", "N", "Y", "", "N"}),
                     .screen = kNameQuestion + passed(smith_ann()) + passed(smith_bob())},
        DialogueCase{.name = "AnEntryNotFoundIsNeverStored",
                     .input = answers({"ZZZ", "Y", "2", "AL", "0"}),
                     .screen = kNameQuestion + shown(kNotFound) + kMenu +
                               line("ENTER NEW FIRST NAME") + kRewriteError +
                               block(with_field(kNotFound, fields::first_name, "AL")) + kMenu +
                               kRewriteError},
        DialogueCase{.name = "PagingOnFromNothingFoundAsksAgainWithoutReading",
                     .input = answers({"ZZZ", "N", "Y", ""}),
                     .screen = kNameQuestion + passed(kNotFound) + kNameQuestion},
        DialogueCase{.name = "AShorterNameAfterALongerOneIsLookedUpAlone",
                     .input = answers({"TAYLOR", "N", "Y", "JO", "N", "N"}),
                     .screen = kNameQuestion + passed(taylor()) + kNameQuestion + passed(jones())},
        // With the input ended every answer leaves its field as it was.
        DialogueCase{.name = "InputEndingAtTheMenuQuitsWithTheChangeStored",
                     .input = answers({"SMITH", "Y", "8", "555"}),
                     .screen = kNameQuestion + shown(smith_ann()) + kMenu +
                               changed("ENTER NEW TELEPHONE NUMBER",
                                       with_field(smith_ann(), fields::telephone_number, "555")),
                     .stored = fixture_stored_with(
                         with_field(smith_ann(), fields::telephone_number, "555"))},
        DialogueCase{.name = "InputEndingAtKeptAnswersPagesToTheEndAndEnds",
                     .input = answers({"SMITH", "N", "Y"}),
                     .screen = kNameQuestion + passed(smith_ann()) + passed(smith_bob()) +
                               passed(taylor()) + kNameQuestion},
        DialogueCase{.name = "InputEndingAtARefusedLastNameEndsForLackOfInput",
                     .input = answers({"SMITH", "Y", "1", ""}),
                     .screen = kNameQuestion + shown(smith_ann()) + kMenu + kLastNamePrompt +
                               kLastNameRefusal,
                     .exit_code = 1,
                     .error = "INPUT ENDED BEFORE THE DIALOGUE WAS COMPLETE\r\n"}),
    case_name);

// At a terminal the menu takes one digit only: a letter and a second digit
// are refused with the bell.
TEST_F(DireditTest, EchoesTheDialogueAtATerminal) {
  // Serves both as the entry shown after the field step and as the stored entry at the end, so the
  // two checks cannot drift apart.
  const PhoneRecord changed_ann = with_field(smith_ann(), fields::telephone_number, "555 0100");
  // In A88 the A rings the bell, the first 8 is echoed and the second 8 rings the bell, hence the
  // expected echo of bell, 8, bell. Field 8 is then the one asked for.
  expect_terminal_dialogue("diredit", dir_.path(), kNameQuestion,
                           {{"SMITH\r", "SMITH\r\n" + shown(smith_ann())},
                            {"Y\r", "Y\r\n" + kMenu},
                            {"A88\r", "\a8\a\r\n" + line("ENTER NEW TELEPHONE NUMBER")},
                            {"555 0100\r", "555 0100\r\n" + block(changed_ann) + kMenu},
                            {"0\r", "0\r\n"}});
  // Checked after the dialogue has ended, since 0 stores the entry a second time.
  EXPECT_EQ(stored(), fixture_stored_with(changed_ann));
}

TEST(Diredit, MissingDirectoryIsReported) { expect_missing_directory_reported("diredit", "DIREDIT"); }

}  // namespace
