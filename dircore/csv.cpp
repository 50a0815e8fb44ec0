#include "dircore/csv.h"

#include <algorithm>

#include "dircore/text.h"

namespace dircore {
namespace {

// Appends `value` as a CSV value: as it is, or quoted when it must be.
void append_value(std::string& out, std::string_view value) {
  const auto must_quote = [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; };
  if (std::none_of(value.begin(), value.end(), must_quote)) {
    out += value;
    return;
  }
  out += '"';
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// "1 column", "2 columns".
std::string counted(std::size_t count, std::string_view thing) {
  return std::to_string(count) + " " + std::string(thing) + (count == 1 ? "" : "s");
}

}  // namespace

void append_csv_header(std::string& out) {
  out += kRecordNumberName;
  for (const NamedField& field : kTextFields) {
    out += ',';
    out += field.name;
  }
  out += '\n';
}

void append_csv_row(std::string& out, const PhoneRecord& record) {
  out += text_of(record.record_number());
  for (const NamedField& field : kTextFields) {
    out += ',';
    append_value(out, field_value(record, field.spec));
  }
  out += '\n';
}

// One row from its first line on; a quoted value goes on over line ends.
CsvEntryReader::RowRead CsvEntryReader::read_row(std::vector<InputProblem>& problems) {
  LineReader::Line line;
  do {
    if (!lines_.next(line)) return RowRead::end;
  } while (line.text.empty() && !line.too_long);
  row_line_ = line.number;
  const auto malformed = [&](std::string what) {
    problems.push_back({row_line_, "row", std::move(what)});
    return RowRead::malformed;
  };
  if (line.too_long) {
    return malformed("line longer than " + std::to_string(LineReader::kMaxLineLength) + " bytes");
  }
  row_size_ = 0;
  std::string_view rest = line.text;
  while (true) {
    std::string& value = next_value();
    if (!rest.starts_with('"')) {
      const std::size_t end = std::min(rest.find(','), rest.size());
      value.assign(rest.substr(0, end));
      if (value.find('"') != std::string::npos) {
        return malformed("a quote inside value " + std::to_string(row_size_) +
                         ", which is not quoted");
      }
      if (end == rest.size()) return RowRead::row;
      rest.remove_prefix(end + 1);
      continue;
    }
    rest.remove_prefix(1);
    while (true) {  // inside the quotes
      const std::size_t quote = rest.find('"');
      if (quote == std::string_view::npos) {
        value += rest;
        if (!lines_.next(line)) return malformed("a quoted value is not closed");
        if (line.too_long) return malformed("a quoted value goes on over a line too long");
        value += '\n';
        rest = line.text;
        continue;
      }
      value += rest.substr(0, quote);
      rest.remove_prefix(quote + 1);
      if (!rest.starts_with('"')) break;
      value += '"';
      rest.remove_prefix(1);
    }
    if (rest.empty()) return RowRead::row;
    if (!rest.starts_with(',')) {
      return malformed("text after the closing quote of value " + std::to_string(row_size_));
    }
    rest.remove_prefix(1);
  }
}

// Without a usable header row nothing after it can be read.
void CsvEntryReader::read_header(std::vector<InputProblem>& problems) {
  header_read_ = true;
  const RowRead read = read_row(problems);
  if (read == RowRead::end) problems.push_back({1, "header", "missing: the input is empty"});
  if (read != RowRead::row) return;
  header_usable_ = true;
  for (std::size_t column = 0; column < row_size_; ++column) {
    const std::string& name = row_[column];
    const auto named = std::ranges::find(kTextFields, name, &NamedField::name);
    const bool known = named != kTextFields.end() || name == kRecordNumberName;
    const bool repeated =
        std::find(row_.begin(), row_.begin() + column, name) != row_.begin() + column;
    if (!known)
      problems.push_back({row_line_, "header", "unknown column " + quoted_for_message(name)});
    if (known && repeated) {
      problems.push_back(
          {row_line_, "header", "column " + quoted_for_message(name) + " named twice"});
    }
    const bool is_text_field = named != kTextFields.end() && !repeated;
    column_fields_.push_back(is_text_field ? static_cast<std::size_t>(named - kTextFields.begin())
                                           : kIgnored);
  }
}

bool CsvEntryReader::next(EntryText& entry, std::vector<InputProblem>& problems,
                          std::vector<InputProblem>& /*warnings*/) {
  if (!header_read_) read_header(problems);
  while (header_usable_) {
    const RowRead read = read_row(problems);
    if (read == RowRead::end) return false;
    if (read == RowRead::malformed) continue;
    if (row_size_ != column_fields_.size()) {
      problems.push_back({row_line_, "row",
                          counted(row_size_, "value") + ", the header names " +
                              counted(column_fields_.size(), "column")});
      continue;
    }
    entry.line = row_line_;
    for (std::string& value : entry.values) value.clear();
    for (std::size_t column = 0; column < row_size_; ++column) {
      if (column_fields_[column] != kIgnored) entry.values[column_fields_[column]] = row_[column];
    }
    return true;
  }
  return false;
}

std::string& CsvEntryReader::next_value() {
  if (row_size_ == row_.size()) row_.emplace_back();
  std::string& value = row_[row_size_++];
  value.clear();
  return value;
}

}  // namespace dircore
