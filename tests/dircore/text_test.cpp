// Which bytes make valid UTF-8 characters, where a cut may fall, which are
// control characters, and ASCII letters compared without their case.
#include "dircore/text.h"

#include <gtest/gtest.h>

#include <string>

using namespace dircore;

namespace {

struct Utf8Case {
  std::string name;
  std::string bytes;
  std::size_t character_length;  // of the valid character at the start; 0: none
};

void PrintTo(const Utf8Case& c, std::ostream* out) { *out << c.name; }

class Utf8Character : public ::testing::TestWithParam<Utf8Case> {};

// The lead byte's length, byte-by-byte continuation and the whole check agree.
TEST_P(Utf8Character, IsValidOnlyWhole) {
  // The bytes of a case are either one whole valid character or wrong from the first byte on. That
  // is why find_non_utf8() can answer only npos or 0 here.
  const Utf8Case& c = GetParam();
  EXPECT_EQ(utf8_character_at(c.bytes), c.character_length);
  EXPECT_EQ(find_non_utf8(c.bytes), c.character_length == c.bytes.size() ? std::string::npos : 0);
  // The checks below hold for valid characters only: a truncated "\xc3" still has a lead byte that
  // announces two bytes.
  if (c.character_length == 0) return;
  const std::string_view bytes = c.bytes;
  EXPECT_EQ(utf8_length(static_cast<unsigned char>(bytes[0])), c.character_length);
  // Feeds the character in byte by byte, as a reader of single bytes would. For "\xe4\xb8\xad" it
  // asks whether "\xe4" goes on with b8, then whether "\xe4\xb8" goes on with ad.
  for (std::size_t i = 1; i < c.character_length; ++i) {
    EXPECT_TRUE(is_utf8_continuation(static_cast<unsigned char>(bytes[i])));
    EXPECT_TRUE(utf8_continues(bytes.substr(0, i), static_cast<unsigned char>(bytes[i])));
  }
}

// The cases stand in pairs on both sides of a limit: f4 8f bf bf is the highest character and f4
// 90 80 80 is just past it, ed 9f bf is the last before the surrogates and ed a0 80 the first of
// them. The Nul case is built with a length, as the literal "\0" alone would give an empty string.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Character,
    ::testing::Values(Utf8Case{"Ascii", "A", 1}, Utf8Case{"Nul", std::string(1, '\0'), 1},
                      Utf8Case{"TwoBytes", "\xc3\xbc", 2}, Utf8Case{"ThreeBytes", "\xe4\xb8\xad", 3},
                      Utf8Case{"FourBytes", "\xf0\x9f\x98\x80", 4},
                      Utf8Case{"HighestCodePoint", "\xf4\x8f\xbf\xbf", 4},
                      Utf8Case{"LastBeforeSurrogates", "\xed\x9f\xbf", 3},
                      Utf8Case{"FirstAfterSurrogates", "\xee\x80\x80", 3},
                      Utf8Case{"OverlongTwoBytes", "\xc0\xaf", 0},
                      Utf8Case{"OverlongTwoBytesC1", "\xc1\xbf", 0},
                      Utf8Case{"OverlongThreeBytes", "\xe0\x9f\xbf", 0},
                      Utf8Case{"OverlongFourBytes", "\xf0\x8f\xbf\xbf", 0},
                      Utf8Case{"SurrogateLow", "\xed\xa0\x80", 0},
                      Utf8Case{"SurrogateHigh", "\xed\xbf\xbf", 0},
                      Utf8Case{"AboveU10FFFF", "\xf4\x90\x80\x80", 0},
                      Utf8Case{"LeadF5", "\xf5\x80\x80\x80", 0},
                      Utf8Case{"LeadFF", "\xff", 0}, Utf8Case{"LoneContinuation", "\x80", 0},
                      Utf8Case{"TruncatedTwo", "\xc3", 0},
                      Utf8Case{"TruncatedThree", "\xe4\xb8", 0},
                      Utf8Case{"TruncatedFour", "\xf0\x9f\x98", 0},
                      Utf8Case{"ContinuationMissing", "\xe4\x41\xad", 0}),
    [](const auto& info) { return info.param.name; });

TEST(Utf8Text, TheFirstPlaceThatIsNotUtf8IsFound) {
  EXPECT_EQ(find_non_utf8(""), std::string::npos);
  EXPECT_EQ(find_non_utf8("M\xc3\xbcller \xe4\xb8\xad"), std::string::npos);
  // Two letters and a two-byte character fill bytes 0 to 3, so the lone lead byte is found at 4.
  EXPECT_EQ(find_non_utf8("ab\xc3\xbc\xc3"), 4u);
  // The place told is the lead byte of the bad sequence, not the later byte that makes it wrong.
  EXPECT_EQ(find_non_utf8("\xed\xa0\x80x"), 0u);
}

// A cut never falls inside a character; bytes that are no character are cut anywhere.
TEST(Utf8Text, ACutFallsAfterAWholeCharacter) {
  // Characters start at 0, 1 and 3 and the text ends at 6, so these are the possible cuts. A limit
  // of 2 falls back to 1, a limit of 5 to 3, and one past the end gives the length, 6.
  const std::string text = "a\xc3\xbc\xe4\xb8\xad";  // a, then 2 and 3 bytes
  EXPECT_EQ(whole_character_end(text, 0), 0u);
  EXPECT_EQ(whole_character_end(text, 1), 1u);
  EXPECT_EQ(whole_character_end(text, 2), 1u);
  EXPECT_EQ(whole_character_end(text, 3), 3u);
  EXPECT_EQ(whole_character_end(text, 5), 3u);
  EXPECT_EQ(whole_character_end(text, 6), 6u);
  EXPECT_EQ(whole_character_end(text, 60), 6u);
  EXPECT_EQ(whole_character_end("\x80\x80\x80", 2), 0u);
}

