// Two address book clients nobody here wrote, run as separate processes on a
// test's own files: khard (0.18; a vdir address book, its contacts shown as YAML
// and read with Python's yaml module) and abook (0.6; --convert between its own
// address book file and vCards). Each keeps its configuration in a folder of the
// test's, never the user's.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "process.h"

namespace test_support {

// A program found on PATH, or nullopt when it is not installed.
std::optional<std::filesystem::path> installed_program(std::string_view name);

struct KhardAddress {
  std::string type;  // "home", "work", ...
  std::string box, extended, street, code, city, region, country;

  friend bool operator==(const KhardAddress&, const KhardAddress&) = default;
};

struct KhardContact {
  std::string formatted_name, first_name, last_name;
  std::vector<std::pair<std::string, std::string>> phones;  // type, number
  std::vector<KhardAddress> addresses;

  friend bool operator==(const KhardContact&, const KhardContact&) = default;
};

void PrintTo(const KhardContact& contact, std::ostream* out);

// khard with a configuration in `folder` naming one address book, "book": the
// vdir `folder`/book.
class Khard {
 public:
  Khard(std::filesystem::path khard, std::filesystem::path python,
        const std::filesystem::path& folder);

  const std::filesystem::path& book() const { return book_; }

  // Every contact of the book, in the order of their last names.
  std::vector<KhardContact> contacts() const;

  // `khard new` on a YAML template; the new card is a file in book().
  ProcessResult add(std::string_view yaml) const;

 private:
  ProcessResult khard(std::vector<std::string> arguments, std::string_view input = "") const;
  // What `khard show --format yaml` writes for the contact of `uid`.
  std::string yaml_of(const std::string& uid) const;

  std::filesystem::path khard_;
  std::filesystem::path python_;
  std::filesystem::path folder_;
  std::filesystem::path book_;
};

// abook --convert with HOME in `folder`, so that it reads no user's files.
class Abook {
 public:
  Abook(std::filesystem::path abook, std::filesystem::path folder);

  // What abook writes in `outformat` (abook, vcard, csv, ...) for `input` read
  // in `informat`.
  ProcessResult convert(std::string_view informat, std::string_view outformat,
                        std::string_view input) const;

 private:
  std::filesystem::path abook_;
  std::filesystem::path folder_;
};

// The entries of an abook address book file, each as its "key=value" lines in
// the file's order (the [format] section aside).
std::vector<std::vector<std::pair<std::string, std::string>>> abook_entries(std::string_view file);

}  // namespace test_support
