// direxport byte for byte in each format and order, --match, control characters,
// write failures, readers nobody here wrote (Python's csv module and
// python3-vobject), the round trip through dirimport, and the command line of
// both programs.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "exchange_fixture.h"
#include "pty_session.h"

using namespace exchange_test;
using dircore::PhoneRecord;
using test_support::ProcessResult;
using test_support::read_file;

namespace {

const std::string kHeader =
    "record_number,last_name,first_name,street_address,city,state,zip_code,area_code,"
    "telephone_number\n";

const PhoneRecord kSmith = filled(
    "00003", {"Smith", "John, Jr.", "1 Main St", "Springfield", "IL", "62701", "217", "555-0101"});
const PhoneRecord kOhara = filled("00001", {"O\"Hara", "  Lead"});
const PhoneRecord kZed = filled("00002", {"Zed", "Line\nBreak"});

class DirexportTest : public ExchangeTest {
 protected:
  ProcessResult exported(std::vector<std::string> arguments = {}) const {
    return run("direxport", std::move(arguments));
  }
};

// ---------------------------------------------------------------------------
// The formats and orders, byte for byte.

TEST_F(DirexportTest, CsvInEitherOrderQuotedAsTheRfcSays) {
  make({kOhara, kZed, kSmith});
  const std::string ohara = "00001,\"O\"\"Hara\",  Lead,,,,,,\n";
  const std::string smith =
      "00003,Smith,\"John, Jr.\",1 Main St,Springfield,IL,62701,217,555-0101\n";
  const std::string zed = "00002,Zed,\"Line\nBreak\",,,,,,\n";

  for (const auto& [arguments, expected] :
       std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{}, kHeader + ohara + smith + zed},
           {{"--order", "name", "--format", "csv"}, kHeader + ohara + smith + zed},
           {{"--order=number"}, kHeader + ohara + zed + smith}}) {
    const ProcessResult result = exported(arguments);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, expected) << testing::PrintToString(arguments);
  }
}

TEST_F(DirexportTest, TheSeedIsNeverExported) {
  make({});
  for (const std::string order : {"name", "number"}) {
    EXPECT_EQ(exported({"--order", order}).out, kHeader);
    EXPECT_EQ(exported({"--order", order, "--format", "vcard"}).out, "");
    EXPECT_EQ(exported({"--order", order, "--format", "text"}).out, "");
  }
}

