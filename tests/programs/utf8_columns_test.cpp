// In a UTF-8 locale answers keep whole characters and the listing's columns line
// up whatever the names hold: a field takes exactly its width in screen columns.
#include <gtest/gtest.h>

#include <string>

#include "dialogue_text.h"
#include "process.h"
#include "store_fixture.h"

namespace {

using namespace test_support;

RunOptions in_utf8() {
  RunOptions options;
  options.environment = {{"LC_ALL", "C.UTF-8"}};
  return options;
}

// A redirected answer whose last character does not fit in the field is cut
// before it, as at the terminal: the 20th byte is the first of u umlaut.
TEST(Utf8Answers, RedirectedAnswerCutAtTheLastWholeCharacter) {
  TempDir dir;
  const std::string phone_dat = (dir / "phone.dat").string();
  make_directory(phone_dat, {});
  const ProcessResult result =
      run_program(program_path("diradd"), dir.path(),
                  "ABCDEFGHIJKLMNOPQRS\xc3\xbc\nANN\n1 MAIN\nCITY\nIL\n1\n2\n3\nN\n", in_utf8());
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::vector<dircore::PhoneRecord> stored = stored_records(phone_dat);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(dircore::text_of(stored[1].last_name()), "ABCDEFGHIJKLMNOPQRS ");
}

TEST(Utf8Columns, ListingLinesUpNamesOfAccentedAndWideCharacters) {
  TempDir dir;
  make_directory((dir / "phone.dat").string(),
                 {entry("00001", "M\xc3\xbcller", "ANN"),                  // 7 bytes, 6 columns
                  entry("00002", "\xc5\x81ukasiewicz-Wi\xc5\x9bnie", "EVA"),  // 20 bytes, 18
                  entry("00003", "\xe4\xb8\xad\xe6\x9d\x91", "LI")});        // 6 bytes, 4
  const ProcessResult result = run_program(program_path("dirview"), dir.path(), "\n", in_utf8());
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string gap(55, ' ');  // the first name's padding, the area code and the number
  EXPECT_NE(result.out.find(line("M\xc3\xbcller" + std::string(15, ' ') + "ANN" + gap)),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find(line("\xc5\x81ukasiewicz-Wi\xc5\x9bnie   EVA" + gap)),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find(line("\xe4\xb8\xad\xe6\x9d\x91" + std::string(17, ' ') + "LI " + gap)),
            std::string::npos)
      << result.out;
}

}  // namespace
