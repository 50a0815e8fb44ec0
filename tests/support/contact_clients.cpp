/*
 * Runs khard and abook as child processes on a test's folder and turns what they print into plain
 * values a test can compare. Reading khard's book takes one run to list the contacts, one run per
 * contact to show it as YAML, and one Python run that flattens the joined YAML into tab-separated
 * lines, which are then parsed into structs. Failed runs and unexpected lines on that path are
 * recorded as non-fatal gtest failures, so a list still comes back. The khard configuration is
 * written on construction, before a run can need it.
 */
#include "contact_clients.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <sstream>

namespace test_support {
namespace {

// The lines of `text`, without their line feeds.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  // getline gives no extra empty line after a final line feed: "a\nb\n" gives "a" and "b". An
  // empty line in the middle is kept, and so is a carriage return.
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> split_at_tabs(const std::string& line) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Empty parts are kept, since a missing value still holds its place: "name\tAnn\t\tLee" gives
  // four parts, the third empty.
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    parts.push_back(line.substr(start, tab - start));
  }
  // The rest after the last tab, or the whole line when it has none. The result therefore has at
  // least one part, and callers may read element 0 unchecked.
  parts.push_back(line.substr(start));
  return parts;
}

// Reads what `khard show --format yaml` writes for each contact, the contacts
// as documents of one stream, with Python's yaml module, every value as text
// (BaseLoader: "0123" stays as written), and writes the fields compared as
// tab-separated lines: the names, then a line per telephone and per address that
// holds anything.
constexpr std::string_view kKhardYamlReader = R"(
import sys, yaml
def each(value):
    return value if isinstance(value, list) else [value]
def text(value):
    return value if isinstance(value, str) else ' '.join(value)
parts = ('Box', 'Extended', 'Street', 'Code', 'City', 'Region', 'Country')
for card in yaml.load_all(sys.stdin, Loader=yaml.BaseLoader):
    print('\t'.join(['name'] + [text(card.get(k) or '') for k in ('Formatted name', 'First name', 'Last name')]))
    for kind, numbers in (card.get('Phone') or {}).items():
        for number in each(numbers):
            if number:
                print('\t'.join(['phone', kind, number]))
    for kind, addresses in (card.get('Address') or {}).items():
        for address in each(addresses):
            values = [text(address.get(k) or '') for k in parts] if address else []
            if any(values):
                print('\t'.join(['address', kind] + values))
)";

// The contacts the YAML reader's lines describe, each starting at its "name" line.
std::vector<KhardContact> contacts_from(const std::vector<std::string>& lines) {
  std::vector<KhardContact> contacts;
  for (const std::string& line : lines) {
    const std::vector<std::string> parts = split_at_tabs(line);
    // The keyword plus three names makes four parts. The size is tested before the indexed reads,
    // so a short line falls through to a failure below.
    if (parts[0] == "name" && parts.size() == 4) {
      contacts.push_back({parts[1], parts[2], parts[3], {}, {}});
    } else if (contacts.empty()) {
      // This must come before the phone and address branches: back() on an empty vector is
      // undefined.
      ADD_FAILURE() << "a line before the first name from the YAML reader: " << line;
    } else if (parts[0] == "phone" && parts.size() == 3) {
      contacts.back().phones.emplace_back(parts[1], parts[2]);
    } else if (parts[0] == "address" && parts.size() == 9) {
      // Nine parts are the keyword, the kind and seven address values. They are placed by
      // position, so the tuple `parts` in the Python script and the members of KhardAddress must
      // keep the same order.
      contacts.back().addresses.push_back(
          {parts[1], parts[2], parts[3], parts[4], parts[5], parts[6], parts[7], parts[8]});
    } else {
      ADD_FAILURE() << "unexpected line from the YAML reader: " << line;
    }
  }
  return contacts;
}

}  // namespace