TEST_F(DirexportTest, VcardsEscapedWithCrLfEnds) {
  make({kSmith, kOhara, kZed});
  const ProcessResult result = exported({"--format", "vcard"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out,
            "BEGIN:VCARD\r\nVERSION:4.0\r\n"
            "FN:  Lead O\"Hara\r\n"
            "N:O\"Hara;  Lead;;;\r\n"
            "END:VCARD\r\n"
            "BEGIN:VCARD\r\nVERSION:4.0\r\n"
            "FN:John\\, Jr. Smith\r\n"
            "N:Smith;John\\, Jr.;;;\r\n"
            "ADR:;;1 Main St;Springfield;IL;62701;\r\n"
            "TEL;VALUE=text;TYPE=voice:(217) 555-0101\r\n"
            "END:VCARD\r\n"
            "BEGIN:VCARD\r\nVERSION:4.0\r\n"
            "FN:Line\\nBreak Zed\r\n"
            "N:Zed;Line\\nBreak;;;\r\n"
            "END:VCARD\r\n");
}

TEST_F(DirexportTest, LongVcardLinesFoldBetweenWholeCharacters) {
  // Every line but the first of each fold starts with a space; no fold splits a
  // character, and none is longer than 75 bytes.
  // The TEL line is 76 bytes, and its 76th byte is the second of an "ö".
  std::string number;
  for (int i = 0; i < 11; ++i) number += "ö,";
  make({filled("00001", {"Ångström-Lindqvist", "Märta-Öländska Ek", "Östra Storgatan 12; lgh 1201",
                         "Göteborg-Västra", "VG", "412 55", "03100", number})});
  const std::string out = exported({"--format", "vcard"}).out;
  std::string unfolded;
  std::size_t folds = 0;
  for (std::size_t start = 0; start < out.size();) {
    const std::size_t end = out.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = out.substr(start, end - start);
    EXPECT_LE(line.size(), 75u) << line;
    if (line.starts_with(' ')) {
      ++folds;
      ASSERT_GT(line.size(), 1u);
      EXPECT_NE(static_cast<unsigned char>(line[1]) & 0xC0, 0x80) << "a fold inside a character";
      unfolded += line.substr(1);
    } else {
      unfolded += (unfolded.empty() ? "" : "\n") + line;
    }
    start = end + 2;
  }
  EXPECT_GT(folds, 0u);
  EXPECT_EQ(unfolded,
            "BEGIN:VCARD\nVERSION:4.0\n"
            "FN:Märta-Öländska Ek Ångström-Lindqvist\n"
            "N:Ångström-Lindqvist;Märta-Öländska Ek;;;\n"
            "ADR:;;Östra Storgatan 12\\; lgh 1201;Göteborg-Västra;VG;412 55;\n"
            "TEL;VALUE=text;TYPE=voice:(03100) ö\\,ö\\,ö\\,ö\\,ö\\,ö\\,ö\\,ö\\,ö\\,ö\\,ö\\,\n"
            "END:VCARD");
}

TEST_F(DirexportTest, TextIsOneLinePerEntryWithControlCharactersEscaped) {
  make({filled("00001", {"Esc\x1b[31m", "Tab\there", "Back\\slash", "Ünï C1\xc2\x9bX", "", "", "",
                         "Line\r\nEnd"}),
        kSmith});
  const ProcessResult result = exported({"--format", "text"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out,
            "Esc\\x1B[31m\tTab\\there\tBack\\\\slash\tÜnï C1\\xC2\\x9BX\t\t\t\tLine\\r\\nEnd\n"
            "Smith\tJohn, Jr.\t1 Main St\tSpringfield\tIL\t62701\t217\t555-0101\n");
}

TEST_F(DirexportTest, ControlCharactersLeaveInNeitherCsvNorVcard) {
  make({kSmith, filled("00007", {"Bell", "ring\a"}),
        filled("00008", {"Csi",
                         "x\xc2\x9b"
                         "2J"})});
  for (const std::string format : {"csv", "vcard"}) {
    const ProcessResult result = exported({"--format", format});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err,
              "direxport: entry 00007: first_name holds a control character; not written "
              "(--format text shows it escaped)\n"
              "direxport: entry 00008: first_name holds a control character; not written "
              "(--format text shows it escaped)\n"
              "direxport: entries with control characters were not written\n");
    EXPECT_NE(result.out.find("Smith"), std::string::npos) << format;
    EXPECT_EQ(result.out.find("Bell"), std::string::npos) << format;
    EXPECT_EQ(result.out.find("Csi"), std::string::npos) << format;
  }
}

TEST_F(DirexportTest, NoControlCharacterOfAFieldReachesATerminal) {
  make({kSmith, filled("00002", {"Esc\x1b]0;title\a",
                                 "C1\xc2\x9b"
                                 "2J",
                                 "lone\x9b"
                                 "2J"})});
  for (const std::string format : {"csv", "vcard", "text"}) {
    test_support::PtyOptions options;
    options.directory = dir_.path();
    options.arguments = {"--format", format};
    test_support::PtySession terminal(test_support::program_path("direxport"), options);
    const test_support::PtyExit exit = terminal.wait_exit();
    EXPECT_EQ(exit.exit_code, format == "text" ? 0 : 1) << format;
    const std::string& shown = terminal.transcript();
    EXPECT_NE(shown.find("Smith"), std::string::npos) << format;
    for (const std::string control : {"\x1b", "\a", "\x9b"}) {
      EXPECT_EQ(shown.find(control), std::string::npos) << format << ": " << shown;
    }
  }
}

// ---------------------------------------------------------------------------
// --match: some text field holds the text, ASCII letters in either case.

TEST_F(DirexportTest, MatchFindsTheTextInAnyField) {
  make({kSmith, filled("00004", {"Jones", "Mary", "", "Chicago", "IL", "", "312", "555-0199"}),
        filled("00005", {"Müller", "Anna", "", "Köln"})});
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"spring", "Smith\n"}, {"JOHN", "Smith\n"}, {"555-01", "Jones\nSmith\n"},
      {"312", "Jones\n"},    {"xyz", ""},         {"", "Jones\nMüller\nSmith\n"},
      {"ü", "Müller\n"},     {"Ü", ""},           {"köln", "Müller\n"},
  };
  for (const auto& [text, last_names] : cases) {
    const ProcessResult result = run("direxport", {"--format", "text", "--match", text});
    EXPECT_EQ(result.exit_code, 0);
    std::string listed;
    for (std::size_t start = 0; start < result.out.size();) {
      const std::size_t end = result.out.find('\n', start);
      listed += result.out.substr(start, result.out.find('\t', start) - start) + "\n";
      start = end + 1;
    }
    EXPECT_EQ(listed, last_names) << "--match " << text;
  }
}

// ---------------------------------------------------------------------------
// A failed write is a failure.

