// Text of other character sets into UTF-8: whole, in pieces that end inside a
// character, and the names and bytes that are refused.
#include "dircore/charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using dircore::CharsetDecoder;
using dircore::decode_to_utf8;
using namespace std::string_literals;

namespace {

struct WholeCase {
  std::string name;
  std::string charset;
  std::string bytes;
  bool decoded;
  std::string utf8;  // all of it, or what came before the fault
};

void PrintTo(const WholeCase& c, std::ostream* out) { *out << c.name; }

class DecodeToUtf8 : public ::testing::TestWithParam<WholeCase> {};

TEST_P(DecodeToUtf8, GivesTheTextOrRefusesIt) {
  std::string out = "before ";
  EXPECT_EQ(decode_to_utf8(GetParam().charset, GetParam().bytes, out), GetParam().decoded);
  EXPECT_EQ(out, "before " + GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, DecodeToUtf8,
    ::testing::Values(
        WholeCase{"Latin1", "ISO-8859-1", "\xC5str\xF6m", true, "Åström"},
        WholeCase{"NameInAnyCase", "iso-8859-15", "\xA4", true, "€"},
        WholeCase{"Windows1252", "windows-1252", "\x80 \x93q\x94", true, "€ “q”"},
        WholeCase{"ByteNotOfWindows1252", "windows-1252", "ok\x81", false, "ok"},
        WholeCase{"ByteNotOfAscii", "US-ASCII", "caf\xE9", false, "caf"},
        WholeCase{"Utf16WithItsByteOrderMark", "UTF-16", "\xFF\xFE" "A\0\xE9\0"s, true, "Aé"},
        WholeCase{"Utf16EndingInsideACharacter", "UTF-16LE", "A\0B"s, false, "A"},
        WholeCase{"UnknownName", "x-klingon", "abc", false, ""},
        WholeCase{"EmptyName", "", "abc", false, ""},
        WholeCase{"NameWithASuffix", "UTF-8//IGNORE", "abc", false, ""}),
    [](const auto& info) { return info.param.name; });

TEST(CharsetDecoder, KnowsOnlyTheNamesIconvKnows) {
  EXPECT_TRUE(CharsetDecoder("windows-1252").known());
  EXPECT_TRUE(CharsetDecoder("UTF-16BE").known());
  EXPECT_FALSE(CharsetDecoder("x-klingon").known());
  EXPECT_FALSE(CharsetDecoder("").known());
  EXPECT_FALSE(CharsetDecoder("latin1//TRANSLIT").known());
}

// A piece may end inside a character: the start waits for the next piece.
TEST(CharsetDecoder, APieceEndingInsideACharacterWaitsForTheNext) {
  CharsetDecoder decoder("UTF-16LE");
  std::string out;
  // "A", then U+1F600 as a surrogate pair (3D D8 00 DE) cut in three places.
  for (const std::string& piece : {"A\0\x3D"s, "\xD8\x00"s, "\xDE"s}) {
    EXPECT_TRUE(decoder.decode(piece, out, false)) << out;
  }
  EXPECT_EQ(out, "A\xF0\x9F\x98\x80");
  EXPECT_TRUE(decoder.decode("B\0"s, out, true));
  EXPECT_EQ(out, "A\xF0\x9F\x98\x80" "B");
}

TEST(CharsetDecoder, TheLastPieceEndingInsideACharacterIsRefused) {
  CharsetDecoder decoder("UTF-16LE");
  std::string out;
  EXPECT_TRUE(decoder.decode("A\0\x3D\xD8"s, out, false));
  EXPECT_FALSE(decoder.decode("\x00"s, out, true));
  EXPECT_EQ(out, "A");
}

}  // namespace
