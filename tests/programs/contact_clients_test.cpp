// The real address book clients khard and abook as readers of what direxport
// writes and as writers of what dirimport reads, every field compared. A test
// is skipped where the client is not installed.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "contact_clients.h"
#include "exchange_fixture.h"

using namespace exchange_test;
using test_support::Abook;
using test_support::installed_program;
using test_support::Khard;
using test_support::KhardAddress;
using test_support::KhardContact;
using test_support::ProcessResult;

namespace {

// No area code; an area code; text beyond ASCII; a street with a comma and a
// semicolon, which a card escapes.
const Values kNoArea{"Doe", "Jane", "1 Main St", "Springfield", "IL", "62701", "", "555-0101"};
const Values kArea{"Okafor", "Chidi", "2200 N Lincoln Ave", "Chicago", "IL", "60614", "312",
                   "555-0188"};
const Values kNonAscii{"Åström", "Zoë", "Sveavägen 12", "Stockholm", "AB", "111 57", "08",
                       "555 12 34"};
const Values kPunctuated{"Smith", "John", "12 Elm St, Apt 3; rear", "Boston", "MA", "02108",
                         "617", "555-0199"};

// The telephone as a card writes it: "(AREA) NUMBER", or the number alone.
std::string telephone(const Values& values) {
  return values[dircore::kAreaCode].empty()
             ? values[dircore::kTelephoneNumber]
             : "(" + values[dircore::kAreaCode] + ") " + values[dircore::kTelephoneNumber];
}

std::vector<Values> sorted(std::vector<Values> entries) {
  std::ranges::sort(entries);
  return entries;
}

class ContactClientsTest : public ExchangeTest {
 protected:
  // A directory of `entries`, numbered from 00001.
  void make_numbered(const std::vector<Values>& entries) {
    std::vector<dircore::PhoneRecord> records;
    for (const Values& values : entries) {
      records.push_back(filled(std::string(4, '0') + std::to_string(records.size() + 1), values));
    }
    make(records);
  }

  // The values of the entries stored, in the order of their record numbers.
  std::vector<Values> stored_values() const {
    std::vector<Values> values;
    for (const auto& [number, entry] : stored()) values.push_back(entry);
    return values;
  }
};

// The client's path; the test ends skipped where it is not installed.
#define CLIENT_OR_SKIP(found, name)                                           \
  const std::optional<std::filesystem::path> found = installed_program(name); \
  if (!found) GTEST_SKIP() << name << " is not installed"

// ---------------------------------------------------------------------------
// Out: what direxport writes, read by khard from a vdir (one card a file).

class ToKhard : public ContactClientsTest,
                public ::testing::WithParamInterface<std::vector<std::string>> {};

// khard's view of an entry: FN "First Last", N, one telephone, one address.
KhardContact as_khard_shows(const Values& v) {
  KhardContact contact{v[dircore::kFirstName] + " " + v[dircore::kLastName],
                       v[dircore::kFirstName],
                       v[dircore::kLastName],
                       {{"", telephone(v)}},
                       {{"", "", "", v[dircore::kStreetAddress], v[dircore::kZipCode],
                         v[dircore::kCity], v[dircore::kState], ""}}};
  return contact;
}

TEST_P(ToKhard, ReadsEveryFieldOfEveryCard) {
  CLIENT_OR_SKIP(khard_path, "khard");
  make_numbered({kNoArea, kArea, kNonAscii, kPunctuated});
  // The folder of khard's configuration is there; its book is direxport's to make.
  std::filesystem::create_directory(dir_.path() / "khard");
  std::vector<std::string> arguments = GetParam();
  arguments.insert(arguments.end(), {"--vdir", (dir_.path() / "khard" / "book").string()});
  const ProcessResult exported = run("direxport", arguments);
  ASSERT_EQ(exported.exit_code, 0) << exported.err;

  const Khard khard(*khard_path, SYSTEM_PYTHON, dir_.path() / "khard");
  std::vector<KhardContact> contacts = khard.contacts();
  // What khard calls the telephone and the address is its own choice.
  for (KhardContact& contact : contacts) {
    for (auto& [type, number] : contact.phones) type.clear();
    for (KhardAddress& address : contact.addresses) address.type.clear();
  }
  std::ranges::sort(contacts, {}, &KhardContact::last_name);
  EXPECT_EQ(contacts, (std::vector<KhardContact>{as_khard_shows(kNoArea), as_khard_shows(kArea),
                                                 as_khard_shows(kPunctuated),
                                                 as_khard_shows(kNonAscii)}));
}

INSTANTIATE_TEST_SUITE_P(Versions, ToKhard,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"--vcard-version", "3.0"}));

// ---------------------------------------------------------------------------
// Out: direxport's one file of cards, read by abook --convert into its own
// address book file. abook 0.6 keeps a card's escapes as written (a "\," stays,
// a "\;" ends the part), so the entry with a comma and a semicolon in its street
// is left to khard.

class ToAbook : public ContactClientsTest,
                public ::testing::WithParamInterface<std::vector<std::string>> {};

using AbookEntry = std::vector<std::pair<std::string, std::string>>;

// abook's view of an entry: the name as FN gives it, then the address and the
// telephone under the key abook gives its type.
AbookEntry as_abook_keeps(const Values& v, const std::string& telephone_key) {
  return {{"name", v[dircore::kFirstName] + " " + v[dircore::kLastName]},
          {"address", v[dircore::kStreetAddress]},
          {"city", v[dircore::kCity]},
          {"state", v[dircore::kState]},
          {"zip", v[dircore::kZipCode]},
          {telephone_key, telephone(v)}};
}

