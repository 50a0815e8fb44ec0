// diradd on redirected streams and at a terminal: the dialogue byte for byte, what
// is stored, and the record numbers given.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogue_text.h"
#include "dircore/keyed_file.h"
#include "process.h"
#include "pty_session.h"
#include "small_disk.h"
#include "store_fixture.h"

using namespace test_support;
using dircore::PhoneRecord;

namespace {

// The eight answers of one entry, in the order they are asked.
using Answers = std::array<std::string, 8>;

// The position of a prompt is the key to the rest: the answer at the same index of an Answers
// belongs to it, and the terminal test pairs kPrompts[i] with kSmith[i]. Reordering one list
// without the other breaks every expected dialogue.
constexpr std::array<std::string_view, 8> kPrompts{
    "ENTER LAST NAME",      "ENTER FIRST NAME",      "ENTER STREET ADDRESS",
    "ENTER CITY NAME",      "ENTER STATE NAME",      "ENTER STATE ZIP CODE",
    "ENTER PHONE AREA CODE", "ENTER PHONE NUMBER",
};

constexpr std::string_view kQuestion = "ADD ANOTHER RECORD (Y/N)?";
// Passed to entry_dialogue as its message, for an entry that was typed in full but found no number
// left.
constexpr std::string_view kDirectoryFull = "DIRECTORY FULL - RECORD NOT ADDED";

const Answers kSmith{"SMITH", "JOHN", "12 MAIN STREET", "SPRINGFIELD", "IL", "62701", "217",
                     "555-0101"};
// Lower case on purpose: stored_entry expects these letters unchanged, so a program that turned
// answers into capitals would fail.
const Answers kAdams{"adams", "mary", "4 elm road", "salem", "or", "97301", "503", "555 0199"};
// The seven empty answers are expected as fields of spaces. Only the last name is required, since
// a blank one ends the run.
const Answers kOnlyLastName{"BROWN", "", "", "", "", "", "", ""};

// The input of one entry: its answers, then the answer to the question.
std::string typed_entry(const Answers& answers, std::string_view another) {
  // One entry takes nine lines, eight answers and the reply to the question. An empty `another`
  // still adds its line end, which is Enter alone and not the end of the input.
  std::string input;
  for (const std::string& answer : answers) input += answer + "\n";
  return input + std::string(another) + "\n";
}

// What redirected output gets for one entry's answers, all read, before it is
// stored: the prompts, and the lines that clear the screen. Nothing typed is
// echoed.
std::string entry_questions() {
  // That makes 33 lines, 8 prompts and then 25 of a single space. They are kept apart from
  // entry_dialogue because a run that fails while storing stops exactly here.
  std::string out;
  for (std::string_view prompt : kPrompts) out += line(prompt);
  for (int i = 0; i < 25; ++i) out += line(" ");
  return out;
}

// The same for an entry once it is stored, or not: `message` is a line shown
// when it is not.
std::string entry_dialogue(std::string_view message = {}) {
  // The message comes after the cleared screen and before the question, so a stored entry gives 36
  // lines and a refused one 37.
  std::string out = entry_questions();
  if (!message.empty()) out += line(message);
  // The last blank line is written after the question has been answered, as the terminal test
  // shows by placing it below the echoed N.
  return out + line(" ") + line(kQuestion) + line(" ");
}

// The end by a blank last name: its prompt alone.
const std::string kBlankLastNameEnd = line(kPrompts[0]);

// Builds the whole record expected in the file, so that tests compare every byte and not just the
// fields they care about. The spaces go in first, so whatever the fields do not set is blank.
// kAnswerFields must list the fields in the order of the prompts, since answers[i] goes to
// kAnswerFields[i].
PhoneRecord stored_entry(std::string_view number, const Answers& answers) {
  PhoneRecord record;
  record.fill(' ');
  dircore::set_field(record.record_number(), number);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    dircore::set_field(record.field(kAnswerFields[i]), answers[i]);
  }
  return record;
}

