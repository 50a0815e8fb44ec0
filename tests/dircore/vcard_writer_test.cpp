// The cards direxport writes, in-process: both versions, values escaped, CR LF
// ends, lines folded, the telephone in the one form mail programs keep, and the
// UID made of the directory's identity and the record number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dircore/vcard.h"
#include "exchange_reading.h"

using namespace dircore;
using exchange_test::entry_on;
using exchange_test::FieldValues;

namespace {

std::string card_of(const FieldValues& values, const CardForm& form = {}) {
  std::string out;
  append_vcard(out, exchange_test::record_of("00001", values), form);
  return out;
}

struct CardCase {
  std::string name;
  FieldValues values;
  std::string lines;  // between VERSION and END
};

void PrintTo(const CardCase& c, std::ostream* out) { *out << c.name; }

class VcardWriter : public ::testing::TestWithParam<CardCase> {};

// Version 3.0 carries the same properties, written the same way.
TEST_P(VcardWriter, WritesTheCardInEitherVersion) {
  EXPECT_EQ(card_of(GetParam().values),
            "BEGIN:VCARD\r\nVERSION:4.0\r\n" + GetParam().lines + "END:VCARD\r\n");
  EXPECT_EQ(card_of(GetParam().values, {.version = VcardVersion::v3_0}),
            "BEGIN:VCARD\r\nVERSION:3.0\r\n" + GetParam().lines + "END:VCARD\r\n");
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
                 "TEL:(555) 123 4567\r\n"},
        CardCase{"NameAloneLeavesOutAdrAndTel", {{kLastName, "Lee"}}, "FN:Lee\r\nN:Lee;;;;\r\n"},
        CardCase{"EscapedCommaSemicolonBackslashAndLineFeed",
                 {{kLastName, "Lee, Jr."}, {kFirstName, "A;B"}, {kStreetAddress, "C:\\x\ny"}},
                 "FN:A\\;B Lee\\, Jr.\r\nN:Lee\\, Jr.;A\\;B;;;\r\nADR:;;C:\\\\x\\ny;;;;\r\n"},
        CardCase{"NumberWithoutAnAreaCodeStandsAlone",
                 {{kLastName, "Lee"}, {kTelephoneNumber, "+47 123"}},
                 "FN:Lee\r\nN:Lee;;;;\r\nTEL:+47 123\r\n"},
        CardCase{"AreaCodeWithoutANumber", {{kLastName, "Lee"}, {kAreaCode, "555"}},
                 "FN:Lee\r\nN:Lee;;;;\r\nTEL:(555) \r\n"},
        CardCase{"NumberThatWouldReadAsAnAreaCodeGetsAnEmptyOne",
                 {{kLastName, "Lee"}, {kTelephoneNumber, "(0) 123"}},
                 "FN:Lee\r\nN:Lee;;;;\r\nTEL:() (0) 123\r\n"},
        CardCase{"NumberThatWouldReadAsAUriGetsAnEmptyAreaCode",
                 {{kLastName, "Lee"}, {kTelephoneNumber, "TEL:123"}},
                 "FN:Lee\r\nN:Lee;;;;\r\nTEL:() TEL:123\r\n"},
        // The first ")" would end the area code early: its length goes with it.
        CardCase{"AreaCodeHoldingAParenthesisGivesItsLength",
                 {{kLastName, "Lee"}, {kAreaCode, "5)5"}, {kTelephoneNumber, "123"}},
                 "FN:Lee\r\nN:Lee;;;;\r\nTEL;X-AREA-CODE-LENGTH=3:(5)5) 123\r\n"},
        CardCase{"TelephoneEscapedLikeAnyText",
                 {{kLastName, "Lee"}, {kAreaCode, "5;5"}, {kTelephoneNumber, "1,2"}},
                 "FN:Lee\r\nN:Lee;;;;\r\nTEL:(5\\;5) 1\\,2\r\n"}),
    [](const auto& info) { return info.param.name; });

TEST(VcardWriter, UidIsMadeOfTheDirectorysIdentityAndTheRecordNumber) {
  const CardForm form{.directory_identity = 0x0123456789abcdefULL};
  const std::string card = card_of({{kLastName, "Lee"}}, form);
  EXPECT_EQ(card,
            "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Lee\r\nN:Lee;;;;\r\n"
            "UID:urn:uuid:01234567-89ab-8cde-8f00-000000000001\r\nEND:VCARD\r\n");
  const std::optional<EntryUid> read = parse_entry_uid(entry_uid(*form.directory_identity, "00001"));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->directory_identity, *form.directory_identity);
  EXPECT_EQ(read->record_number, "00001");
}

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

}  // namespace
