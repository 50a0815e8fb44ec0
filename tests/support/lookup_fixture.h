// What the tests of dirfind, diredit and dirdrop share: the directory they start
// from, the bytes of the dialogue's pieces, and looks at the file afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "dialogue_text.h"
#include "process.h"
#include "dircore/record.h"
#include "store_fixture.h"

namespace lookup_test {

using dircore::PhoneRecord;
using test_support::answers;
using test_support::line;

// The directory every test starts from, added in this order besides the seed:
// 00001 JONES, 00002 SMITH ANN (state NY, area code 212), 00003 SMITH BOB,
// 00004 TAYLOR.
PhoneRecord jones();
PhoneRecord smith_ann();
PhoneRecord smith_bob();
PhoneRecord taylor();
std::vector<PhoneRecord> fixture_entries();

// What stored() gives for the fixture: the seed, then the entries by number.
std::vector<PhoneRecord> fixture_stored();
// The same with `record` in place of the entry with its number.
std::vector<PhoneRecord> fixture_stored_with(const PhoneRecord& record);
// The same without the entry numbered `number`.
std::vector<PhoneRecord> fixture_stored_without(std::string_view number);

// What the buffer holds after a last name was typed and no entry was found:
// spaces with the typed name.
PhoneRecord typed_name_only(std::string_view last_name);

// `record` with `text` set into one of its fields (cut and padded to its width).
PhoneRecord with_field(PhoneRecord record, dircore::FieldSpec field, std::string_view text);

// The bytes of the entry block of `record`.
std::string block(const PhoneRecord& record);

// The dialogue runs in a fresh folder holding the fixture directory.
class LookupTest : public test_support::FreshFolderTest {
 protected:
  LookupTest();

  test_support::ProcessResult run(std::string_view program, std::string_view input,
                                  test_support::InputKind kind = test_support::InputKind::pipe);

  // Every stored record, seed first, by record number.
  std::vector<PhoneRecord> stored() const;
  // The record numbers in last-name order, as the store delivers them.
  std::vector<std::string> last_name_order() const;
};

// The record numbers of the fixture in last-name order.
std::vector<std::string> fixture_order();

// One dialogue on redirected streams and what it must leave behind.
struct DialogueCase {
  std::string name;  // the test's name
  std::string input;
  std::string screen;  // every byte of standard output
  std::vector<PhoneRecord> stored = fixture_stored();
  std::vector<std::string> order = fixture_order();
  int exit_code = 0;
  std::string error{};  // every byte of standard error
};

// Runs each case's dialogue and checks the screen, the exit and the file.
class DialogueTest : public LookupTest, public ::testing::WithParamInterface<DialogueCase> {
 protected:
  void expect_dialogue(std::string_view program);
};

// At a terminal: keys typed, then everything the program writes in reply
// (the echo of the keys included) up to its next question.
struct TerminalStep {
  std::string keys;
  std::string screen;
};

// Runs `program` on a pseudo-terminal in `directory`: the opening screen
// comes first, then each step in turn, and then the program ends with code 0.
void expect_terminal_dialogue(std::string_view program, const std::filesystem::path& directory,
                              std::string_view opening, const std::vector<TerminalStep>& steps);

// Names each case of a table of DialogueCases after its `name`.
inline std::string case_name(const ::testing::TestParamInfo<DialogueCase>& info) {
  return info.param.name;
}

// Started where there is no phone.dat, `program` writes no dialogue, reports
// status 35 naming its unit (`unit`, padded to eight characters) and exits 99.
void expect_missing_directory_reported(std::string_view program, std::string_view unit);

void PrintTo(const DialogueCase& dialogue, std::ostream* out);

}  // namespace lookup_test

namespace dircore {
// Failures show a record as its text, NUL bytes as '~'.
void PrintTo(const PhoneRecord& record, std::ostream* out);
}  // namespace dircore