// Runs diradd in the test's own folder and looks at the result through the store, so what is
// checked is the file itself and not what the program says about it.
class DiraddTest : public FreshFolderTest {
 protected:
  ProcessResult run_diradd(std::string_view input) {
    return run_program(program_path("diradd"), dir_.path(), input);
  }
  // The seed record's number is included, so a directory of three entries gives four numbers.
  std::vector<std::string> stored_numbers() const {
    std::vector<std::string> numbers;
    for (const PhoneRecord& record : stored_records(phone_dat())) {
      numbers.emplace_back(dircore::text_of(record.record_number()));
    }
    return numbers;
  }
  std::vector<std::string> numbers_of(std::string_view last_name) const {
    std::vector<std::string> numbers;
    for (const PhoneRecord& record : stored_records(phone_dat())) {
      // The space after the name makes this a match of the whole name: SMITH does not find
      // SMITHSON. It relies on the padding of the field, so a name filling all 20 characters would
      // not be found.
      if (dircore::text_of(record.last_name()).starts_with(std::string(last_name) + " ")) {
        numbers.emplace_back(dircore::text_of(record.record_number()));
      }
    }
    return numbers;
  }
  // Removes an entry without running another program. The record number in the buffer selects the
  // record, and the buffer is declared first because the file works through it. ASSERT_TRUE needs
  // a function returning void and leaves only this helper, not the calling test.
  void delete_through_store(std::string_view number) {
    PhoneRecord buffer = entry(number, "");
    dircore::DirectoryFile file(buffer, phone_dat());
    file.open(dircore::OpenMode::input_output);
    ASSERT_TRUE(file.delete_record().is_success());
    file.close();
  }
};

// ---------------------------------------------------------------------------
// The dialogue and how it ends.

struct DialogueCase {
  std::string name;
  std::string input;
  std::string expected_out;
  // Leave the seed out here; the test puts it in front before comparing.
  std::vector<PhoneRecord> expected_entries;  // after the seed
};

// GoogleTest finds this by its name and prints the case's name in a failure instead of the bytes
// of the struct.
void PrintTo(const DialogueCase& dialogue, std::ostream* out) { *out << dialogue.name; }

class DiraddDialogue : public DiraddTest, public ::testing::WithParamInterface<DialogueCase> {};

// Compares the full output and the full contents of the file, so an extra prompt, a missing blank
// line or a stray record fails as surely as a wrong answer. The exit code is 0 for every case,
// including those where the input runs out.
TEST_P(DiraddDialogue, WritesTheDialogueAndStoresTheEntriesTyped) {
  make_directory(phone_dat(), {});
  const ProcessResult result = run_diradd(GetParam().input);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, GetParam().expected_out);
  std::vector<PhoneRecord> expected{dircore::seed_record()};
  expected.insert(expected.end(), GetParam().expected_entries.begin(),
                  GetParam().expected_entries.end());
  EXPECT_EQ(stored_records(phone_dat()), expected);
  EXPECT_TRUE(integrity_ok(phone_dat()));
}

// Enter alone means two things at the question. At the first one there is no earlier answer to
// repeat, so the run ends; after a "y" it repeats the yes. In
// LowerCaseYContinuesAndEnterAloneRepeatsIt the replies are "y", "" and "N", which gives three
// entries, 00001 to 00003. A blank last name ends the run after its one prompt, so
// YesThenBlankLastName shows one whole dialogue and then that prompt. The same last name may be
// stored twice, since only the number tells entries apart.
INSTANTIATE_TEST_SUITE_P(
    Answers, DiraddDialogue,
    ::testing::Values(
        DialogueCase{"EnterAloneAtTheFirstLastName", "\n", kBlankLastNameEnd, {}},
        DialogueCase{"SpacesOnlyLastName", "     \n", kBlankLastNameEnd, {}},
        DialogueCase{"NoInputAtAll", "", kBlankLastNameEnd, {}},
        DialogueCase{"OneEntryThenN",
                     typed_entry(kSmith, "N"),
                     entry_dialogue(),
                     {stored_entry("00001", kSmith)}},
        DialogueCase{"LowerCaseNEnds",
                     typed_entry(kSmith, "n"),
                     entry_dialogue(),
                     {stored_entry("00001", kSmith)}},
        DialogueCase{"AnyOtherAnswerEnds",
                     typed_entry(kSmith, "X"),
                     entry_dialogue(),
                     {stored_entry("00001", kSmith)}},
        DialogueCase{"EnterAloneAtTheFirstQuestionEnds",
                     typed_entry(kSmith, ""),
                     entry_dialogue(),
                     {stored_entry("00001", kSmith)}},
        DialogueCase{"YesThenBlankLastName",
                     typed_entry(kSmith, "Y") + "\n",
                     entry_dialogue() + kBlankLastNameEnd,
                     {stored_entry("00001", kSmith)}},
        DialogueCase{"LowerCaseYContinuesAndEnterAloneRepeatsIt",
                     typed_entry(kSmith, "y") + typed_entry(kAdams, "") +
                         typed_entry(kOnlyLastName, "N"),
                     entry_dialogue() + entry_dialogue() + entry_dialogue(),
                     {stored_entry("00001", kSmith), stored_entry("00002", kAdams),
                      stored_entry("00003", kOnlyLastName)}},
        DialogueCase{"SameLastNameTwiceUnderConsecutiveNumbers",
                     typed_entry(kSmith, "Y") + typed_entry(kSmith, "N"),
                     entry_dialogue() + entry_dialogue(),
                     {stored_entry("00001", kSmith), stored_entry("00002", kSmith)}},
        DialogueCase{"CrLfLineEnds",
                     "SMITH\r\nJOHN\r\n12 MAIN STREET\r\nSPRINGFIELD\r\nIL\r\n62701\r\n217\r\n"
                     "555-0101\r\nN\r\n",
                     entry_dialogue(),
                     {stored_entry("00001", kSmith)}},
        // Every answer after the end of the input ends at once: the fields stay
        // spaces and the question's answer stays unset, which ends the run.
        DialogueCase{"InputEndsAfterTheLastName",
                     "BROWN\n",
                     entry_dialogue(),
                     {stored_entry("00001", kOnlyLastName)}},
        DialogueCase{"InputEndsAfterAYes",
                     typed_entry(kSmith, "Y"),
                     entry_dialogue() + kBlankLastNameEnd,
                     {stored_entry("00001", kSmith)}}));

