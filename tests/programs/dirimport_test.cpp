// dirimport as scripts meet it: the files of the RFCs and of phones and mail
// programs, files written by Python's csv module and by python3-vobject, the
// numbering, the all-or-nothing rule with every problem named, and --cut.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "dircore/keyed_file.h"
#include "dircore/vcard.h"
#include "exchange_fixture.h"

using namespace exchange_test;
using test_support::ProcessResult;
using test_support::read_file;
using test_support::write_file;

namespace {

using Stored = std::vector<std::pair<std::string, Values>>;

// The stored entries numbered from 00001 in the order given.
Stored numbered(const std::vector<Values>& entries) {
  Stored stored;
  for (const Values& values : entries) {
    char number[8];
    // The size is read before the entry is appended, so the first one gets 00001. Zero padding to
    // five digits makes the order of the strings the order of the numbers, and eight bytes hold
    // the digits and the terminator.
    std::snprintf(number, sizeof number, "%05zu", stored.size() + 1);
    stored.emplace_back(number, values);
  }
  return stored;
}

// Each test starts with an empty directory, so the first entry it imports gets 00001. A test that
// needs stored entries calls make() again with its own.
class DirimportTest : public ExchangeTest {
 protected:
  void SetUp() override { make({}); }
};

// ---------------------------------------------------------------------------
// Files as others write them, each into a new directory.

struct FixtureCase {
  std::string file;
  // Fields stand in the order last name, first name, street, city, state, zip code, area code,
  // telephone, and a shorter list leaves the rest blank. The entries stand in the file's order
  // because the record numbers follow it.
  std::vector<Values> entries;
  std::string summary_end;  // what the summary says after the numbers
  // What each entry left out, "LINE: entry: left out: ...", each after the file's
  // name on standard error.
  std::vector<std::string> left_out = {};
};

// GoogleTest calls this to print the parameter of a failing case. It finds the function by
// argument type, so it must stay in the namespace of FixtureCase.
void PrintTo(const FixtureCase& c, std::ostream* out) { *out << c.file; }

class DirimportFixtures : public DirimportTest,
                          public ::testing::WithParamInterface<FixtureCase> {};

// Imports the file twice, once by path and once through standard input, and expects the same
// summary and the same stored entries both times.
TEST_P(DirimportFixtures, StoresEveryEntryAsTheFileGivesIt) {
  const FixtureCase& c = GetParam();
  // The text "0000" followed by the count makes a five-digit number only for one digit, and the
  // plural and the range need at least two entries. Four entries give "4 entries added, record
  // numbers 00001-00004". A fixture outside two to nine entries needs another way to build this.
  const std::string summary = std::to_string(c.entries.size()) +
                              " entries added, record numbers 00001-0000" +
                              std::to_string(c.entries.size()) + c.summary_end + "\n";
  const ProcessResult result = run("dirimport", {fixture(c.file).string()});
  std::string warnings;
  for (const std::string& line : c.left_out) {
    // Messages name the file as it was given on the command line, here with its full path,
    // followed by the input line where the entry starts.
    warnings += fixture(c.file).string() + ":" + line + "\n";
  }
  EXPECT_EQ(result.err, warnings);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, summary);
  EXPECT_EQ(stored(), numbered(c.entries));

  // The same bytes on standard input, with the format recognised from them.
  make({});
  // The directory was emptied just before, or every entry would count as already there. Standard
  // error is only printed on failure and not compared, since its warnings do not carry the file's
  // path here.
  const ProcessResult piped = run("dirimport", {}, read_file(fixture(c.file)));
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(piped.out, summary);
  EXPECT_EQ(stored(), numbered(c.entries));
}

// No name generator is given, so GoogleTest numbers these cases from 0 and the file name appears
// only through PrintTo. The entries listed are those stored: the first file's repeated row is
// missing from its list and is counted in the summary's end instead.
INSTANTIATE_TEST_SUITE_P(
    Files, DirimportFixtures,
    ::testing::Values(
        // Columns last_name, first_name, city; CR LF ends, the last row without one.
        // Its third row repeats the first.
        FixtureCase{"rfc4180-examples.csv",
                    {{"aaa", "bbb", "", "ccc"},
                     {"zzz", "yyy", "", "xxx"},
                     {"aaa", "b\"bb", "", "ccc"},
                     {"a,aa", "b bb", "", "ccc"}},
                    "; 1 already there"},
        // Every column in another order; record_number given and ignored.
        FixtureCase{"mail-export.csv",
                    {{"Lincoln", "Abraham \"Abe\"", "8th and Jackson, Suite 1", "Springfield", "IL",
                      "62704", "217", "555-0100"},
                     {"O'Neil, Jr.", "Kate", "350 5th Ave., 34th Fl.", "New York", "NY", "10001",
                      "212", "555-0199"},
                     {"Nadir"}},
                    ""},
        // A folded ADR with an extended part, TEL as URIs; the preferred TEL.
        FixtureCase{"rfc6350-examples.vcf",
                    {{"Perreault", "Simon", "2875 Laurier, Suite D2-630", "Quebec", "QC",
                      "G1V 2M2", "", "+1-418-656-9254;ext=102"},
                     {"Public", "John", "123 Main Street", "Any Town", "CA", "91921-1234", "",
                      "+1-555-555-5555;ext=5555"},
                     {"Stevenson", "John"}},
                    "; 2 kept only in part",
                    {"1: entry: left out: another telephone, the country, the organisation, e-mail, "
                     "a web page, the birthday, an anniversary, the gender, a position, a time "
                     "zone, a key",
                     "22: entry: left out: another telephone, the country"}},
        // Version 3.0 with LF ends: grouped and folded properties, escapes, a
        // folded photo, several numbers and addresses; FN for a card whose N is
        // empty.
        FixtureCase{
            "phone-export.vcf",
            {{"Åström", "Lena", "Sveavägen 12, 3 tr", "Stockholm", "", "111 57", "",
              "+46 70 123 45 67"},
             {"Pizzeria Napoli", "", "Via Roma 1", "Springfield", "IL", "62701", "", "555-0142"},
             {"Okafor", "Chidi", "2200 N Lincoln Ave", "Chicago", "IL", "60614", "",
              "+1 312 555 0188"}},
            "; 3 kept only in part",
            {"1: entry: left out: 2 more telephones, the country, the organisation, a photo",
             "16: entry: left out: another telephone, a note",
             "25: entry: left out: another address, the country, e-mail"}}));

