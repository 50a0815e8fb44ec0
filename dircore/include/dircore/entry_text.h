// Entries as text outside the directory: the names of the fields in exchanged
// files, the checks a value passes before it goes into a field, and the problems
// reported against a place in an input file. What makes a value UTF-8 and what
// a control character is comes from text.h.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dircore/record.h"

namespace dircore {

struct NamedField {
  std::string_view name;  // as in file headers and messages: "last_name"
  FieldSpec spec;
};

inline constexpr std::string_view kRecordNumberName = "record_number";

// The eight text fields of an entry in record order.
inline constexpr std::array<NamedField, 8> kTextFields{{
    {"last_name", fields::last_name},
    {"first_name", fields::first_name},
    {"street_address", fields::street_address},
    {"city", fields::city},
    {"state", fields::state},
    {"zip_code", fields::zip_code},
    {"area_code", fields::area_code},
    {"telephone_number", fields::telephone_number},
}};

// Where each text field stands in kTextFields.
enum TextField : std::size_t {
  kLastName,
  kFirstName,
  kStreetAddress,
  kCity,
  kState,
  kZipCode,
  kAreaCode,
  kTelephoneNumber,
};

// The text without its trailing spaces.
std::string_view without_trailing_spaces(std::string_view text);

// The field's bytes without the spaces that pad it.
inline std::string_view field_value(const PhoneRecord& record, FieldSpec spec) {
  return without_trailing_spaces(text_of(record.field(spec)));
}

// True when `text` holds more than spaces and tabs.
bool holds_text(std::string_view text);

// A telephone written as "(AREA) NUMBER" apart: AREA is `area_code_length` bytes
// when given and a ")" follows them, else all before the first ")"; one space
// after the ")" is dropped. A text that does not start with "(", or holds no
// ")", is all number.
std::pair<std::string, std::string> telephone_parts(
    std::string text, std::optional<std::size_t> area_code_length = std::nullopt);

// An entry as read from a file: its eight text values, the line it starts on and,
// where a value came from a line of its own, that line (0 otherwise).
struct EntryText {
  std::size_t line = 0;
  std::array<std::string, 8> values;
  std::array<std::size_t, 8> value_lines{};
  // The record number the input gives the entry, as written there (the
  // record_number column of a CSV row, the UID of a card), or empty.
  std::string record_key;
  std::size_t record_key_line = 0;
  // What the input held for the entry that no field keeps, each as a short
  // phrase for a warning: "another telephone", "2 more addresses", "e-mail",
  // "a note", "the country".
  std::vector<std::string> left_out;
};

// Notes in `left_out` that `count` more of a kind were read than kept: "another
// telephone" for one, "2 more telephones" for two; nothing for none.
void note_more_left_out(EntryText& entry, std::size_t count, std::string_view thing,
                        std::string_view things);

// "FILE:LINE: field: what is wrong".
struct InputProblem {
  std::size_t line;
  std::string field;
  std::string what;

  friend bool operator==(const InputProblem&, const InputProblem&) = default;
};

// Checks every value of `entry` and puts the values into `record`'s text fields:
// each value must be UTF-8 without control characters, the last name not blank,
// and each value, its trailing spaces aside, no longer than its field. A state
// written out ("New York", "Québec") goes in as its code (region_codes.h). With
// `cut_long_values` a value too long is cut at the last whole character that fits
// and reported in `warnings` instead; a last name left blank by the cut is a
// problem. What the entry left out is one warning, "left out: e-mail, a note".
// An entry with neither a last name nor a telephone number is passed over with a
// warning and its values are not checked. Returns true when `record` holds the
// entry to store: false when `problems` got any or the entry was passed over.
bool fill_record(const EntryText& entry, bool cut_long_values, PhoneRecord& record,
                 std::vector<InputProblem>& problems, std::vector<InputProblem>& warnings);

}  // namespace dircore