// ---------------------------------------------------------------------------
// Field contents.

TEST_F(DiraddTest, AnswersLongerThanTheirFieldsAreCutAtTheWidth) {
  // Each answer is longer than its field, so the text left over must be dropped and not taken as
  // the answer to the next prompt.
  make_directory(phone_dat(), {});
  const Answers typed{"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "FIRSTNAMEOFTWENTYFIVE_CHAR",
                      std::string(35, 'S'),        "CITYNAMEOVERTWENTYCHARS",
                      "NEW YORK",                  "12345-67890-1",
                      "0012345",                   std::string(40, '9')};
  // The widths are 20, 20, 30, 20, 2, 10, 5 and 33. The 13 characters of "12345-67890-1" become
  // the 10 of "12345-6789", and "0012345" keeps its first five, leading zeros included.
  const Answers stored{"ABCDEFGHIJKLMNOPQRST", "FIRSTNAMEOFTWENTYFIV",
                       std::string(30, 'S'),   "CITYNAMEOVERTWENTYCH",
                       "NE",                   "12345-6789",
                       "00123",                std::string(33, '9')};
  const ProcessResult result = run_diradd(typed_entry(typed, "N"));
  // The dialogue is the usual one: the user is not told that an answer was cut.
  EXPECT_EQ(result.out, entry_dialogue());
  EXPECT_EQ(stored_records(phone_dat()).back(), stored_entry("00001", stored));
}

// Answers are waiting on the input, yet no prompt appears, which shows that the directory is
// opened before the first question.
TEST_F(DiraddTest, WithoutTheDirectoryFileReportsStatus35AndWritesNoDialogue) {
  const ProcessResult result = run_diradd(typed_entry(kSmith, "N"));
  EXPECT_EQ(result.exit_code, 99);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.err.starts_with("DEX0002: File status 35 on C:PHONE.DAT\r\n")) << result.err;
  // The program's name is padded with spaces to eight characters, hence the two after DIRADD.
  EXPECT_TRUE(result.err.ends_with("of program DIRADD  \r\n")) << result.err;
  // Adding must not create the directory; a run in the wrong folder would otherwise leave a new
  // file there.
  EXPECT_FALSE(std::filesystem::exists(phone_dat()));
}

// The entry cannot be stored: what was shown before the attempt is shown
// before the report.
TEST_F(DiraddTest, OnAFullDiskShowsTheQuestionsOfTheEntryThenTheReport) {
  // Where such a disk cannot be set up the test is skipped, with the reason given by the fixture.
  SmallDisk disk(dir_ / "small");
  if (!disk.unavailable().empty()) GTEST_SKIP() << disk.unavailable();
  const std::string phone = (disk.path() / "phone.dat").string();
  // The directory is made while there is still room, so opening it succeeds and only storing the
  // entry can fail.
  make_directory(phone, {});
  const ProcessResult result = disk.run_when_full(program_path("diradd"), typed_entry(kSmith, "N"));
  EXPECT_EQ(result.exit_code, 99);
  // No blank line and no question follow, because the run stops at the failed write.
  EXPECT_EQ(result.out, entry_questions());
  EXPECT_TRUE(result.err.starts_with("DEX0002: File status 24 on C:PHONE.DAT\r\n")) << result.err;
  // The failed write must leave nothing behind: the seed is still the only record.
  EXPECT_EQ(stored_records(phone), std::vector<PhoneRecord>{dircore::seed_record()});
}

