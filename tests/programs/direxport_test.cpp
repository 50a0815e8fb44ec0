// direxport byte for byte in each format and order, --match, control characters,
// write failures, readers nobody here wrote (Python's csv module and
// python3-vobject), the round trip through dirimport, and the command line of
// both programs.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dircore/keyed_file.h"
#include "dircore/record_numbering.h"
#include "dircore/vcard.h"
#include "exchange_fixture.h"
#include "pty_session.h"

using namespace exchange_test;
using dircore::PhoneRecord;
using test_support::ProcessResult;
using test_support::read_file;

namespace {

// The header is written even when there are no entries. CSV lines end in a bare line feed, while
// cards use carriage return and line feed.
const std::string kHeader =
    "record_number,last_name,first_name,street_address,city,state,zip_code,area_code,"
    "telephone_number\n";

// These three entries sort differently by name (00001, 00003, 00002) and by number, so a wrong
// order shows. Their values also hold a comma, a quote, leading spaces and a line break, the
// characters that need care in CSV and vCard.
const PhoneRecord kSmith = filled(
    "00003", {"Smith", "John, Jr.", "1 Main St", "Springfield", "IL", "62701", "217", "555-0101"});
const PhoneRecord kOhara = filled("00001", {"O\"Hara", "  Lead"});
const PhoneRecord kZed = filled("00002", {"Zed", "Line\nBreak"});

// Reads the identity through the library, so tests can work out the UIDs they expect. The
// constructor needs a record buffer although no record is read here. The file is closed again
// before returning, so it is not held open while a program runs.
std::uint64_t identity_of(const std::string& directory_file) {
  PhoneRecord buffer;
  dircore::DirectoryFile file(buffer, directory_file);
  file.open(dircore::OpenMode::input);
  const std::uint64_t identity = file.identity();
  file.close();
  return identity;
}

// The UID of each card of a vCard export, by the card's FN.
std::map<std::string, std::string> uids_by_name(const std::string& cards) {
  // The keys are names as the card spells them, escapes included, such as "John\\, Jr. Smith". Two
  // cards with the same name would leave one entry here, so the tests use distinct names.
  std::map<std::string, std::string> uids;
  std::string name;
  for (std::size_t start = 0; start < cards.size();) {
    const std::size_t end = cards.find("\r\n", start);
    const std::string line = cards.substr(start, end - start);
    // This relies on FN coming before UID within a card: the name is remembered until its UID line
    // is reached.
    if (line.starts_with("FN:")) name = line.substr(3);
    if (line.starts_with("UID:")) uids[name] = line.substr(4);
    start = end + 2;
  }
  return uids;
}

class DirexportTest : public ExchangeTest {
 protected:
  ProcessResult exported(std::vector<std::string> arguments = {}) const {
    return run("direxport", std::move(arguments));
  }

  // The UID line of the card of entry `number` of the directory here.
  std::string uid_line(std::string_view number) const {
    // The identity is read at the time of the call, so the directory must already exist and have
    // one. For an older directory that means after its first vCard export.
    return "UID:" + dircore::entry_uid(identity_of(phone_dat()), number) + "\r\n";
  }

