/*
 * Looks up region names and compares the code found, or its absence, with what is expected. A
 * table of cases covers spelling, letter case, accents and names that must not match, and each
 * case runs as its own test. A separate loop then goes through all fifty states, so a wrong entry
 * shows even for a state the table leaves out.
 */
#include "dircore/region_codes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

using dircore::region_code;

namespace {

struct RegionCase {
  std::string name;
  // Holds nullopt where the name must not be found, so one comparison serves both hits and misses.
  std::optional<std::string_view> code;
};

void PrintTo(const RegionCase& c, std::ostream* out) { *out << c.name; }

class RegionCode : public ::testing::TestWithParam<RegionCase> {};

TEST_P(RegionCode, IsFoundByTheNameWrittenOut) {
  EXPECT_EQ(region_code(GetParam().name), GetParam().code);
}

// The accented names are UTF-8 bytes, with both é and É expected to match. Their literals are
// split after the escape because the letters b, e and c are hex digits and would be read as part
// of it. The last case, 200 letters long, checks that a name longer than any region's is simply
// not found.
INSTANTIATE_TEST_SUITE_P(
    Names, RegionCode,
    ::testing::Values(
        // States, the district and the territories, case ignored.
        RegionCase{"New York", "NY"}, RegionCase{"NEW YORK", "NY"}, RegionCase{"new york", "NY"},
        RegionCase{"California", "CA"}, RegionCase{"West Virginia", "WV"},
        RegionCase{"Virginia", "VA"}, RegionCase{"Washington", "WA"},
        RegionCase{"District of Columbia", "DC"}, RegionCase{"Washington, D.C.", "DC"},
        RegionCase{"Puerto Rico", "PR"}, RegionCase{"Guam", "GU"},
        RegionCase{"American Samoa", "AS"}, RegionCase{"Northern Mariana Islands", "MP"},
        RegionCase{"U.S. Virgin Islands", "VI"},
        // Provinces and territories, with and without the accent.
        RegionCase{"Ontario", "ON"}, RegionCase{"Qu\xC3\xA9" "bec", "QC"},
        RegionCase{"QU\xC3\x89" "BEC", "QC"}, RegionCase{"quebec", "QC"},
        RegionCase{"British Columbia", "BC"}, RegionCase{"Newfoundland and Labrador", "NL"},
        RegionCase{"Prince Edward Island", "PE"}, RegionCase{"Nunavut", "NU"},
        RegionCase{"Yukon", "YT"}, RegionCase{"Northwest Territories", "NT"},
        // Codes, other places, near misses and other spacing are no names here.
        RegionCase{"NY", std::nullopt}, RegionCase{"Bavaria", std::nullopt},
        RegionCase{"New  York", std::nullopt}, RegionCase{" Ohio", std::nullopt},
        RegionCase{"Ohio ", std::nullopt}, RegionCase{"New Yorkshire", std::nullopt},
        RegionCase{"", std::nullopt},
        RegionCase{std::string(200, 'A'), std::nullopt}),
    [](const auto& info) {
      // GoogleTest allows only letters, digits and underscores in these names, so spaces, dots and
      // accented bytes are dropped, and the long case is cut at 30 bytes. The index in front keeps
      // names unique where the letters are the same or none are left: "Washington, D.C." becomes
      // 8_WashingtonDC.
      std::string name;
      for (const char c : info.param.name.substr(0, 30)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) name += c;
      }
      return std::to_string(info.index) + "_" + name;
    });

// The fifty states, each by its name as the postal service writes it: a state
// missing from the table, or given another's code, shows here.
TEST(RegionCode, EachOfTheFiftyStatesHasItsCode) {
  // Paired with the codes below by position, so an entry added or moved in one list needs the same
  // change in the other.
  const std::string_view states[] = {
      "Alabama", "Alaska", "Arizona", "Arkansas", "California", "Colorado", "Connecticut",
      "Delaware", "Florida", "Georgia", "Hawaii", "Idaho", "Illinois", "Indiana", "Iowa",
      "Kansas", "Kentucky", "Louisiana", "Maine", "Maryland", "Massachusetts", "Michigan",
      "Minnesota", "Mississippi", "Missouri", "Montana", "Nebraska", "Nevada", "New Hampshire",
      "New Jersey", "New Mexico", "New York", "North Carolina", "North Dakota", "Ohio",
      "Oklahoma", "Oregon", "Pennsylvania", "Rhode Island", "South Carolina", "South Dakota",
      "Tennessee", "Texas", "Utah", "Vermont", "Virginia", "Washington", "West Virginia",
      "Wisconsin", "Wyoming"};
  const std::string_view codes[] = {
      "AL", "AK", "AZ", "AR", "CA", "CO", "CT", "DE", "FL", "GA", "HI", "ID", "IL",
      "IN", "IA", "KS", "KY", "LA", "ME", "MD", "MA", "MI", "MN", "MS", "MO", "MT",
      "NE", "NV", "NH", "NJ", "NM", "NY", "NC", "ND", "OH", "OK", "OR", "PA", "RI",
      "SC", "SD", "TN", "TX", "UT", "VT", "VA", "WA", "WV", "WI", "WY"};
  // Catches a missing entry when compiling, but not two swapped ones; those fail in the loop.
  static_assert(std::size(states) == 50 && std::size(codes) == 50);
  for (std::size_t i = 0; i < std::size(states); ++i) {
    // The check does not stop the loop, so one run reports every state that is wrong, each by
    // name.
    EXPECT_EQ(region_code(states[i]), codes[i]) << states[i];
  }
}

}  // namespace