// ---------------------------------------------------------------------------
// Record numbers.

struct NumberingCase {
  std::string name;
  std::vector<std::string> numbers_before;  // entries in the file at start
  std::vector<std::string> deleted;         // then deleted through the store
  // Exactly two are needed: the test checks the first against SMITH and the second against adams.
  std::vector<std::string> numbers_given;   // to two entries added in one run
};

void PrintTo(const NumberingCase& numbering, std::ostream* out) { *out << numbering.name; }

class DiraddNumbering : public DiraddTest, public ::testing::WithParamInterface<NumberingCase> {};

// Two entries in one run test both ways of finding a number: the first depends on the file as it
// was, the second also on what this run has just stored.
TEST_P(DiraddNumbering, GivesConsecutiveNumbersAfterTheHighest) {
  std::vector<PhoneRecord> entries;
  for (const std::string& number : GetParam().numbers_before) {
    entries.push_back(entry(number, "OLD"));
  }
  make_directory(phone_dat(), entries);
  for (const std::string& number : GetParam().deleted) delete_through_store(number);
  // Taken after the deletions, so the count compared below is that of the file diradd actually
  // meets.
  const std::vector<std::string> before = stored_numbers();

  const ProcessResult result = run_diradd(typed_entry(kSmith, "Y") + typed_entry(kAdams, "N"));
  ASSERT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, entry_dialogue() + entry_dialogue());

  // Two more records than before means that neither entry replaced an existing one.
  EXPECT_EQ(stored_numbers().size(), before.size() + 2);
  // Comparing with a list of one also fails if the entry was stored twice.
  EXPECT_EQ(numbers_of("SMITH"), std::vector<std::string>{GetParam().numbers_given[0]});
  EXPECT_EQ(numbers_of("adams"), std::vector<std::string>{GetParam().numbers_given[1]});
}

// The next number is one above the highest in the file, so with 00001, 00002 and 00005, less
// 00002, the entries get 00006 and 00007. Only when 99999 is taken are gaps used, lowest first:
// with 00001, 00002, 00004 and 99999 they get 00003 and then 00005, as 00004 is in use. The last
// case crosses that limit within one run: 99998 leads to 99999, and the next entry falls back to
// 00002.
INSTANTIATE_TEST_SUITE_P(
    Files, DiraddNumbering,
    ::testing::Values(
        NumberingCase{"NewDirectory", {}, {}, {"00001", "00002"}},
        NumberingCase{"AfterEntriesWithAGap",
                      {"00001", "00002", "00003", "00004", "00009"},
                      {},
                      {"00010", "00011"}},
        NumberingCase{"HighestDeletedIsGivenAgain", {"00001", "00002", "00003"}, {"00003"},
                      {"00003", "00004"}},
        NumberingCase{"GapBelowTheHighestIsNotFilled", {"00001", "00002", "00005"}, {"00002"},
                      {"00006", "00007"}},
        NumberingCase{"LastEntriesAllDeleted", {"00001", "00002"}, {"00001", "00002"},
                      {"00001", "00002"}},
        NumberingCase{"HighestIsTheLastNumberThenTheLowestFree",
                      {"00001", "00002", "00004", "99999"},
                      {},
                      {"00003", "00005"}},
        NumberingCase{"CountPassesTheLastNumberInOneRun", {"00001", "99998"}, {},
                      {"99999", "00002"}}));

// Only an interrupted dirinit leaves such a file: the numbering starts as in a
// new directory.
TEST_F(DiraddTest, FileWithoutTheSeedGetsNumbersFromOne) {
  PhoneRecord buffer;
  dircore::DirectoryFile file(buffer, phone_dat());
  // Opening for output and closing at once leaves a valid file with no records, not even the seed
  // that make_directory adds.
  file.open(dircore::OpenMode::output);
  file.close();
  run_diradd(typed_entry(kSmith, "N"));
  // The entry is the only record, so diradd does not add the missing seed either.
  EXPECT_EQ(stored_records(phone_dat()), std::vector<PhoneRecord>{stored_entry("00001", kSmith)});
}

