/*
 * Writes phone records as CSV rows, and reads CSV tables with columns of various namings into
 * entries. The first call of next reads the header, which settles the separator and maps each
 * column to a field, to a candidate for the name, telephone or address, or to something left out.
 * Later rows are split into the reused strings of row_, checked against the number of columns and
 * turned into an entry by fill_entry, which copies direct fields before the choose methods pick
 * among the candidates. A malformed row is reported and passed over, while a header that cannot be
 * used ends the reading.
 */
#include "dircore/csv.h"

#include <algorithm>

#include "csv_columns.h"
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
  // Quotes inside are doubled, which is how split_row tells them from the closing one: a "b", c
  // goes out as "a ""b"", c".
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

using csv_columns::AddressPart;
using csv_columns::Rank;
using csv_columns::Use;

// Webmail writes several numbers of one kind in one value, so separated.
constexpr std::string_view kMoreValues = " ::: ";

// Indexed by the value of csv_columns::LeftOut, so the order here must follow that enum; by_name
// has no phrase and takes the column's own name instead.
constexpr std::string_view kLeftOutPhrases[] = {"e-mail",     "a note",     "a web page",
                                                "a birthday", "a nickname", "a photo"};

// Desktop address books write a date they do not have as "0/0/00".
bool holds_more_than_an_empty_date(std::string_view value) {
  // "0/0/00" is made of zeros and slashes only and counts as empty. "1/2/00" has other digits, and
  // a plain "0" has no slash, so both count as text.
  return holds_text(value) && (value.find('/') == std::string_view::npos ||
                               value.find_first_not_of("0/ ") != std::string_view::npos);
}

// A display name that is only an e-mail address names nobody.
bool is_email_address(std::string_view text) {
  const std::size_t at = text.find('@');
  return at != std::string_view::npos && at > 0 && at + 1 < text.size() &&
         text.find_first_of(" \t") == std::string_view::npos;
}

// The separator the header row holds most of outside quotes: comma, semicolon
// or tab, the first of them on a tie.
char separator_of(std::string_view header) {
  constexpr char kSeparators[] = {',', ';', '\t'};
  std::size_t counts[std::size(kSeparators)] = {};
  bool quoted = false;
  // For the header "a,b";c;d the comma is inside quotes and not counted, so the semicolon wins by
  // 2 to 0. A header of one column leaves all counts at 0, and the comma is taken.
  for (const char c : header) {
    if (c == '"') quoted = !quoted;
    for (std::size_t i = 0; i < std::size(kSeparators) && !quoted; ++i) {
      counts[i] += c == kSeparators[i];
    }
  }
  return kSeparators[std::ranges::max_element(counts) - std::begin(counts)];
}

// Appends `text`'s lines that hold text to `out`, each after ", " but the first.
void append_joined(std::string& out, std::string_view text) {
  // The ", " depends on what `out` already holds, so calls for several pieces join up: "1 Main St"
  // followed by the lines "Floor 2", "" and "Room 5" gives "1 Main St, Floor 2, Room 5".
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!holds_text(line)) continue;
    if (!out.empty()) out += ", ";
    out += line;
  }
}

// The header's warning: "2 columns left out, no field takes them: 'a', 'b'".
std::string left_out_columns(const std::vector<std::string>& quoted_names) {
  std::string text = counted(quoted_names.size(), "column") + " left out, no field takes " +
                     (quoted_names.size() == 1 ? "it: " : "them: ");
  for (const std::string& name : quoted_names) {
    // Compares addresses, not texts, so that a second column with the same name as the first still
    // gets its comma.
    if (&name != &quoted_names.front()) text += ", ";
    text += name;
  }
  return text;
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
  // The same walk through kTextFields as in the header keeps each value under its name.
  for (const NamedField& field : kTextFields) {
    out += ',';
    append_value(out, field_value(record, field.spec));
  }
  out += '\n';
}

// What the header's columns are being mapped with.
struct CsvEntryReader::HeaderNames {
  std::vector<std::string> normalised;  // of the columns mapped so far
  std::vector<std::string> telephone_groups;
  std::vector<std::string> address_groups;
  std::vector<std::string> unknown;  // quoted for the warning

