// Nothing from a field or a typed answer reaches the output as a control: each
// control shows as one '?', while the stored bytes stay as they are.
#include <gtest/gtest.h>

#include <string>

#include "dialogue_text.h"
#include "process.h"
#include "store_fixture.h"

namespace {

using namespace test_support;

// A last name that would retitle the terminal and clear it, and then the last
// of the C1 controls (U+009F), which some terminals take as a command's end.
const std::string kPlantedName = "B\x1b]2;pwned\x07\x1b[2J\xc2\x9f";
const std::string kPlantedShown = "B?]2;pwned??[2J?";

struct ShowingCase {
  std::string program;
  std::string input;
};

void PrintTo(const ShowingCase& showing, std::ostream* out) { *out << showing.program; }

class PlantedField : public testing::TestWithParam<ShowingCase> {};

TEST_P(PlantedField, ShowsEachControlAsAStandIn) {
  TempDir dir;
  const std::string phone_dat = (dir / "phone.dat").string();
  make_directory(phone_dat, {entry("00001", kPlantedName, "ANN")});
  const std::vector<dircore::PhoneRecord> before = stored_records(phone_dat);
  const ProcessResult result = run_program(program_path(GetParam().program), dir.path(),
                                           GetParam().input);
  ASSERT_FALSE(result.timed_out);
  EXPECT_NE(result.out.find(kPlantedShown), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find_first_of("\x1b\x07"), std::string::npos) << result.out;
  EXPECT_EQ(stored_records(phone_dat), before);
}

INSTANTIATE_TEST_SUITE_P(Programs, PlantedField,
                         testing::Values(ShowingCase{"dirview", "\n"},
                                         ShowingCase{"dirfind", "A\nN\n\n"}),
                         [](const testing::TestParamInfo<ShowingCase>& info) {
                           return info.param.program;
                         });

// C1 controls typed into redirected input, alone and in their UTF-8 form, are
// ignored like the other control characters, up to the last of them (0x9F).
TEST(TypedControls, C1ControlsFromRedirectedInputAreIgnored) {
  TempDir dir;
  const std::string phone_dat = (dir / "phone.dat").string();
  make_directory(phone_dat, {});
  const ProcessResult result = run_program(
      program_path("diradd"), dir.path(),
      "J\x9bO\xc2\x9dN\x9d" "E\xc2\x9fS\x9f\nANN\xc2\x9b\n1 MAIN\nCITY\nIL\n1\n2\n3\nN\n");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::vector<dircore::PhoneRecord> stored = stored_records(phone_dat);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(dircore::text_of(stored[1].last_name()), "JONES               ");
  EXPECT_EQ(dircore::text_of(stored[1].first_name()), "ANN                 ");
}

}  // namespace
