// dirimport on files other software wrote, as their projects publish them for
// their own tests (fixtures/samples, with SOURCES.md): phones, mail programs,
// webmail and address books, in vCard 2.1, 3.0 and 4.0 and in CSV. Each file goes
// into a fresh directory, and direxport --format text --order number shows what
// was kept.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "exchange_fixture.h"

using namespace exchange_test;
using test_support::ProcessResult;

namespace {

// An entry as direxport --format text shows it: its fields in record order,
// those not given empty, joined by tabs.
std::string shown(std::initializer_list<std::string_view> fields) {
  std::string line;
  std::size_t count = 0;
  for (std::string_view field : fields) {
    if (count++ > 0) line += '\t';
    line += field;
  }
  for (; count < 8; ++count) line += '\t';
  return line + '\n';
}

constexpr int kAdded = 0;
constexpr int kRefused = 1;

struct SampleCase {
  std::string file;                  // in fixtures/samples
  std::vector<std::string> options;  // before the file: --cut where a value is too long
  std::vector<std::string> entries;  // as shown(), in the order read
  std::vector<std::string> reports;  // each somewhere on standard error
  int exit_code = kAdded;
};

void PrintTo(const SampleCase& c, std::ostream* out) { *out << c.file; }

// What the summary line starts with for `count` entries added.
std::string summary_start(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " entry added" : " entries added");
}

class SampleFiles : public ExchangeTest, public ::testing::WithParamInterface<SampleCase> {
 protected:
  void SetUp() override { make({}); }
};

TEST_P(SampleFiles, StoresTheEntriesTheRulesChoose) {
  const SampleCase& c = GetParam();
  std::vector<std::string> arguments = c.options;
  arguments.push_back(fixture("samples/" + c.file).string());

  const ProcessResult imported = run("dirimport", arguments);
  EXPECT_EQ(imported.exit_code, c.exit_code) << imported.err;
  for (const std::string& report : c.reports) {
    EXPECT_NE(imported.err.find(report), std::string::npos)
        << "no \"" << report << "\" in:\n" << imported.err;
  }
  if (c.exit_code == kAdded) {
    EXPECT_EQ(imported.out.rfind(summary_start(c.entries.size()), 0), 0u) << imported.out;
  } else {
    EXPECT_EQ(imported.out, "");
  }

  const ProcessResult exported = run("direxport", {"--format", "text", "--order", "number"});
  ASSERT_EQ(exported.exit_code, 0) << exported.err;
  std::string expected;
  for (const std::string& entry : c.entries) expected += entry;
  EXPECT_EQ(exported.out, expected);
}

const std::string kLeftOut = "left out";
const std::string kNothingAdded = "nothing was added";

// vCard 2.1 as phones write it: bare types, quoted-printable text in a named
// character set, photos in base64.
INSTANTIATE_TEST_SUITE_P(
    PhoneCards, SampleFiles,
    ::testing::Values(
        // The first two cards hold an e-mail address and nothing that names anyone:
        // passed over; a later card's family name is too long for its field.
        SampleCase{"ez-vcard-John_Doe_ANDROID.vcf", {}, {},
                   {"neither a name nor a telephone", "last_name: 32 bytes", kNothingAdded},
                   kRefused},
        // The photo on one line of its own, then an empty line.
        SampleCase{"ez-vcard-John_Doe_BLACK_BERRY.vcf",
                   {},
                   {shown({"Doe", "john", "", "", "", "", "", "+96123456789"})},
                   {kLeftOut}},
        // Quoted-printable without a character set: bytes that are not UTF-8.
        SampleCase{"roundcube-thebat.vcf", {}, {}, {"last_name: ", kNothingAdded}, kRefused},
        // CHARSET=windows-1252; the mobile number before the work one.
        SampleCase{"roundcube-johndoe.vcf",
                   {},
                   {shown({"Doë", "John", "The street", "Hometown", "", "5555", "", "+987654321"})},
                   {kLeftOut}},
        // SHIFT_JIS; the whole address in its extended part, quoted-printable
        // over three lines, cut to 30 bytes between characters.
        SampleCase{"android-v21_japanese_2.vcf",
                   {"--cut"},
                   {shown({"安藤", "ロイド1", "東京都渋谷区桜丘町26-", "", "", "150-8512"})},
                   {kLeftOut, "street_address"}},
        // Telephone types no rule names: the first that is no fax or pager.
        SampleCase{"android-v21_multiple_entry.vcf",
                   {},
                   {shown({"安藤ロイド3", "", "", "", "", "", "", "9"}),
                    shown({"安藤ロイド4", "", "", "", "", "", "", "13"}),
                    shown({"安藤ロイド5", "", "", "", "", "", "", "17"})},
                   {kLeftOut}},
        // Five numbers, the first voice one; the home address; a quoted-printable
        // note ending in a soft line break; a folded photo, an empty line after it.
        SampleCase{"android-v21_complicated.vcf",
                   {},
                   {shown({"Gump", "Forrest", "42 Plantation St.", "Baytown", "LA", "30314", "111",
                           "555-1212"})},
                   {kLeftOut}},
        // A folded photo with no empty line after it.
        SampleCase{"android-v21_base64_no_2_crlf.vcf", {}, {shown({"name"})}, {kLeftOut}}));