  // A directory as programs made it before directories had identities.
  void make_older_directory(const std::vector<dircore::PhoneRecord>& entries) {
    make(entries);
    // Python's sqlite3 opens a transaction for the DELETE, so without the commit the row would be
    // back once the script ends. A failed ASSERT here leaves this helper only; the calling test
    // goes on.
    ASSERT_EQ(python("import sqlite3; db = sqlite3.connect('phone.dat');"
                     " db.execute(\"DELETE FROM layout WHERE item = 'identity'\"); db.commit()")
                  .exit_code,
              0);
  }
};

// ---------------------------------------------------------------------------
// The formats and orders, byte for byte.

TEST_F(DirexportTest, CsvInEitherOrderQuotedAsTheRfcSays) {
  make({kOhara, kZed, kSmith});
  // The quote inside the name is doubled and the field quoted, but leading spaces alone call for
  // no quotes. Each empty field is simply nothing between its commas.
  const std::string ohara = "00001,\"O\"\"Hara\",  Lead,,,,,,\n";
  const std::string smith =
      "00003,Smith,\"John, Jr.\",1 Main St,Springfield,IL,62701,217,555-0101\n";
  const std::string zed = "00002,Zed,\"Line\nBreak\",,,,,,\n";

  // No arguments must mean CSV in name order, so the first two rows expect the same text. The
  // third uses the --option=value form and moves Zed (00002) ahead of Smith (00003).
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
  // With no entries of its own the directory holds just the seed, so anything beyond the CSV
  // header would be the seed leaking out.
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
  // FN puts the first name before the last, N the other way round. A comma becomes \, and a line
  // break \n, while a quote stays as it is. O"Hara and Zed have no address or telephone, so their
  // cards have no ADR or TEL line.
  EXPECT_EQ(result.out,
            "BEGIN:VCARD\r\nVERSION:4.0\r\n"
            "FN:  Lead O\"Hara\r\n"
            "N:O\"Hara;  Lead;;;\r\n" +
            uid_line("00001") +
            "END:VCARD\r\n"
            "BEGIN:VCARD\r\nVERSION:4.0\r\n"
            "FN:John\\, Jr. Smith\r\n"
            "N:Smith;John\\, Jr.;;;\r\n"
            "ADR:;;1 Main St;Springfield;IL;62701;\r\n"
            "TEL:(217) 555-0101\r\n" +
            uid_line("00003") +
            "END:VCARD\r\n"
            "BEGIN:VCARD\r\nVERSION:4.0\r\n"
            "FN:Line\\nBreak Zed\r\n"
            "N:Zed;Line\\nBreak;;;\r\n" +
            uid_line("00002") +
            "END:VCARD\r\n");
}

TEST_F(DirexportTest, LongVcardLinesFoldBetweenWholeCharacters) {
  // Every line but the first of each fold starts with a space; no fold splits a
  // character, and none is longer than 75 bytes.
  // The TEL line is 76 bytes, and its 76th byte is the second of an "ö".
  const std::string number = std::string(31, ',') + "ö";
  make({filled("00001", {"Ångström-Lindqvist", "Märta-Öländska Ek", "Östra Storgatan 12; lgh 1201",
                         "Göteborg-Västra", "VG", "412 55", "03100", number})});
  const std::string out = exported({"--format", "vcard"}).out;
  std::string unfolded;
  std::size_t folds = 0;
  // Undoes the folding as a reader would: a line starting with a space is joined to the one before
  // it without that space, and any other line starts a new one.
  for (std::size_t start = 0; start < out.size();) {
    const std::size_t end = out.find("\r\n", start);
    // Has to stop the test: without a line end, the substr() and the next start below would be
    // worked out from npos.
    ASSERT_NE(end, std::string::npos);
    const std::string line = out.substr(start, end - start);
    // The limit counts the leading space of a continued line but not the line end.
    EXPECT_LE(line.size(), 75u) << line;
    if (line.starts_with(' ')) {
      ++folds;
      // Guards the look at line[1] below; a continued line holding nothing but its space would be
      // a fault as well.
      ASSERT_GT(line.size(), 1u);
      // In UTF-8 the second and later bytes of a character have 10 as their top two bits, so
      // masking with 0xC0 gives 0x80 for them. Such a byte right after the fold would mean a
      // character was cut in two.
      EXPECT_NE(static_cast<unsigned char>(line[1]) & 0xC0, 0x80) << "a fold inside a character";
      unfolded += line.substr(1);
    } else {
      unfolded += (unfolded.empty() ? "" : "\n") + line;
    }
    start = end + 2;
  }
  // Without this the test could pass on output that had no folds to check.
  EXPECT_GT(folds, 0u);
  std::string escaped_commas;
  for (int i = 0; i < 31; ++i) escaped_commas += "\\,";
  const std::string uid = "UID:" + dircore::entry_uid(identity_of(phone_dat()), "00001");
  EXPECT_EQ(unfolded,
            "BEGIN:VCARD\nVERSION:4.0\n"
            "FN:Märta-Öländska Ek Ångström-Lindqvist\n"
            "N:Ångström-Lindqvist;Märta-Öländska Ek;;;\n"
            "ADR:;;Östra Storgatan 12\\; lgh 1201;Göteborg-Västra;VG;412 55;\n"
            "TEL:(03100) " + escaped_commas + "ö\n" + uid +
            "\nEND:VCARD");
}

TEST_F(DirexportTest, TextIsOneLinePerEntryWithControlCharactersEscaped) {
  // The byte pair C2 9B is the control character U+009B in UTF-8. It must be told apart from the
  // letters beside it, which also take two bytes but are printable.
  make({filled("00001", {"Esc\x1b[31m", "Tab\there", "Back\\slash", "Ünï C1\xc2\x9bX", "", "", "",
                         "Line\r\nEnd"}),
        kSmith});
  const ProcessResult result = exported({"--format", "text"});
  EXPECT_EQ(result.exit_code, 0);
  // Control characters are escaped byte by byte, so U+009B appears as \xC2\x9B while the accented
  // letters pass unchanged. The backslash is doubled, or a typed \t could not be told from an
  // escaped tab. Real tabs separate the fields, and the record number is left out.
  EXPECT_EQ(result.out,
            "Esc\\x1B[31m\tTab\\there\tBack\\\\slash\tÜnï C1\\xC2\\x9BX\t\t\t\tLine\\r\\nEnd\n"
            "Smith\tJohn, Jr.\t1 Main St\tSpringfield\tIL\t62701\t217\t555-0101\n");
}

TEST_F(DirexportTest, ControlCharactersLeaveInNeitherCsvNorVcard) {
  // The string is split after \x9b because a hex escape takes in every hex digit that follows, and
  // the 2 of "2J" would become part of it.
  make({kSmith, filled("00007", {"Bell", "ring\a"}),
        filled("00008", {"Csi",
                         "x\xc2\x9b"
                         "2J"})});
  for (const std::string format : {"csv", "vcard"}) {
    const ProcessResult result = exported({"--format", format});
    // Exit code 1 tells a script that the export is incomplete, although the remaining entries
    // were written. A line break does not count here: the entry Zed with its line break exports
    // with exit code 0.
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err,
              "direxport: entry 00007: first_name holds a control character; not written "
              "(--format text shows it escaped)\n"
              "direxport: entry 00008: first_name holds a control character; not written "
              "(--format text shows it escaped)\n"
              "direxport: entries with control characters were not written\n");
    // Smith must still be there: one entry that cannot be written does not stop the others.
    EXPECT_NE(result.out.find("Smith"), std::string::npos) << format;
    EXPECT_EQ(result.out.find("Bell"), std::string::npos) << format;
    EXPECT_EQ(result.out.find("Csi"), std::string::npos) << format;
  }
}