  // Where `group` stands among `groups`, added at the end when new.
  static std::size_t place(std::vector<std::string>& groups, const std::string& group) {
    // A new group gets the place just past the old end, by which add_to_choice sees that it must
    // append a source at that index. The groups and the sources therefore have to grow together.
    const auto found = std::ranges::find(groups, group);
    if (found != groups.end()) return static_cast<std::size_t>(found - groups.begin());
    groups.push_back(group);
    return groups.size() - 1;
  }
};

bool CsvEntryReader::first_line_of_row(LineReader::Line& line) {
  // Blank lines between rows are skipped, but a line that is too long counts as a row even with no
  // text, so that split_row reports it. Blank lines inside a quoted value are read by split_row
  // and kept.
  do {
    if (!lines_.next(line)) return false;
  } while (line.text.empty() && !line.too_long);
  row_line_ = line.number;
  return true;
}

CsvEntryReader::RowRead CsvEntryReader::read_row(std::vector<InputProblem>& problems) {
  LineReader::Line line;
  if (!first_line_of_row(line)) return RowRead::end;
  return split_row(line, problems);
}

// One row from its first line on; a quoted value goes on over line ends.
CsvEntryReader::RowRead CsvEntryReader::split_row(LineReader::Line& line,
                                                  std::vector<InputProblem>& problems) {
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
      const std::size_t end = std::min(rest.find(separator_), rest.size());
      value.assign(rest.substr(0, end));
      if (value.find('"') != std::string::npos) {
        return malformed("a quote inside value " + std::to_string(row_size_) +
                         ", which is not quoted");
      }
      // No separator is left, so this was the last value. After a separator at the very end the
      // loop runs once more on empty text, so that "a," gives two values, the second empty.
      if (end == rest.size()) return RowRead::row;
      rest.remove_prefix(end + 1);
      continue;
    }
    rest.remove_prefix(1);
    while (true) {  // inside the quotes
      const std::size_t quote = rest.find('"');
      if (quote == std::string_view::npos) {
        // The text is taken over before the next line is read, since `rest` looks into line.text,
        // which that read changes; `rest` must then be set anew.
        value += rest;
        if (!lines_.next(line)) return malformed("a quoted value is not closed");
        if (line.too_long) return malformed("a quoted value goes on over a line too long");
        value += '\n';
        rest = line.text;
        continue;
      }
      value += rest.substr(0, quote);
      rest.remove_prefix(quote + 1);
      // A quote right after a quote stands for one quote in the value, and any other ends it. In
      // "a""b" the value grows from a to a" and then to a"b, where the last quote closes it.
      if (!rest.starts_with('"')) break;
      value += '"';
      rest.remove_prefix(1);
    }
    if (rest.empty()) return RowRead::row;
    if (!rest.starts_with(separator_)) {
      return malformed("text after the closing quote of value " + std::to_string(row_size_));
    }
    rest.remove_prefix(1);
  }
}

// Without a usable header row, one with a column that gives a field, nothing
// after it can be read.
void CsvEntryReader::read_header(std::vector<InputProblem>& problems,
                                 std::vector<InputProblem>& warnings) {
  // Set before anything can fail, so that a header that cannot be used is not looked for again in
  // the rows after it.
  header_read_ = true;
  LineReader::Line line;
  if (!first_line_of_row(line)) {
    // Bytes not of the character set are the line reader's to report.
    if (lines_.undecodable_line() == 0) {
      problems.push_back({1, "header", "missing: the input is empty"});
    }
    return;
  }
  // split_row cuts at separator_, so this must come before it.
  separator_ = separator_of(line.text);
  if (split_row(line, problems) != RowRead::row) return;
  HeaderNames names;
  bool gives_a_field = false;
  for (std::size_t column = 0; column < row_size_; ++column) {
    // map_column stands first in the condition so that it runs for every column. The other way
    // round, the first column to give a field would keep the later ones out of columns_.
    gives_a_field = map_column(column, names, problems) || gives_a_field;
  }
  if (!names.unknown.empty()) {
    warnings.push_back({row_line_, "header", left_out_columns(names.unknown)});
  }
  if (!gives_a_field) {
    problems.push_back({row_line_, "header", "none of the columns gives a field"});
  }
  header_usable_ = gives_a_field;
  // Sized only now that phrases_ is complete, as fill_entry uses the same index for both.
  phrase_met_.assign(phrases_.size(), 0);
}

