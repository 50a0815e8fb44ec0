// dirview on redirected streams and at a terminal: the listing byte for byte, its
// pages and counts, its order, and that the file is left as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogue_text.h"
#include "dircore/keyed_file.h"
#include "process.h"
#include "pty_session.h"
#include "store_fixture.h"

using namespace test_support;
using dircore::PhoneRecord;

namespace {

std::string padded(std::string_view text, std::size_t width) {
  return std::string(text) + std::string(width - text.size(), ' ');
}

const std::string kHeading = line(padded("", 31) + "QUICK VIEW") + line(" ") +
                             line(padded("LAST NAME", 21) + padded("FIRST NAME", 21) +
                                  "PHONE NUMBER(S)") +
                             line(" ");

// The blank line and the page prompt with its count; redirected input is not echoed.
std::string page_prompt(std::string_view count) {
  return line(" ") + line(padded("PRESS ENTER TO CONTINUE . . .", 56) + "RECORD COUNT: " +
                          std::string(count));
}

PhoneRecord listed_entry(std::string_view number, std::string_view last_name,
                         std::string_view first_name, std::string_view area_code,
                         std::string_view telephone) {
  PhoneRecord record = entry(number, last_name, first_name);
  dircore::set_field(record.area_code(), area_code);
  dircore::set_field(record.telephone_number(), telephone);
  dircore::set_field(record.street_address(), "NOT SHOWN");
  return record;
}

// The columns as a user reads them: names, area code, telephone number.
std::string detail(std::string_view last_name, std::string_view first_name,
                   std::string_view area_code, std::string_view telephone) {
  return line(padded(last_name, 20) + " " + padded(first_name, 20) + " " +
              padded(area_code, 5) + padded(telephone, 32));
}

// `count` entries named NAME00001 upward, written in that order.
std::vector<PhoneRecord> numbered_entries(int count) {
  std::vector<PhoneRecord> entries;
  for (int i = 1; i <= count; ++i) {
    entries.push_back(listed_entry(number_text(i), "NAME" + number_text(i), "FIRST", "212",
                                   "555-" + number_text(i)));
  }
  return entries;
}

std::string numbered_detail(int i) {
  return detail("NAME" + number_text(i), "FIRST", "212", "555-" + number_text(i));
}

class DirviewTest : public FreshFolderTest {
 protected:
  ProcessResult run_dirview(std::string_view input = "") {
    return run_program(program_path("dirview"), dir_.path(), input);
  }
};

// ---------------------------------------------------------------------------
// Pages: eighteen entries each, a prompt only when another entry follows.

struct PagingCase {
  int entries;
  std::vector<int> prompts_after;  // entry numbers followed by a page prompt
};

void PrintTo(const PagingCase& paging, std::ostream* out) { *out << paging.entries << " entries"; }

class DirviewPaging : public DirviewTest, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(DirviewPaging, PromptsAfterEveryFullPageThatHasASuccessor) {
  make_directory(phone_dat(), numbered_entries(GetParam().entries));
  std::string expected = kHeading;
  auto prompt = GetParam().prompts_after.begin();
  for (int i = 1; i <= GetParam().entries; ++i) {
    expected += numbered_detail(i);
    if (prompt != GetParam().prompts_after.end() && *prompt == i) {
      expected += page_prompt(number_text(i));
      ++prompt;
    }
  }
  expected += page_prompt(number_text(GetParam().entries));