TEST_F(DirexportTest, NoControlCharacterOfAFieldReachesATerminal) {
  // Three ways a terminal can be given a command: an ESC sequence, the control character U+009B in
  // UTF-8, and the bare byte 9B, which is not valid UTF-8 but which an 8-bit terminal can take as
  // the start of a sequence.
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
    // Text can show such entries escaped, so it succeeds; the other two formats leave them out and
    // report it.
    EXPECT_EQ(exit.exit_code, format == "text" ? 0 : 1) << format;
    const std::string& shown = terminal.transcript();
    EXPECT_NE(shown.find("Smith"), std::string::npos) << format;
    // Searching for the byte 9B covers both of its forms, since the UTF-8 pair C2 9B contains it.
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
  // "spring" is found in the city and "555-01" in two telephone numbers; an empty text matches
  // every entry. Only ASCII letters ignore case: "köln" finds Köln because just the K differs, but
  // "Ü" does not find Müller.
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
      // The last name is the first column, so each line is cut at its first tab. Entries come in
      // name order, which the expected lists follow.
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
    const std::string number = dircore::record_number_text(i);
    // The number is part of the last name, so each entry has a name of its own and name order
    // equals number order.
    entries.push_back(filled(number, {"NAME" + number, "FIRST", "1 LONG STREET NAME",
                                      "SPRINGFIELD", "IL", "62701", "217", "555-0100"}));
  }
  return entries;
}

TEST_F(DirexportTest, AFullDiskOrAClosedPipeEndsWithExitCode1) {
  // Each CSV line of these entries is 75 bytes, so 3000 of them make about 225,000 bytes, well
  // over the 65,536 that a Linux pipe holds by default. A smaller export could fit in the pipe and
  // end before the reader's exit is noticed.
  make(many_entries(3000));  // more than a pipe holds
  test_support::RunOptions options;
  // The program's path is passed as $0 of the script. Writing to /dev/full fails with "no space
  // left". For the pipe, trap '' PIPE makes the program inherit an ignored SIGPIPE, so the write
  // returns an error instead of ending the process. The exit codes go to standard error because
  // standard output is the pipe itself.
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
  // Taken after the directory is made and before the run, so any byte the export changes will
  // show.
  const std::string before = read_file(phone_dat());
  test_support::RunOptions options;
  // The same pipe as above but without the trap, so SIGPIPE keeps its default action.
  options.arguments = {"-c", "{ \"$0\"; echo \"pipe $?\" >&2; } | true",
                       test_support::program_path("direxport").string()};
  const ProcessResult result = test_support::run_program("/bin/sh", dir_.path(), "", options);
  // A shell reports a process ended by a signal as 128 plus the signal's number, which is 141 for
  // SIGPIPE on Linux. There is no message from direxport, as it has no chance to print one.
  EXPECT_EQ(result.err, "pipe " + std::to_string(128 + SIGPIPE) + "\n");
  // A journal left beside the file would mean that a write to the database had been cut short.
  EXPECT_FALSE(std::filesystem::exists(phone_dat() + "-journal"));
  // Comparing inside EXPECT_TRUE keeps a failure to one line; EXPECT_EQ would print both files in
  // full.
  EXPECT_TRUE(read_file(phone_dat()) == before) << "phone.dat changed";
}