// Maps the header's `column` to what it gives; true when that is a field's value.
bool CsvEntryReader::map_column(std::size_t column, HeaderNames& names,
                                std::vector<InputProblem>& problems) {
  const std::string& name = row_[column];
  names.normalised.push_back(csv_columns::normalised(name));
  const csv_columns::Column found = csv_columns::column_named(names.normalised.back());
  const bool repeated = std::find(names.normalised.begin(), names.normalised.end() - 1,
                                  names.normalised.back()) != names.normalised.end() - 1;
  const bool gives_a_field = found.use != Use::nothing && found.use != Use::unknown &&
                             found.use != Use::left_out && found.use != Use::record_number;
  // Added before any return, so that columns_[i] describes row_[i] and the size of columns_ is the
  // number of values a row must have.
  Column& mapped = columns_.emplace_back();
  // Two columns of one name would compete for the same place, so the second is reported and gives
  // nothing. Unknown and left-out columns may repeat, as phrase_for lets them share a phrase.
  if (repeated && found.use != Use::unknown && found.use != Use::left_out) {
    if (found.use != Use::nothing) {
      problems.push_back(
          {row_line_, "header", "column " + quoted_for_message(name) + " named twice"});
    }
    return false;
  }
  mapped.use = found.use;
  switch (found.use) {
    case Use::field:
      // The comparison with kAreaCode relies on the telephone fields being numbered after the
      // address fields. Either flag keeps the matching choose method from writing over values that
      // came directly.
      mapped.index = found.field;
      // Only address and telephone fields come as they are; names are chosen.
      (found.field >= kAreaCode ? direct_telephone_ : direct_address_) = true;
      break;
    case Use::family_name:
    case Use::given_name:
    case Use::display_name:
    case Use::organisation: {
      // The four uses must follow one another in the enum in this order, since choose_name reads
      // them back by the places 0 to 3. A later column of the same kind does not replace the
      // first.
      std::size_t& first = name_columns_[static_cast<std::size_t>(found.use) -
                                         static_cast<std::size_t>(Use::family_name)];
      if (first == kNoColumn) first = column;
      break;
    }
    case Use::telephone:
    case Use::telephone_type:
    case Use::address_part:
    case Use::address_type:
      add_to_choice(column, found, names);
      break;
    case Use::unknown:
      names.unknown.push_back(quoted_for_message(name));
      mapped.use = Use::left_out;
      mapped.index = phrase_for(names.unknown.back());
      break;
    case Use::left_out:
      mapped.index = phrase_for(found.left_out == csv_columns::LeftOut::by_name
                                    ? quoted_for_message(name)
                                    : std::string(kLeftOutPhrases[static_cast<std::size_t>(
                                          found.left_out)]));
      break;
    case Use::nothing:
    case Use::record_number:
      break;
  }
  return gives_a_field;
}

// Adds the column to the telephone or address it is a part of.
void CsvEntryReader::add_to_choice(std::size_t column, const csv_columns::Column& found,
                                   HeaderNames& names) {
  if (found.use == Use::telephone || found.use == Use::telephone_type) {
    // The number and its type may come in either order in the header: whichever is first creates
    // the source, and the other finds it by its group.
    const std::size_t at = HeaderNames::place(names.telephone_groups, found.group);
    if (at == telephones_.size()) telephones_.push_back({.rank = found.rank});
    (found.use == Use::telephone ? telephones_[at].value_column : telephones_[at].type_column) =
        column;
    return;
  }
  const std::size_t at = HeaderNames::place(names.address_groups, found.group);
  if (at == addresses_.size()) {
    // A part the header lacks must be kNoColumn, because value_in takes any other number, 0
    // included, for a real column.
    addresses_.emplace_back().part_columns.fill(kNoColumn);
    addresses_.back().rank = found.rank;
  }
  (found.use == Use::address_part
       ? addresses_[at].part_columns[static_cast<std::size_t>(found.part)]
       : addresses_[at].type_column) = column;
}

std::size_t CsvEntryReader::phrase_for(std::string phrase) {
  // Columns with the same phrase share one index, so that an entry with three e-mail addresses
  // says "e-mail" once.
  const auto found = std::ranges::find(phrases_, phrase);
  if (found != phrases_.end()) return static_cast<std::size_t>(found - phrases_.begin());
  phrases_.push_back(std::move(phrase));
  return phrases_.size() - 1;
}

