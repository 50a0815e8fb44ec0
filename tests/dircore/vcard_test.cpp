// vCards in-process: the cards direxport writes, and what the reader takes from
// cards as phones and mail programs write them, problems included. The programs'
// tests show the same through files, and python3-vobject as an outside reader.
#include "dircore/vcard.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "exchange_reading.h"

using namespace dircore;
using exchange_test::entry_on;
using exchange_test::ExpectedEntry;
using exchange_test::ReadCase;
using exchange_test::FieldValues;

namespace {

std::string card_of(const FieldValues& values) {
  std::string out;
  append_vcard(out, exchange_test::record_of("00001", values));
  return out;
}

// ---------------------------------------------------------------------------
// Writing: version 4.0 with FN, N, ADR and TEL, values escaped, CR LF ends.

struct CardCase {
  std::string name;
  FieldValues values;
  std::string lines;  // between VERSION and END
};

void PrintTo(const CardCase& c, std::ostream* out) { *out << c.name; }

class VcardWriter : public ::testing::TestWithParam<CardCase> {};

TEST_P(VcardWriter, WritesTheCard) {
  EXPECT_EQ(card_of(GetParam().values),
            "BEGIN:VCARD\r\nVERSION:4.0\r\n" + GetParam().lines + "END:VCARD\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Entries, VcardWriter,
    ::testing::Values(
        CardCase{"EveryField",
                 {{kLastName, "Lee"},
                  {kFirstName, "Ann"},
                  {kStreetAddress, "1 Main St"},
                  {kCity, "Oslo"},
                  {kState, "OS"},
                  {kZipCode, "0150"},
                  {kAreaCode, "555"},
                  {kTelephoneNumber, "123 4567"}},
                 "FN:Ann Lee\r\nN:Lee;Ann;;;\r\nADR:;;1 Main St;Oslo;OS;0150;\r\n"
                 "TEL;VALUE=text;TYPE=voice:(555) 123 4567\r\n"},
        CardCase{"NameAloneLeavesOutAdrAndTel", {{kLastName, "Lee"}}, "FN:Lee\r\nN:Lee;;;;\r\n"},
        CardCase{"EscapedCommaSemicolonBackslashAndLineFeed",
                 {{kLastName, "Lee, Jr."}, {kFirstName, "A;B"}, {kStreetAddress, "C:\\x\ny"}},
                 "FN:A\\;B Lee\\, Jr.\r\nN:Lee\\, Jr.;A\\;B;;;\r\nADR:;;C:\\\\x\\ny;;;;\r\n"},
        CardCase{"NumberWithoutAnAreaCodeStandsAlone",
                 {{kLastName, "Lee"}, {kTelephoneNumber, "+47 123"}},
                 "FN:Lee\r\nN:Lee;;;;\r\nTEL;VALUE=text;TYPE=voice:+47 123\r\n"},
        CardCase{"NumberThatWouldReadAsAnAreaCodeGetsAnEmptyOne",
                 {{kLastName, "Lee"}, {kTelephoneNumber, "(0) 123"}},
                 "FN:Lee\r\nN:Lee;;;;\r\nTEL;VALUE=text;TYPE=voice:() (0) 123\r\n"},
        CardCase{"NumberThatWouldReadAsAUriGetsAnEmptyAreaCode",
                 {{kLastName, "Lee"}, {kTelephoneNumber, "TEL:123"}},
                 "FN:Lee\r\nN:Lee;;;;\r\nTEL;VALUE=text;TYPE=voice:() TEL:123\r\n"}),
    [](const auto& info) { return info.param.name; });

TEST(VcardWriter, LongLinesFoldBeforeWholeCharactersAndReadBackTheSame) {
  // Escaped commas make ADR longer than 75 bytes, and put the 76th byte inside
  // one of the city's two-byte characters.
  std::string city;
  for (int i = 0; i < 10; ++i) city += "\xC3\xA9";
  const FieldValues values = {
      {kLastName, "Lee"}, {kStreetAddress, "x" + std::string(29, ',')}, {kCity, city}};
  const std::string card = card_of(values);
  std::size_t folds = 0;
  for (std::size_t start = 0; start < card.size();) {
    const std::size_t end = card.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - start, 75u) << card.substr(start, end - start);
    if (start > 0 && card[start] == ' ') {
      ++folds;
      // A line goes on with a space, then a character's first byte.
      EXPECT_NE(static_cast<unsigned char>(card[start + 1]) & 0xC0, 0x80);
    }
    start = end + 2;
  }
  EXPECT_GT(folds, 0u);
  const auto read = exchange_test::read_all<VcardEntryReader>(card);
  EXPECT_EQ(read.problems, std::vector<InputProblem>{});
  exchange_test::expect_entries(read, {entry_on(1, values)});
}

// ---------------------------------------------------------------------------
// Telling a card from other input by its first bytes.

TEST(LooksLikeVcard, OnlyABeginVcardAfterBlankLines) {
  EXPECT_TRUE(looks_like_vcard("BEGIN:VCARD\r\n"));
  EXPECT_TRUE(looks_like_vcard("\r\n \t\nbegin:vcard"));
  EXPECT_FALSE(looks_like_vcard(""));
  EXPECT_FALSE(looks_like_vcard("\n\n"));
  EXPECT_FALSE(looks_like_vcard("last_name,first_name\n"));
  EXPECT_FALSE(looks_like_vcard("BEGIN:VCAL"));
}

// ---------------------------------------------------------------------------
// Reading: each case is an input, the entries it gives and the problems met.

class VcardReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(VcardReading, GivesTheEntriesAndNamesEveryProblem) {
  exchange_test::expect_reading<VcardEntryReader>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Cards, VcardReading,
    ::testing::Values(
        ReadCase{"Version3WithLfEndsAndOtherProperties",
                 "BEGIN:VCARD\nVERSION:3.0\nFN:Ann Lee\nN:Lee;Ann;Q.;Dr.;\n"
                 "EMAIL:ann@example.org\nADR:;;1 Main St;Oslo;OS;0150;Norway\n"
                 "TEL:555-1234\nEND:VCARD\n",
                 {entry_on(1, {{kLastName, "Lee"},
                               {kFirstName, "Ann"},
                               {kStreetAddress, "1 Main St"},
                               {kCity, "Oslo"},
                               {kState, "OS"},
                               {kZipCode, "0150"},
                               {kTelephoneNumber, "555-1234"}})},
                 {}},
        ReadCase{"FoldedLinesEscapesGroupsAndAnyCase",
                 "begin:vcard\r\nversion:4.0\r\nitem1.n:Lee\\, Jr.;A\r\n nn\\;e\r\n"
                 "Adr:;;1 Main\\nFlat 2;Os\r\n\tlo;;;\r\nend:VCARD\r\n",
                 {entry_on(1, {{kLastName, "Lee, Jr."},
                               {kFirstName, "Ann;e"},
                               {kStreetAddress, "1 Main, Flat 2"},
                               {kCity, "Oslo"}})},
                 {}},
        ReadCase{"WithoutAFamilyNameTheWholeFnIsTheLastName",
                 "BEGIN:VCARD\nFN:Ann Lee\nN:;Ann;;;\nEND:VCARD\n"
                 "BEGIN:VCARD\nFN:Acme\\, Inc.\nEND:VCARD\n",
                 {entry_on(1, {{kLastName, "Ann Lee"}}), entry_on(5, {{kLastName, "Acme, Inc."}})},
                 {}},
        ReadCase{"BareTypesAsVersion21WroteThem",
                 "BEGIN:VCARD\nN:Lee\nTEL;WORK:111\nTEL;HOME;VOICE:222\nEND:VCARD\n",
                 {entry_on(1, {{kLastName, "Lee"}, {kTelephoneNumber, "222"}})},
                 {}},
        ReadCase{
            "TelephoneSplitAtItsAreaCodeAndUriDropped",
            "BEGIN:VCARD\nN:Lee\nTEL:(555) 123 4567\nEND:VCARD\n"
            "BEGIN:VCARD\nN:Kim\nTEL;VALUE=uri:tel:+47-123\nEND:VCARD\n"
            "BEGIN:VCARD\nN:Ann\nTEL:(555)123\nEND:VCARD\n",
            {entry_on(1, {{kLastName, "Lee"}, {kAreaCode, "555"}, {kTelephoneNumber, "123 4567"}}),
             entry_on(5, {{kLastName, "Kim"}, {kTelephoneNumber, "+47-123"}}),
             entry_on(9, {{kLastName, "Ann"}, {kAreaCode, "555"}, {kTelephoneNumber, "123"}})},
            {}},
        ReadCase{"BlankLinesBetweenAndInsideCards",
                 "\n \nBEGIN:VCARD\n\nN:Lee\nEND:VCARD\n\n",
                 {entry_on(3, {{kLastName, "Lee"}})},
                 {}}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Problems, VcardReading,
    ::testing::Values(
        ReadCase{"VersionNotReadPassesTheCardOver",
                 "BEGIN:VCARD\nVERSION:5.0\nN:Lee\nEND:VCARD\nBEGIN:VCARD\nN:Kim\nEND:VCARD\n",
                 {entry_on(5, {{kLastName, "Kim"}})},
                 {{2, "card", "version '5.0' is not read (2.1, 3.0 and 4.0 are)"}}},
        ReadCase{"LineWithoutAColonPassesTheCardOver",
                 "BEGIN:VCARD\nN:Lee\nno colon here\nEND:VCARD\n",
                 {},
                 {{3, "card", "malformed line: no property name and colon"}}},
        ReadCase{"LineWithoutANamePassesTheCardOver",
                 "BEGIN:VCARD\nN:Lee\n:value\nEND:VCARD\n",
                 {},
                 {{3, "card", "malformed line: no property name and colon"}}},
        ReadCase{"LinesOutsideACard",
                 "N:Lee\nBEGIN:VCARD\nN:Kim\nEND:VCARD\nEND:VCARD\n",
                 {entry_on(2, {{kLastName, "Kim"}})},
                 {{1, "card", "a line outside a card"}, {5, "card", "a line outside a card"}}},
        ReadCase{"EndMissingBeforeTheNextBegin",
                 "BEGIN:VCARD\nN:Lee\nBEGIN:VCARD\nN:Kim\nEND:VCARD\n",
                 {entry_on(3, {{kLastName, "Kim"}})},
                 {{1, "card", "END:VCARD missing before line 3"}}},
        ReadCase{"EndMissingAtTheEndOfTheInput",
                 "BEGIN:VCARD\nN:Lee\nEND:VCARD\nBEGIN:VCARD\nN:Kim\n",
                 {entry_on(1, {{kLastName, "Lee"}})},
                 {{4, "card", "END:VCARD missing at the end of the input"}}},
        ReadCase{"VersionIsEscapedInTheMessage",
                 "BEGIN:VCARD\nVERSION:\x1b]0;x\x07\nN:Lee\nEND:VCARD\n",
                 {},
                 {{2, "card", "version '\\x1B]0;x\\x07' is not read (2.1, 3.0 and 4.0 are)"}}}),
    [](const auto& info) { return info.param.name; });

TEST(VcardReading, EachValueKeepsTheLineItCameFrom) {
  dircore::LineReader lines(std::string_view(
      "BEGIN:VCARD\nFN:Ann Lee\nTEL:555\nN:Lee;Ann\n ;;\nADR:;;Main St;;;;\nEND:VCARD\n"));
  VcardEntryReader reader(lines);
  EntryText entry;
  std::vector<InputProblem> problems, warnings;
  ASSERT_TRUE(reader.next(entry, problems, warnings));
  EXPECT_EQ(problems, std::vector<InputProblem>{});
  EXPECT_EQ(entry.line, 1u);
  EXPECT_EQ(entry.value_lines[kLastName], 4u);  // a folded line counts from its start
  EXPECT_EQ(entry.value_lines[kFirstName], 4u);
  EXPECT_EQ(entry.value_lines[kTelephoneNumber], 3u);
  EXPECT_EQ(entry.value_lines[kStreetAddress], 6u);
  EXPECT_EQ(entry.value_lines[kCity], 6u);
}

}  // namespace

// A UID gives back the directory and the record number it was made of, and
// nothing for one made otherwise.
TEST(EntryUid, GivesBackWhatItWasMadeOf) {
  const std::uint64_t identity = 0x0123456789abcdefULL;
  const std::string uid = entry_uid(identity, "00042");
  EXPECT_EQ(uid, "urn:uuid:01234567-89ab-8cde-8f00-000000000042");
  const std::string upper = "URN:UUID:01234567-89AB-8CDE-8F00-000000000042";
  for (const std::string& read : {uid, upper}) {
    const std::optional<EntryUid> parsed = parse_entry_uid(read);
    ASSERT_TRUE(parsed) << read;
    EXPECT_EQ(parsed->directory_identity, identity);
    EXPECT_EQ(parsed->record_number, "00042");
  }
  for (const std::string& other : {
           uid + "0",
           std::string("urn:uuid:01234567-89ab-8cde-8f00-0000000000x2"),
           std::string("urn:uuid:01234567-89ab-4cde-8f00-000000000042"),
           std::string("urn:uuid:01234567-89ab-8cde-8f00-100000000042"),
           std::string("urn:uuid:0123456g-89ab-8cde-8f00-000000000042"),
           std::string("uid:uuid:01234567-89ab-8cde-8f00-000000000042"),
       }) {
    EXPECT_FALSE(parse_entry_uid(other)) << other;
  }
}