// ---------------------------------------------------------------------------
// Readers nobody here wrote.

TEST_F(DirexportTest, PythonsCsvModuleReadsEveryValueBack) {
  make({kOhara, kZed, kSmith});
  // Line breaks inside a value are printed as <LF>, so one row of output stays one record and a
  // row split by mistake would show up.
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
  // Both entries have an address and a telephone because the script reads those properties from
  // every card. The values hold a semicolon and a comma, the characters that separate parts of N
  // and ADR, so a missing escape would move text into the wrong part.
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
// The UID: made of the directory's identity and the record number.

TEST_F(DirexportTest, UidLastsAcrossExportsAndChangesToOtherEntries) {
  make({kOhara, kZed, kSmith});
  const auto before = uids_by_name(exported({"--format", "vcard"}).out);
  // Stops the test here if a card is missing; at() below would throw instead.
  ASSERT_EQ(before.size(), 3u);
  EXPECT_EQ(before.at("John\\, Jr. Smith"),
            dircore::entry_uid(identity_of(phone_dat()), "00003"));
  {
    // The file object works through this buffer: it is filled first, then delete_record(),
    // rewrite() or write() acts on the record it holds. One entry is deleted, one renamed and one
    // added, while Smith is left alone. The inner block ends the file object before the next
    // export.
    PhoneRecord buffer;
    dircore::DirectoryFile file(buffer, phone_dat());
    file.open(dircore::OpenMode::input_output);
    buffer = kOhara;
    file.delete_record();
    buffer = filled("00002", {"Adams", "Zoe"});
    file.rewrite();
    buffer = filled("00004", {"Baker"});
    file.write();
    file.close();
  }
  const auto after = uids_by_name(exported({"--format", "vcard", "--order", "number"}).out);
  EXPECT_EQ(after.at("John\\, Jr. Smith"), before.at("John\\, Jr. Smith"));
  EXPECT_EQ(after.at("Zoe Adams"), before.at("Line\\nBreak Zed"));  // the same entry, renamed
  // Three entries less the deleted 00001 plus the new 00004 makes three again.
  EXPECT_EQ(after.size(), 3u);
  for (const auto& [name, uid] : after) {
    const std::optional<dircore::EntryUid> read = dircore::parse_entry_uid(uid);
    // Has to stop the test, since the optional is read on the next line.
    ASSERT_TRUE(read.has_value()) << uid;
    EXPECT_EQ(read->directory_identity, identity_of(phone_dat())) << name;
  }
}

TEST_F(DirexportTest, TwoDirectoriesGiveTheSameEntryDifferentUids) {
  make({kSmith});
  const std::string here = uids_by_name(exported({"--format", "vcard"}).out).at("John\\, Jr. Smith");
  make({kSmith});  // a new directory in its place
  const std::string again = uids_by_name(exported({"--format", "vcard"}).out).at("John\\, Jr. Smith");
  EXPECT_NE(here, again);
  // The last group of the UID is the record number padded to twelve digits. It is the same for
  // both directories, so the difference checked above lies in the part made from the identity.
  EXPECT_TRUE(here.ends_with("-000000000003")) << here;
  EXPECT_TRUE(again.ends_with("-000000000003")) << again;
}

// A directory made before directories had identities: CSV and text leave it
// byte for byte; cards give it its identity, once.
TEST_F(DirexportTest, OlderDirectoryGetsItsIdentityFromItsFirstCards) {
  make_older_directory({kSmith});
  const std::string old = read_file(phone_dat());
  EXPECT_EQ(exported().exit_code, 0);
  EXPECT_EQ(exported({"--format", "text"}).exit_code, 0);
  // Neither format carries a UID, so neither has a reason to write to the file.
  EXPECT_TRUE(read_file(phone_dat()) == old) << "phone.dat changed";

  const ProcessResult first = exported({"--format", "vcard"});
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_NE(read_file(phone_dat()), old);
  // The identity was written as a finished transaction, with no journal left over.
  EXPECT_FALSE(std::filesystem::exists(phone_dat() + "-journal"));
  // identity_of() can be asked only now, because the export has just stored the identity.
  EXPECT_EQ(uids_by_name(first.out).at("John\\, Jr. Smith"),
            dircore::entry_uid(identity_of(phone_dat()), "00003"));
  // A second export must find the stored identity; making a new one would change every UID.
  EXPECT_EQ(exported({"--format", "vcard"}).out, first.out);
}

// While another program reads it, the file cannot be given its identity: no
// card leaves without its UID.
TEST_F(DirexportTest, OlderDirectoryThatCannotBeGivenAnIdentityWritesNoCard) {
  make_older_directory({kSmith});
  const std::string old = read_file(phone_dat());
  test_support::RunOptions options;
  // With isolation_level=None the script controls its own transactions. After BEGIN, the SELECT
  // takes SQLite's shared lock and the open transaction keeps it, which stops another connection
  // from committing a change. The lock lasts until the script's standard input ends.
  options.arguments = {"-c",
                       "import sqlite3, sys\n"
                       "db = sqlite3.connect('phone.dat', isolation_level=None)\n"
                       "db.execute('BEGIN'); db.execute('SELECT count(*) FROM records').fetchall()\n"
                       "print('reading', flush=True); sys.stdin.read()\n"};
  test_support::RunningProgram reader(SYSTEM_PYTHON, dir_.path(), options);
  // Waits for the word printed after the SELECT, so the lock is surely held before the export
  // starts; otherwise the result would depend on timing.
  ASSERT_TRUE(reader.read_until("reading\n").has_value());
  const ProcessResult result = exported({"--format", "vcard"});
  EXPECT_EQ(result.exit_code, 1);
  // No part of a card may come out before the failure is found, so the identity has to be settled
  // ahead of the first card.
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "direxport: phone.dat has no identity for the cards' UIDs yet and cannot be given one "
            "(file status 97): another program is using it, or it may not be written\n");
  EXPECT_EQ(reader.wait_exit().exit_code, 0);
  EXPECT_TRUE(read_file(phone_dat()) == old) << "phone.dat changed";
}