// A row has one value per column; some address books end every row with one
// more separator, whose empty values are passed over.
bool CsvEntryReader::row_fits_header(std::vector<InputProblem>& problems) const {
  // The offset is cut to row_size_ because subspan must not start past the end. With three
  // columns, a row of four values passes if the fourth is empty; a row of two fails on its size.
  const auto past_the_columns = std::span(row_).subspan(0, row_size_).subspan(
      std::min(columns_.size(), row_size_));
  if (row_size_ >= columns_.size() && std::ranges::all_of(past_the_columns, &std::string::empty))
    return true;
  problems.push_back({row_line_, "row",
                      counted(row_size_, "value") + ", the header names " +
                          counted(columns_.size(), "column")});
  return false;
}

// A column that is absent reads as an empty value, so the choose methods need no test for it. The
// view looks into row_ and holds only until the next row is split.
std::string_view CsvEntryReader::value_in(std::size_t column) const {
  return column == kNoColumn ? std::string_view() : std::string_view(row_[column]);
}

// Needs a row that passed row_fits_header, as it reads row_ at every column's index. The caller's
// entry may still hold the row before, so everything is emptied first; fill_address relies on that
// for the street.
void CsvEntryReader::fill_entry(EntryText& entry) {
  entry.line = row_line_;
  for (std::string& value : entry.values) value.clear();
  entry.record_key.clear();
  entry.record_key_line = 0;
  entry.left_out.clear();
  std::ranges::fill(phrase_met_, 0);
  for (std::size_t column = 0; column < columns_.size(); ++column) {
    const Column& mapped = columns_[column];
    const std::string& value = row_[column];
    if (mapped.use == Use::field) entry.values[mapped.index] = value;
    if (mapped.use == Use::left_out && holds_more_than_an_empty_date(value)) {
      phrase_met_[mapped.index] = 1;
    }
    if (mapped.use == Use::record_number && !value.empty()) {
      entry.record_key = value;
      entry.record_key_line = row_line_;
    }
  }
  choose_name(entry);
  choose_telephone(entry);
  choose_address(entry);
  for (std::size_t phrase = 0; phrase < phrases_.size(); ++phrase) {
    if (phrase_met_[phrase]) entry.left_out.push_back(phrases_[phrase]);
  }
}

// The family and given names; without a family name the display name, else the
// organisation, whole as the last name.
void CsvEntryReader::choose_name(EntryText& entry) const {
  const std::string_view family = value_in(name_columns_[0]);
  const std::string_view given = value_in(name_columns_[1]);
  const std::string_view display = value_in(name_columns_[2]);
  const std::string_view organisation = value_in(name_columns_[3]);
  std::string& last = entry.values[kLastName];
  std::string& first = entry.values[kFirstName];
  // A display name is taken whole: with no family name, given "Ann" and display "Ann Lee", the
  // last name becomes "Ann Lee" and the first name stays empty.
  if (!holds_text(family) && holds_text(display) && !is_email_address(display)) {
    last = display;
  } else if (!holds_text(family) && holds_text(organisation)) {
    last = organisation;
    return;
  } else {
    // Also reached when there is no family name and nothing to replace it, so the last name can be
    // empty beside a given name.
    last = family;
    first = given;
  }
  if (holds_text(organisation)) entry.left_out.emplace_back("the organisation");
}