// Which entry went where: each entry keeps its own answers under its number.
TEST_F(DiraddTest, EachEntryIsStoredWholeUnderItsNumber) {
  make_directory(phone_dat(), {entry("00007", "OLD")});
  run_diradd(typed_entry(kSmith, "Y") + typed_entry(kAdams, "N"));
  const std::vector<PhoneRecord> records = stored_records(phone_dat());
  // An assertion and not an expectation, because the lines below index the records: 0 is the seed
  // and 1 the old entry, so the new ones are at 2 and 3.
  ASSERT_EQ(records.size(), 4U);
  EXPECT_EQ(records[2], stored_entry("00008", kSmith));
  EXPECT_EQ(records[3], stored_entry("00009", kAdams));
}

// ---------------------------------------------------------------------------
// A directory holding every number from 00001 to 99999, made once and copied.

class DiraddFullDirectory : public DiraddTest {
 protected:
  // Runs once before the first test of this suite, because storing 99,999 entries for each test
  // would be slow. The tests must change only their copies, never this directory.
  static void SetUpTestSuite() {
    full_dir_ = new TempDir;
    std::vector<PhoneRecord> entries;
    entries.reserve(99999);
    for (int number = 1; number <= 99999; ++number) {
      entries.push_back(entry(number_text(number), "FULL"));
    }
    make_directory((*full_dir_ / "phone.dat").string(), entries);
  }
  static void TearDownTestSuite() {
    delete full_dir_;
    full_dir_ = nullptr;
  }
  // Gives each test its own full directory, so the deletion in one test does not free a number in
  // another.
  void SetUp() override {
    std::filesystem::copy_file(*full_dir_ / "phone.dat", phone_dat());
  }

  // Static because SetUpTestSuite runs when no test object exists yet.
  static TempDir* full_dir_;
};

TempDir* DiraddFullDirectory::full_dir_ = nullptr;

// A full directory is not a failure of the program: it asks all eight questions, shows the
// message, goes on after a Y, and ends with 0.
TEST_F(DiraddFullDirectory, TellsTheUserOfEveryEntryNotStored) {
  const std::string before = read_file(phone_dat());
  const ProcessResult result = run_diradd(typed_entry(kSmith, "Y") + typed_entry(kAdams, "N"));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, entry_dialogue(kDirectoryFull) + entry_dialogue(kDirectoryFull));
  // The 99,999 entries and the seed.
  EXPECT_EQ(stored_records(phone_dat()).size(), 100000U);
  EXPECT_EQ(stored_records(phone_dat()).back(), entry("99999", "FULL"));
}

// The highest number is 99999, so the search falls back to the lowest free one, 50000. SMITH takes
// it, and adams then finds nothing left in the same run.
TEST_F(DiraddFullDirectory, TakesTheOneFreeNumberThenTellsTheUser) {
  delete_through_store("50000");
  const ProcessResult result = run_diradd(typed_entry(kSmith, "Y") + typed_entry(kAdams, "N"));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, entry_dialogue() + entry_dialogue(kDirectoryFull));
  // With the seed at index 0 and no gaps, each number is also the index of its record.
  EXPECT_EQ(stored_records(phone_dat())[50000], stored_entry("50000", kSmith));
  EXPECT_TRUE(integrity_ok(phone_dat()));
}

// ---------------------------------------------------------------------------
// Two runs chained on one pipe: each takes its own answers, however the writer
// splits them, the two bytes of a CR LF too.

std::string with_cr_lf(std::string_view lines) {
  std::string text;
  for (char c : lines) text += c == '\n' ? "\r\n" : std::string(1, c);
  return text;
}

