/*
 * Provides the starting directory for the lookup tests, the records expected after a change, and
 * the checks that run a program and compare the result. Expected contents are derived from the
 * same fixture records that the constructor stores, so a change to one of them carries through to
 * both. A dialogue is checked either on redirected streams, as one whole output, or on a
 * pseudo-terminal, step by step.
 */
#include "lookup_fixture.h"

#include <algorithm>

#include "dircore/keyed_file.h"
#include "pty_session.h"
#include "store_fixture.h"

namespace lookup_test {

using dircore::fields::area_code;
using dircore::fields::state;
using test_support::entry;

PhoneRecord jones() { return entry("00001", "JONES"); }
PhoneRecord smith_ann() {
  return with_field(with_field(entry("00002", "SMITH", "ANN"), state, "NY"), area_code, "212");
}
PhoneRecord smith_bob() { return entry("00003", "SMITH", "BOB"); }
PhoneRecord taylor() { return entry("00004", "TAYLOR"); }

std::vector<PhoneRecord> fixture_entries() { return {jones(), smith_ann(), smith_bob(), taylor()}; }

std::vector<PhoneRecord> fixture_stored() {
  // The seed record comes first because stored() returns it ahead of the entries; the fixture
  // entries themselves leave it out.
  std::vector<PhoneRecord> records{dircore::seed_record()};
  for (const PhoneRecord& record : fixture_entries()) records.push_back(record);
  return records;
}

std::vector<PhoneRecord> fixture_stored_with(const PhoneRecord& record) {
  std::vector<PhoneRecord> records = fixture_stored();
  for (PhoneRecord& stored : records) {
    // Matches on the record number alone. A number the fixture lacks changes nothing, so the plain
    // fixture comes back.
    if (dircore::text_of(stored.record_number()) == dircore::text_of(record.record_number())) {
      stored = record;
    }
  }
  return records;
}

std::vector<PhoneRecord> fixture_stored_without(std::string_view number) {
  std::vector<PhoneRecord> records = fixture_stored();
  std::erase_if(records, [number](const PhoneRecord& stored) {
    return dircore::text_of(stored.record_number()) == number;
  });
  return records;
}

PhoneRecord typed_name_only(std::string_view last_name) { return entry("", last_name); }

PhoneRecord with_field(PhoneRecord record, dircore::FieldSpec field, std::string_view text) {
  dircore::set_field(record.field(field), text);
  return record;
}

std::string block(const PhoneRecord& record) {
  static constexpr std::string_view kLabels[] = {
      "1.        LAST NAME:  ", "2.       FIRST NAME:  ", "3.   STREET ADDRESS:  ",
      "4.             CITY:  ", "5.            STATE:  ", "6.         ZIP CODE:  ",
      "7.        AREA CODE:  ", "8. TELEPHONE NUMBER:  ",
  };
  std::string bytes = line(" ");
  // Label i is paired with kAnswerFields[i], so the two lists must keep the same order and length.
  for (std::size_t i = 0; i < std::size(kLabels); ++i) {
    bytes += std::string(kLabels[i]) +
             line(dircore::text_of(record.field(test_support::kAnswerFields[i])));
  }
  return bytes;
}

// The base class is constructed before this body runs, so its folder is there for phone_dat() to
// name.
LookupTest::LookupTest() { test_support::make_directory(phone_dat(), fixture_entries()); }

test_support::ProcessResult LookupTest::run(std::string_view program, std::string_view input,
                                            test_support::InputKind kind) {
  test_support::RunOptions options;
  options.input_kind = kind;
  return test_support::run_program(test_support::program_path(program), dir_.path(), input,
                                   options);
}

std::vector<PhoneRecord> LookupTest::stored() const {
  return test_support::stored_records(phone_dat());
}

std::vector<std::string> LookupTest::last_name_order() const {
  PhoneRecord buffer;
  // The file object works through this buffer: it supplies the key for the start and receives each
  // record read.
  dircore::DirectoryFile file(buffer, phone_dat());
  file.open(dircore::OpenMode::input);
  // Spaces are the lowest key a blank-padded name can have, so the start below lands on the first
  // record in last-name order.
  buffer.fill(' ');
  std::vector<std::string> numbers;
  // An invalid key means there is no record to start from, and the list stays empty.
  if (!file.start_not_less().is_invalid_key()) {
    while (!file.read_next().is_end_of_file()) {
      // Copies the number out, since the next read overwrites the buffer.
      numbers.emplace_back(dircore::text_of(buffer.record_number()));
    }
  }
  file.close();
  return numbers;
}

std::vector<std::string> fixture_order() { return {"00001", "00002", "00003", "00004"}; }

void DialogueTest::expect_dialogue(std::string_view program) {
  const DialogueCase& dialogue = GetParam();
  const test_support::ProcessResult result = run(program, dialogue.input);
  // The checks are EXPECTs, so one run shows differences in the exit, the streams and the file
  // together.
  EXPECT_EQ(result.exit_code, dialogue.exit_code);
  EXPECT_EQ(result.err, dialogue.error);
  EXPECT_EQ(result.out, dialogue.screen);
  EXPECT_EQ(stored(), dialogue.stored);
  EXPECT_EQ(last_name_order(), dialogue.order);
  EXPECT_TRUE(test_support::integrity_ok(phone_dat()));
}

void expect_terminal_dialogue(std::string_view program, const std::filesystem::path& directory,
                              std::string_view opening, const std::vector<TerminalStep>& steps) {
  test_support::PtyOptions options;
  options.directory = directory;
  test_support::PtySession session(test_support::program_path(program), options);
  // Waits for the whole opening before typing. The comparison also fails on output that differs
  // from it, and ASSERT stops there, as later steps depend on this one.
  ASSERT_EQ(session.read_until(opening), opening);
  std::string whole_screen(opening);
  for (const TerminalStep& step : steps) {
    session.send(step.keys);
    ASSERT_EQ(session.read_until(step.screen), step.screen) << "after typing " << step.keys;
    whole_screen += step.screen;
  }
  // The exit is awaited before the transcript is compared, so that text written after the last
  // step is also caught.
  EXPECT_EQ(session.wait_exit().exit_code, 0);
  EXPECT_EQ(session.transcript(), whole_screen) << "nothing more is written at the end";
}

void expect_missing_directory_reported(std::string_view program, std::string_view unit) {
  const test_support::TempDir empty;
  const test_support::ProcessResult result =
      test_support::run_program(test_support::program_path(program), empty.path(), "SMITH\n");
  EXPECT_EQ(result.exit_code, 99);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.err.starts_with("DEX0002: File status 35 on C:PHONE.DAT\r\n")) << result.err;
  std::string unit_name(unit);
  // Pads a shorter name with spaces, so a seven-letter unit is expected with one space before the
  // line end.
  unit_name.resize(8, ' ');
  EXPECT_TRUE(result.err.ends_with("of program " + unit_name + "\r\n")) << result.err;
  // A failed open must not leave a new file behind.
  EXPECT_FALSE(std::filesystem::exists(empty / "phone.dat"));
}

void PrintTo(const DialogueCase& dialogue, std::ostream* out) { *out << dialogue.name; }

}  // namespace lookup_test

namespace dircore {
// Lives in the record's own namespace so that gtest finds it by argument-dependent lookup. The
// replacement works on a copy and leaves the record as it was.
void PrintTo(const PhoneRecord& record, std::ostream* out) {
  std::string text(dircore::text_of(record.bytes()));
  std::replace(text.begin(), text.end(), '\0', '~');
  *out << '"' << text << '"';
}
}  // namespace dircore