// The first of the lowest rank; the others, and the numbers after the first of
// a value, are left out.
void CsvEntryReader::choose_telephone(EntryText& entry) const {
  const TelephoneSource* chosen = nullptr;
  Rank best = Rank::unwanted;
  std::size_t numbers = 0;
  for (const TelephoneSource& source : telephones_) {
    const std::string_view value = value_in(source.value_column);
    if (!holds_text(value)) continue;
    // Counts the separators, and the line after the loop adds one: a value with two numbers counts
    // 2. With one number in another source the total is 3, and 2 are noted as left out once one is
    // chosen.
    for (std::size_t at = 0; (at = value.find(kMoreValues, at)) != std::string_view::npos;
         at += kMoreValues.size()) {
      ++numbers;
    }
    ++numbers;
    const Rank rank = source.type_column == kNoColumn
                          ? source.rank
                          : csv_columns::telephone_rank(value_in(source.type_column));
    // The test for null lets the first source with text be chosen even at the rank `best` starts
    // from. An equal rank does not replace it, so header order decides ties. With direct telephone
    // fields nothing is chosen, and all the numbers count as left out.
    if (direct_telephone_ || (chosen != nullptr && rank >= best)) continue;
    chosen = &source;
    best = rank;
  }
  if (chosen != nullptr) {
    const std::string_view value = value_in(chosen->value_column);
    auto [area, number] = telephone_parts(std::string(value.substr(0, value.find(kMoreValues))));
    entry.values[kAreaCode] = std::move(area);
    entry.values[kTelephoneNumber] = std::move(number);
    --numbers;
  }
  note_more_left_out(entry, numbers, "telephone", "telephones");
}

// The first of the lowest rank; the street joined from its parts.
void CsvEntryReader::choose_address(EntryText& entry) const {
  const AddressSource* chosen = nullptr;
  Rank best = Rank::unwanted;
  std::size_t addresses = 0;
  for (const AddressSource& source : addresses_) {
    // Any part with text makes an address, even a country alone; a type without parts does not.
    if (!std::ranges::any_of(source.part_columns,
                             [&](std::size_t column) { return holds_text(value_in(column)); })) {
      continue;
    }
    ++addresses;
    const Rank rank = source.type_column == kNoColumn
                          ? source.rank
                          : csv_columns::address_rank(value_in(source.type_column));
    if (direct_address_ || (chosen != nullptr && rank >= best)) continue;
    chosen = &source;
    best = rank;
  }
  if (chosen != nullptr) {
    --addresses;
    fill_address(entry, *chosen);
  }
  note_more_left_out(entry, addresses, "address", "addresses");
}

// The street is its parts joined, else the post office box, else the whole
// address as written when it has no parts.
void CsvEntryReader::fill_address(EntryText& entry, const AddressSource& address) const {
  const auto part = [&](AddressPart part) {
    return value_in(address.part_columns[static_cast<std::size_t>(part)]);
  };
  std::string& street = entry.values[kStreetAddress];
  for (const AddressPart piece : {AddressPart::street, AddressPart::extended, AddressPart::street3})
    append_joined(street, part(piece));
  // A PO box alone becomes the street. Beside a street it has no field of its own and is noted as
  // left out.
  if (street.empty()) {
    append_joined(street, part(AddressPart::po_box));
  } else if (holds_text(part(AddressPart::po_box))) {
    entry.left_out.emplace_back("a PO box");
  }
  entry.values[kCity] = part(AddressPart::city);
  entry.values[kState] = part(AddressPart::region);
  entry.values[kZipCode] = part(AddressPart::postal_code);
  const bool has_parts = !street.empty() || holds_text(entry.values[kCity]) ||
                         holds_text(entry.values[kState]) || holds_text(entry.values[kZipCode]);
  // Used only when the parts gave nothing, since it would repeat them. "1 Main St" and
  // "Springfield" on two lines become the street "1 Main St, Springfield", with the city left
  // empty.
  if (!has_parts) append_joined(street, part(AddressPart::formatted));
  if (holds_text(part(AddressPart::country))) entry.left_out.emplace_back("the country");
}

bool CsvEntryReader::next(EntryText& entry, std::vector<InputProblem>& problems,
                          std::vector<InputProblem>& warnings) {
  if (!header_read_) read_header(problems, warnings);
  while (header_usable_) {
    const RowRead read = read_row(problems);
    if (read == RowRead::end) return false;
    // Reading goes on at the line after the one where the split stopped, so one call can report
    // several bad rows before it returns an entry.
    if (read == RowRead::malformed || !row_fits_header(problems)) continue;
    fill_entry(entry);
    return true;
  }
  return false;
}

std::string& CsvEntryReader::next_value() {
  // row_ only grows and its strings are reused, so those from row_size_ on may hold values of an
  // earlier, longer row and must not be read.
  if (row_size_ == row_.size()) row_.emplace_back();
  std::string& value = row_[row_size_++];
  value.clear();
  return value;
}

}  // namespace dircore
