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
  // The answer rests on the start of the input alone: leading line ends, spaces and tabs are
  // skipped, case is ignored, and no line end is needed after the words. Empty input and input of
  // blank lines are no cards.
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

// A card of version 4.0 named Lee, with `properties` (LF after each).
std::string lee_with(const std::string& properties) {
  return "BEGIN:VCARD\nVERSION:4.0\nN:Lee\n" + properties + "END:VCARD\n";
}

// The entry of lee_with(): Lee and `values`.
ExpectedEntry lee(FieldValues values) {
  values.emplace_back(kLastName, "Lee");
  return entry_on(1, values);
}

// For cards that are read without a problem: the expected list of problems is empty, so a message
// about a property passed over fails the case too.
ReadCase lee_case(std::string name, const std::string& properties, const FieldValues& values) {
  return {std::move(name), lee_with(properties), {lee(values)}, {}};
}

// `count` folded lines of base64 after `start`, well past the bound of a line.
std::string long_picture(const std::string& start, const std::string& fold, std::size_t count) {
  // With one space as the fold, 2000 lines make 2000 * 78 = 156000 bytes, more than twice the
  // 65536 allowed for a line that is kept. An empty fold gives lines that are not indented at all,
  // as some 2.1 cards have them.
  std::string text = start;
  for (std::size_t i = 0; i < count; ++i) text += "\n" + fold + std::string(76, 'A');
  return text + "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Versions, VcardReading,
    ::testing::Values(
        ReadCase{"Version21QuotedPrintableWithSoftLineBreaks",
                 "BEGIN:VCARD\r\nVERSION:2.1\r\n"
                 "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C3=85str=C3=B6m;Le=\r\nna\r\n"
                 "ADR;HOME;QUOTED-PRINTABLE:;;1 Main St=0D=0A=\r\nFlat 2;Oslo;;;\r\n"
                 "END:VCARD\r\n",
                 {entry_on(1, {{kLastName, "Åström"},
                               {kFirstName, "Lena"},
                               {kStreetAddress, "1 Main St, Flat 2"},
                               {kCity, "Oslo"}})},
                 {}},
        ReadCase{"Version21EscapesOnlySemicolons",
                 "BEGIN:VCARD\nVERSION:2.1\nN:C:\\dir\\n\\;x;Ann\nEND:VCARD\n"
                 "BEGIN:VCARD\nVERSION:3.0\nN:C:\\dir\\n\\;x;Ann\nEND:VCARD\n",
                 {entry_on(1, {{kLastName, "C:\\dir\\n;x"}, {kFirstName, "Ann"}}),
                  entry_on(5, {{kLastName, "C:dir\n;x"}, {kFirstName, "Ann"}})},
                 {}},
        ReadCase{"ValuesInTheirCharacterSets",
                 "BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=ISO-8859-1:\xC5str\xF6m;Lena\n"
                 "ADR;CHARSET=windows-1252;ENCODING=QUOTED-PRINTABLE:;;=93Caf=E9=94;K\xF8ln;;;\n"
                 "TEL;CHARSET=utf-8:\xE2\x80\x93 1\nEND:VCARD\n",
                 {entry_on(1, {{kLastName, "Åström"},
                               {kFirstName, "Lena"},
                               {kStreetAddress, "“Café”"},
                               {kCity, "Køln"},
                               {kTelephoneNumber, "– 1"}})},
                 {}},
        ReadCase{"NamesParametersAndGroupsInAnyCase",
                 "begin:vcard\nversion:2.1\nITEM1.n:Lee;Ann\nitem2.Tel;Type=Home:111\n"
                 "IteM3.tEL;cell;Pref:222\nEnd:VCard\n",
                 {entry_on(1, {{kLastName, "Lee"}, {kFirstName, "Ann"}, {kTelephoneNumber, "222"}})},
                 {}}),
    [](const auto& info) { return info.param.name; });