TEST_F(DirexportTest, PythonVobjectReadsVersion3CardsAndTheAreaCodesLength) {
  // The area code "5)5" holds a closing bracket, so "(5)5) 123" does not show where it ends. The
  // card therefore gives its length, 3, in X-AREA-CODE-LENGTH. Smith's "217" is plain and has no
  // such parameter, which leaves the column empty.
  make({kSmith, filled("00002", {"Lee", "Ann", "", "", "", "", "5)5", "123"})});
  const ProcessResult result = python(R"(
import sys, vobject
for card in vobject.readComponents(sys.stdin.read()):
    n, tel = card.n.value, card.tel
    print('|'.join([card.version.value, card.fn.value, n.family, n.given, tel.value,
                    ','.join(tel.params.get('X-AREA-CODE-LENGTH', [])), card.uid.value[-12:]]))
)",
                                      exported({"--format", "vcard", "--vcard-version", "3.0"}).out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out,
            "3.0|Ann Lee|Lee|Ann|(5)5) 123|3|000000000002\n"
            "3.0|John, Jr. Smith|Smith|John, Jr.|(217) 555-0101||000000000003\n");
}

// ---------------------------------------------------------------------------
// --vdir: a sync folder of one card per file.

// Every file in `folder` by name, with its contents.
std::map<std::string, std::string> files_in(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  // Hidden files are listed as well, so comparing this map with an expected one also catches a
  // temporary file left behind.
  for (const auto& file : std::filesystem::directory_iterator(folder)) {
    files[file.path().filename().string()] = read_file(file.path());
  }
  return files;
}

// What tells a file that was written anew from one left untouched.
struct FileIdentity {
  // A file replaced through a rename normally brings another inode, while one written in place
  // keeps its inode but gets a new time, so the two together notice either way of writing.
  ino_t inode;
  std::int64_t modified_ns;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

std::map<std::string, FileIdentity> identities_in(const std::filesystem::path& folder) {
  std::map<std::string, FileIdentity> identities;
  for (const auto& file : std::filesystem::directory_iterator(folder)) {
    struct stat info {};
    ::stat(file.path().c_str(), &info);
    // Seconds and nanoseconds are joined into one 64-bit count, so two writes within the same
    // second can still be told apart.
    identities[file.path().filename().string()] = {
        info.st_ino, std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec};
  }
  return identities;
}

class DirexportVdirTest : public DirexportTest {
 protected:
  std::filesystem::path folder() const { return dir_ / "cards"; }