std::vector<PhoneRecord> many_entries(int count) {
  std::vector<PhoneRecord> entries;
  for (int i = 1; i <= count; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "%05d", i);
    entries.push_back(filled(number, {std::string("NAME") + number, "FIRST", "1 LONG STREET NAME",
                                      "SPRINGFIELD", "IL", "62701", "217", "555-0100"}));
  }
  return entries;
}

TEST_F(DirexportTest, AFullDiskOrAClosedPipeEndsWithExitCode1) {
  make(many_entries(3000));  // more than a pipe holds
  test_support::RunOptions options;
  options.arguments = {"-c",
                       "\"$0\" >/dev/full; echo \"full $?\" >&2;"
                       " trap '' PIPE; { \"$0\"; echo \"pipe $?\" >&2; } | true",
                       test_support::program_path("direxport").string()};
  const ProcessResult result = test_support::run_program("/bin/sh", dir_.path(), "", options);
  EXPECT_EQ(result.err,
            "direxport: cannot write the output: No space left on device\nfull 1\n"
            "direxport: cannot write the output: Broken pipe\npipe 1\n");
}

// SIGPIPE, in its default action, ends the run by that signal: the file is let go
// through the run's end, as it was.
TEST_F(DirexportTest, AClosedPipeEndsItBySigpipeAndLeavesTheFileAsItWas) {
  make(many_entries(3000));  // more than a pipe holds
  const std::string before = read_file(phone_dat());
  test_support::RunOptions options;
  options.arguments = {"-c", "{ \"$0\"; echo \"pipe $?\" >&2; } | true",
                       test_support::program_path("direxport").string()};
  const ProcessResult result = test_support::run_program("/bin/sh", dir_.path(), "", options);
  EXPECT_EQ(result.err, "pipe " + std::to_string(128 + SIGPIPE) + "\n");
  EXPECT_FALSE(std::filesystem::exists(phone_dat() + "-journal"));
  EXPECT_TRUE(read_file(phone_dat()) == before) << "phone.dat changed";
}

// ---------------------------------------------------------------------------
// Readers nobody here wrote.

TEST_F(DirexportTest, PythonsCsvModuleReadsEveryValueBack) {
  make({kOhara, kZed, kSmith});
  const ProcessResult result = python(R"(
import csv, sys
for row in csv.reader(sys.stdin):
    print('|'.join(row).replace('\n', '<LF>'))
)",
                                      exported().out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out,
            "record_number|last_name|first_name|street_address|city|state|zip_code|area_code|"
            "telephone_number\n"
            "00001|O\"Hara|  Lead||||||\n"
            "00003|Smith|John, Jr.|1 Main St|Springfield|IL|62701|217|555-0101\n"
            "00002|Zed|Line<LF>Break||||||\n");
}

TEST_F(DirexportTest, PythonVobjectReadsEveryCard) {
  make({kSmith, filled("00002", {"Nguyễn", "Văn; An", "7 Lê Lợi, Quận 1", "Hồ Chí Minh", "",
                                 "700000", "28", "3822 1234"})});
  const ProcessResult result = python(R"(
import sys, vobject
for card in vobject.readComponents(sys.stdin.read()):
    n, adr = card.n.value, card.adr.value
    print('|'.join([card.version.value, card.fn.value, n.family, n.given, adr.street, adr.city,
                    adr.region, adr.code, card.tel.value]))
)",
                                      exported({"--format", "vcard"}).out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(
      result.out,
      "4.0|Văn; An Nguyễn|Nguyễn|Văn; An|7 Lê Lợi, Quận 1|Hồ Chí Minh||700000|(28) 3822 1234\n"
      "4.0|John, Jr. Smith|Smith|John, Jr.|1 Main St|Springfield|IL|62701|(217) 555-0101\n");
}

// ---------------------------------------------------------------------------
// Out and in again: the same entries, field for field, in the same order.

// Entries that test the quoting, the escapes, the telephone's split, whole
// characters and full fields; two of one last name keep their order.
std::vector<PhoneRecord> awkward_entries() {
  return {
      filled("00001", {"Smith", "John, Jr.", "1 Main St; Apt \"B\"", "Springfield", "IL", "62701",
                       "217", "555-0101"}),
      filled("00002", {"Back\\slash", "semi;colon", "colon: here", "comma,city", "NY", "10001", "",
                       "(555) 0100"}),
      filled("00003", {"  Leading", " spaces", "", "", "", "", "(1", "x"}),
      filled("00004", {"Ångström-Lindqvist", "Märta-Öländska Ek", "Östra Storgatan 12, lgh 1201",
                       "Göteborg-Västra", "VG", "412 55", "031", "70 123 45 67 ankn. 12 (växel)"}),
      filled("00005", {"日本語テスト", "太郎", "千代田区丸の内1-1", "東京", "", "100-0005", "03",
                       "1234-5678"}),
      filled("00006", {std::string(20, 'L'), std::string(20, 'F'), std::string(30, 'S'),
                       std::string(20, 'C'), "ST", std::string(10, 'Z'), "AREA5",
                       "x) y" + std::string(29, 'T')}),
      filled("00007", {"Smith", "Anna"}),
      filled("00008", {"Leer"}),
  };
}