// Properties that no field needs may exceed the bound of a line without a problem, and the
// telephone after them must still be read. A base64 block of version 2.1 ends at its blank line.
// Where the block is not indented, its lines have neither colon nor fold, so a reader that did not
// know it was inside one would call them malformed.
INSTANTIATE_TEST_SUITE_P(
    PassedOver, VcardReading,
    ::testing::Values(
        lee_case("FoldedPhotoOfAnyLength",
                 long_picture("PHOTO;ENCODING=b;TYPE=JPEG:", " ", 2000) + "TEL:1\n",
                 {{kTelephoneNumber, "1"}}),
        lee_case("Version21Base64BlockAndItsBlankLine",
                 long_picture("PHOTO;ENCODING=BASE64;JPEG:", "    ", 2000) + "\nTEL:1\n",
                 {{kTelephoneNumber, "1"}}),
        lee_case("Version21Base64BlockWithoutIndentation",
                 long_picture("PHOTO;ENCODING=BASE64;JPEG:/9j/", "", 2000) + "AA==\n\nTEL:1\n",
                 {{kTelephoneNumber, "1"}}),
        lee_case("OtherPropertiesOfAnyLength",
                 "X-CUSTOM:" + std::string(100 * 1024, 'x') + "\nitem1.X-ABLabel:x\nSOUND:" +
                     std::string(70 * 1024, 's') + "\nTEL:1\n",
                 {{kTelephoneNumber, "1"}})),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Names, VcardReading,
    ::testing::Values(
        ReadCase{"DisplayNameOnlyAnEmailAddressIsNoName",
                 "BEGIN:VCARD\nN:;;;;\nFN:ann@example.org\nORG:Acme\nEND:VCARD\n"
                 "BEGIN:VCARD\nFN: ann@example.org \nEND:VCARD\n",
                 {entry_on(1, {{kLastName, "Acme"}}), entry_on(6, {})},
                 {}},
        ReadCase{"CompanyCardTakesTheOrganisationWhole",
                 "BEGIN:VCARD\nN:;;;;\nORG:Acme\\, Inc.;Sales\nEND:VCARD\n",
                 {entry_on(1, {{kLastName, "Acme, Inc."}})},
                 {}},
        ReadCase{"DisplayNameBeforeTheOrganisation",
                 "BEGIN:VCARD\nORG:Acme\nFN:Pizzeria\nEND:VCARD\n",
                 {entry_on(1, {{kLastName, "Pizzeria"}})},
                 {}},
        ReadCase{"GivenNameAloneBeforeTheOrganisation",
                 "BEGIN:VCARD\nN:;Ann;;;\nORG:Acme\nEND:VCARD\n",
                 {entry_on(1, {{kLastName, "Ann"}})},
                 {}}),
    [](const auto& info) { return info.param.name; });

