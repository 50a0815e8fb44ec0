// What the tests of direxport and dirimport share: entries given by their eight
// values, the fixtures folder, the two programs run in a test's own folder, and
// the system's Python with the csv module and python3-vobject, readers of CSV and
// vCard that nobody here wrote.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dircore/entry_text.h"
#include "process.h"
#include "dircore/record.h"
#include "store_fixture.h"

namespace exchange_test {

using Values = std::array<std::string, 8>;  // the text fields in record order

inline dircore::PhoneRecord filled(std::string_view number, const Values& values) {
  dircore::PhoneRecord record;
  record.fill(' ');
  dircore::set_field(record.record_number(), number);
  for (std::size_t i = 0; i < values.size(); ++i) {
    dircore::set_field(record.field(dircore::kTextFields[i].spec), values[i]);
  }
  return record;
}

inline Values values_of(const dircore::PhoneRecord& record) {
  Values values;
  for (std::size_t i = 0; i < values.size(); ++i) {
    values[i] = dircore::field_value(record, dircore::kTextFields[i].spec);
  }
  return values;
}

inline std::filesystem::path fixture(std::string_view name) {
  return std::filesystem::path(EXCHANGE_FIXTURE_DIR) / name;
}

// A test's folder with a directory in it.
class ExchangeTest : public test_support::FreshFolderTest {
 protected:
  void make(const std::vector<dircore::PhoneRecord>& entries) {
    test_support::make_directory(phone_dat(), entries);
  }

  // Record numbers and values of the stored entries, the seed aside.
  std::vector<std::pair<std::string, Values>> stored() const {
    std::vector<std::pair<std::string, Values>> entries;
    for (const dircore::PhoneRecord& record : test_support::stored_records(phone_dat())) {
      const std::string number(dircore::text_of(record.record_number()));
      if (number != dircore::kSeedNumber) entries.emplace_back(number, values_of(record));
    }
    return entries;
  }

  test_support::ProcessResult run(std::string_view program, std::vector<std::string> arguments,
                                  std::string_view input = "") const {
    test_support::RunOptions options;
    options.arguments = std::move(arguments);
    return test_support::run_program(test_support::program_path(program), dir_.path(), input,
                                     options);
  }

  // Runs a Python script with the system's interpreter, `input` on its standard input.
  test_support::ProcessResult python(std::string_view script, std::string_view input = "") const {
    test_support::RunOptions options;
    options.arguments = {"-c", std::string(script)};
    return test_support::run_program(SYSTEM_PYTHON, dir_.path(), input, options);
  }
};

}  // namespace exchange_test
