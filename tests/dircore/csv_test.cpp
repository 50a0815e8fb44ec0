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

namespace {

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

struct RowCase {
  std::string name;
  std::string last_name;
  std::string row;  // after "00042,"
};

void PrintTo(const RowCase& c, std::ostream* out) { *out << c.name; }

class CsvRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(CsvRow, QuotesOnlyWhatMustBe) {
  std::string out;
  append_csv_row(
      out, exchange_test::record_of("00042", {{kLastName, GetParam().last_name}, {kCity, "Oslo"}}));
  EXPECT_EQ(out, "00042," + GetParam().row);
}

INSTANTIATE_TEST_SUITE_P(
    Values, CsvRow,
    ::testing::Values(RowCase{"Plain", "Lee", "Lee,,,Oslo,,,,\n"},
                      RowCase{"InnerSpacesKept", "van der Berg", "van der Berg,,,Oslo,,,,\n"},
                      RowCase{"Comma", "Lee, Jr.", "\"Lee, Jr.\",,,Oslo,,,,\n"},
                      RowCase{"QuoteDoubled", "O\"Neil", "\"O\"\"Neil\",,,Oslo,,,,\n"},
                      RowCase{"LineFeed", "Lee\nKim", "\"Lee\nKim\",,,Oslo,,,,\n"},
                      RowCase{"CarriageReturn", "Lee\rKim", "\"Lee\rKim\",,,Oslo,,,,\n"}),
    [](const auto& info) { return info.param.name; });

TEST(CsvWriter, WhatItWritesReadsBackAsTheSameValues) {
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

INSTANTIATE_TEST_SUITE_P(
    Headers, CsvReading,
    ::testing::Values(
        ReadCase{"EmptyInput", "", {}, {{1, "header", "missing: the input is empty"}}},
        ReadCase{"OnlyEmptyLines", "\n\r\n", {}, {{1, "header", "missing: the input is empty"}}},
        ReadCase{"UnknownColumnIsNamedAndItsValuesLeftOut",
                 "last_name,phone\nLee,555\n",
                 {entry_on(2, {{kLastName, "Lee"}})},
                 {{1, "header", "unknown column 'phone'"}}},
        ReadCase{"ColumnNamedTwiceKeepsTheFirst",
                 "last_name,city,last_name\nLee,Oslo,Kim\n",
                 {entry_on(2, {{kLastName, "Lee"}, {kCity, "Oslo"}})},
                 {{1, "header", "column 'last_name' named twice"}}},
        ReadCase{"NamesAreExactAndEscapedInTheMessage",
                 "Last_Name,\x1b[2J\nLee,x\n",
                 {entry_on(2, {})},
                 {{1, "header", "unknown column 'Last_Name'"},
                  {1, "header", "unknown column '\\x1B[2J'"}}},
        ReadCase{"MalformedHeaderReadsNothingAfterIt",
                 "last\"name\nLee\n",
                 {},
                 {{1, "row", "a quote inside value 1, which is not quoted"}}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
