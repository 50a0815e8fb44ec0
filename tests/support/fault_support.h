// What the fault suites share: how many rounds to try and from which seed;
// diradd entries made up at random; and the looks at a file after a fault.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "dialogue_text.h"
#include "process.h"
#include "dircore/record.h"

namespace fault_test {

using dircore::PhoneRecord;

// Runs a program with standard input from `input_file`.
test_support::RunOptions input_from(const std::filesystem::path& input_file);

// The whole number in environment variable `name`, or `ci_default` when unset.
int rounds_from_environment(const char* name, int ci_default);

// DIRECTORY_FAULT_SEED when set, else `fixed`; tests print it on failure.
std::uint32_t seed_or(std::uint32_t fixed);

// A whole number drawn evenly from [low, high].
int draw(std::mt19937& random, int low, int high);

// One entry as diradd is fed it: eight answers each ended by LF, then the
// answer to the add-another question; and the record it stores.
struct TypedEntry {
  std::string input;
  std::size_t answers_length = 0;  // bytes up to the end of the eighth answer
  PhoneRecord stored;
};

// An entry of random answers of random lengths, some longer than their fields,
// to be stored under `number`.
TypedEntry random_entry(int number, std::mt19937& random, std::string_view another = "Y");

inline const std::string kLastNamePrompt = test_support::line("ENTER LAST NAME");

// Starts dirview on the directory in `directory` and checks that it lists the
// file and ends normally, then runs the engine's integrity check. dirview goes
// first: as a reader it rolls back what a killed writer left unfinished.
void expect_opens_cleanly(const std::filesystem::path& directory);

// The first line of a fatal report for file status `status` on phone.dat.
std::string status_report_line(std::string_view status);

// True when `stored` is `before` followed by the first entries of `added`, and
// nothing else.
bool is_prefix_extension(const std::vector<PhoneRecord>& stored,
                         const std::vector<PhoneRecord>& before,
                         const std::vector<PhoneRecord>& added);

}  // namespace fault_test