// One number is kept. Fax, pager and video come last even when preferred, then the stronger
// preference wins, then mobile or voice, home, work and untyped, and the first of equals. A lower
// PREF is stronger, and TYPE=pref beats PREF=2 even beside a PREF=3. For "(1)2) 555" a stated
// length of 3 takes "1)2", as a parenthesis follows it. A length of 2 would end before the "2", so
// it is ignored and the first parenthesis ends the area code: "1" and "2) 555".
INSTANTIATE_TEST_SUITE_P(
    Telephones, VcardReading,
    ::testing::Values(
        lee_case("PreferredByTypePref", "TEL;TYPE=cell:1\nTEL;TYPE=pref:2\n",
                 {{kTelephoneNumber, "2"}}),
        lee_case("PreferredByABarePref", "TEL;CELL:1\nTEL;WORK;PREF:2\n", {{kTelephoneNumber, "2"}}),
        lee_case("PreferredByTheLowestPref", "TEL;TYPE=cell:1\nTEL;PREF=2:2\nTEL;PREF=1:3\n",
                 {{kTelephoneNumber, "3"}}),
        lee_case("TheStrongerOfTwoPreferencesInOneProperty",
                 "TEL;TYPE=pref;PREF=3:1\nTEL;PREF=2:2\n", {{kTelephoneNumber, "1"}}),
        lee_case("MobileBeforeHome", "TEL;TYPE=home:1\nTEL;TYPE=cell:2\n", {{kTelephoneNumber, "2"}}),
        lee_case("VoiceBeforeHome", "TEL;TYPE=home:1\nTEL;TYPE=voice:2\n", {{kTelephoneNumber, "2"}}),
        lee_case("HomeBeforeWork", "TEL;TYPE=work:1\nTEL;TYPE=home:2\n", {{kTelephoneNumber, "2"}}),
        lee_case("WorkBeforeUntyped", "TEL:1\nTEL;TYPE=work:2\n", {{kTelephoneNumber, "2"}}),
        lee_case("FaxPagerAndVideoLastEvenPreferred",
                 "TEL;TYPE=fax,pref:1\nTEL;PAGER:2\nTEL;TYPE=video:3\nTEL;TYPE=x-other:4\n",
                 {{kTelephoneNumber, "4"}}),
        lee_case("FaxWhenThereIsNothingElse", "TEL;TYPE=fax:1\nTEL;TYPE=pager:2\n",
                 {{kTelephoneNumber, "1"}}),
        lee_case("MobileThatDoesVideoIsAMobile", "TEL:1\nTEL;TYPE=\"cell,video\":2\n",
                 {{kTelephoneNumber, "2"}}),
        lee_case("FirstOfEquals", "TEL;TYPE=cell:1\nTEL;TYPE=\"cell,voice\":2\n",
                 {{kTelephoneNumber, "1"}}),
        lee_case("EmptyOneIsNone", "TEL;TYPE=pref:\nTEL:2\n", {{kTelephoneNumber, "2"}}),
        lee_case("AreaCodeOfTheLengthGiven", "TEL;X-AREA-CODE-LENGTH=3:(1)2) 555\n",
                 {{kAreaCode, "1)2"}, {kTelephoneNumber, "555"}}),
        lee_case("AreaCodeToTheFirstParenthesisWithoutALength", "TEL:(1)2) 555\n",
                 {{kAreaCode, "1"}, {kTelephoneNumber, "2) 555"}}),
        lee_case("AreaCodeLengthThatFitsNoParenthesisIsPassedOver",
                 "TEL;X-AREA-CODE-LENGTH=2:(1)2) 555\n",
                 {{kAreaCode, "1"}, {kTelephoneNumber, "2) 555"}})),
    [](const auto& info) { return info.param.name; });

// The choice follows the telephones: preferred, home, work, then the first of the others, and an
// address whose parts are all empty does not count. The street is the third part, followed by the
// second after ", " if both are there. A run of line breaks with the spaces around it becomes a
// single ", ", so "1 Main St \n\n Flat 2" gives "1 Main St, Flat 2". A space at the very start is
// kept.
INSTANTIATE_TEST_SUITE_P(
    Addresses, VcardReading,
    ::testing::Values(
        lee_case("Preferred", "ADR;TYPE=home:;;H;;;;\nADR;TYPE=work,pref:;;W;;;;\n",
                 {{kStreetAddress, "W"}}),
        lee_case("HomeBeforeWork", "ADR;WORK:;;W;;;;\nADR;HOME:;;H;;;;\n", {{kStreetAddress, "H"}}),
        lee_case("WorkBeforeOthers", "ADR;TYPE=postal:;;P;;;;\nADR;TYPE=work:;;W;;;;\n",
                 {{kStreetAddress, "W"}}),
        lee_case("TheFirstOtherwise", "ADR;TYPE=postal:;;P;;;;\nADR;TYPE=intl:;;I;;;;\n",
                 {{kStreetAddress, "P"}}),
        lee_case("EmptyOneIsNone", "ADR;TYPE=pref:;;;;;;\nADR:;;S;;;;\n", {{kStreetAddress, "S"}}),
        lee_case("StreetThenTheExtendedPart", "ADR:;Apt 10;123 Main St;;;;\n",
                 {{kStreetAddress, "123 Main St, Apt 10"}}),
        lee_case("ExtendedPartAlone", "ADR:;Apt 10;;Oslo;;;\n",
                 {{kStreetAddress, "Apt 10"}, {kCity, "Oslo"}}),
        lee_case("LineBreaksInsideTheStreet", "ADR:;;1 Main St \\n\\n Flat 2\\nBack;;;;\n",
                 {{kStreetAddress, "1 Main St, Flat 2, Back"}}),
        lee_case("SpacesAtTheStreetsStartKept", "ADR:;; 1 Main;;;;\n",
                 {{kStreetAddress, " 1 Main"}})),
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
                 {{2, "card", "version '\\x1B]0;x\\x07' is not read (2.1, 3.0 and 4.0 are)"}}},
        ReadCase{"UnknownCharacterSet",
                 "BEGIN:VCARD\nN;CHARSET=x-klingon:Lee\nEND:VCARD\n",
                 {},
                 {{2, "card", "character set 'x-klingon' is not known"}}},
        ReadCase{"ValueNotOfItsCharacterSet",
                 "BEGIN:VCARD\nN:Lee\nTEL;CHARSET=windows-1252:\x81\nEND:VCARD\n",
                 {},
                 {{3, "card", "a value not in character set 'windows-1252'"}}},
        ReadCase{"FoldedLineReadPastTheBound",
                 "BEGIN:VCARD\nN:Lee\n " + std::string(40 * 1024, 'e') + "\n " +
                     std::string(40 * 1024, 'e') + "\nEND:VCARD\n",
                 {},
                 {{2, "card", "line longer than 65536 bytes"}}},
        ReadCase{"LongLineWithoutAColonInItsStart",
                 "BEGIN:VCARD\nN:Lee\n" + std::string(70 * 1024, 'x') + ":x\nEND:VCARD\n",
                 {},
                 {{3, "card", "line longer than 65536 bytes"}}}),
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
  // The city is empty here, yet it has the line of the address that was to give it.
  EXPECT_EQ(entry.value_lines[kCity], 6u);
}

