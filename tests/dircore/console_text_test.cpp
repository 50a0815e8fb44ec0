// What the screen is sent of a text and of a field: controls as stand-ins, and
// fields in exactly their columns.
#include <gtest/gtest.h>

#include <string>

#include "console_text.h"

namespace {

using namespace dircore;

struct ShowCase {
  std::string name;
  const char* locale;
  std::string text;
  std::size_t columns;  // 0: shown as text, not as a field
  std::string shown;
};

// GoogleTest finds this by argument-dependent lookup, so a failing case is reported by its name
// instead of as the raw bytes of the struct.
void PrintTo(const ShowCase& show_case, std::ostream* out) { *out << show_case.name; }

class Shown : public testing::TestWithParam<ShowCase> {};

TEST_P(Shown, IsWhatTheScreenGets) {
  const ShowCase& show_case = GetParam();
  const CharacterSet characters(show_case.locale);
  // The bar already in the string proves that both calls append: one that cleared or overwrote its
  // output would fail the comparison below.
  std::string out = "|";
  if (show_case.columns == 0) {
    characters.append_shown(show_case.text, out);
  } else {
    characters.append_in_columns(show_case.text, show_case.columns, out);
  }
  EXPECT_EQ(out, "|" + show_case.shown);
}

// The NUL case passes its length, 10, because a string built from the bare literal would end at
// the NUL. Literals such as "A\x9b" "B" are split because a hex escape takes in every hex digit
// that follows, and B is one.
INSTANTIATE_TEST_SUITE_P(
    Texts, Shown,
    testing::Values(
        ShowCase{"PrintableUnchanged", "C", "JONES, Ann ~", 0, "JONES, Ann ~"},
        ShowCase{"C0AndDel", "C", std::string("A\x1b]2;x\x07\x7f\x00Z", 10), 0, "A?]2;x???Z"},
        ShowCase{"C1InUtf8FormIsOneStandIn", "C", "A\xc2\x9b" "B\xc2\x80", 0, "A?B?"},
        ShowCase{"StrayC1Bytes", "C", "A\x9b" "B\x85", 0, "A?B?"},
        ShowCase{"C1EndsAtU009FInTheC", "C", "\xc2\x9f\xc2\xa0\x9f\xa0", 0, "?\xc2\xa0?\xa0"},
        ShowCase{"C1EndsAtU009FInAUtf8Locale", "C.UTF-8", "\xc2\x9f\xc2\xa0", 0, "?\xc2\xa0"},
        ShowCase{"Utf8ByteForByteInTheC", "C", "\xc3\x89MILE \xe4\xb8\xad", 0,
                 "\xc3\x89MILE \xe4\xb8\xad"},
        ShowCase{"LatinOneBytesInTheC", "C", "\xe9t\xe9", 0, "\xe9t\xe9"},
        ShowCase{"InvalidUtf8InAUtf8Locale", "C.UTF-8", "\xe9t\xc3", 0, "?t?"},
        ShowCase{"Utf8InAUtf8Locale", "C.UTF-8", "M\xc3\xbcller", 0, "M\xc3\xbcller"}),
    [](const testing::TestParamInfo<ShowCase>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Fields, Shown,
    testing::Values(
        ShowCase{"BytesInTheC", "C", "M\xc3\xbcller    ", 10, "M\xc3\xbcller   "},
        ShowCase{"FirstBytesInTheC", "C", "ABCDEF", 4, "ABCD"},
        ShowCase{"StandInKeepsTheColumnsInTheC", "C", "A\xc2\x9b" "B ", 4, "A?B "},
        ShowCase{"DisplayWidthsPaddedWithSpaces", "C.UTF-8", "M\xc3\xbcller  ", 8,
                 "M\xc3\xbcller  "},
        ShowCase{"WideCharactersTakeTwoColumns", "C.UTF-8", "\xe4\xb8\xad\xe6\x9d\x91", 6,
                 "\xe4\xb8\xad\xe6\x9d\x91  "},
        ShowCase{"WideCharacterCrossingTheEndLeftOut", "C.UTF-8", "AB\xe4\xb8\xad", 3, "AB "},
        ShowCase{"CombiningMarkTakesNoColumn", "C.UTF-8", "e\xcc\x81  ", 3, "e\xcc\x81  "},
        ShowCase{"ControlsAndInvalidBytesAsStandIns", "C.UTF-8", "\x1b\xc2\x9b\xff" "A", 5,
                 "???A "}),
    [](const testing::TestParamInfo<ShowCase>& info) { return info.param.name; });

}  // namespace
