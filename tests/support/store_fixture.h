// Directories made and inspected for tests, through the store and through SQLite
// directly (to see what is really on disk).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process.h"
#include "dircore/record.h"

namespace test_support {

// An entry: all spaces, with the given record number and names.
dircore::PhoneRecord entry(std::string_view number, std::string_view last_name,
                           std::string_view first_name = "");

// A new directory at `path` holding the seed and then `entries`, written in order.
void make_directory(const std::string& path, const std::vector<dircore::PhoneRecord>& entries);

// The same directory as a file of the first format, as the programs made it
// before they kept the records in last-name order; with `identity`, or without
// one as files made before directories had identities.
void make_older_directory(const std::string& path, const std::vector<dircore::PhoneRecord>& entries,
                          std::optional<std::uint64_t> identity = std::nullopt);

// The format a directory file names (its user_version), read with plain SQLite.
int stored_format(const std::string& path);

// Every stored record in record-number order, read with plain SQLite.
std::vector<dircore::PhoneRecord> stored_records(const std::string& path);

// Cuts the stored record numbered `number` to its first `length` bytes, as
// damage to the file would.
void cut_record_short(const std::string& path, std::string_view number, int length);

// True when the engine's integrity check of the file passes.
bool integrity_ok(const std::string& path);

// A test in a fresh folder of its own, where the programs it runs look for
// phone.dat.
class FreshFolderTest : public ::testing::Test {
 protected:
  std::string phone_dat() const { return (dir_ / "phone.dat").string(); }

  TempDir dir_;
};

}  // namespace test_support