// ---------------------------------------------------------------------------
// What a card holds that no field keeps, named for a warning, and its UID.

struct LeftOutCase {
  std::string name;
  std::string properties;  // of a version 4.0 card, the name among them
  // Compared as a list, so the order of the names counts as well as their wording.
  std::vector<std::string> left_out;
};

void PrintTo(const LeftOutCase& c, std::ostream* out) { *out << c.name; }

class VcardLeftOut : public ::testing::TestWithParam<LeftOutCase> {};

TEST_P(VcardLeftOut, NamesWhatNoFieldKeeps) {
  const std::string card = "BEGIN:VCARD\nVERSION:4.0\n" + GetParam().properties + "END:VCARD\n";
  LineReader lines(card);
  VcardEntryReader reader(lines);
  EntryText entry;
  std::vector<InputProblem> problems, warnings;
  ASSERT_TRUE(reader.next(entry, problems, warnings));
  // What is left out is no problem: the card is still taken, and the names are there for a
  // warning.
  EXPECT_EQ(problems, std::vector<InputProblem>{});
  EXPECT_EQ(entry.left_out, GetParam().left_out);
}

// The names come in a fixed order, not the card's: the photo is first in the input and last in the
// list. Two e-mail addresses are named once, but telephones are counted beyond the one kept, so
// three give "2 more telephones" and two give "another telephone". Country and PO box are named
// for the address that was kept. An organisation is not named when it served as the last name or
// equals it, and empty values are never named. A photo too long for the bound of a line is still
// named, as its name is enough.
INSTANTIATE_TEST_SUITE_P(
    Cards, VcardLeftOut,
    ::testing::Values(
        LeftOutCase{"MoreTelephonesAndAddresses",
                    "N:Lee\nTEL:1\nTEL:2\nTEL:3\nADR:;;A;;;;\nADR:;;B;;;;\n",
                    {"2 more telephones", "another address"}},
        LeftOutCase{"CountryAndPoBoxOfTheAddressKept",
                    "N:Lee\nADR:PO Box 7;;A;;;;Norway\nTEL:1\nTEL:2\n",
                    {"another telephone", "the country", "the PO box"}},
        LeftOutCase{"OrganisationBesideAPersonsName", "N:Lee\nORG:Acme\n", {"the organisation"}},
        LeftOutCase{"OrganisationAsTheName", "N:;;;;\nORG:Acme;Sales\n", {}},
        LeftOutCase{"OrganisationAlsoTheDisplayName", "N:;;;;\nFN:Acme\nORG:Acme\n", {}},
        LeftOutCase{"EveryOtherKindOnce",
                    "N:Lee\nPHOTO:data\nEMAIL:a@example.org\nEMAIL:b@example.org\nNOTE:n\n"
                    "URL:http://example.org\nBDAY:2000-01-01\nNICKNAME:x\nTITLE:t\n",
                    {"e-mail", "a web page", "a note", "a nickname", "a title", "the birthday",
                     "a photo"}},
        LeftOutCase{"EmptyValuesAreNothing", "N:Lee\nNOTE:\nEMAIL: \nTEL:\nADR:;;;;;;\n", {}},
        LeftOutCase{"BookkeepingIsNothing",
                    "PRODID:x\nREV:1\nUID:u\nFN:Ann Lee\nN:Lee;Ann\nLABEL:l\nX-FOO:bar\n"
                    "item1.X-ABLabel:x\nSORT-STRING:Lee\n",
                    {}},
        LeftOutCase{"PhotoOfAnyLengthByItsName",
                    "N:Lee\nPHOTO;ENCODING=b:" + std::string(100 * 1024, 'A') + "\n",
                    {"a photo"}}),
    [](const auto& info) { return info.param.name; });