struct ControlCase {
  std::string name;
  std::string text;
  std::size_t first_control;  // npos: none
};

void PrintTo(const ControlCase& c, std::ostream* out) { *out << c.name; }

class Controls : public ::testing::TestWithParam<ControlCase> {};

TEST_P(Controls, AreFoundWhereverTheyStand) {
  const ControlCase& c = GetParam();
  EXPECT_EQ(find_control_character(c.text), c.first_control);
  // The search and the test of a single place must agree on the byte where the control starts.
  if (c.first_control != std::string::npos) {
    EXPECT_TRUE(is_control_character(c.text, c.first_control));
  }
}

// Places are counted in bytes: the escape after the two-byte letter is at 2. A byte 9b standing
// alone is a control, but inside e4 9b ad it is part of a character and is not. The Nul case gives
// its length, 3, as the string would otherwise end before the null.
INSTANTIATE_TEST_SUITE_P(
    Texts, Controls,
    ::testing::Values(ControlCase{"PrintableAscii", "Smith, J.", std::string::npos},
                      ControlCase{"Utf8Letters", "M\xc3\xbcller \xe4\xb8\xad", std::string::npos},
                      ControlCase{"NoBreakSpaceIsNone", "a\xc2\xa0", std::string::npos},
                      ControlCase{"Nul", std::string("ab\0", 3), 2},
                      ControlCase{"Escape", "\xc3\xbc\x1b[2J", 2}, ControlCase{"Delete", "x\x7f", 1},
                      ControlCase{"C1InUtf8", "x\xc2\x9b", 1},
                      ControlCase{"LoneC1Byte", "xy\x9b", 2},
                      ControlCase{"LoneByteAboveC1IsNone", "\xa0\xff", std::string::npos},
                      ControlCase{"C1InsideAnotherCharacterIsNone", "\xe4\x9b\xad",
                                  std::string::npos}),
    [](const auto& info) { return info.param.name; });

// The second argument lists the controls to let pass, byte by byte. Listing \x85 does not let
// through the two-byte control c2 85, which is still found at 1.
TEST(Controls, OnlyAsciiControlsCanBeAllowed) {
  EXPECT_EQ(find_control_character("a\tb\nc", "\t\n"), std::string::npos);
  EXPECT_EQ(find_control_character("a\tb\rc", "\t\n"), 3u);
  EXPECT_EQ(find_control_character("a\xc2\x85", "\x85"), 1u);
  EXPECT_TRUE(is_c1_control("\xc2\x80"));
  EXPECT_TRUE(is_c1_control("\xc2\x9f"));
  EXPECT_FALSE(is_c1_control("\xc2\xa0"));
  // A lead byte without its second byte is no control, and the check must not look past the end
  // for it.
  EXPECT_FALSE(is_c1_control("\xc2"));
}

struct CaseCase {
  std::string name;
  // The second text is the one looked for in the first, so the order matters for all but equality.
  std::string text, other;
  bool equal, starts, contains;
};

void PrintTo(const CaseCase& c, std::ostream* out) { *out << c.name; }

class AsciiCase : public ::testing::TestWithParam<CaseCase> {};

TEST_P(AsciiCase, IsIgnoredForAsciiLettersOnly) {
  const CaseCase& c = GetParam();
  EXPECT_EQ(equal_ignoring_case(c.text, c.other), c.equal);
  EXPECT_EQ(starts_ignoring_case(c.text, c.other), c.starts);
  EXPECT_EQ(contains_ignoring_case(c.text, c.other), c.contains);
}

// "[@" and "{`" differ by 0x20 in each place, just as upper and lower case letters do, and so do
// the last bytes of the two UTF-8 letters. A comparison that simply dropped that bit would call
// them equal. An empty part starts, and is contained in, any text.
INSTANTIATE_TEST_SUITE_P(
    Pairs, AsciiCase,
    ::testing::Values(CaseCase{"Same", "vcard", "VCARD", true, true, true},
                      CaseCase{"Start", "tel:555", "TEL:", false, true, true},
                      CaseCase{"Inside", "Smithson", "THS", false, false, true},
                      CaseCase{"EmptyPart", "abc", "", false, true, true},
                      CaseCase{"BothEmpty", "", "", true, true, true},
                      CaseCase{"Longer", "ab", "abc", false, false, false},
                      CaseCase{"NonLettersKept", "[@", "{`", false, false, false},
                      CaseCase{"Utf8LettersKept", "\xc3\xbc", "\xc3\x9c", false, false, false}),
    [](const auto& info) { return info.param.name; });

// The characters just outside a to z are tried as well. The byte \xe4 is negative where char is
// signed and must come back unchanged.
TEST(AsciiCase, UpperChangesAsciiLettersOnly) {
  EXPECT_EQ(ascii_upper('a'), 'A');
  EXPECT_EQ(ascii_upper('z'), 'Z');
  EXPECT_EQ(ascii_upper('A'), 'A');
  EXPECT_EQ(ascii_upper('`'), '`');
  EXPECT_EQ(ascii_upper('{'), '{');
  EXPECT_EQ(ascii_upper('\xe4'), '\xe4');
}

}  // namespace