// ---------------------------------------------------------------------------
// Writers nobody here wrote.

TEST_F(DirimportTest, ImportsWhatPythonsCsvModuleWrites) {
  // The values make the writer quote and double its quotes: a comma in the last name and quotation
  // marks in the first. The street begins with a space, which has to survive the import.
  const ProcessResult written = python(R"(
import csv, sys
w = csv.writer(sys.stdout, lineterminator='\r\n')
w.writerow(['last_name', 'first_name', 'street_address', 'telephone_number'])
w.writerow(['Doe, Jane', 'said "hi"', ' 12 Elm St', '555-0101'])
w.writerow(['Zoë', '', 'Ünterstraße 5', ''])
)");
  ASSERT_EQ(written.exit_code, 0) << written.err;
  const ProcessResult result = run("dirimport", {"--format", "csv"}, written.out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(stored(),
            numbered({{"Doe, Jane", "said \"hi\"", " 12 Elm St", "", "", "", "", "555-0101"},
                      {"Zoë", "", "Ünterstraße 5"}}));
}

TEST_F(DirimportTest, ImportsWhatPythonVobjectWrites) {
  // Each card carries a work number first and a home number second, so an import that simply took
  // the first number would fail. The semicolon in one street and the comma in one last name are
  // text, not separators, and come back whole only if the escapes are undone.
  const ProcessResult written = python(R"(
import sys, vobject
for family, given, street, tel in [('Nguyễn', 'Văn An', '7 Lê Lợi; Quận 1', '(28) 3822 1234'),
                                   ('Smith, Jr.', 'Bob', '1 Long Road Leading Nowhere', '555-0100')]:
    card = vobject.vCard()
    card.add('n').value = vobject.vcard.Name(family=family, given=given)
    card.add('fn').value = given + ' ' + family
    card.add('tel').value = '+1 800 555 0000'
    card.tel.type_param = 'WORK'
    home = card.add('tel')
    home.value = tel
    home.type_param = 'HOME'
    card.add('adr').value = vobject.vcard.Address(street=street, city='Hanoi', region='HN', code='100000')
    sys.stdout.write(card.serialize())
)");
  ASSERT_EQ(written.exit_code, 0) << written.err;
  const ProcessResult result = run("dirimport", {}, written.out);
  // The home number adds a second telephone to each card, so standard error is shown on failure
  // and not required to be empty. The cards are printed with it, because their exact form is the
  // library's choice.
  EXPECT_EQ(result.exit_code, 0) << result.err << written.out;
  // The part in parentheses becomes the area code: "(28) 3822 1234" is stored as 28 and 3822 1234.
  // "555-0100" has no such part and leaves the area code blank.
  EXPECT_EQ(stored(), numbered({{"Nguyễn", "Văn An", "7 Lê Lợi; Quận 1", "Hanoi", "HN", "100000",
                                 "28", "3822 1234"},
                                {"Smith, Jr.", "Bob", "1 Long Road Leading Nowhere", "Hanoi", "HN",
                                 "100000", "", "555-0100"}}));
}

// ---------------------------------------------------------------------------
// Numbering as diradd numbers.

struct NumberingCase {
  std::vector<std::string> existing;
  int added;
  // The numbers expected for the added entries, in the order of the input rows. It needs one for
  // each of the `added` rows, since the test indexes it without a check.
  std::vector<std::string> given;
  std::string summary;
};

void PrintTo(const NumberingCase& c, std::ostream* out) {
  *out << testing::PrintToString(c.existing) << " + " << c.added;
}

class DirimportNumbering : public DirimportTest,
                           public ::testing::WithParamInterface<NumberingCase> {};

// New entries go on from the highest stored number up to 99999 and only then fill the lowest gaps.
// With 00003 and 99998 stored, three new ones get 99999, 00001 and 00002.
TEST_P(DirimportNumbering, AfterTheHighestThenTheLowestFree) {
  const NumberingCase& c = GetParam();
  std::vector<dircore::PhoneRecord> existing;
  // The number is part of the last name, so an old entry that was overwritten or moved shows up in
  // the comparison.
  for (const std::string& number : c.existing) existing.push_back(filled(number, {"OLD" + number}));
  make(existing);
  std::string input = "last_name\n";
  // The names differ from each other and from the old ones, so no row is taken for one already
  // there. With `added` at 0 the input is a header alone.
  for (int i = 1; i <= c.added; ++i) input += "NEW" + std::to_string(i) + "\n";

  const ProcessResult result = run("dirimport", {}, input);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, c.summary + "\n");
  Stored expected;
  for (const std::string& number : c.existing)
    expected.emplace_back(number, Values{"OLD" + number});
  for (int i = 1; i <= c.added; ++i) {
    // The names count from 1 and the list from 0, hence the subtraction before the cast to an
    // index.
    expected.emplace_back(c.given[static_cast<std::size_t>(i - 1)],
                          Values{"NEW" + std::to_string(i)});
  }
  // Entries that fill gaps were appended after the old ones. Sorting the pairs puts them in record
  // number order, which is the order stored() gives.
  std::ranges::sort(expected);
  EXPECT_EQ(stored(), expected);
}

// A gap is left alone while numbers above the highest remain: after 00001, 00002 and 00005 comes
// 00006, not 00003. In the summary neighbouring numbers are joined to a range and others are
// separated by commas, so 00001 and 00003 are listed singly while 00001 and 00002 become
// 00001-00002.
INSTANTIATE_TEST_SUITE_P(
    Numbers, DirimportNumbering,
    ::testing::Values(
        NumberingCase{{}, 2, {"00001", "00002"}, "2 entries added, record numbers 00001-00002"},
        NumberingCase{
            {"00001", "00002", "00005"}, 1, {"00006"}, "1 entry added, record number 00006"},
        NumberingCase{{"00003", "99998"},
                      3,
                      {"99999", "00001", "00002"},
                      "3 entries added, record numbers 99999, 00001-00002"},
        NumberingCase{{"00002", "99999"},
                      2,
                      {"00001", "00003"},
                      "2 entries added, record numbers 00001, 00003"},
        NumberingCase{{"00004"}, 0, {}, "nothing to add; the directory is unchanged"}));

