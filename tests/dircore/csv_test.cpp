// CSV in-process: the rows direxport writes, and what the reader makes of rows
// as spreadsheets and scripts write them, problems included. The programs' tests
// show the same through files, and Python's csv module as an outside reader.
#include "dircore/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange_reading.h"

using namespace dircore;
using exchange_test::entry_on;
using exchange_test::ExpectedEntry;
using exchange_test::ReadCase;
using Phrases = std::vector<std::string>;

namespace {

// The order here is the order of the values in each written row, so the expected rows further down
// depend on it. The line feed belongs to the constant because the header is compared together with
// its line end.
constexpr std::string_view kHeader =
    "record_number,last_name,first_name,street_address,city,state,zip_code,area_code,"
    "telephone_number\n";

// ---------------------------------------------------------------------------
// Writing: the header names every column; a value is quoted only when it holds a
// comma, a quote or a line break, and its trailing spaces are dropped.

TEST(CsvWriter, HeaderNamesTheNumberThenTheTextFieldsInRecordOrder) {
  std::string out;
  append_csv_header(out);
  EXPECT_EQ(out, kHeader);
}

// One value for the last name and the row it must become. The city is fixed to Oslo in the test,
// so each expected row also shows that the empty fields between and after the two values still get
// their commas.
struct RowCase {
  std::string name;
  std::string last_name;
  std::string row;  // after "00042,"
};

// Prints the case by name in failure messages, which keeps the line breaks and quotes of its
// values out of the report.
void PrintTo(const RowCase& c, std::ostream* out) { *out << c.name; }

class CsvRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(CsvRow, QuotesOnlyWhatMustBe) {
  std::string out;
  // Only two of the eight text fields are set, which gives 00042, then the last name, two empty
  // values, Oslo and four more empty values. The stored fields are blank-padded to their widths,
  // so the short expected row also proves that the padding is dropped.
  append_csv_row(
      out, exchange_test::record_of("00042", {{kLastName, GetParam().last_name}, {kCity, "Oslo"}}));
  EXPECT_EQ(out, "00042," + GetParam().row);
}

// A quote inside a value is doubled and the whole value is then quoted, so O"Neil is written as
// "O""Neil". Inner spaces alone do not call for quotes. A lone carriage return does, just as a
// line feed does, since either one could be taken for the end of the row.
INSTANTIATE_TEST_SUITE_P(
    Values, CsvRow,
    ::testing::Values(RowCase{"Plain", "Lee", "Lee,,,Oslo,,,,\n"},
                      RowCase{"InnerSpacesKept", "van der Berg", "van der Berg,,,Oslo,,,,\n"},
                      RowCase{"Comma", "Lee, Jr.", "\"Lee, Jr.\",,,Oslo,,,,\n"},
                      RowCase{"QuoteDoubled", "O\"Neil", "\"O\"\"Neil\",,,Oslo,,,,\n"},
                      RowCase{"LineFeed", "Lee\nKim", "\"Lee\nKim\",,,Oslo,,,,\n"},
                      RowCase{"CarriageReturn", "Lee\rKim", "\"Lee\rKim\",,,Oslo,,,,\n"}),
    [](const auto& info) { return info.param.name; });

// A round trip through the writer and then the reader. It catches the two disagreeing about
// quoting or column order, which tests of either one alone could miss.
TEST(CsvWriter, WhatItWritesReadsBackAsTheSameValues) {
  // The values run parallel to kTextFields, one for each field in the same order. The first three
  // need quoting for different reasons: a comma, a quote and a line break. A field added to
  // kTextFields needs a value here too, or the loops below would index past the end of the array.
  // Each value must also fit its field, because it is compared whole after the trip.
  const std::string values[] = {"Lee, Jr.", "A\"B", "1 Main St\nFlat 2", "Oslo", "OS",
                                "0150",     "555",  "123 4567"};
  PhoneRecord record = exchange_test::record_of("00007", {});
  for (std::size_t field = 0; field < kTextFields.size(); ++field) {
    set_field(record.field(kTextFields[field].spec), values[field]);
  }
  std::string out;
  append_csv_header(out);
  append_csv_row(out, record);
  const auto read = exchange_test::read_all<CsvEntryReader>(out);
  EXPECT_EQ(read.problems, std::vector<InputProblem>{});
  ASSERT_EQ(read.entries.size(), 1u);
  EXPECT_EQ(read.entries[0].line, 2u);
  for (std::size_t field = 0; field < kTextFields.size(); ++field) {
    EXPECT_EQ(read.entries[0].values[field], values[field]) << kTextFields[field].name;
  }
}

// ---------------------------------------------------------------------------
// Reading: each case is an input, the entries it gives and the problems met.

class CsvReading : public ::testing::TestWithParam<ReadCase> {};

// The shared helper does the reading and comparing, so the same form of case can serve any entry
// reader it is instantiated with; here that is CsvEntryReader.
TEST_P(CsvReading, GivesTheEntriesAndNamesEveryProblem) {
  exchange_test::expect_reading<CsvEntryReader>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CsvReading,
    ::testing::Values(
        ReadCase{"ColumnsInAnyOrderAndTheNumberIgnored",
                 "first_name,record_number,last_name\nAnn,00099,Lee\n",
                 {entry_on(2, {{kLastName, "Lee"}, {kFirstName, "Ann"}})},
                 {}},
        ReadCase{"QuotedCommasQuotesAndLineBreaks",
                 "last_name,street_address\n\"Lee, Jr.\",\"say \"\"hi\"\"\nthere\"\nKim,\"\"\n",
                 {entry_on(2, {{kLastName, "Lee, Jr."}, {kStreetAddress, "say \"hi\"\nthere"}}),
                  entry_on(4, {{kLastName, "Kim"}})},
                 {}},
        ReadCase{
            "CrLfEndsAndEmptyLinesPassedOver",
            "last_name,city\r\n\r\nLee,Oslo\r\n\nKim,\r\n",
            {entry_on(3, {{kLastName, "Lee"}, {kCity, "Oslo"}}), entry_on(5, {{kLastName, "Kim"}})},
            {}},
        ReadCase{
            "LastRowWithoutItsLineEnd", "last_name\nLee", {entry_on(2, {{kLastName, "Lee"}})}, {}},
        ReadCase{"SpacesAroundValuesAreKept",
                 "last_name,city\n Lee , Oslo\n",
                 {entry_on(2, {{kLastName, " Lee "}, {kCity, " Oslo"}})},
                 {}}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    MalformedRows, CsvReading,
    ::testing::Values(ReadCase{"QuoteInsideAnUnquotedValue",
                               "last_name,city\nLee,Os\"lo\nKim,Rome\n",
                               {entry_on(3, {{kLastName, "Kim"}, {kCity, "Rome"}})},
                               {{2, "row", "a quote inside value 2, which is not quoted"}}},
                      ReadCase{"TextAfterTheClosingQuote",
                               "last_name\n\"Lee\"x\nKim\n",
                               {entry_on(3, {{kLastName, "Kim"}})},
                               {{2, "row", "text after the closing quote of value 1"}}},
                      ReadCase{"QuotedValueNeverClosed",
                               "last_name\nKim\n\"Lee\nand on\n",
                               {entry_on(2, {{kLastName, "Kim"}})},
                               {{3, "row", "a quoted value is not closed"}}},
                      ReadCase{"TooFewAndTooManyValues",
                               "last_name,city\nLee\nKim,Rome,Italy\nAnn,Oslo\n",
                               {entry_on(4, {{kLastName, "Ann"}, {kCity, "Oslo"}})},
                               {{2, "row", "1 value, the header names 2 columns"},
                                {3, "row", "3 values, the header names 2 columns"}}}),
    [](const auto& info) { return info.param.name; });

// Some header problems end the reading and others do not. A column named twice is reported, its
// first occurrence is used and the rows are still read: Lee,Oslo,Kim gives Lee as the last name. A
// header without a usable column or with broken quoting gives its one problem and no entries, so
// the rows below it bring no further messages. Empty lines before a header are skipped, which is
// why an input of nothing else counts as empty.
INSTANTIATE_TEST_SUITE_P(
    Headers, CsvReading,
    ::testing::Values(
        ReadCase{"EmptyInput", "", {}, {{1, "header", "missing: the input is empty"}}},
        ReadCase{"OnlyEmptyLines", "\n\r\n", {}, {{1, "header", "missing: the input is empty"}}},
        ReadCase{"ColumnNamedTwiceKeepsTheFirst",
                 "last_name,city,last_name\nLee,Oslo,Kim\n",
                 {entry_on(2, {{kLastName, "Lee"}, {kCity, "Oslo"}})},
                 {{1, "header", "column 'last_name' named twice"}}},
        ReadCase{"SameNameInAnotherFormCountsAsNamedTwice",
                 "last_name,Last Name\nLee,Kim\n",
                 {entry_on(2, {{kLastName, "Lee"}})},
                 {{1, "header", "column 'Last Name' named twice"}}},
        ReadCase{"NoColumnGivesAFieldReadsNothingAfterIt",
                 "BEGIN:VCARD\nEND:VCARD\n",
                 {},
                 {{1, "header", "none of the columns gives a field"}}},
        ReadCase{"MalformedHeaderReadsNothingAfterIt",
                 "last\"name\nLee\n",
                 {},
                 {{1, "row", "a quote inside value 1, which is not quoted"}}}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Layouts: each case is an input, its entries with what each leaves out, and the
// warnings about the header.

struct LayoutCase {
  std::string name;
  std::string input;
  std::vector<ExpectedEntry> entries;
  // Holds one list for each entry, in the same order. An entry that leaves nothing out still needs
  // an empty list, since the outer vectors are compared whole and a missing one would change their
  // length.
  std::vector<Phrases> left_out;  // of each entry
  std::vector<InputProblem> warnings;
};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

class CsvLayouts : public ::testing::TestWithParam<LayoutCase> {};

// Reads the input to its end by hand, because the comparison needs the left_out list of each entry
// and the separate warnings as well as the field values.
TEST_P(CsvLayouts, GiveTheChosenFieldsAndLeaveOutTheRest) {
  const LayoutCase& c = GetParam();
  LineReader lines{std::string_view(c.input)};
  CsvEntryReader reader(lines);
  // The same object is passed to every call, so each one must replace what the previous row left
  // there. Values remaining from an earlier row would show up in a later entry, which is why
  // several cases have a second row with fewer values than the first.
  EntryText entry;
  std::vector<InputProblem> problems, warnings;
  exchange_test::ReadEntries read;
  std::vector<Phrases> left_out;
  // The two vectors are not emptied between calls, and a warning about the header must appear once
  // for the whole input, not once for each row. A case with two rows and one expected warning
  // would fail if it were repeated.
  while (reader.next(entry, problems, warnings)) {
    // The values are copied out here, before the next call fills the entry again.
    read.entries.push_back({entry.line, entry.values});
    left_out.push_back(entry.left_out);
  }
  EXPECT_EQ(problems, std::vector<InputProblem>{});
  EXPECT_EQ(warnings, c.warnings);
  exchange_test::expect_entries(read, c.entries);
  EXPECT_EQ(left_out, c.left_out);
}

// Line breaks in an address become a comma and a space, and a formatted address is used when its
// parts are empty. Of "555-0199 ::: 555-0198" the first number is taken and the other counts as
// left out; with the work number that makes "2 more telephones". An address is taken as a unit:
// the chosen home address without a state or code does not borrow IL and 60601 from the work one.
// Placeholders such as the birthday 0/0/00 are not reported. Extra values at the end of a row are
// accepted only when empty.
INSTANTIATE_TEST_SUITE_P(
    Exports, CsvLayouts,
    ::testing::Values(
        LayoutCase{
            "WebmailNumberedColumns",
            "Name,Given Name,Additional Name,Family Name,Nickname,Notes,Group Membership,"
            "E-mail 1 - Type,E-mail 1 - Value,Phone 1 - Type,Phone 1 - Value,Phone 2 - Type,"
            "Phone 2 - Value,Address 1 - Type,Address 1 - Formatted,Address 1 - Street,"
            "Address 1 - City,Address 1 - PO Box,Address 1 - Region,Address 1 - Postal Code,"
            "Address 1 - Country,Address 1 - Extended Address,Organization 1 - Type,"
            "Organization 1 - Name\r\n"
            "Ann Lee,Ann,Marie,Lee,Annie,likes tea,* myContacts,* Home,ann@example.com,Work,"
            "555-0100,* Mobile,555-0199 ::: 555-0198,Home,\"1 Main St\nApt 2\nSpringfield, IL "
            "62701\",1 Main St,Springfield,,IL,62701,US,Apt 2,,Acme\r\n"
            ",,,,,,* myContacts,,,Work Fax,555-0111,Work,555-0112,,,,,,,,,,,Pizzeria Napoli\r\n"
            ",,,,,,,,,,,,,Other,\"4 Side St\nSpringfield\",,,,,,,,,Solo\r\n",
            {entry_on(2, {{kLastName, "Lee"}, {kFirstName, "Ann"}, {kStreetAddress,
                          "1 Main St, Apt 2"}, {kCity, "Springfield"}, {kState, "IL"},
                          {kZipCode, "62701"}, {kTelephoneNumber, "555-0199"}}),
             entry_on(5, {{kLastName, "Pizzeria Napoli"}, {kTelephoneNumber, "555-0112"}}),
             entry_on(6, {{kLastName, "Solo"}, {kStreetAddress, "4 Side St, Springfield"}})},
            {{"the organisation", "2 more telephones", "the country", "'Additional Name'",
              "a nickname", "a note", "e-mail"},
             {"another telephone"},
             {}},
            {}},
        LayoutCase{
            "WebmailLabelledColumns",
            "First Name,Middle Name,Last Name,Phonetic First Name,Nickname,File As,Birthday,"
            "Notes,Labels,E-mail 1 - Label,E-mail 1 - Value,Phone 1 - Label,Phone 1 - Value,"
            "Address 1 - Label,Address 1 - Street,Address 1 - City,Address 1 - Region,"
            "Address 1 - Postal Code,Address 1 - Country,Address 2 - Label,Address 2 - Street,"
            "Address 2 - City,Organization Name,Organization Title,Website 1 - Label,"
            "Website 1 - Value\n"
            "Chidi,,Okafor,,,,1990-05-01,,* myContacts,,,Mobile,+1 312 555 0188,Work,"
            "1 Office Rd,Chicago,IL,60601,,Home,2200 N Lincoln Ave,Chicago,,Ethics Prof,Profile,"
            "https://x.example\n",
            {entry_on(2, {{kLastName, "Okafor"}, {kFirstName, "Chidi"},
                          {kStreetAddress, "2200 N Lincoln Ave"}, {kCity, "Chicago"},
                          {kTelephoneNumber, "+1 312 555 0188"}})},
            {{"another address", "a birthday", "'Organization Title'", "a web page"}},
            {}},
        LayoutCase{
            "DesktopColumnsByKind",
            "Title,First Name,Middle Name,Last Name,Suffix,Company,Department,Job Title,"
            "Business Street,Business City,Business State,Business Postal Code,Home Street,"
            "Home Street 2,Home City,Home State,Home Postal Code,Home Country/Region,"
            "Business Fax,Business Phone,Home Phone,Mobile Phone,Primary Phone,E-mail Address,"
            "E-mail Type,Notes,Priority,Sensitivity,Birthday\r\n"
            "Dr.,Kate,,O'Neil,,Acme,,Engineer,350 5th Ave,New York,NY,10001,12 Elm St,Flat 3,"
            "Boston,MA,02101,United States,555-0001,555-0002,555-0003,555-0004,555-0005,"
            "kate@example.com,SMTP,,Normal,Normal,0/0/00\r\n"
            ",,,,,Acme Corp,,,1 Corp Way,Dallas,TX,75201,,,,,,,555-0009,555-0010,,,,,,,Normal,"
            "Normal,1/30/1980\r\n",
            {entry_on(2, {{kLastName, "O'Neil"}, {kFirstName, "Kate"},
                          {kStreetAddress, "12 Elm St, Flat 3"}, {kCity, "Boston"}, {kState, "MA"},
                          {kZipCode, "02101"}, {kTelephoneNumber, "555-0005"}}),
             entry_on(3, {{kLastName, "Acme Corp"}, {kStreetAddress, "1 Corp Way"},
                          {kCity, "Dallas"}, {kState, "TX"}, {kZipCode, "75201"},
                          {kTelephoneNumber, "555-0010"}})},
            {{"the organisation", "4 more telephones", "the country", "another address",
              "'Title'", "'Job Title'", "e-mail"},
             {"another telephone", "a birthday"}},
            {}},
        LayoutCase{
            "DesktopColumnsEndingInASeparator",
            "First Name,Last Name,Display Name,Nickname,Primary Email,Secondary Email,"
            "Work Phone,Home Phone,Fax Number,Pager Number,Mobile Number,Home Address,"
            "Home Address 2,Home City,Home State,Home ZipCode,Home Country,Work Address,"
            "Work City,Work State,Work ZipCode,Notes,\n"
            "Lena,Åström,Lena Åström,,lena@example.se,,08-555 0001,08-555 1234,,,,"
            "Sveavägen 12,"
            "3 tr,Stockholm,,111 57,Sweden,,,,,,\n"
            ",,info@shop.example,,info@shop.example,,,,,,,,,,,,,,,,,,\n"
            ",,Shop Team,,,,,,,,,,,,,,,,,,,,\n",
            {entry_on(2, {{kLastName, "Åström"}, {kFirstName, "Lena"},
                          {kStreetAddress, "Sveavägen 12, 3 tr"}, {kCity, "Stockholm"},
                          {kZipCode, "111 57"}, {kTelephoneNumber, "08-555 1234"}}),
             entry_on(3, {}), entry_on(4, {{kLastName, "Shop Team"}})},
            {{"another telephone", "the country", "e-mail"}, {"e-mail"}, {}},
            {}},
        LayoutCase{"OurOwnWithColumnsNoFieldTakes",
                   "last_name,phone,Birth Place\nLee,555,\nKim,,Oslo\n",
                   {entry_on(2, {{kLastName, "Lee"}}), entry_on(3, {{kLastName, "Kim"}})},
                   {{"'phone'"}, {"'Birth Place'"}},
                   {{1, "header",
                     "2 columns left out, no field takes them: 'phone', 'Birth Place'"}}},
        LayoutCase{"NamesMatchIgnoringCaseSpacesHyphensAndUnderscores",
                   "LAST-NAME,First Name,zip code,\x1b[2J\nLee,Ann,0150,x\n",
                   {entry_on(2, {{kLastName, "Lee"}, {kFirstName, "Ann"}, {kZipCode, "0150"}})},
                   {{"'\\x1B[2J'"}},
                   {{1, "header", "1 column left out, no field takes it: '\\x1B[2J'"}}},
        LayoutCase{"OurFieldsGoBeforeTheTelephonesAndAddressesToChooseFrom",
                   "last_name,telephone_number,Mobile Phone,city,Home City\n"
                   "Lee,555-1,555-2,Oslo,Bergen\n",
                   {entry_on(2,
                             {{kLastName, "Lee"}, {kCity, "Oslo"}, {kTelephoneNumber, "555-1"}})},
                   {{"another telephone", "another address"}},
                   {}},
        LayoutCase{"EmptyValuesPastTheColumnsArePassedOver",
                   "last_name,city\nLee,Oslo,,\n",
                   {entry_on(2, {{kLastName, "Lee"}, {kCity, "Oslo"}})},
                   {{}},
                   {}}),
    [](const auto& info) { return info.param.name; });

// The separator is chosen from the header, by counting the candidates outside quotes, and then
// holds for the rows. With semicolons chosen, the comma in the unquoted "Ann, B." is plain text.
// In the third case the two semicolons are inside quotes and do not count, so the single comma
// wins. One comma against one semicolon is a tie, which goes to the comma and leaves 'city;state'
// as a single column name.
INSTANTIATE_TEST_SUITE_P(
    Separators, CsvLayouts,
    ::testing::Values(
        LayoutCase{"Semicolons",
                   "last_name;first_name;city\n\"Lee; Jr.\";Ann, B.;Oslo\n",
                   {entry_on(2,
                             {{kLastName, "Lee; Jr."}, {kFirstName, "Ann, B."}, {kCity, "Oslo"}})},
                   {{}},
                   {}},
        LayoutCase{"Tabs",
                   "Last Name\tFirst Name\r\nLee\t\"Ann\tB.\"\r\n",
                   {entry_on(2, {{kLastName, "Lee"}, {kFirstName, "Ann\tB."}})},
                   {{}},
                   {}},
        LayoutCase{"SeparatorsInsideQuotesDoNotCount",
                   "\"last;name;x\",last_name\n1,Lee\n",
                   {entry_on(2, {{kLastName, "Lee"}})},
                   {{"'last;name;x'"}},
                   {{1, "header", "1 column left out, no field takes it: 'last;name;x'"}}},
        LayoutCase{"CommaOnATie",
                   "last_name,city;state\nLee,Oslo\n",
                   {entry_on(2, {{kLastName, "Lee"}})},
                   {{"'city;state'"}},
                   {{1, "header", "1 column left out, no field takes it: 'city;state'"}}}),
    [](const auto& info) { return info.param.name; });

// A lower rank is passed over, not forbidden: a fax loses to an untyped number, yet a pager is
// used when it is the only one. Within a rank the first column wins, so 555-2 is taken before
// 555-3, and both 555-1 and 555-3 count as left out. The asterisk in "* Work" marks the preferred
// address and outranks Home. A PO box serves as the street only when there is no street; beside 1
// Main St it is reported as left out.
INSTANTIATE_TEST_SUITE_P(
    Choices, CsvLayouts,
    ::testing::Values(
        LayoutCase{"AnUntypedTelephoneBeforeAFaxOrPager",
                   "last_name,Phone 1 - Type,Phone 1 - Value,Phone 2 - Type,Phone 2 - Value\n"
                   "Lee,Home Fax,555-1,Custom,555-2\nKim,Pager,555-3,,\n",
                   {entry_on(2, {{kLastName, "Lee"}, {kTelephoneNumber, "555-2"}}),
                    entry_on(3, {{kLastName, "Kim"}, {kTelephoneNumber, "555-3"}})},
                   {{"another telephone"}, {}},
                   {}},
        LayoutCase{"HomeBeforeWorkAndTheFirstOfARank",
                   "last_name,Work Phone,Home Phone,Home Phone 2\nLee,555-1,555-2,555-3\n",
                   {entry_on(2, {{kLastName, "Lee"}, {kTelephoneNumber, "555-2"}})},
                   {{"2 more telephones"}},
                   {}},
        LayoutCase{"ThePreferredAddressBeforeHome",
                   "last_name,Address 1 - Type,Address 1 - City,Address 2 - Type,Address 2 - City\n"
                   "Lee,Home,Bergen,* Work,Oslo\n",
                   {entry_on(2, {{kLastName, "Lee"}, {kCity, "Oslo"}})},
                   {{"another address"}},
                   {}},
        LayoutCase{"PostOfficeBoxAsTheStreetOnlyWithoutOne",
                   "last_name,Home Street,Home Address PO Box,Other Address PO Box\n"
                   "Lee,1 Main St,PO Box 5,\nKim,,,PO Box 7\n",
                   {entry_on(2, {{kLastName, "Lee"}, {kStreetAddress, "1 Main St"}}),
                    entry_on(3, {{kLastName, "Kim"}, {kStreetAddress, "PO Box 7"}})},
                   {{"a PO box"}, {}},
                   {}},
        LayoutCase{"AnEmailAddressIsNoNameAndTheOrganisationIsUsed",
                   "Display Name,Company,First Name\nann@example.com,Acme,Ann\n",
                   {entry_on(2, {{kLastName, "Acme"}})},
                   {{}},
                   {}}),
    [](const auto& info) { return info.param.name; });

// The bytes \xC3\xA9 are not US-ASCII, so decoding stops before a header can be read. The reader
// must end without adding the problem that the input is empty, which it gives for input that
// really is.
TEST(CsvReader, InputUndecodableFromItsStartIsNotCalledEmpty) {
  LineReader lines(std::string_view("\xC3\xA9t\xC3\xA9\n"), "US-ASCII");
  CsvEntryReader reader(lines);
  EntryText entry;
  std::vector<InputProblem> problems, warnings;
  EXPECT_FALSE(reader.next(entry, problems, warnings));
  EXPECT_EQ(problems, std::vector<InputProblem>{});
  // With no problem reported, the line reader is where the caller learns that reading stopped on
  // undecodable input and not at a normal end.
  EXPECT_EQ(lines.undecodable_line(), 1u);
}

// The number is kept apart from the field values, as text, so its leading zeros survive. It is no
// text field, yet its column must not bring a warning that no field takes it.
TEST(CsvReader, TheRecordNumberAsWrittenIsTheEntrysKey) {
  LineReader lines{std::string_view("last_name,record_number\nLee,00042\nKim,\n")};
  CsvEntryReader reader(lines);
  EntryText entry;
  std::vector<InputProblem> problems, warnings;
  ASSERT_TRUE(reader.next(entry, problems, warnings));
  EXPECT_EQ(entry.record_key, "00042");
  EXPECT_EQ(entry.record_key_line, 2u);
  ASSERT_TRUE(reader.next(entry, problems, warnings));
  EXPECT_EQ(entry.record_key, "");
  EXPECT_EQ(entry.record_key_line, 0u);
  EXPECT_EQ(problems, std::vector<InputProblem>{});
  EXPECT_EQ(warnings, std::vector<InputProblem>{});
}

}  // namespace