class DirexportRoundTrip : public DirexportTest,
                           public ::testing::WithParamInterface<std::string> {};

TEST_P(DirexportRoundTrip, ImportIntoANewDirectoryGivesTheSameEntries) {
  make(awkward_entries());
  const ProcessResult out = exported({"--format", GetParam()});
  ASSERT_EQ(out.exit_code, 0) << out.err;

  std::vector<Values> expected;  // in last-name order, as exported
  std::vector<PhoneRecord> sorted = awkward_entries();
  std::ranges::stable_sort(sorted, {},
                           [](const PhoneRecord& r) { return dircore::text_of(r.last_name()); });
  for (const PhoneRecord& record : sorted) expected.push_back(values_of(record));

  make({});
  const ProcessResult in = run("dirimport", {}, out.out);
  ASSERT_EQ(in.exit_code, 0) << in.err << out.out;
  std::vector<Values> imported;
  for (const auto& [number, values] : stored()) imported.push_back(values);
  EXPECT_EQ(imported, expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, DirexportRoundTrip, ::testing::Values("csv", "vcard"));

// ---------------------------------------------------------------------------
// The command line of both programs: nothing touches phone.dat.

struct ArgumentCase {
  std::string program;
  std::vector<std::string> arguments;
  int exit_code;
  std::string out_start;
  std::string err;
};

void PrintTo(const ArgumentCase& c, std::ostream* out) {
  *out << c.program << " " << testing::PrintToString(c.arguments);
}

class ExchangeArguments : public DirexportTest,
                          public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(ExchangeArguments, AnswerWithoutTouchingTheDirectory) {
  const ArgumentCase& c = GetParam();
  const auto check = [&](const ProcessResult& result) {
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_TRUE(result.out.starts_with(c.out_start)) << result.out;
    EXPECT_EQ(result.err, c.err);
  };
  check(run(c.program, c.arguments, "last_name\nNEW\n"));
  EXPECT_FALSE(std::filesystem::exists(phone_dat()));

  make({kSmith});
  const std::string before = read_file(phone_dat());
  check(run(c.program, c.arguments, "last_name\nNEW\n"));
  EXPECT_EQ(read_file(phone_dat()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Both, ExchangeArguments,
    ::testing::Values(
        ArgumentCase{"direxport",
                     {"--help"},
                     0,
                     "Usage: direxport [--format FORMAT] [--match TEXT] [--order ORDER]\n",
                     ""},
        ArgumentCase{"dirimport",
                     {"a.csv", "--help"},
                     0,
                     "Usage: dirimport [--format FORMAT] [--cut] ",
                     ""},
        ArgumentCase{
            "direxport", {"--version"}, 0, "direxport (phone directory) " PROJECT_VERSION "\n", ""},
        ArgumentCase{
            "dirimport", {"--version"}, 0, "dirimport (phone directory) " PROJECT_VERSION "\n", ""},
        ArgumentCase{"direxport",
                     {"-h"},
                     2,
                     "",
                     "direxport: unknown option '-h'\nTry 'direxport --help'.\n"},
        ArgumentCase{"direxport",
                     {"phone.dat"},
                     2,
                     "",
                     "direxport: unexpected argument 'phone.dat'\nTry 'direxport --help'.\n"},
        ArgumentCase{"direxport",
                     {"--format", "xml"},
                     2,
                     "",
                     "direxport: option '--format' takes csv, vcard or text, not 'xml'\n"
                     "Try 'direxport --help'.\n"},
        ArgumentCase{"direxport",
                     {"--match"},
                     2,
                     "",
                     "direxport: option '--match' needs a value (TEXT)\nTry 'direxport --help'.\n"},
        ArgumentCase{"dirimport",
                     {"--format=text", "-"},
                     2,
                     "",
                     "dirimport: option '--format' takes csv or vcard, not 'text'\n"
                     "Try 'dirimport --help'.\n"},
        ArgumentCase{"dirimport",
                     {"--cut=yes"},
                     2,
                     "",
                     "dirimport: option '--cut' takes no value\nTry 'dirimport --help'.\n"}));

}  // namespace