TEST_F(DirimportTest, AFullDirectoryTakesNothing) {
  // Every number but 99998 taken.
  std::vector<dircore::PhoneRecord> existing;
  // The highest number is taken and a single gap is left just below it, so a new entry can only go
  // into that gap.
  for (int number = 1; number <= 99999; ++number) {
    if (number == 99998) continue;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%05d", number);
    existing.push_back(filled(digits, {"OLD"}));
  }
  make(existing);
  const std::string before = read_file(phone_dat());

  const ProcessResult two = run("dirimport", {}, "last_name\nA\nB\n");
  // One of the two entries would fit, yet neither is stored: the count is checked against the free
  // numbers for the whole input. The byte comparison below confirms that the file was left alone.
  EXPECT_EQ(two.exit_code, 1);
  EXPECT_EQ(two.out, "");
  EXPECT_EQ(two.err,
            "dirimport: the directory is full: 2 entries for 1 free record numbers; nothing was "
            "added\n");
  EXPECT_EQ(read_file(phone_dat()), before);

  // A single entry takes the last free number, which also shows that the refused run did not use
  // it up.
  const ProcessResult one = run("dirimport", {}, "last_name\nA\n");
  EXPECT_EQ(one.exit_code, 0) << one.err;
  EXPECT_EQ(one.out, "1 entry added, record number 99998\n");
}

// ---------------------------------------------------------------------------
// What is there already is not added again; what holds nothing the directory
// keeps is passed over; the summary says so.

struct AddedCase {
  // Also the suffix of the test's name, so it must be unique in the table and made of letters and
  // digits.
  std::string name;
  std::vector<dircore::PhoneRecord> existing;
  std::string input;
  // The whole of standard error, blank when the run is expected to give no warning.
  std::string err;
  // The summary without its line end. Its wording also decides whether the test compares the
  // file's bytes.
  std::string summary;
  // Every entry expected in the directory after the run, the old ones included.
  Stored stored;
};

void PrintTo(const AddedCase& c, std::ostream* out) { *out << c.name; }

class DirimportAdds : public DirimportTest, public ::testing::WithParamInterface<AddedCase> {};

TEST_P(DirimportAdds, OnlyWhatIsNotThereAlready) {
  const AddedCase& c = GetParam();
  make(c.existing);
  const std::string before = read_file(phone_dat());
  // The file is named relative to the directory the program runs in, so its messages begin with
  // "in.csv:" and not with a path that changes from run to run.
  write_file(dir_ / "in.csv", c.input);
  const ProcessResult result = run("dirimport", {"in.csv"});
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, c.summary + "\n");
  EXPECT_EQ(stored(), c.stored);
  // Equal entries alone would not show that the file had been rewritten with the same content, so
  // a run that claims no change must leave the same bytes.
  if (c.summary.ends_with("the directory is unchanged")) {
    EXPECT_EQ(read_file(phone_dat()), before);
  }
}

// Street, zip code and area code have no column here, so they stay blank in each entry imported
// under this header.
const std::string kHeader = "last_name,first_name,city,state,telephone_number\n";

// In the first case rows three and six repeat earlier rows, and row four differs from row one only
// in trailing spaces, which are not stored: three added, three already there. In the second, "lee"
// is not "Lee", so case counts, and a change of telephone alone makes a new entry. The literals
// are split after \xA9 because the b, e and c that follow would otherwise be read as more hex
// digits.
INSTANTIATE_TEST_SUITE_P(
    Entries, DirimportAdds,
    ::testing::Values(
        AddedCase{"RepeatedInTheInput",
                  {},
                  kHeader + "Lee,Ann,Oslo,,1\nKim,Bo,Oslo,,2\nLee,Ann,Oslo,,1\n"
                            "Lee,Ann,Oslo,,1   \nKim,Bo,Oslo,,3\nKim,Bo,Oslo,,2\n",
                  "",
                  "3 entries added, record numbers 00001-00003; 3 already there",
                  numbered({{"Lee", "Ann", "", "Oslo", "", "", "", "1"},
                            {"Kim", "Bo", "", "Oslo", "", "", "", "2"},
                            {"Kim", "Bo", "", "Oslo", "", "", "", "3"}})},
        AddedCase{"StoredAlready",
                  {filled("00004", {"Lee", "Ann", "", "Oslo", "", "", "", "1"}),
                   filled("00009", {"Lee", "Ann", "", "Oslo", "", "", "", "2"})},
                  kHeader + "lee,Ann,Oslo,,1\nLee,Ann,Oslo,,2\nLee,Ann,Oslo,,1\nLee,Ann,Oslo,,3\n",
                  "",
                  "2 entries added, record numbers 00010-00011; 2 already there",
                  {{"00004", {"Lee", "Ann", "", "Oslo", "", "", "", "1"}},
                   {"00009", {"Lee", "Ann", "", "Oslo", "", "", "", "2"}},
                   {"00010", {"lee", "Ann", "", "Oslo", "", "", "", "1"}},
                   {"00011", {"Lee", "Ann", "", "Oslo", "", "", "", "3"}}}},
        // Compared as stored: after the state's code and the cut's trailing spaces.
        AddedCase{"StoredAlreadyOnceFilled",
                  {filled("00001", {"Lee", "Ann", "", "Albany", "NY"})},
                  kHeader + "Lee,Ann,Albany,New York,\n",
                  "",
                  "1 already there; nothing to add; the directory is unchanged",
                  {{"00001", {"Lee", "Ann", "", "Albany", "NY"}}}},
        AddedCase{"NeitherNameNorTelephone",
                  {filled("00001", {"Lee"})},
                  kHeader + ",Ann,Oslo,,\n  ,Bo,,,\n",
                  "in.csv:2: entry: neither a name nor a telephone; passed over\n"
                  "in.csv:3: entry: neither a name nor a telephone; passed over\n",
                  "nothing to add; the directory is unchanged",
                  {{"00001", {"Lee"}}}},
        AddedCase{"StatesWrittenOut",
                  {},
                  kHeader + "Lee,Ann,Albany,new york,\nKim,Bo,Toronto,Ontario,\n"
                            "Roy,Cy,Qu\xC3\xA9" "bec,Qu\xC3\xA9" "bec,\n",
                  "",
                  "3 entries added, record numbers 00001-00003",
                  numbered({{"Lee", "Ann", "", "Albany", "NY"},
                            {"Kim", "Bo", "", "Toronto", "ON"},
                            {"Roy", "Cy", "", "Qu\xC3\xA9" "bec", "QC"}})}),
    [](const auto& info) { return info.param.name; });