// Tries every split, from nothing sent first to everything sent first. Each run's input is 24
// bytes, "BROWN" or "GREEN" with its line end, seven empty lines and the N, so there are 49 splits
// of 48 bytes. A first run that read ahead and kept the bytes would leave the second without its
// entry.
TEST_F(DiraddTest, ChainedOnAPipeEachStoresItsEntryWhereverTheInputIsSplit) {
  const Answers kGreen{"GREEN", "", "", "", "", "", "", ""};
  const std::string first = with_cr_lf(typed_entry(kOnlyLastName, "N"));
  const std::string script = first + with_cr_lf(typed_entry(kGreen, "N"));
  const std::vector<PhoneRecord> both{dircore::seed_record(),
                                      stored_entry("00001", kOnlyLastName),
                                      stored_entry("00002", kGreen)};
  RunOptions options;
  // The shell receives the program's path as $0 and starts it twice in turn, both runs reading the
  // same standard input.
  options.arguments = {"-c", "\"$0\"; \"$0\"", program_path("diradd").string()};
  for (std::size_t split = 0; split <= script.size(); ++split) {
    SCOPED_TRACE("input split after byte " + std::to_string(split));
    // Made anew for each split, as the numbers 00001 and 00002 are expected every time.
    make_directory(phone_dat(), {});
    RunningProgram chained("/bin/sh", dir_.path(), options);
    chained.send(std::string_view(script).substr(0, split));
    // Without this wait both parts could arrive in a single read, and the split would not be
    // tested.
    ASSERT_TRUE(chained.wait_until_input_taken());
    // Split between the first run's last CR and its LF: that run shows its
    // whole dialogue once it is at its end, waiting for the LF.
    if (split == first.size() - 1) {
      // At byte 23 the first run has its N and the CR but not the LF. Its output must not be held
      // back until the LF comes.
      ASSERT_TRUE(chained.read_until(entry_dialogue()));
    }
    chained.send(std::string_view(script).substr(split));
    const ProcessResult result = chained.wait_exit();
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, entry_dialogue() + entry_dialogue());
    EXPECT_EQ(stored_records(phone_dat()), both);
  }
}

// A socket's bytes cannot be given back once read: the byte after the last CR
// is looked at, not taken, whatever the lines end with.
TEST_F(DiraddTest, ChainedOnASocketEachStoresItsEntryWhateverEndsTheLines) {
  // Ends the lines with CR alone as well, where the byte after the first run's last CR is the G of
  // GREEN. Were it taken, the second run would store REEN. With CR LF, an LF left over and read as
  // a blank last name would end the second run without an entry.
  const Answers kGreen{"GREEN", "", "", "", "", "", "", ""};
  const std::vector<PhoneRecord> both{dircore::seed_record(),
                                      stored_entry("00001", kOnlyLastName),
                                      stored_entry("00002", kGreen)};
  RunOptions options;
  options.input_kind = InputKind::socket;
  options.arguments = {"-c", "\"$0\"; \"$0\"", program_path("diradd").string()};
  for (const std::string_view line_end : {"\r", "\r\n"}) {
    SCOPED_TRACE("lines ending in " + std::to_string(line_end.size()) + " byte(s)");
    std::string script;
    for (char c : typed_entry(kOnlyLastName, "N") + typed_entry(kGreen, "N")) {
      script += c == '\n' ? std::string(line_end) : std::string(1, c);
    }
    make_directory(phone_dat(), {});
    const ProcessResult result = run_program("/bin/sh", dir_.path(), script, options);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, entry_dialogue() + entry_dialogue());
    EXPECT_EQ(stored_records(phone_dat()), both);
  }
}

// ---------------------------------------------------------------------------
// At a terminal the answers are echoed as typed.

// The terminal's view of one prompt and its answer typed with Enter.
std::string echoed(std::string_view prompt, std::string_view typed) {
  return line(prompt) + line(typed);
}

// Waits for each prompt before typing, so that the echo falls below its own prompt and the
// transcript has one possible order.
TEST_F(DiraddTest, AtATerminalEchoesEachAnswerOnTheLineBelowItsPrompt) {
  make_directory(phone_dat(), {});
  PtyOptions options;
  options.directory = dir_.path();
  PtySession session(program_path("diradd"), options);
  std::string expected;
  for (std::size_t i = 0; i < kPrompts.size(); ++i) {
    ASSERT_TRUE(session.read_until(line(kPrompts[i]))) << session.transcript();
    // Enter at a terminal sends CR, not the LF used in the redirected input.
    session.send(kSmith[i] + "\r");
    expected += echoed(kPrompts[i], kSmith[i]);
  }
  ASSERT_TRUE(session.read_until(line(kQuestion))) << session.transcript();
  session.send("N\r");
  // The screen is cleared after the eighth answer, so these lines come between the telephone
  // number and the question.
  for (int i = 0; i < 25; ++i) expected += line(" ");
  expected += line(" ") + echoed(kQuestion, "N") + line(" ");
  const PtyExit exit = session.wait_exit();
  EXPECT_EQ(exit.exit_code, 0);
  // The whole transcript is compared once the program has ended, so output beyond the awaited
  // prompts also counts.
  EXPECT_EQ(session.transcript(), expected);
  EXPECT_EQ(stored_records(phone_dat()).back(), stored_entry("00001", kSmith));
}

}  // namespace
