// vCards in-process: what the reader takes from cards as phones and mail programs
// write them, problems included (vcard_writer_test.cpp has the cards direxport
// writes). The programs' tests show the same through files, and python3-vobject
// as an outside reader.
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
                               {kStreetAddress, "1 Main\nFlat 2"},
                               {kCity, "Oslo"}})},
                 {}},
        ReadCase{"WithoutAFamilyNameTheWholeFnIsTheLastName",
                 "BEGIN:VCARD\nFN:Ann Lee\nN:;Ann;;;\nEND:VCARD\n"
                 "BEGIN:VCARD\nFN:Acme\\, Inc.\nEND:VCARD\n",
                 {entry_on(1, {{kLastName, "Ann Lee"}}), entry_on(5, {{kLastName, "Acme, Inc."}})},
                 {}},
        ReadCase{
            "HomeOrVoiceIsPreferredElseTheFirst",
            "BEGIN:VCARD\nN:Lee\nADR;TYPE=work:;;Work St;;;;\nADR;TYPE=HOME:;;Home St;;;;\n"
            "TEL;TYPE=cell:111\nTEL;TYPE=\"cell,voice\":222\nEND:VCARD\n"
            "BEGIN:VCARD\nN:Kim\nTEL;TYPE=work:333\nTEL;TYPE=fax:444\nEND:VCARD\n",
            {entry_on(1,
                      {{kLastName, "Lee"}, {kStreetAddress, "Home St"}, {kTelephoneNumber, "222"}}),
             entry_on(8, {{kLastName, "Kim"}, {kTelephoneNumber, "333"}})},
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
                 "BEGIN:VCARD\nVERSION:2.1\nN:Lee\nEND:VCARD\nBEGIN:VCARD\nN:Kim\nEND:VCARD\n",
                 {entry_on(5, {{kLastName, "Kim"}})},
                 {{2, "card", "version '2.1' is not read (3.0 and 4.0 are)"}}},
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
                 {{2, "card", "version '\\x1B]0;x\\x07' is not read (3.0 and 4.0 are)"}}}),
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