// What an entry held that no field keeps is one warning for it, and the summary
// counts the entries kept only in part; an e-mail-only card is passed over.
TEST_F(DirimportTest, WhatIsLeftOutIsWarnedOfAndCounted) {
  write_file(dir_ / "cards.vcf",
             "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nTEL;TYPE=CELL:555-0101\r\n"
             "TEL;TYPE=WORK:555-0102\r\nEMAIL:ann@example.com\r\nNOTE:hi\r\nEND:VCARD\r\n"
             "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:bo@example.com\r\nEMAIL:bo@example.com\r\n"
             "END:VCARD\r\n"
             "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Kim;Bo;;;\r\nEND:VCARD\r\n");
  const ProcessResult result = run("dirimport", {"cards.vcf"});
  // The second telephone, the e-mail and the note of one card share a single line, and the card is
  // still added.
  EXPECT_EQ(result.err,
            "cards.vcf:1: entry: left out: another telephone, e-mail, a note\n"
            "cards.vcf:9: entry: neither a name nor a telephone; passed over\n");
  EXPECT_EQ(result.exit_code, 0);
  // The card passed over appears in neither count: two were added, and of these only the first
  // lost something.
  EXPECT_EQ(result.out, "2 entries added, record numbers 00001-00002; 1 kept only in part\n");
  EXPECT_EQ(stored(), numbered({{"Lee", "Ann", "", "", "", "", "", "555-0101"}, {"Kim", "Bo"}}));
}

// ---------------------------------------------------------------------------
// --update: a row's record number or a card's UID of this directory names the
// entry it replaces; every other entry is added; all or nothing.

class DirimportUpdate : public DirimportTest {
 protected:
  // The numbers 00003 and 00004 are left free so that a wrong choice shows: added entries must
  // start at 00006. The entries also differ in which fields are blank, so an export and import has
  // to keep blanks in place.
  void SetUp() override {
    make({filled("00001", {"Lee", "Ann", "1 Elm St", "Oslo", "", "0150", "22", "555-0101"}),
          filled("00002", {"Kim", "Bo", "", "Bergen"}),
          filled("00005", {"Roy", "Cy", "", "", "", "", "", "555-0105"})});
  }

  std::string exported(const std::vector<std::string>& arguments) const {
    const ProcessResult result = run("direxport", arguments);
    // GoogleTest's ASSERT macros work only in functions that return void, so a failed export is
    // recorded and the test goes on with whatever was written.
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return result.out;
  }

  // The directory's identity, as the store gives it to the programs.
  std::uint64_t identity() const {
    // The file object is built on this record buffer, so the buffer is declared first and thereby
    // outlives it. The identity is read between open and close.
    dircore::PhoneRecord buffer;
    dircore::DirectoryFile file(buffer, phone_dat());
    file.open(dircore::OpenMode::input);
    const std::uint64_t identity = file.identity();
    file.close();
    return identity;
  }

  // A card of version 4.0 with `uid` and a name.
  static std::string card(const std::string& uid, const std::string& family) {
    // A card is six lines long with the UID on its third. Tests that expect messages about a UID
    // count on this layout.
    return "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:" + uid + "\r\nN:" + family +
           ";;;;\r\nFN:" + family + "\r\nEND:VCARD\r\n";
  }
};

// These are the nine columns direxport writes, and rows are checked against the header's column
// count, so each row below needs eight commas even when most of its fields are blank.
const std::string kCsvHeader =
    "record_number,last_name,first_name,street_address,city,state,zip_code,area_code,"
    "telephone_number\n";

TEST_F(DirimportUpdate, ACsvExportEditedComesBackIntoTheEntriesItNames) {
  const std::string before = exported({"--format", "csv", "--order", "number"});
  // The edited file below is written by hand in this form. If the export looked different, the
  // rest of the test would prove nothing about the round trip, so it stops here.
  ASSERT_EQ(before, kCsvHeader +
                        "00001,Lee,Ann,1 Elm St,Oslo,,0150,22,555-0101\n"
                        "00002,Kim,Bo,,Bergen,,,,\n"
                        "00005,Roy,Cy,,,,,,555-0105\n");
  // 00001 unchanged, 00002 renamed, 00005 moved; a new row, a row naming an
  // entry not stored, and a new row that holds 00005's old text.
  write_file(dir_ / "edited.csv", kCsvHeader +
                                      "00001,Lee,Ann,1 Elm St,Oslo,,0150,22,555-0101\n"
                                      "00002,Kimball,Bo,,Bergen,,,,\n"
                                      "00005,Roy,Cy,2 Oak St,Troms\xC3\xB8,,,,555-0105\n"
                                      ",New,One,,,,,,\n"
                                      "00077,Gone,Away,,,,,,\n"
                                      ",Roy,Cy,,,,,,555-0105\n");
  const ProcessResult result = run("dirimport", {"--update", "edited.csv"});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);
  // The row for 00077 names no stored entry and is added under the next number, 00007, not under
  // its own. Roy's old text is added as 00008, because the same run moves 00005 away from it. Only
  // the unchanged 00001 counts as already there.
  EXPECT_EQ(result.out,
            "3 entries added, record numbers 00006-00008; 2 replaced; 1 already there\n");
  EXPECT_EQ(exported({"--format", "csv", "--order", "number"}),
            kCsvHeader +
                "00001,Lee,Ann,1 Elm St,Oslo,,0150,22,555-0101\n"
                "00002,Kimball,Bo,,Bergen,,,,\n"
                "00005,Roy,Cy,2 Oak St,Troms\xC3\xB8,,,,555-0105\n"
                "00006,New,One,,,,,,\n"
                "00007,Gone,Away,,,,,,\n"
                "00008,Roy,Cy,,,,,,555-0105\n");

  // The same file again changes nothing: each row is there as it says.
  const std::string file = read_file(phone_dat());
  // The row for 00077 still names nothing, but its text now stands in 00007, and the two rows
  // without a number find theirs in 00006 and 00008. Together with the three numbered rows that
  // makes six.
  const ProcessResult again = run("dirimport", {"--update", "edited.csv"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.out, "6 already there; nothing to add; the directory is unchanged\n");
  EXPECT_EQ(read_file(phone_dat()), file);
}