std::optional<std::filesystem::path> installed_program(std::string_view name) {
  const char* path = std::getenv("PATH");
  // An unset PATH falls back to the two usual folders; a PATH that is set but empty yields no
  // folder and so nullopt.
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::filesystem::path candidate = std::filesystem::path(folder) / name;
    // The first match in PATH order wins. An empty element is skipped, as joining it with the name
    // would give a path relative to the current folder.
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

void PrintTo(const KhardContact& contact, std::ostream* out) {
  *out << "{" << contact.formatted_name << " | " << contact.first_name << " | "
       << contact.last_name;
  for (const auto& [type, number] : contact.phones) *out << " | " << type << ": " << number;
  for (const KhardAddress& a : contact.addresses) {
    *out << " | " << a.type << ": " << a.box << "; " << a.extended << "; " << a.street << "; "
         << a.code << "; " << a.city << "; " << a.region << "; " << a.country;
  }
  *out << "}";
}

Khard::Khard(std::filesystem::path khard, std::filesystem::path python,
             const std::filesystem::path& folder)
    : khard_(std::move(khard)), python_(std::move(python)), folder_(folder),
      book_(folder / "book") {
  // khard() sets XDG_CONFIG_HOME to folder_/config, so the configuration has to lie in the khard
  // folder below that. Folders that already exist are no error.
  std::filesystem::create_directories(folder_ / "config" / "khard");
  std::filesystem::create_directories(book_);
  // No editor: a template khard cannot take fails instead of waiting for one.
  write_file(folder_ / "config" / "khard" / "khard.conf",
             "[addressbooks]\n[[book]]\npath = " + book_.string() +
                 "\n\n[general]\ndefault_action = list\neditor = /bin/false\n"
                 "merge_editor = /bin/false\n\n[contact table]\ndisplay = last_name\n"
                 "sort = last_name\n");
}

ProcessResult Khard::khard(std::vector<std::string> arguments, std::string_view input) const {
  RunOptions options;
  options.arguments = std::move(arguments);
  // Both variables point into folder_, which leads khard to the configuration written by the
  // constructor.
  options.environment = {{"HOME", folder_.string()},
                         {"XDG_CONFIG_HOME", (folder_ / "config").string()}};
  return run_program(khard_, folder_, input, options);
}

std::vector<KhardContact> Khard::contacts() const {
  const ProcessResult listed = khard({"list", "--parsable"});
  // EXPECT is used because ASSERT returns without a value and so does not compile in a function
  // that returns one.
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  std::string documents;
  for (const std::string& line : lines_of(listed.out)) {
    // The first column of a listed line is taken as the uid. The "---" starts a new YAML document,
    // so the reader sees one card per contact, in the order of the list, which the configuration
    // sorts by last name.
    documents += "---\n" + yaml_of(split_at_tabs(line)[0]);
  }
  RunOptions options;
  // The script is passed as an argument because standard input carries the YAML.
  options.arguments = {"-c", std::string(kKhardYamlReader)};
  const ProcessResult read = run_program(python_, folder_, documents, options);
  EXPECT_EQ(read.exit_code, 0) << read.err << documents;
  return contacts_from(lines_of(read.out));
}

std::string Khard::yaml_of(const std::string& uid) const {
  // The "uid:" prefix limits the search to that field, so a uid that also occurs in another
  // contact's text does not select that contact.
  const ProcessResult shown = khard({"show", "--format", "yaml", "uid:" + uid});
  EXPECT_EQ(shown.exit_code, 0) << shown.err;
  return shown.out;
}

ProcessResult Khard::add(std::string_view yaml) const {
  // "book" is the section name in khard.conf. The result is returned unchecked, so a test can also
  // look at a template that khard refuses.
  return khard({"new", "--addressbook", "book"}, yaml);
}

Abook::Abook(std::filesystem::path abook, std::filesystem::path folder)
    : abook_(std::move(abook)), folder_(std::move(folder)) {
  // Uses the member, since the parameter of nearly the same name has been moved from.
  std::filesystem::create_directories(folder_);
}

ProcessResult Abook::convert(std::string_view informat, std::string_view outformat,
                             std::string_view input) const {
  RunOptions options;
  // No input or output file is named, so abook converts from standard input to standard output.
  options.arguments = {"--convert", "--informat", std::string(informat), "--outformat",
                       std::string(outformat)};
  options.environment = {{"HOME", folder_.string()}};
  return run_program(abook_, folder_, input, options);
}

std::vector<std::vector<std::pair<std::string, std::string>>> abook_entries(
    std::string_view file) {
  std::vector<std::vector<std::pair<std::string, std::string>>> entries;
  // Stays false until the first section other than [format], so lines before it are dropped.
  // "[format]", "program=abook", "[0]", "name=Ann" gives one entry holding only the name.
  bool in_entry = false;
  for (const std::string& line : lines_of(file)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      in_entry = line != "[format]";
      if (in_entry) entries.emplace_back();
      continue;
    }
    // Splits at the first equals sign, so a value may contain more of them: "url=a=b" gives "url"
    // and "a=b". Repeated keys stay separate pairs.
    const std::size_t equals = line.find('=');
    if (in_entry && equals != std::string::npos) {
      entries.back().emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
  }
  return entries;
}

}  // namespace test_support
