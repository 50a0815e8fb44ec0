// Entries as comma-separated values (RFC 4180): a header row naming the columns,
// then one row per entry. A value holding a comma, a quote or a line break is
// quoted, with each quote inside doubled.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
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

namespace csv_columns {

// What a header's column gives.
enum class Use : unsigned char {
  nothing,        // the file's bookkeeping, passed over
  unknown,        // what no field takes: named in a warning, its values left out
  field,          // a text field as it is
  record_number,  // the number the input gives the entry
  family_name,    // the parts of a name to choose from
  given_name,
  display_name,
  organisation,
  telephone,  // a telephone to choose from, or its type
  telephone_type,
  address_part,  // a part of an address to choose from, or its type
  address_type,
  left_out,  // what no field keeps
};

// How a telephone or an address stands in the choice of one: the first of the
// lowest rank is chosen.
enum class Rank : unsigned char { preferred, mobile_or_voice, home, work, other, unwanted };

enum class AddressPart : unsigned char {
  street,
  extended,
  street3,
  po_box,
  city,
  region,
  postal_code,
  country,
  formatted,  // the whole address in lines, for an address without its parts
};
inline constexpr std::size_t kAddressParts = 9;

struct Column;

// What a left-out column's values are called in EntryText::left_out.
enum class LeftOut : unsigned char {
  email,
  note,
  web_page,
  birthday,
  nickname,
  photo,
  by_name,  // the column's name, quoted
};

}  // namespace csv_columns

// Reads entries from CSV: a header row naming the columns, then rows with one
// value per column; empty lines are passed over. The values are separated by
// commas, semicolons or tabs, whichever the header row holds most of outside
// quotes. A quoted value may hold separators, doubled quotes and line breaks.
//
// The columns are those of append_csv_header in any order, and those that
// webmail and desktop address books export, each at most once (see
// csv_columns.cpp). Each is mapped once, when the header is read; each row then
// gives its entry by the choices every exchange format makes: the family and
// given names, else the display name, else the organisation, as the last name;
// the preferred telephone, else a mobile or voice one, else home, then work,
// then any other, a fax or pager last; the preferred address, else home, else
// work, else the first. What the row holds that no field keeps goes to the
// entry's left_out; columns no field takes are named in one warning.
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
  static constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);
  struct Column {
    csv_columns::Use use = csv_columns::Use::nothing;
    std::size_t index = 0;  // the field, or the phrase of a left-out column
  };
  // A telephone to choose from: its value's column, ranked by its type column
  // or else by the column's name.
  struct TelephoneSource {
    std::size_t value_column = kNoColumn;
    std::size_t type_column = kNoColumn;
    csv_columns::Rank rank = csv_columns::Rank::other;
  };
  struct AddressSource {
    std::array<std::size_t, csv_columns::kAddressParts> part_columns;
    std::size_t type_column = kNoColumn;
    csv_columns::Rank rank = csv_columns::Rank::other;
  };

  enum class RowRead { row, malformed, end };
  RowRead read_row(std::vector<InputProblem>& problems);
  RowRead split_row(LineReader::Line& line, std::vector<InputProblem>& problems);
  bool first_line_of_row(LineReader::Line& line);
  void read_header(std::vector<InputProblem>& problems, std::vector<InputProblem>& warnings);
  struct HeaderNames;
  bool map_column(std::size_t column, HeaderNames& names,
                  std::vector<InputProblem>& problems);
  void add_to_choice(std::size_t column, const csv_columns::Column& found, HeaderNames& names);
  std::size_t phrase_for(std::string phrase);
  bool row_fits_header(std::vector<InputProblem>& problems) const;
  void fill_entry(EntryText& entry);
  void choose_name(EntryText& entry) const;
  void choose_telephone(EntryText& entry) const;
  void choose_address(EntryText& entry) const;
  void fill_address(EntryText& entry, const AddressSource& address) const;
  std::string_view value_in(std::size_t column) const;
  std::string& next_value();

  LineReader& lines_;
  bool header_read_ = false;
  bool header_usable_ = false;
  char separator_ = ',';
  std::vector<Column> columns_;
  std::vector<TelephoneSource> telephones_;
  std::vector<AddressSource> addresses_;
  // The first column of each part of a name, Use::family_name to organisation.
  std::array<std::size_t, 4> name_columns_{kNoColumn, kNoColumn, kNoColumn, kNoColumn};
  bool direct_telephone_ = false;  // area_code or telephone_number is a column
  bool direct_address_ = false;    // street_address, city, state or zip_code is
  std::vector<std::string> phrases_;  // what left-out columns' values are called
  std::vector<char> phrase_met_;      // whether the row read last has each
  std::size_t row_line_ = 0;
  std::vector<std::string> row_;  // the values of the row read last, kept for reuse
  std::size_t row_size_ = 0;      // how many of them it had
};

}  // namespace dircore