TEST(VcardReading, TheUidIsTheRecordKeyAsWritten) {
  // The first UID counts and the second is passed over. Its value is unescaped like other text, so
  // "A\,1" is kept as "A,1".
  LineReader lines(std::string_view(
      "BEGIN:VCARD\nVERSION:3.0\nN:Lee\nUID:urn:uuid:A\\,1\nUID:other\nEND:VCARD\n"
      "BEGIN:VCARD\nN:Kim\nEND:VCARD\n"));
  VcardEntryReader reader(lines);
  EntryText entry;
  std::vector<InputProblem> problems, warnings;
  ASSERT_TRUE(reader.next(entry, problems, warnings));
  EXPECT_EQ(entry.record_key, "urn:uuid:A,1");
  EXPECT_EQ(entry.record_key_line, 4u);
  ASSERT_TRUE(reader.next(entry, problems, warnings));
  EXPECT_EQ(entry.record_key, "");
  EXPECT_EQ(entry.record_key_line, 0u);
  EXPECT_EQ(problems, std::vector<InputProblem>{});
}

TEST(VcardReading, AValueAfterASoftLineBreakKeepsTheLineItStartsOn) {
  LineReader lines(std::string_view(
      "BEGIN:VCARD\nVERSION:2.1\nN;QUOTED-PRINTABLE:L=\nee\nTEL;ENCODING=QUOTED-PRINTABLE:1=\n2=\n3\n"
      "FN:x\nEND:VCARD\n"));
  VcardEntryReader reader(lines);
  EntryText entry;
  std::vector<InputProblem> problems, warnings;
  ASSERT_TRUE(reader.next(entry, problems, warnings));
  EXPECT_EQ(problems, std::vector<InputProblem>{});
  EXPECT_EQ(entry.values[kLastName], "Lee");
  EXPECT_EQ(entry.value_lines[kLastName], 3u);
  EXPECT_EQ(entry.values[kTelephoneNumber], "123");
  EXPECT_EQ(entry.value_lines[kTelephoneNumber], 5u);
}

}  // namespace

// A UID gives back the directory and the record number it was made of, and
// nothing for one made otherwise.
TEST(EntryUid, GivesBackWhatItWasMadeOf) {
  const std::uint64_t identity = 0x0123456789abcdefULL;
  const std::string uid = entry_uid(identity, "00042");
  // The 16 hex digits of the identity fill the first groups, with a fixed 8 put before "cde" and
  // another before "f", the places of a UUID's version and variant. The record number stands in
  // the last group, padded from 5 to 12 digits.
  EXPECT_EQ(uid, "urn:uuid:01234567-89ab-8cde-8f00-000000000042");
  const std::string upper = "URN:UUID:01234567-89AB-8CDE-8F00-000000000042";
  // Reading ignores case, as other programs may hand a UID back in capitals. Both forms must give
  // the same identity and the number with its five digits.
  for (const std::string& read : {uid, upper}) {
    const std::optional<EntryUid> parsed = parse_entry_uid(read);
    ASSERT_TRUE(parsed) << read;
    EXPECT_EQ(parsed->directory_identity, identity);
    EXPECT_EQ(parsed->record_number, "00042");
  }
  // Each of these differs from a good UID in one respect: a digit too many, a letter in the record
  // number, version 4 in place of 8, a record number that does not fit five digits, a "g" among
  // the hex digits, and another prefix. A UID made elsewhere must give nothing, or it could be
  // taken for a record of this directory.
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