// The key abook keeps a telephone under: phone, workphone or mobile.
std::string telephone_key(const AbookEntry& entry) {
  for (const auto& [key, value] : entry) {
    if (key == "phone" || key == "workphone" || key == "mobile") return key;
  }
  return "no telephone";
}

TEST_P(ToAbook, ReadsNameAddressAndTelephone) {
  CLIENT_OR_SKIP(abook_path, "abook");
  make_numbered({kNoArea, kArea, kNonAscii});
  std::vector<std::string> arguments = GetParam();
  arguments.insert(arguments.end(), {"--format", "vcard", "--order", "number"});
  const ProcessResult exported = run("direxport", arguments);
  ASSERT_EQ(exported.exit_code, 0) << exported.err;

  const Abook abook(*abook_path, dir_.path() / "abook");
  const ProcessResult converted = abook.convert("vcard", "abook", exported.out);
  ASSERT_EQ(converted.exit_code, 0) << converted.err;
  const auto entries = test_support::abook_entries(converted.out);
  ASSERT_EQ(entries.size(), 3u) << converted.out;
  EXPECT_EQ(entries[0], as_abook_keeps(kNoArea, telephone_key(entries[0])));
  EXPECT_EQ(entries[1], as_abook_keeps(kArea, telephone_key(entries[1])));
  EXPECT_EQ(entries[2], as_abook_keeps(kNonAscii, telephone_key(entries[2])));
}

INSTANTIATE_TEST_SUITE_P(Versions, ToAbook,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"--vcard-version", "3.0"}));

// ---------------------------------------------------------------------------
// In: cards khard makes from its YAML templates, imported.

TEST_F(ContactClientsTest, ImportsTheCardsKhardWrites) {
  CLIENT_OR_SKIP(khard_path, "khard");
  make({});
  const Khard khard(*khard_path, SYSTEM_PYTHON, dir_.path() / "khard");
  // A home address whose street holds a comma and a semicolon, and a country.
  const std::string astrom = R"(First name : Zoë
Last name  : Åström
Phone :
    cell : (08) 555 12 34
Address :
    home :
        Street : Sveavägen 12; 3 tr, lgh 1
        City : Stockholm
        Region : AB
        Code : 111 57
        Country : Sweden
)";
  // The mobile number before the work one; the extended part after the street;
  // a state written out.
  const std::string smith = R"(First name : John
Last name  : Smith
Phone :
    work : (617) 555-0199
    cell : 555-0100
Address :
    work :
        Street : 12 Elm St
        Extended : Apt 3
        City : Boston
        Region : Massachusetts
        Code : 02108
)";
  const std::string doe = R"(First name : Jane
Last name  : Doe
Phone :
    home : 555-0101
)";
  for (const std::string& yaml : {astrom, smith, doe}) {
    const ProcessResult added = khard.add(yaml);
    ASSERT_EQ(added.exit_code, 0) << added.err << added.out;
  }

  std::vector<std::string> files;
  for (const auto& card : std::filesystem::directory_iterator(khard.book())) {
    files.push_back(card.path().string());
  }
  ASSERT_EQ(files.size(), 3u);
  const ProcessResult imported = run("dirimport", files);
  EXPECT_EQ(imported.exit_code, 0) << imported.err;
  EXPECT_EQ(sorted(stored_values()),
            sorted({{"Åström", "Zoë", "Sveavägen 12; 3 tr, lgh 1", "Stockholm", "AB", "111 57",
                     "08", "555 12 34"},
                    {"Smith", "John", "12 Elm St, Apt 3", "Boston", "MA", "02108", "", "555-0100"},
                    {"Doe", "Jane", "", "", "", "", "", "555-0101"}}));
}

// ---------------------------------------------------------------------------
// In: the cards abook --convert writes from an address book file of its own
// (no VERSION line, N with the name split at its last space).

TEST_F(ContactClientsTest, ImportsTheCardsAbookWrites) {
  CLIENT_OR_SKIP(abook_path, "abook");
  make({});
  const Abook abook(*abook_path, dir_.path() / "abook");
  const ProcessResult converted = abook.convert("abook", "vcard", R"(# abook addressbook file

[format]
program=abook
version=0.6.1

[0]
name=Jane Doe
email=jane@example.com
address=1 Main St
address2=Apt 2
city=Springfield
state=IL
zip=62701
phone=555-0101
mobile=555-0102

[1]
name=Zoë Åström
address=Sveavägen 12
city=Stockholm
zip=111 57
country=Sweden
workphone=(08) 555 12 34

[2]
name=Madonna
phone=555-0199
)");
  ASSERT_EQ(converted.exit_code, 0) << converted.err;

  const ProcessResult imported = run("dirimport", {}, converted.out);
  EXPECT_EQ(imported.exit_code, 0) << imported.err << converted.out;
  // The mobile number before the home one; abook gives a lone name as both
  // family and given name.
  EXPECT_EQ(stored_values(),
            (std::vector<Values>{
                {"Doe", "Jane", "1 Main St, Apt 2", "Springfield", "IL", "62701", "", "555-0102"},
                {"Åström", "Zoë", "Sveavägen 12", "Stockholm", "", "111 57", "08", "555 12 34"},
                {"Madonna", "Madonna", "", "", "", "", "", "555-0199"}}));
}

}  // namespace
