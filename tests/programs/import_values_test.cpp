// dirimport on values its checks meet: --cut on values that the cut leaves
// blank, in every field of both formats (the last name must not be blank, as in
// every dialogue), and input shown in problems.
#include <string>
#include <vector>

#include "exchange_fixture.h"

using namespace exchange_test;
using test_support::ProcessResult;
using test_support::write_file;

namespace {

// A value of spaces, two more than the field holds, and then text.
std::string spaces_then_text(std::size_t field) {
  return std::string(dircore::kTextFields[field].spec.width + 2, ' ') + "XY";
}

// One field's value in a file: `content` holds "{}" where the value goes, on
// line `line`; `kept` is the entry stored when the field is not the last name.
struct CutCase {
  std::string name;
  std::string file;  // a.csv or a.vcf
  std::size_t field;
  std::string content;
  std::size_t line;
  Values kept{"Name"};
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

std::string with_value(const CutCase& c) {
  std::string content = c.content;
  content.replace(content.find("{}"), 2, spaces_then_text(c.field));
  return content;
}

// A card of version 4.0 with `properties` (CR LF after each).
std::string card(std::string properties) {
  return "BEGIN:VCARD\r\nVERSION:4.0\r\n" + properties + "END:VCARD\r\n";
}

CutCase csv(std::size_t field) {
  const std::string name(dircore::kTextFields[field].name);
  if (field == dircore::kLastName) return {"Csv_" + name, "a.csv", field, "last_name\n{}\n", 2};
  return {"Csv_" + name, "a.csv", field, "last_name," + name + "\nName,{}\n", 2};
}

CutCase vcard(std::size_t field, std::string properties, std::size_t line) {
  return {"Vcard_" + std::string(dircore::kTextFields[field].name), "a.vcf", field,
          card(std::move(properties)), line};
}

std::vector<CutCase> cut_cases() {
  using namespace dircore;
  std::vector<CutCase> cases;
  for (std::size_t field = 0; field < kTextFields.size(); ++field) cases.push_back(csv(field));
  const std::string named = "N:Name;;;;\r\n";
  cases.push_back(vcard(kLastName, "N:{};Ann;;;\r\n", 3));
  cases.push_back(vcard(kFirstName, "N:Name;{};;;\r\n", 3));
  cases.push_back(vcard(kStreetAddress, named + "ADR:;;{};;;;\r\n", 4));
  cases.push_back(vcard(kCity, named + "ADR:;;;{};;;\r\n", 4));
  cases.push_back(vcard(kState, named + "ADR:;;;;{};;\r\n", 4));
  cases.push_back(vcard(kZipCode, named + "ADR:;;;;;{};\r\n", 4));
  CutCase area_code = vcard(kAreaCode, named + "TEL:({}) 555-0101\r\n", 4);
  area_code.kept[kTelephoneNumber] = "555-0101";
  cases.push_back(area_code);
  cases.push_back(vcard(kTelephoneNumber, named + "TEL:{}\r\n", 4));
  CutCase full_name = vcard(kLastName, "FN:{}\r\n", 3);
  full_name.name = "Vcard_last_name_from_FN";
  cases.push_back(full_name);
  return cases;
}

class CutToBlank : public ExchangeTest, public ::testing::WithParamInterface<CutCase> {
 protected:
  void SetUp() override { make({}); }
};

TEST_P(CutToBlank, RefusesALastNameAndStoresAnyOtherFieldBlank) {
  const CutCase& c = GetParam();
  write_file(dir_ / c.file, with_value(c));
  const dircore::NamedField& field = dircore::kTextFields[c.field];
  const std::string cut = c.file + ":" + std::to_string(c.line) + ": " + std::string(field.name) +
                          ": " + std::to_string(field.spec.width + 4) + " bytes, the field holds " +
                          std::to_string(field.spec.width) + "; cut to " +
                          std::to_string(field.spec.width);

  const ProcessResult result = run("dirimport", {"--cut", c.file});
  if (c.field == dircore::kLastName) {
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, cut + ", which is blank\ndirimport: 1 problem; nothing was added\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(stored(), (std::vector<std::pair<std::string, Values>>{}));
    return;
  }
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, cut + "\n");
  EXPECT_EQ(result.out, "1 entry added, record number 00001\n");
  EXPECT_EQ(stored(), (std::vector<std::pair<std::string, Values>>{{"00001", c.kept}}));
}

INSTANTIATE_TEST_SUITE_P(EachFieldOfEachFormat, CutToBlank, ::testing::ValuesIn(cut_cases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// What problems show of the input.

class ImportProblems : public ExchangeTest {
 protected:
  void SetUp() override { make({}); }
};

TEST_F(ImportProblems, AUtf16FileIsShownEscaped) {
  // "last_name\n" in UTF-16 with its byte order mark: FF FE, and a zero after
  // each letter.
  std::string utf16 = "\xff\xfe";
  for (const char c : std::string_view("last_name\n")) (utf16 += c) += '\0';
  write_file(dir_ / "wide.csv", utf16);
  const ProcessResult result = run("dirimport", {"wide.csv"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "wide.csv:1: header: unknown column "
            "'\\xFF\\xFEl\\x00a\\x00s\\x00t\\x00_\\x00n\\x00a\\x00m\\x00e\\x00'\n"
            "wide.csv:2: entry: neither a name nor a telephone; passed over\n"
            "dirimport: 1 problem; nothing was added\n");
}

TEST_F(ImportProblems, RowsOfTheWrongLengthCountInWords) {
  write_file(dir_ / "rows.csv", "last_name\nA,B\n");
  write_file(dir_ / "values.csv", "last_name,city\nA\nB,C,D\n");
  const ProcessResult result = run("dirimport", {"rows.csv", "values.csv"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "rows.csv:2: row: 2 values, the header names 1 column\n"
            "values.csv:2: row: 1 value, the header names 2 columns\n"
            "values.csv:3: row: 3 values, the header names 2 columns\n"
            "dirimport: 3 problems; nothing was added\n");
  EXPECT_EQ(stored(), (std::vector<std::pair<std::string, Values>>{}));
}

}  // namespace
