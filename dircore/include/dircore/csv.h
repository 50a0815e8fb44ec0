// Entries as comma-separated values (RFC 4180): a header row naming the columns,
// then one row per entry. A value holding a comma, a quote or a line break is
// quoted, with each quote inside doubled.
#pragma once

#include <string>
#include <vector>

#include "dircore/entry_text.h"
#include "dircore/line_reader.h"
#include "dircore/record.h"

namespace dircore {

// The header direxport writes: record_number, then the eight text fields in
// record order, and LF.
void append_csv_header(std::string& out);

// An entry's row in the header's order, each value without its trailing spaces,
// and LF.
void append_csv_row(std::string& out, const PhoneRecord& record);

// Reads entries from CSV: a header row naming columns of append_csv_header in any
// order, each at most once (record_number is accepted and its values ignored),
// then rows with one value per column; empty lines are passed over. Rows end at
// LF or CR LF, and a quoted value may hold line breaks.
class CsvEntryReader {
 public:
  explicit CsvEntryReader(LineReader& lines) : lines_(lines) {}

  // The next entry, its fields not named by the header left empty; false at the
  // end. Every problem met on the way (the header's, or a malformed row's, which
  // is passed over) is added to `problems`. What the input says that the reader
  // does not act on goes to `warnings`.
  bool next(EntryText& entry, std::vector<InputProblem>& problems,
            std::vector<InputProblem>& warnings);

 private:
  enum class RowRead { row, malformed, end };
  RowRead read_row(std::vector<InputProblem>& problems);
  void read_header(std::vector<InputProblem>& problems);
  std::string& next_value();

  LineReader& lines_;
  bool header_read_ = false;
  bool header_usable_ = false;
  // For each column: where its field stands in kTextFields, or kIgnored.
  static constexpr std::size_t kIgnored = kTextFields.size();
  std::vector<std::size_t> column_fields_;
  std::size_t row_line_ = 0;
  std::vector<std::string> row_;  // the values of the row read last, kept for reuse
  std::size_t row_size_ = 0;      // how many of them it had
};

}  // namespace dircore
