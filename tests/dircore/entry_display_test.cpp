// The entry display block, byte for byte, as a program writes it to a redirected
// standard output.
#include "dircore/entry_display.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "dircore/record.h"
#include "dircore/run.h"

namespace {

using namespace dircore;

// What show_entry writes for `record`, called `times` times in a child process
// whose standard output is a pipe; the run's end flushes it.
std::string shown_entry(const PhoneRecord& record, int times = 1) {
  // out[0] is the end the parent reads and out[1] the end the child writes. fork copies both, so
  // each process closes the copies it has no use for.
  int out[2];
  if (::pipe(out) != 0) return "<pipe failed>";
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    // All calls get the same record buffer. Control must not come back from end_program: a child
    // that returned from here would go on as a second copy of the test program.
    for (int i = 0; i < times; ++i) show_entry(record);
    end_program();
  }
  ::close(out[1]);
  std::string bytes;
  char chunk[1024];
  ssize_t n;
  // read gives 0 only once every copy of the write end is closed, so the parent has to close its
  // own copy before this loop. Reading to the end comes before waitpid; the other way round, a
  // child blocked on a full pipe would never exit.
  while ((n = ::read(out[0], chunk, sizeof chunk)) > 0)
    bytes.append(chunk, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that was killed by a signal or left with another status fails the test even when its
  // bytes match. The check does not stop the test, so the bytes are still returned and compared.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return bytes;
}

PhoneRecord filled_record() {
  PhoneRecord record;
  // Spaces go in first, so bytes that no set_field call reaches are blanks: SMITH is expected as 5
  // letters and 15 spaces in a field of 20.
  record.fill(' ');
  set_field(record.record_number(), "00042");
  set_field(record.last_name(), "SMITH");
  set_field(record.first_name(), "JOHN");
  set_field(record.street_address(), "1234 NORTHWESTERN BOULEVARD 12");  // the full 30
  set_field(record.city(), "SPRINGFIELD");
  // One letter in a field of two bytes, so the expected line ends in "N " before the line break.
  set_field(record.state(), "N");
  set_field(record.zip_code(), "12345-6789");
  set_field(record.area_code(), "(555)");
  set_field(record.telephone_number(), "555-0123 EXT 4567 (EVENINGS ONLY)");  // the full 33
  return record;
}

// Seven fields stay all spaces. The expected block still shows them at full width, so trimming
// blank values would fail here.
PhoneRecord name_only_record() {
  PhoneRecord record;
  record.fill(' ');
  set_field(record.last_name(), "JONES");
  return record;
}

// One record and the block expected from a single call. The name becomes part of the test's name,
// so it must be unique within the suite and made of letters, digits or underscores.
struct EntryCase {
  const char* name;
  PhoneRecord record;
  std::string expected;
};

void PrintTo(const EntryCase& entry_case, std::ostream* out) { *out << entry_case.name; }

class ShowEntry : public testing::TestWithParam<EntryCase> {};

// Each label takes 22 bytes, which starts all values in the same column. The fields add up to 140
// bytes, so a block is 3 + 8 * (22 + 2) + 140 = 335 bytes whatever the record holds.
TEST_P(ShowEntry, WritesSeparatorAndEightLabelledLines) {
  EXPECT_EQ(shown_entry(GetParam().record), GetParam().expected);
}

// A first call that changed the buffer, or left something behind in the output state, would make
// the second block differ.
TEST_P(ShowEntry, SameBufferTwiceGivesTheSameBlockTwice) {
  EXPECT_EQ(shown_entry(GetParam().record, 2), GetParam().expected + GetParam().expected);
}

// In the last case every byte of every field is expected as one '?', so the columns keep their
// widths: 20 for a name, 33 for the telephone.
INSTANTIATE_TEST_SUITE_P(
    Records, ShowEntry,
    testing::Values(EntryCase{"FullWidthFieldsAndOneLetterState", filled_record(),
                              " \r\n"
                              "1.        LAST NAME:  SMITH               \r\n"
                              "2.       FIRST NAME:  JOHN                \r\n"
                              "3.   STREET ADDRESS:  1234 NORTHWESTERN BOULEVARD 12\r\n"
                              "4.             CITY:  SPRINGFIELD         \r\n"
                              "5.            STATE:  N \r\n"
                              "6.         ZIP CODE:  12345-6789\r\n"
                              "7.        AREA CODE:  (555)\r\n"
                              "8. TELEPHONE NUMBER:  555-0123 EXT 4567 (EVENINGS ONLY)\r\n"},
                    EntryCase{"OnlyLastNameTyped", name_only_record(),
                              " \r\n"
                              "1.        LAST NAME:  JONES               \r\n"
                              "2.       FIRST NAME:                      \r\n"
                              "3.   STREET ADDRESS:                                \r\n"
                              "4.             CITY:                      \r\n"
                              "5.            STATE:    \r\n"
                              "6.         ZIP CODE:            \r\n"
                              "7.        AREA CODE:       \r\n"
                              "8. TELEPHONE NUMBER:                                   \r\n"},
                    EntryCase{"ZeroBytesShownAsStandIns", seed_record(),
                              " \r\n"
                              "1.        LAST NAME:  " +
                                  std::string(20, '?') +
                                  "\r\n"
                                  "2.       FIRST NAME:  " +
                                  std::string(20, '?') +
                                  "\r\n"
                                  "3.   STREET ADDRESS:  " +
                                  std::string(30, '?') +
                                  "\r\n"
                                  "4.             CITY:  " +
                                  std::string(20, '?') +
                                  "\r\n"
                                  "5.            STATE:  " +
                                  std::string(2, '?') +
                                  "\r\n"
                                  "6.         ZIP CODE:  " +
                                  std::string(10, '?') +
                                  "\r\n"
                                  "7.        AREA CODE:  " +
                                  std::string(5, '?') +
                                  "\r\n"
                                  "8. TELEPHONE NUMBER:  " +
                                  std::string(33, '?') + "\r\n"}),
    [](const testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

}  // namespace
