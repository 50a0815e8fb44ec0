// What the fuzzers of the CSV and vCard readers share: every entry a reader
// delivers is checked, and each one that passes must come back the same from the
// writer of its format and the reader again.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dircore/entry_text.h"
#include "dircore/line_reader.h"
#include "dircore/record.h"

namespace exchange_fuzzing {

// Reads `input` with a Reader (CsvEntryReader, VcardEntryReader); `write` makes the
// text of one record for a fresh reader. The first byte chooses --cut.
template <typename Reader, typename Write, typename Comes_back>
void read_and_write_back(std::string_view input, Write write, Comes_back comes_back) {
  if (input.empty()) return;
  const bool cut = (input[0] & 1) != 0;
  input.remove_prefix(1);
  dircore::LineReader lines(input);
  Reader reader(lines);
  dircore::EntryText entry;
  std::vector<dircore::InputProblem> problems, warnings;
  while (reader.next(entry, problems, warnings)) {
    dircore::PhoneRecord record;
    record.fill(' ');
    if (!dircore::fill_record(entry, cut, record, problems, warnings)) continue;
    if (!comes_back(record)) continue;
    const std::string text = write(record);
    dircore::LineReader again_lines(text);
    Reader again(again_lines);
    dircore::EntryText again_entry;
    std::vector<dircore::InputProblem> again_problems, again_warnings;
    dircore::PhoneRecord again_record;
    again_record.fill(' ');
    if (!again.next(again_entry, again_problems, again_warnings) ||
        !dircore::fill_record(again_entry, false, again_record, again_problems, again_warnings) ||
        !again_problems.empty() || !again_warnings.empty() || again_record != record) {
      std::abort();  // what was written does not read back as the same entry
    }
  }
}

}  // namespace exchange_fuzzing