  ProcessResult exported_to_folder(std::vector<std::string> arguments = {}) const {
    // The folder name is relative, so it is folder() as long as the program runs in the test's own
    // directory. It goes first, and the options of the test follow it.
    arguments.insert(arguments.begin(), {"--vdir", "cards"});
    return exported(std::move(arguments));
  }

  // The file name of entry `number`'s card: its UID without the scheme.
  std::string card_file(std::string_view number) const {
    // Dropping 9 characters removes "urn:uuid:" and leaves the UUID as the file name.
    return dircore::entry_uid(identity_of(phone_dat()), number).substr(9) + ".vcf";
  }

  // The cards --format vcard writes, by the files --vdir gives them.
  std::map<std::string, std::string> cards_by_file(std::vector<std::string> arguments = {}) const {
    // Takes the expected files from the program's own standard output, so the two ways of writing
    // cards are checked against each other. Options such as --match must be the same in both runs.
    arguments.insert(arguments.end(), {"--format", "vcard"});
    const std::string out = exported(std::move(arguments)).out;
    std::map<std::string, std::string> cards;
    for (std::size_t start = 0; start < out.size();) {
      // "END:VCARD\r\n" is 11 bytes long, so end lies just past the card and is where the next one
      // starts.
      const std::size_t end = out.find("END:VCARD\r\n", start) + 11;
      const std::string one = out.substr(start, end - start);
      // Skips the 13 bytes of "UID:urn:uuid:". The whole line is 49 bytes with its UUID of 36, too
      // short to be folded, so the name can be read in one piece.
      const std::size_t uid = one.find("UID:urn:uuid:") + 13;
      cards[one.substr(uid, one.find("\r\n", uid) - uid) + ".vcf"] = one;
      start = end;
    }
    return cards;
  }
};

TEST_F(DirexportVdirTest, HoldsTheCardOfEachEntryInAPrivateFileNamedAfterItsUid) {
  make({kOhara, kZed, kSmith});
  const ProcessResult result = exported_to_folder();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  const auto files = files_in(folder());
  EXPECT_EQ(files, cards_by_file());
  EXPECT_EQ(files.size(), 3u);
  EXPECT_TRUE(files.contains(card_file("00003")));
  // Only the owner may enter the folder, and below only the owner may read or write a card.
  EXPECT_EQ(std::filesystem::status(folder()).permissions(), std::filesystem::perms::owner_all);
  for (const auto& [name, contents] : files) {
    EXPECT_EQ(std::filesystem::status(folder() / name).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << name;
  }
  // Another vCard version changes the contents but not the UIDs, so the same files are written
  // again and no second set appears.
  EXPECT_EQ(exported_to_folder({"--vcard-version", "3.0"}).exit_code, 0);
  EXPECT_EQ(files_in(folder()), cards_by_file({"--vcard-version", "3.0"}));
}

// Sync tools see a change only where there is one.
TEST_F(DirexportVdirTest, LeavesTheFileOfACardThatDidNotChangeUntouched) {
  make({kOhara, kZed, kSmith});
  ASSERT_EQ(exported_to_folder().exit_code, 0);
  const auto first = identities_in(folder());
  ASSERT_EQ(exported_to_folder().exit_code, 0);
  // Nothing changed between the two runs, so every file must keep both its inode and its time.
  EXPECT_EQ(identities_in(folder()), first);
  {
    PhoneRecord buffer;
    dircore::DirectoryFile file(buffer, phone_dat());
    file.open(dircore::OpenMode::input_output);
    buffer = filled("00002", {"Zed", "Changed"});
    file.rewrite();
    file.close();
  }
  ASSERT_EQ(exported_to_folder().exit_code, 0);
  const auto after = identities_in(folder());
  for (const auto& [name, identity] : first) {
    // Only the entry rewritten above may have a new file. The check runs both ways, so neither a
    // missed change nor a needless write gets through.
    if (name == card_file("00002")) {
      EXPECT_NE(after.at(name), identity) << name;
    } else {
      EXPECT_EQ(after.at(name), identity) << name;
    }
  }
  EXPECT_EQ(files_in(folder()), cards_by_file());
}

// The files of entries gone, or outside --match, go; every other file stays, the
// cards of another directory and another spelling of a name among them.
TEST_F(DirexportVdirTest, RemovesTheCardsOfEntriesNotExportedAndNothingElse) {
  make({kOhara, kZed, kSmith});
  ASSERT_EQ(exported_to_folder().exit_code, 0);
  // Used below with its lowest bit flipped to name a card that belongs to another directory.
  const std::uint64_t identity = identity_of(phone_dat());
  std::string upper_case = card_file("00001");
  // The cast to unsigned char is needed because toupper() is not defined for negative values. The
  // loop also turns the ending into .VCF, so the last four characters are replaced again below.
  for (char& c : upper_case) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Names close to those of this directory's cards, none of which may be removed. The temporary
  // file written after them is different: it carries the UUID of entry 00002 of this very
  // directory, so the next run has to clear it away.
  const std::vector<std::string> foreign = {
      "notes.txt", "other.vcf", dircore::entry_uid(identity ^ 1, "00001").substr(9) + ".vcf",
      upper_case.substr(0, upper_case.size() - 4) + ".vcf", card_file("00001") + ".bak",
      ".direxport-someone-else.tmp"};
  for (const std::string& name : foreign) test_support::write_file(folder() / name, name);
  // What a run stopped between naming a card and putting it in place leaves.
  test_support::write_file(folder() / (".direxport-" + card_file("00002").substr(0, 36) + ".tmp"),
                           "half");
  {
    PhoneRecord buffer;
    dircore::DirectoryFile file(buffer, phone_dat());
    file.open(dircore::OpenMode::input_output);
    buffer = kOhara;
    file.delete_record();
    file.close();
  }
  // O"Hara has been deleted and Zed is outside the match, so Smith's card is the only one of this
  // directory that may stay.
  const ProcessResult result = exported_to_folder({"--match", "Smith"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::map<std::string, std::string> expected = cards_by_file({"--match", "Smith"});
  // Each foreign file holds its own name as its contents, so a file that was overwritten shows as
  // well as one removed.
  for (const std::string& name : foreign) expected[name] = name;
  EXPECT_EQ(files_in(folder()), expected);
}

// With few descriptors to hold cards open, they are stored in smaller batches.
TEST_F(DirexportVdirTest, WritesEveryCardUnderALowLimitOfOpenFiles) {
  make(many_entries(60));
  test_support::RunOptions options;
  // The limit of 16 also covers the standard streams and the database, so 60 cards cannot be open
  // together. exec puts the program in the shell's place, so its exit code is the one checked.
  options.arguments = {"-c", "ulimit -n 16 && exec \"$0\" --vdir cards",
                       test_support::program_path("direxport").string()};
  const ProcessResult result = test_support::run_program("/bin/sh", dir_.path(), "", options);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(files_in(folder()), cards_by_file());
  EXPECT_EQ(files_in(folder()).size(), 60u);
}

// A record number is five digits in every directory the programs make; any
// other would become part of a path.
TEST_F(DirexportVdirTest, RefusesARecordNumberThatIsNoFileName) {
  // "../x1" has five characters like a real record number, but its slash would lead the path out
  // of the folder.
  make({filled("../x1", {"Smith"}), kZed});
  const ProcessResult result = exported_to_folder();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "direxport: cannot name the card of entry ../x1: Invalid argument\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x1.vcf"));
  // The entry Zed has a sound number, yet its card is not written either: the run fails instead of
  // leaving out the one entry.
  EXPECT_TRUE(files_in(folder()).empty());
}

struct FolderCase {
  std::string name;
  std::string folder;
  // Empty for a folder that should be accepted; the test also takes the expected exit code from
  // this.
  std::string err;
};

// GoogleTest calls this to describe the parameter; without it a struct is printed as raw bytes.
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

// Takes the folder helpers from the fixture and the parameter from GoogleTest's interface, so
// plain and parameterised tests share one setup.
class DirexportFolderTest : public DirexportVdirTest,
                            public ::testing::WithParamInterface<FolderCase> {};

// A missing folder is made, one level as mkdir makes it; what is not a folder is
// refused with nothing written.
TEST_P(DirexportFolderTest, IsMadeOneLevelDeepOrRefused) {
  make({kSmith});
  test_support::write_file(dir_ / "file", "x");
  const ProcessResult result = exported({"--vdir", GetParam().folder});
  EXPECT_EQ(result.err, GetParam().err);
  EXPECT_EQ(result.exit_code, GetParam().err.empty() ? 0 : 1);
  EXPECT_EQ(result.out, "");
  if (GetParam().err.empty()) {
    EXPECT_EQ(files_in(dir_ / GetParam().folder).size(), 1u);
  } else {
    // A plain file named as the folder must keep its contents.
    EXPECT_EQ(read_file(dir_ / "file"), "x");
  }
}

// The last case checks the message as much as the refusal: the ESC in the folder name must reach
// standard error as \x1B, since that text may go to a terminal.
INSTANTIATE_TEST_SUITE_P(
    Folders, DirexportFolderTest,
    ::testing::Values(
        FolderCase{"Missing", "new", ""},
        FolderCase{"MissingWithItsParent", "a/b",
                   "direxport: cannot make the folder a/b: No such file or directory\n"},
        FolderCase{"AFile", "file", "direxport: cannot open file: Not a directory\n"},
        FolderCase{"ANameWithAControlCharacter", "a\x1b[2J/b",
                   "direxport: cannot make the folder a\\x1B[2J/b: No such file or directory\n"}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Out and in again: the same entries, field for field, in the same order.

// Entries that test the quoting, the escapes, the telephone's split, whole
// characters and full fields; two of one last name keep their order.
std::vector<PhoneRecord> awkward_entries() {
  // Entries 00002 and 00003 are aimed at the telephone: one has brackets in the number but no area
  // code, the other an opening bracket in the area code. Entry 00006 fills its fields to the end;
  // its telephone is 4 + 29 = 33 characters with a closing bracket inside. Entries 00001 and 00007
  // are the two called Smith.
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
  // The sort must be stable: the two Smiths compare equal, and the export is expected to keep
  // 00001 ahead of 00007.
  std::ranges::stable_sort(sorted, {},
                           [](const PhoneRecord& r) { return dircore::text_of(r.last_name()); });
  for (const PhoneRecord& record : sorted) expected.push_back(values_of(record));

  // Starts again with an empty directory, so that everything found afterwards came from the
  // import.
  make({});
  const ProcessResult in = run("dirimport", {}, out.out);
  ASSERT_EQ(in.exit_code, 0) << in.err << out.out;
  std::vector<Values> imported;
  // The record numbers are dropped, so the comparison covers the values and the order in which
  // they are stored.
  for (const auto& [number, values] : stored()) imported.push_back(values);
  EXPECT_EQ(imported, expected);
}

// The text format has no place here, as dirimport takes only csv or vcard.
INSTANTIATE_TEST_SUITE_P(Formats, DirexportRoundTrip, ::testing::Values("csv", "vcard"));

// ---------------------------------------------------------------------------
// The command line of both programs: nothing touches phone.dat.

struct ArgumentCase {
  std::string program;
  std::vector<std::string> arguments;
  int exit_code;
  // Just the beginning of the output is compared, so the help can list further options without
  // changing these cases; err must match in full.
  std::string out_start;
  std::string err;
};

// Shows the command line of a failing case instead of the raw bytes of the struct.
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
  // The input is a small CSV with an entry NEW, so an import that went ahead by mistake would
  // leave a trace. The first run has no directory at all, and none may be made.
  check(run(c.program, c.arguments, "last_name\nNEW\n"));
  EXPECT_FALSE(std::filesystem::exists(phone_dat()));

  make({kSmith});
  const std::string before = read_file(phone_dat());
  // The same command with a directory in place: the answer must not depend on it, and the file
  // must stay the same byte for byte.
  check(run(c.program, c.arguments, "last_name\nNEW\n"));
  EXPECT_EQ(read_file(phone_dat()), before);
}

// Help and version answer on standard output with exit code 0, even after a file argument such as
// a.csv. A wrong command line gives exit code 2, nothing on standard output and a pointer to
// --help. That keeps it apart from exit code 1, which the tests above expect when an export fails.
INSTANTIATE_TEST_SUITE_P(
    Both, ExchangeArguments,
    ::testing::Values(
        ArgumentCase{"direxport",
                     {"--help"},
                     0,
                     "Usage: direxport [--format FORMAT] [--match TEXT] [--order ORDER]"
                     " [--vcard-version VERSION] [--vdir DIR]\n"
                     "Writes the entries of the directory to standard output, or their cards to"
                     " a sync folder.\n",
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
                     {"--vdir", "cards", "--format", "csv"},
                     2,
                     "",
                     "direxport: --vdir writes vCards only\nTry 'direxport --help'.\n"},
        ArgumentCase{"direxport",
                     {"--vdir="},
                     2,
                     "",
                     "direxport: --vdir needs a folder\nTry 'direxport --help'.\n"},
        ArgumentCase{"direxport",
                     {"--vcard-version", "3.0"},
                     2,
                     "",
                     "direxport: --vcard-version is for --format vcard\nTry 'direxport --help'.\n"},
        ArgumentCase{"direxport",
                     {"--format", "vcard", "--vcard-version", "2.1"},
                     2,
                     "",
                     "direxport: option '--vcard-version' takes 3.0 or 4.0, not '2.1'\n"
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