// The changes are stored in last-name order, yet the entries of one last name
// take their places in the input's order, added or renamed to it alike.
TEST_F(DirimportUpdate, EntriesOfOneNameFollowTheInputsOrder) {
  // Two new entries named Lee stand on either side of 00005, which changes its name from Roy to
  // Lee. The Adams row between them sorts before all of them, so storing by name and numbering by
  // input give different orders.
  write_file(dir_ / "names.csv", kCsvHeader +
                                     ",Lee,First,,,,,,\n"
                                     "00005,Lee,Cy,,,,,,555-0105\n"
                                     ",Adams,Al,,,,,,\n"
                                     ",Lee,Last,,,,,,\n");
  const ProcessResult result = run("dirimport", {"--update", "names.csv"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "3 entries added, record numbers 00006-00008; 1 replaced\n");
  // Without --order the export follows the last name. Ann was stored before the run and stays
  // first among the Lees, then First, Cy and Last follow as in the input. Adams has 00007 because
  // numbers are given in input order, before the changes are sorted by name.
  EXPECT_EQ(exported({"--format", "csv"}),
            kCsvHeader +
                "00007,Adams,Al,,,,,,\n"
                "00002,Kim,Bo,,Bergen,,,,\n"
                "00001,Lee,Ann,1 Elm St,Oslo,,0150,22,555-0101\n"
                "00006,Lee,First,,,,,,\n"
                "00005,Lee,Cy,,,,,,555-0105\n"
                "00008,Lee,Last,,,,,,\n");
}

TEST_F(DirimportUpdate, WithoutTheOptionTheRecordNumbersAreIgnored) {
  // One row names a stored entry and the other holds text that is no number. Without --update
  // neither matters: both rows are added.
  write_file(dir_ / "edited.csv", kCsvHeader + "00002,Kimball,Bo,,Bergen,,,,\nxyz,New,,,,,,,\n");
  const ProcessResult result = run("dirimport", {"edited.csv"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "2 entries added, record numbers 00006-00007\n");
  // Index 1 is the second entry by number, 00002, which must keep its old text. The outer
  // parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(stored()[1], (std::pair<std::string, Values>{"00002", {"Kim", "Bo", "", "Bergen"}}));
}

TEST_F(DirimportUpdate, WhatNamesNoEntryOrOneTwiceIsAProblemAndNothingChanges) {
  const std::string before = read_file(phone_dat());
  write_file(dir_ / "a.csv", kCsvHeader +
                                 "00002,First,,,,,,,\n"
                                 "2,Short,,,,,,,\n"
                                 "00000,Seed,,,,,,,\n"
                                 "00005,Once,,,,,,,\n"
                                 "00002,Second,,,,,,,\n"
                                 "xyz,,,,,,,,\n");
  write_file(dir_ / "b.csv", kCsvHeader + "00002,Third,,,,,,,\n00009,NotStored,,,,,,,\n");
  const ProcessResult refused = run("dirimport", {"--update", "a.csv"});
  EXPECT_EQ(refused.exit_code, 1);
  // A record number needs all five digits, so "2" does not stand for 00002, and 00000 lies outside
  // the range. The last row has neither name nor telephone and is passed over without a complaint
  // about "xyz", so it is not among the 2 problems. Entry 00002 is named twice here as well, but
  // that goes unreported next to the other problems.
  EXPECT_EQ(refused.err,
            "a.csv:3: record_number: '2' is not a record number (00001-99999)\n"
            "a.csv:4: record_number: '00000' is not a record number (00001-99999)\n"
            "a.csv:7: entry: neither a name nor a telephone; passed over\n"
            "dirimport: 2 problems; nothing was added\n");

  // The same file with only well-formed numbers, so that the repeated 00002 is what the next run
  // reports.
  write_file(dir_ / "a.csv", kCsvHeader + "00002,First,,,,,,,\n00005,Once,,,,,,,\n"
                                          "00002,Second,,,,,,,\n");
  const ProcessResult twice = run("dirimport", {"--update", "a.csv", "b.csv"});
  EXPECT_EQ(twice.exit_code, 1);
  EXPECT_EQ(twice.out, "");
  // Repeats are found across files, and each one points to the first row that named the entry, not
  // to the one just before it. The row for 00009, which is not stored, is no problem.
  EXPECT_EQ(twice.err,
            "a.csv:4: record_number: entry 00002 is replaced twice, first at a.csv:2\n"
            "b.csv:2: record_number: entry 00002 is replaced twice, first at a.csv:2\n"
            "dirimport: 2 problems; nothing was added\n");
  // Compared once for both runs: had either of them written to the file, the bytes would differ.
  EXPECT_EQ(read_file(phone_dat()), before);
}

TEST_F(DirimportUpdate, AVcardExportEditedComesBackIntoTheEntriesItNames) {
  std::string cards = exported({"--format", "vcard", "--order", "number"});
  // Changes the first occurrence only, so the text to replace should be unique in the export. A
  // failed ASSERT leaves the lambda and not the test, but it still marks the test as failed.
  const auto replace = [&](const std::string& from, const std::string& to) {
    const std::size_t at = cards.find(from);
    ASSERT_NE(at, std::string::npos) << cards;
    cards.replace(at, from.size(), to);
  };
  // 00002 moves, 00005 gets another number; 00001 comes back as it was.
  replace("Bergen", "Troms\xC3\xB8");
  replace("555-0105", "555-0199");
  write_file(dir_ / "edited.vcf", cards);
  const ProcessResult result = run("dirimport", {"--update", "edited.vcf"});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);
  // Each card finds its entry again by the UID the export wrote, although its text has changed.
  // With nothing new to add, the summary leaves out the part about added entries.
  EXPECT_EQ(result.out, "2 replaced; 1 already there\n");
  EXPECT_EQ(exported({"--format", "csv", "--order", "number"}),
            kCsvHeader +
                "00001,Lee,Ann,1 Elm St,Oslo,,0150,22,555-0101\n"
                "00002,Kim,Bo,,Troms\xC3\xB8,,,,\n"
                "00005,Roy,Cy,,,,,,555-0199\n");
}

// A text is there already while a stored entry the input does not replace holds
// it, however many others hold it too.
TEST_F(DirimportUpdate, AnEntryReplacedHoldsItsTextNoLonger) {
  // Replaces the three entries of SetUp with two pairs of equal ones, so that a text can lose one
  // holder or both.
  make({filled("00001", {"Lee", "Ann"}), filled("00002", {"Lee", "Ann"}),
        filled("00003", {"Lee", "Bo"}), filled("00004", {"Lee", "Bo"})});
  write_file(dir_ / "a.csv", kCsvHeader +
                                 "00001,Lee,Cy,,,,,,\n"
                                 ",Lee,Ann,,,,,,\n"
                                 "00003,Lee,Dee,,,,,,\n"
                                 "00004,Lee,Eve,,,,,,\n"
                                 ",Lee,Bo,,,,,,\n");
  const ProcessResult result = run("dirimport", {"--update", "a.csv"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // "Lee, Ann" was held by 00001 and 00002. Only 00001 is replaced, so the row without a number
  // finds its text still in 00002. "Lee, Bo" was held by 00003 and 00004, both replaced, so that
  // row is added as 00005.
  EXPECT_EQ(result.out, "1 entry added, record number 00005; 3 replaced; 1 already there\n");
  EXPECT_EQ(stored(), (Stored{{"00001", {"Lee", "Cy"}},
                              {"00002", {"Lee", "Ann"}},
                              {"00003", {"Lee", "Dee"}},
                              {"00004", {"Lee", "Eve"}},
                              {"00005", {"Lee", "Bo"}}}));
}

TEST_F(DirimportUpdate, ACardNamesAnEntryByAUidOfThisDirectoryOnly) {
  const std::uint64_t ours = identity();
  // Flipping one bit gives an identity that surely differs from this directory's, so the second
  // UID has the right form and a stored number but belongs elsewhere. The third has a form other
  // programs use, and the fourth is of this directory but names a number that is not stored.
  write_file(dir_ / "cards.vcf",
             card(dircore::entry_uid(ours, "00002"), "Kimball") +
                 card(dircore::entry_uid(ours ^ 1, "00005"), "OtherDirectory") +
                 card("urn:uuid:f81d4fae-7dec-11d0-a765-00a0c91e6bf6", "OtherProgram") +
                 card(dircore::entry_uid(ours, "00042"), "NotStored"));
  const ProcessResult result = run("dirimport", {"--update", "cards.vcf"});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "3 entries added, record numbers 00006-00008; 1 replaced\n");
  // A replaced entry takes the card as a whole: 00002 loses its first name and city, which the
  // card does not give. 00005 is untouched, and the card for 00042 gets the next number instead of
  // that one.
  EXPECT_EQ(stored(), (Stored{{"00001", {"Lee", "Ann", "1 Elm St", "Oslo", "", "0150", "22",
                                         "555-0101"}},
                              {"00002", {"Kimball"}},
                              {"00005", {"Roy", "Cy", "", "", "", "", "", "555-0105"}},
                              {"00006", {"OtherDirectory"}},
                              {"00007", {"OtherProgram"}},
                              {"00008", {"NotStored"}}}));

  write_file(dir_ / "twice.vcf", card(dircore::entry_uid(ours, "00002"), "A") +
                                     card(dircore::entry_uid(ours, "00002"), "B"));
  const ProcessResult twice = run("dirimport", {"--update", "twice.vcf"});
  EXPECT_EQ(twice.exit_code, 1);
  EXPECT_EQ(twice.err,
            "twice.vcf:9: UID: entry 00002 is replaced twice, first at twice.vcf:3\n"
            "dirimport: 1 problem; nothing was added\n");
}

// ---------------------------------------------------------------------------
// All or nothing: every problem of every input named, nothing stored.

TEST_F(DirimportTest, EveryProblemIsNamedAndNothingIsStored) {
  make({filled("00001", {"KEPT"})});
  const std::string before = read_file(phone_dat());
  // This file has no fault, yet its entry must not be stored either, because problems in the other
  // files stop the whole run.
  write_file(dir_ / "good.csv", "last_name\nFine\n");
  // Each row after the first has its own fault. \xc2\x9b is the UTF-8 form of the control
  // character U+009B, and the literal ends after it so that the b that follows is not read as a
  // hex digit. The unclosed quote stands near the end because it takes the rest of the file with
  // it: the row "Lost" gets no message of its own.
  write_file(dir_ / "bad.csv",
             "last_name,first_name,city,state\n"
             "Good,One,Here,IL\n"
             ",Nobody,There,IL\n"
             "Long,X,Llanfairpwllgwyngyll-on-Sea,IL\n"
             "Short,Row,IL\n"
             "Esc,\"a\x1b[2Jb\",C,IL\n"
             "Bad\xff,Y,C,IL\n"
             "Mid,quo\"te,C,IL\n"
             "After,\"x\"y,C,IL\n"
             "Tab,\"a\tb\",C,IL\n"
             "C1,\"a\xc2\x9b"
             "b\",C,IL\n"
             "Open,\"never closed,C,IL\n"
             "Lost,Row,C,IL\n");
  // A column that no field takes costs only a warning, while one field named by two columns is a
  // problem. The escape sequence in the heading has to come out as visible text.
  write_file(dir_ / "header.csv", "last_name,nick\x1b[2Jname,last_name\nX,Y,Z\n");
  write_file(dir_ / "cards.vcf",
             "BEGIN:VCARD\r\nVERSION:5.0\r\nN:New;Card\r\nEND:VCARD\r\n"
             "NOTE:outside\r\n"
             "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:No End\r\n"
             "BEGIN:VCARD\r\nVERSION:4.0\r\nN:;;;;\r\nEND:VCARD\r\n"
             "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Toolong-Family-Name-Here;X;;;\r\nEND:VCARD\r\n"
             "BEGIN:VCARD\r\nwithout colon\r\nEND:VCARD\r\n"
             "BEGIN:VCARD\r\nN:Unended\r\n");

  const ProcessResult result =
      run("dirimport", {"good.csv", "bad.csv", "missing.csv", "header.csv", "cards.vcf"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  // Messages come in the order of the arguments and, within a file, by line. Of these 21 messages
  // four are warnings: the two entries passed over, the column left out, and the value left out
  // with it. The other 17 are the problems counted in the last line.
  EXPECT_EQ(result.err,
            "bad.csv:3: entry: neither a name nor a telephone; passed over\n"
            "bad.csv:4: city: 27 bytes, the field holds 20\n"
            "bad.csv:5: row: 3 values, the header names 4 columns\n"
            "bad.csv:6: first_name: holds control character U+001B\n"
            "bad.csv:7: last_name: not UTF-8 (byte 0xFF); --encoding NAME reads another "
            "character set\n"
            "bad.csv:8: row: a quote inside value 2, which is not quoted\n"
            "bad.csv:9: row: text after the closing quote of value 2\n"
            "bad.csv:10: first_name: holds control character U+0009\n"
            "bad.csv:11: first_name: holds control character U+009B\n"
            "bad.csv:12: row: a quoted value is not closed\n"
            "missing.csv: cannot open: No such file or directory\n"
            "header.csv:1: header: 1 column left out, no field takes it: 'nick\\x1B[2Jname'\n"
            "header.csv:1: header: column 'last_name' named twice\n"
            "header.csv:2: entry: left out: 'nick\\x1B[2Jname'\n"
            "cards.vcf:2: card: version '5.0' is not read (2.1, 3.0 and 4.0 are)\n"
            "cards.vcf:5: card: a line outside a card\n"
            "cards.vcf:6: card: END:VCARD missing before line 9\n"
            "cards.vcf:9: entry: neither a name nor a telephone; passed over\n"
            "cards.vcf:15: last_name: 24 bytes, the field holds 20\n"
            "cards.vcf:18: card: malformed line: no property name and colon\n"
            "cards.vcf:20: card: END:VCARD missing at the end of the input\n"
            "dirimport: 17 problems; nothing was added\n");
  EXPECT_EQ(read_file(phone_dat()), before);
}

// Names come from the command line and the environment: none of their bytes may
// act on the terminal, in any message that names them.
TEST_F(DirimportTest, NamesInMessagesAreEscaped) {
  // The sequence from ESC to BEL sets a terminal's window title, so printing it raw would have a
  // visible effect. It is a legal file name on Linux, which lets the test create such a file.
  const std::string title = "\x1b]0;title\a";
  const std::string shown = "\\x1B]0;title\\x07";
  // A telephone without a last name is a problem, unlike a row with neither, so this file gives a
  // message that has to print its own name.
  write_file(dir_ / (title + ".csv"), "last_name,telephone_number\n,555-0101\n");
  const ProcessResult result = run("dirimport", {title + ".csv", title + "\tmissing.csv"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, shown + ".csv:2: last_name: missing\n" + shown +
                            "\\tmissing.csv: cannot open: No such file or directory\n"
                            "dirimport: 2 problems; nothing was added\n");

  // The environment has to be set for this run, so it calls run_program directly. TMPDIR names a
  // folder that does not exist and whose name holds the sequence, which makes the temporary file
  // for standard input fail.
  test_support::RunOptions options;
  options.arguments = {"-"};
  options.environment = {{"TMPDIR", (dir_ / ("missing" + title)).string()}};
  const ProcessResult no_folder = test_support::run_program(
      test_support::program_path("dirimport"), dir_.path(), "last_name\nA\n", options);
  EXPECT_EQ(no_folder.exit_code, 1);
  EXPECT_EQ(no_folder.err, "dirimport: cannot make a temporary file in " + dir_.path().string() +
                               "/missing" + shown +
                               ": No such file or directory; nothing was added\n");
}

TEST_F(DirimportTest, LineBreaksInsideQuotedValuesAreReadAndRefused) {
  const ProcessResult result = run("dirimport", {fixture("rfc4180-line-breaks.csv").string()});
  EXPECT_EQ(result.exit_code, 1);
  const std::string file = fixture("rfc4180-line-breaks.csv").string();
  EXPECT_EQ(result.err, file + ":2: first_name: holds a line break\n" + file +
                            ":5: first_name: holds a line break\n" + file +
                            ":5: street_address: holds a line break\n" +
                            "dirimport: 3 problems; nothing was added\n");
  EXPECT_EQ(stored(), Stored{});
}

TEST_F(DirimportTest, CutKeepsWholeCharactersAndWarns) {
  // The 20th byte of the last name is the first of "ü".
  const std::string input =
      "last_name,city\n" + std::string(19, 'a') + "ü,Llanfairpwllgwyngyll-on-Sea\n";
  write_file(dir_ / "long.csv", input);

  // Without --cut a value that is too long is a problem, and each such field of the row is named,
  // not just the first.
  const ProcessResult refused = run("dirimport", {"long.csv"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err,
            "long.csv:2: last_name: 21 bytes, the field holds 20\n"
            "long.csv:2: city: 27 bytes, the field holds 20\n"
            "dirimport: 2 problems; nothing was added\n");

  const ProcessResult cut = run("dirimport", {"--cut", "long.csv"});
  EXPECT_EQ(cut.exit_code, 0);
  // The same findings become warnings that add the length kept. Cutting the last name at 20 bytes
  // would leave half of the two-byte "ü", so it goes back to 19. The city is plain ASCII and keeps
  // all 20.
  EXPECT_EQ(cut.err,
            "long.csv:2: last_name: 21 bytes, the field holds 20; cut to 19\n"
            "long.csv:2: city: 27 bytes, the field holds 20; cut to 20\n");
  EXPECT_EQ(cut.out, "1 entry added, record number 00001\n");
  EXPECT_EQ(stored(), numbered({{std::string(19, 'a'), "", "", "Llanfairpwllgwyngyll"}}));
}

TEST_F(DirimportTest, ByteOrderMarksBlankLinesAndOverlongLines) {
  // A byte order mark as some mail programs write it, and blank lines before a card.
  write_file(dir_ / "marked.csv", "\xEF\xBB\xBFlast_name,city\r\n\r\nMarked,Here\r\n");
  write_file(dir_ / "spaced.vcf",
             "\xEF\xBB\xBF\r\n\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nN:Spaced;;;;\r\nEND:VCARD\r\n");
  // The mark must be removed before the first heading is compared and before the format is
  // recognised, or "last_name" and BEGIN:VCARD would not match. The blank lines make no entries
  // and no warnings.
  const ProcessResult read = run("dirimport", {"marked.csv", "spaced.vcf"});
  EXPECT_EQ(read.exit_code, 0) << read.err;
  EXPECT_EQ(stored(), numbered({{"Marked", "", "", "Here"}, {"Spaced"}}));

  // A line longer than any entry needs is refused without being held whole; the
  // lines after it are read as before.
  const std::string huge(200 * 1024, 'x');
  // 200 KiB is well over the limit of 65536 bytes. The row after the long line has a fault of its
  // own, so its message proves that reading went on and that lines were still counted correctly.
  write_file(dir_ / "huge.csv", "last_name\n" + huge + "\nAfter,Extra\n");
  write_file(dir_ / "huge.vcf", "BEGIN:VCARD\nNOTE:" + huge + "\nEND:VCARD\n");
  const ProcessResult refused = run("dirimport", {"huge.csv", "huge.vcf"});
  EXPECT_EQ(refused.exit_code, 1);
  // The card with the long line gives a single message: its END is still found after it, so it is
  // not also reported as unended.
  EXPECT_EQ(refused.err,
            "huge.csv:2: row: line longer than 65536 bytes\n"
            "huge.csv:3: row: 2 values, the header names 1 column\n"
            "huge.vcf:2: card: line longer than 65536 bytes\n"
            "dirimport: 3 problems; nothing was added\n");
}

TEST_F(DirimportTest, ExplicitFormatAndStandardInputAmongFiles) {
  write_file(dir_ / "a.csv", "last_name\nFromFile\n");
  // A card read as CSV: its first line is a header of one column no field takes.
  const ProcessResult as_csv = run("dirimport", {"--format=csv", "-"}, "BEGIN:VCARD\r\n");
  EXPECT_EQ(as_csv.exit_code, 1);
  // The named format overrides what the text looks like. The unknown column is only a warning, but
  // a header without a single known column is a problem, hence a count of 1.
  EXPECT_EQ(as_csv.err,
            "(standard input):1: header: 1 column left out, no field takes it: 'BEGIN:VCARD'\n"
            "(standard input):1: header: none of the columns gives a field\n"
            "dirimport: 1 problem; nothing was added\n");

  // Without --format each input is recognised by itself, so a CSV file and a card can be mixed.
  // Numbers follow the order of the arguments, with standard input in the place of "-".
  const ProcessResult both =
      run("dirimport", {"a.csv", "-"}, "BEGIN:VCARD\nVERSION:3.0\nN:FromInput;;;;\nEND:VCARD\n");
  EXPECT_EQ(both.exit_code, 0) << both.err;
  EXPECT_EQ(stored(), numbered({{"FromFile"}, {"FromInput"}}));
}

// ---------------------------------------------------------------------------
// Character sets and separators: UTF-16 as Python writes it, recognised without
// being named, with commas, tabs or semicolons; another set named with
// --encoding; bytes not of it, and a name iconv does not know.

TEST_F(DirimportTest, ReadsUtf16AndEverySeparatorAsPythonWritesThem) {
  // The separators are pasted into Python source, so "\\t" arrives there as a backslash and a t,
  // which Python reads as a tab. Python writes a byte order mark for utf-16 but not for utf-16-be
  // and utf-16-le, so those two have to be recognised from the text itself.
  const std::pair<std::string, std::string> codecs_and_separators[] = {
      {"utf-16", ","}, {"utf-16-be", "\\t"}, {"utf-16-le", ";"}, {"utf-8", "\\t"}};
  for (const auto& [codec, separator] : codecs_and_separators) {
    // Every round imports the same two entries, so without a new directory the later rounds would
    // find them already there.
    make({});
    // One city contains a semicolon. It is quoted when the separator is a semicolon and stands
    // bare otherwise, so it must not be taken for the separator in the other rounds. The emoji
    // needs two 16-bit units in UTF-16. The bytes go to sys.stdout.buffer because the text layer
    // would encode them again.
    const ProcessResult written = python(R"(
import csv, io, sys
text = io.StringIO()
w = csv.writer(text, lineterminator='\r\n', delimiter=')" + separator + R"(')
w.writerow(['Last Name', 'First Name', 'Home City'])
w.writerow(['Åström', 'Lena', 'Göteborg; Västra'])
w.writerow(['Nguyễn', 'Văn 😀', 'Hà Nội'])
sys.stdout.buffer.write(text.getvalue().encode(')" + codec + R"('))
)");
    ASSERT_EQ(written.exit_code, 0) << written.err;
    write_file(dir_ / "wide.csv", written.out);
    // The headings are written as people write them, "Last Name" and "Home City", and must still
    // lead to the last name and the city.
    const ProcessResult result = run("dirimport", {"wide.csv"});
    EXPECT_EQ(result.exit_code, 0) << codec << separator << ": " << result.err;
    EXPECT_EQ(stored(), numbered({{"Åström", "Lena", "", "Göteborg; Västra"},
                                  {"Nguyễn", "Văn 😀", "", "Hà Nội"}}))
        << codec << separator;
  }
}

TEST_F(DirimportTest, EncodingNamesTheCharacterSetOfEveryInput) {
  // In ISO-8859-1 the byte FC is "ü" and F8 is "ø". Neither byte is valid UTF-8 here, so the file
  // can be read only with the option.
  write_file(dir_ / "latin1.csv",
             "last_name,city\nM\xFCller,K\xF8"
             "ge\n");
  write_file(dir_ / "ascii.csv", "last_name,city\nPlain,Oslo\n");
  // The option is given once and holds for both files. ASCII text reads the same in ISO-8859-1, so
  // the second file comes through unchanged.
  const ProcessResult result =
      run("dirimport", {"--encoding", "ISO-8859-1", "latin1.csv", "ascii.csv"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(stored(), numbered({{"Müller", "", "", "Køge"}, {"Plain", "", "", "Oslo"}}));
}

TEST_F(DirimportTest, BytesNotOfTheEncodingEndTheInputWithAProblem) {
  const std::string before = read_file(phone_dat());
  write_file(dir_ / "mixed.csv",
             "last_name\nFirst\nS\xC3\xA9"
             "cond\nThird\n");
  const ProcessResult result = run("dirimport", {"--encoding=US-ASCII", "mixed.csv"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  // Reading stops at the bad bytes, so the run gives one problem and no message about later rows.
  // "First" was read before that point and is still not stored.
  EXPECT_EQ(result.err,
            "mixed.csv:3: input: not US-ASCII\n"
            "dirimport: 1 problem; nothing was added\n");
  EXPECT_EQ(read_file(phone_dat()), before);
}

TEST_F(DirimportTest, AnEncodingIconvDoesNotKnowIsAWrongArgument) {
  write_file(dir_ / "a.csv", "last_name\nA\n");
  // The name carries an escape sequence, so this also checks that a wrong argument is quoted back
  // in visible form.
  const ProcessResult result = run("dirimport", {"--encoding", "NO-SUCH\x1b[2J", "a.csv"});
  // A wrong argument ends with code 2, which lets a script tell it from a problem in the input,
  // code 1. The input file itself is sound, and nothing of it is stored.
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "dirimport: option '--encoding' takes a character set iconv knows, not "
            "'NO-SUCH\\x1B[2J'\n"
            "Try 'dirimport --help'.\n");
  EXPECT_EQ(stored(), Stored{});
}

}  // namespace