// vCard 2.1 as desktop mail programs write it: quoted-printable labels and notes
// over several lines, keys and photos folded, the preferred address marked.
INSTANTIATE_TEST_SUITE_P(
    MailProgramCards, SampleFiles,
    ::testing::Values(
        // Both numbers are voice numbers: the first; a written-out state.
        SampleCase{"ez-vcard-John_Doe_MS_OUTLOOK.vcf",
                   {},
                   {shown({"Doe", "John", "Cresent moon drive", "Albaney", "NY", "12345", "905",
                           "555-1234"})},
                   {kLeftOut}},
        // The extended part of the address after its street.
        SampleCase{"ez-vcard-outlook-2003.vcf",
                   {},
                   {shown({"Doe", "John", "123 Main St, TheOffice", "Austin", "TX", "12345", "",
                           "BusinessPhone"})},
                   {kLeftOut}},
        SampleCase{"ez-vcard-outlook-2007.vcf",
                   {},
                   {shown({"Angstadt", "Michael", "222 Broadway, TheOffice", "New York", "NY",
                           "99999", "111", "555-1111"})},
                   {kLeftOut}}));

// vCard 3.0 as desktop mail programs write it: character sets named on 3.0
// properties, a photo over many lines, a preferred number that is not "(AREA)".
INSTANTIATE_TEST_SUITE_P(
    MailProgramVersion3Cards, SampleFiles,
    ::testing::Values(
        // The street and the extended part as the exporter put them, in that order.
        SampleCase{"ez-vcard-thunderbird-MoreFunctionsForAddressBook-extension.vcf",
                   {},
                   {shown({"Doe", "John", "Apt 10, 123 Main St", "Austin", "TX", "12345", "",
                           "555-555-1111"})},
                   {kLeftOut}},
        SampleCase{"ez-vcard-John_Doe_LOTUS_NOTES.vcf",
                   {"--cut"},
                   {shown({"Doe", "John", "25334, South cresent drive, Bu", "New York", "NY",
                           "NYC887", "", "+1 (212) 204-34456"})},
                   {kLeftOut, "street_address"}}));

// vCard 3.0 from address books and webmail: groups, X-ABLabel, escapes, folding
// inside values, company cards, a photo folded with two spaces, UTF-16.
INSTANTIATE_TEST_SUITE_P(
    Version3Cards, SampleFiles,
    ::testing::Values(
        // The mobile number before the work voice one; no line end after END:VCARD.
        SampleCase{"ez-vcard-John_Doe_EVOLUTION.vcf",
                   {},
                   {shown({"Doe", "John", "15 Crescent moon drive", "Albaney", "NY", "12345", "",
                           "905-666-1234"})},
                   {kLeftOut}},
        // The whole address in its extended part, lines joined, cut to 30 bytes.
        SampleCase{"ez-vcard-John_Doe_GMAIL.vcf",
                   {"--cut"},
                   {shown({"Doe", "John", "Crescent moon drive, 555-asd,", "", "", "", "",
                           "905-555-1234"})},
                   {kLeftOut, "street_address"}},
        // The preferred number and the preferred address, an escaped comma.
        SampleCase{"ez-vcard-John_Doe_MAC_ADDRESS_BOOK.vcf",
                   {},
                   {shown({"Doe", "John", "Silicon Alley 5,", "New York", "NY", "12345", "",
                           "905-777-1234"})},
                   {kLeftOut}},
        SampleCase{"ez-vcard-gmail-single.vcf",
                   {"--cut"},
                   {shown({"Dartmouth", "Greg", "123 Home St, Home City, HM 123", "", "", "", "",
                           "555 555 1111"})},
                   {kLeftOut, "street_address"}},
        // Fourteen numbers and five addresses: the mobile one, the home one.
        SampleCase{"ez-vcard-gmail-single2.vcf",
                   {},
                   {shown({"Test", "VCard", "112 Main St", "NY", "NY", "10011", "", "5555551115"})},
                   {kLeftOut}},
        // No N: the display name whole; a postal code with a space before it.
        SampleCase{"ez-vcard-rfc2426-example.vcf",
                   {},
                   {shown({"Frank Dawson", "", "6544 Battleford Drive", "Raleigh", "NC",
                           "27613-3502", "", "+1-919-676-9515"}),
                    shown({"Tim Howes", "", "501 E. Middlefield Rd.", "Mountain View", "CA",
                           " 94043", "", "+1-415-937-3419"})},
                   {kLeftOut}},
        // A company card: the display name as the last name.
        SampleCase{"roundcube-apple.vcf",
                   {},
                   {shown({"Apple Computer AG", "", "Birgistrasse 4a", "Wallisellen-Zürich", "",
                           "8304"})},
                   {kLeftOut}},
        SampleCase{"roundcube-photo.vcf", {}, {shown({"Müller", "Jörg"})}, {kLeftOut}},
        // Every line ends CR CR LF, as a file that went through a line-end
        // conversion twice, and as iOS 6.1.3 wrote its cards.
        SampleCase{"thunderbird-dos_vcard_addressbook.vcf", {}, {shown({"Surname", "Name"})},
                   {kLeftOut}},
        SampleCase{"android-v30_ios_613_multiline.vcf",
                   {},
                   {shown({"Smith", "Bob", "", "", "", "", "650", "555-1212"})},
                   {kLeftOut}},
        // UTF-16 without a byte-order mark; a region too long for the state.
        SampleCase{"roundcube-utf-16_sample.vcf",
                   {"--cut"},
                   {shown({"ĽdaMonté", "Ǽgean", "169 Mária Canal", "LaPaz", "Co", "245-876"})},
                   {kLeftOut, "state"}}));

