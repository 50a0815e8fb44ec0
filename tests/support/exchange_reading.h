// The exchange formats in-process, for their tests: every entry a reader gives
// for some bytes with the problems it met, the entries a test expects by field
// name, a record made of its text values, and problems as gtest prints them.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dircore/entry_text.h"
#include "dircore/line_reader.h"
#include "dircore/record.h"

namespace dircore {
inline void PrintTo(const InputProblem& problem, std::ostream* out) {
  *out << problem.line << ": " << problem.field << ": " << problem.what;
}
}  // namespace dircore

namespace exchange_test {

// Values by field, for the entries and records of a test.
using FieldValues = std::vector<std::pair<dircore::TextField, std::string>>;

// An entry as a test expects it: the line it starts on, and its values by field
// (the others empty).
struct ExpectedEntry {
  std::size_t line;
  std::array<std::string, 8> values;
};

inline ExpectedEntry entry_on(std::size_t line, const FieldValues& values) {
  ExpectedEntry entry{line, {}};
  for (const auto& [field, value] : values) entry.values[field] = value;
  return entry;
}

struct ReadEntries {
  std::vector<ExpectedEntry> entries;
  std::vector<dircore::InputProblem> problems;
  std::vector<dircore::InputProblem> warnings;
};

// Every entry a Reader (CsvEntryReader, VcardEntryReader) gives for `input`.
template <typename Reader>
ReadEntries read_all(std::string_view input) {
  dircore::LineReader lines(input);
  Reader reader(lines);
  ReadEntries read;
  dircore::EntryText entry;
  while (reader.next(entry, read.problems, read.warnings)) read.entries.push_back({entry.line, entry.values});
  return read;
}

inline void expect_entries(const ReadEntries& read, const std::vector<ExpectedEntry>& expected) {
  ASSERT_EQ(read.entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(read.entries[i].line, expected[i].line) << "entry " << i;
    EXPECT_EQ(read.entries[i].values, expected[i].values) << "entry " << i;
  }
}

// A case of reading: an input, the entries it gives and the problems met.
struct ReadCase {
  std::string name;
  std::string input;
  std::vector<ExpectedEntry> entries;
  std::vector<dircore::InputProblem> problems;
};

inline void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

// Reads `c`'s input with a Reader and checks its entries and its problems.
template <typename Reader>
void expect_reading(const ReadCase& c) {
  const ReadEntries read = read_all<Reader>(c.input);
  EXPECT_EQ(read.problems, c.problems);
  expect_entries(read, c.entries);
}

// A record numbered `number` with the values given, the other fields blank.
inline dircore::PhoneRecord record_of(std::string_view number, const FieldValues& values) {
  dircore::PhoneRecord record;
  record.fill(' ');
  dircore::set_field(record.record_number(), number);
  for (const auto& [field, value] : values) {
    dircore::set_field(record.field(dircore::kTextFields[field].spec), value);
  }
  return record;
}

}  // namespace exchange_test