  // However each prompt is answered, even not at all, the listing goes on.
  for (const std::string input : {"", "\n\n\n\n", "X\nQUIT\n\n"}) {
    const ProcessResult result = run_dirview(input);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, expected) << "input " << testing::PrintToString(input);
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, DirviewPaging,
                         ::testing::Values(PagingCase{0, {}}, PagingCase{5, {}},
                                           PagingCase{18, {}}, PagingCase{19, {18}},
                                           PagingCase{36, {18}}, PagingCase{37, {18, 36}}));

// ---------------------------------------------------------------------------
// Order and columns.

TEST_F(DirviewTest, ListsByByteValueOfTheLastNameAndEqualNamesInTheOrderAdded) {
  make_directory(phone_dat(), {
                                  listed_entry("00001", "SMITH", "ANNE", "", ""),
                                  listed_entry("00002", "adams", "BEN", "", ""),
                                  listed_entry("00003", "\xC3\x89MILE", "CLAIRE", "", ""),
                                  listed_entry("00009", "JONES", "FIRST ADDED", "", ""),
                                  listed_entry("00004", "BROWN", "DAN", "", ""),
                                  listed_entry("00005", "JONES", "SECOND ADDED", "", ""),
                                  listed_entry("00006", "Jones", "EVE", "", ""),
                              });
  const ProcessResult result = run_dirview();
  EXPECT_EQ(result.out, kHeading + detail("BROWN", "DAN", "", "") +
                            detail("JONES", "FIRST ADDED", "", "") +
                            detail("JONES", "SECOND ADDED", "", "") + detail("Jones", "EVE", "", "") +
                            detail("SMITH", "ANNE", "", "") + detail("adams", "BEN", "", "") +
                            // Two bytes in the field, so the line keeps 79 bytes.
                            detail("\xC3\x89MILE", "CLAIRE", "", "") + page_prompt("00007"));
}

TEST_F(DirviewTest, ShowsThirtyTwoCharactersOfTheTelephoneNumberAndBlanksAsSpaces) {
  const std::string telephone = "(555) 0100 EXT 12 OFFICE HOURS 9X";  // 33 characters
  ASSERT_EQ(telephone.size(), 33U);
  make_directory(phone_dat(), {listed_entry("00001", "LONG", "NUMBER", "12345", telephone),
                               entry("00002", "ONLY LAST NAME")});
  const ProcessResult result = run_dirview();
  const std::string long_line = detail("LONG", "NUMBER", "12345", telephone.substr(0, 32));
  EXPECT_EQ(long_line.size(), 79U + 2U);
  EXPECT_EQ(result.out, kHeading + long_line + detail("ONLY LAST NAME", "", "", "") +
                            page_prompt("00002"));
}

TEST_F(DirviewTest, LeavesTheFileAsItWas) {
  make_directory(phone_dat(), numbered_entries(20));
  const std::string before = read_file(phone_dat());
  ASSERT_EQ(run_dirview("\n\n").exit_code, 0);
  EXPECT_EQ(read_file(phone_dat()), before);
}

// Opened for input, the file can still be read by another reader meanwhile.
TEST_F(DirviewTest, ListsWhileAnotherReaderHasTheFileOpen) {
  make_directory(phone_dat(), numbered_entries(1));
  PhoneRecord buffer;
  dircore::DirectoryFile other_reader(buffer, phone_dat());
  other_reader.open(dircore::OpenMode::input);
  const ProcessResult result = run_dirview();
  other_reader.close();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, kHeading + numbered_detail(1) + page_prompt("00001"));
}

TEST_F(DirviewTest, WithoutTheDirectoryFileReportsStatus35AndListsNothing) {
  const ProcessResult result = run_dirview();
  EXPECT_EQ(result.exit_code, 99);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.err.starts_with("DEX0002: File status 35 on C:PHONE.DAT\r\n")) << result.err;
  EXPECT_TRUE(result.err.ends_with("of program DIRVIEW \r\n")) << result.err;
}

// A reader changes nothing, so what it listed before it met the damage is shown
// before the report.
TEST_F(DirviewTest, DamageShowsTheLinesListedBeforeItThenTheReport) {
  make_directory(phone_dat(), numbered_entries(12));
  cut_record_short(phone_dat(), number_text(10), 100);
  const ProcessResult result = run_dirview();
  std::string listed = kHeading;
  for (int i = 1; i <= 9; ++i) listed += numbered_detail(i);
  EXPECT_EQ(result.exit_code, 99);
  EXPECT_EQ(result.out, listed);
  EXPECT_TRUE(result.err.starts_with("DEX0005: Indexed file error - offset ")) << result.err;
}

// ---------------------------------------------------------------------------
// At a terminal the listing waits at each prompt, and the answer is echoed.

TEST_F(DirviewTest, AtATerminalWaitsAtEachPromptForTheAnswer) {
  make_directory(phone_dat(), numbered_entries(19));
  PtyOptions options;
  options.directory = dir_.path();
  PtySession session(program_path("dirview"), options);

  std::string first_page = kHeading;
  for (int i = 1; i <= 18; ++i) first_page += numbered_detail(i);
  first_page += page_prompt("00018");
  ASSERT_EQ(session.read_until(first_page), first_page) << session.transcript();
  // The answer is echoed before the listing goes on.
  session.send("A\r");
  const std::string rest = line("A") + numbered_detail(19) + page_prompt("00019");
  ASSERT_EQ(session.read_until(rest), rest) << session.transcript();
  session.send("\r");
  const PtyExit exit = session.wait_exit();
  EXPECT_EQ(exit.exit_code, 0);
  EXPECT_EQ(session.transcript(), first_page + rest + line(""));
}

}  // namespace
