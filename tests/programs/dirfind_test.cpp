/*
 * Runs the dirfind program on scripted answers and compares everything it puts on the screen with
 * text built here from its questions and the entries of the fixture's directory. Each table case
 * goes through expect_dialogue in one parameterised test. The single tests cover what a table
 * cannot vary: input from a file, a damaged entry, a terminal, and a directory that does not
 * exist.
 */
#include <gtest/gtest.h>

#include "lookup_fixture.h"

using namespace lookup_test;

namespace {

const std::string kNameQuestion = line("ENTER PHONE LAST NAME");
// The question is preceded by a line holding a single space, which is part of the output and must
// be matched as well.
const std::string kPageOnQuestion =
    line(" ") + line("DISPLAY NEXT RECORD(Y/N)? IF YES PRESS ENTER");
// After a wrong answer the question comes again but the entry does not, so this holds no entry
// block. It must stay below kPageOnQuestion: constants of one source file are initialised in the
// order written.
const std::string kRefusal = line("MUST ENTER YES OR NO") + kPageOnQuestion;

// Each entry on the screen is followed by the page-on question, so a run that pages through
// several entries is a plain sum of shown() calls.
std::string shown(const PhoneRecord& record) { return block(record) + kPageOnQuestion; }

// Every dialogue ends with code 0 and leaves the file as it was (the cases'
// default).
class DirfindDialogue : public DialogueTest {};

TEST_P(DirfindDialogue, ShowsEntriesAndChangesNothing) { expect_dialogue("dirfind"); }

// The first answer is a last name and the following ones reply to the page-on question until the
// entries run out. For SMITH, "", Y, Y, "": SMITH shows Ann, "" turns to Bob, Y to Taylor, the
// second Y passes the end and brings back the name question, and the last "" ends the run.
INSTANTIATE_TEST_SUITE_P(
    Cases, DirfindDialogue,
    ::testing::Values(
        DialogueCase{.name = "EnterAloneAtTheFirstQuestionEnds",
                     .input = answers({""}),
                     .screen = kNameQuestion},
        DialogueCase{.name = "PagingRunsThroughLaterNamesToTheEndThenAsksAgain",
                     .input = answers({"SMITH", "", "Y", "Y", ""}),
                     .screen = kNameQuestion + shown(smith_ann()) + shown(smith_bob()) +
                               shown(taylor()) + kNameQuestion},
        DialogueCase{.name = "AnAbsentNameShowsTheFirstNameAfterIt",
                     .input = answers({"KING", "N"}),
                     .screen = kNameQuestion + shown(smith_ann())},
        DialogueCase{.name = "APrefixShowsTheFirstNameItBegins",
                     .input = answers({"SM", "N"}),
                     .screen = kNameQuestion + shown(smith_ann())},
        DialogueCase{.name = "ANameAfterEveryStoredOneShowsOnlyTheTypedNameAndYesAsksAgain",
                     .input = answers({"ZZZ", "Y", ""}),
                     .screen = kNameQuestion + shown(typed_name_only("ZZZ")) + kNameQuestion},
        DialogueCase{.name = "LowerCaseSortsAfterEveryCapitalisedName",
                     .input = answers({"smith", "N"}),
                     .screen = kNameQuestion + shown(typed_name_only("smith"))},
        DialogueCase{.name = "LowerCaseNoEndsInTheMiddleOfAName",
                     .input = answers({"SMITH", "y", "n"}),
                     .screen = kNameQuestion + shown(smith_ann()) + shown(smith_bob())},
        DialogueCase{.name = "OtherAnswersAreRefusedWithoutShowingTheEntryAgain",
                     .input = answers({"SMITH", "X", "?", "N"}),
                     .screen = kNameQuestion + shown(smith_ann()) + kRefusal + kRefusal},
        DialogueCase{.name = "EnterAloneAndASpaceCountAsYesFromTheFirstQuestion",
                     .input = answers({"JONES", "", " ", "N"}),
                     .screen = kNameQuestion + shown(jones()) + shown(smith_ann()) +
                               shown(smith_bob())},
        DialogueCase{.name = "AShorterNameAfterALongerOneIsLookedUpAlone",
                     .input = answers({"TAYLOR", "", "JO", "N"}),
                     .screen = kNameQuestion + shown(taylor()) + kNameQuestion + shown(jones())},
        // Once the input has ended every page-on answer counts as yes and the
        // next last name is blank: the run ends the normal way.
        DialogueCase{.name = "InputEndingInTheMiddlePagesToTheEndAndEnds",
                     .input = "SMITH\n",
                     .screen = kNameQuestion + shown(smith_ann()) + shown(smith_bob()) +
                               shown(taylor()) + kNameQuestion}),
    case_name);

class DirfindTest : public LookupTest {};

TEST_F(DirfindTest, ReadsAnswersFromAFileAsFromAPipe) {
  const auto result = run("dirfind", answers({"SMITH", "", "N"}), test_support::InputKind::file);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, kNameQuestion + shown(smith_ann()) + shown(smith_bob()));
}

// dirfind changes nothing, so its question is shown before the report of the
// damage it met in answer.
TEST_F(DirfindTest, DamagedEntryIsReportedAfterItsQuestion) {
  // The lookup of SMITH runs into the shortened record 00002, so the output stops after the name
  // question and no entry is shown.
  test_support::cut_record_short(phone_dat(), "00002", 100);
  const auto result = run("dirfind", answers({"SMITH", "N"}), test_support::InputKind::file);
  EXPECT_EQ(result.exit_code, 99);
  EXPECT_EQ(result.out, kNameQuestion);
  EXPECT_TRUE(result.err.starts_with("DEX0005: Indexed file error - offset ")) << result.err;
}

// At a terminal the program echoes what is typed, with its own line editing.
TEST_F(DirfindTest, EchoesTheDialogueAtATerminal) {
  // Each pair is what is typed and what the terminal must then show. The DEL byte \x7f takes back
  // the X, which is echoed as backspace, space, backspace, so the name looked up is SMITH. Enter
  // sends \r and is echoed as \r\n.
  expect_terminal_dialogue("dirfind", dir_.path(), kNameQuestion,
                           {{"SMX\x7fITH\r", "SMX\b \bITH\r\n" + shown(smith_ann())},
                            {"\r", "\r\n" + shown(smith_bob())},
                            {"X\r", "X\r\n" + kRefusal},
                            {"n\r", "n\r\n"}});
}

TEST(Dirfind, MissingDirectoryIsReported) { expect_missing_directory_reported("dirfind", "DIRFIND"); }

}  // namespace