// vCard 4.0: SORT-AS in quotes, LF line ends; types in lists, four addresses.
INSTANTIATE_TEST_SUITE_P(
    Version4Cards, SampleFiles,
    ::testing::Values(
        // N and ORG with SORT-AS in quotes.
        SampleCase{"android-v40_sort_as.vcf", {}, {shown({"安藤", "ロイド"})}, {kLeftOut}},
        SampleCase{"ez-vcard-fullcontact.vcf",
                   {"--cut"},
                   {shown({"LastName", "FirstName", "HomeStreet, HomeExtended", "HomeCity", "Ho",
                           "HomePostal", "", "555-555-1111"})},
                   {kLeftOut, "state"}}));

// CSV of webmail and desktop address books, each in its own layout.
INSTANTIATE_TEST_SUITE_P(
    AddressBookCsv, SampleFiles,
    ::testing::Values(
        // Gmail's older layout: "Phone 1 - Type", an address over three lines.
        SampleCase{"roundcube-gmail.csv",
                   {"--cut"},
                   {shown({"Lastname", "Firstname", "home_street", "home_city", "ho", "home_zip", "",
                           "mobile"})},
                   {kLeftOut, "state"}},
        // Gmail's newer layout: "First Name,Middle Name,Last Name", "Phone 1 - Label".
        SampleCase{"roundcube-google.csv",
                   {},
                   {shown({"Schmidt", "Anna", "Hauptstr. 5", "Berlin", "", "10115", "",
                           "+49 151 1234567"})},
                   {kLeftOut}},
        // A byte-order mark; "Primary Phone" is the preferred number.
        SampleCase{"roundcube-all.csv",
                   {"--cut"},
                   {shown({"Last Name", "First Name", "Home Street", "Home City", "Ho", "Home Zip",
                           "", "600"})},
                   {kLeftOut, "state"}},
        // Thunderbird's layout, its header ending with an empty column.
        SampleCase{"roundcube-tb_plain.csv",
                   {"--cut"},
                   {shown({"Lastname", "Firstname", "Priv address", "City", "re", "xx-xxx", "",
                           "mobile"})},
                   {kLeftOut, "state"}},
        // A company row: the display name as the last name.
        SampleCase{"thunderbird-quote.csv",
                   {},
                   {shown({"Acer America", "", "", "", "", "", "800", "000-0000"})},
                   {}},
        // Thunderbird's layout in UTF-16 with a byte-order mark, and in Shift_JIS.
        SampleCase{"thunderbird-utf16_addressbook.csv", {}, {shown({"Doe", "John"})}, {kLeftOut}},
        SampleCase{"thunderbird-shiftjis_addressbook.csv",
                   {"--encoding", "SHIFT_JIS"},
                   {shown({"名無し", "権兵衛"})},
                   {kLeftOut}},
        // Values separated by semicolons.
        SampleCase{"thunderbird-csv_semicolon.csv",
                   {},
                   {shown({"Doe", "John"}), shown({"Doe", "Jane"})},
                   {kLeftOut}},
        // E-mail addresses alone name nobody.
        SampleCase{"roundcube-outlook.csv", {}, {},
                   {"header: none of the columns gives a field", kNothingAdded}, kRefused}));

}  // namespace
