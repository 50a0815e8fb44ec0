// Entries as text outside the directory: the names of the fields in exchanged
// files, the checks a value passes before it goes into a field, and the problems
// reported against a place in an input file.
//
// A control character here is one of U+0000-U+001F, U+007F and U+0080-U+009F,
// or a byte 0x80-0x9F that is not part of a UTF-8 character (which 8-bit
// terminals take as a control too).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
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

// The length of the valid UTF-8 character that starts text[at], or 0.
std::size_t utf8_character_length(std::string_view text, std::size_t at);

// The length of the character at text[at]: of its UTF-8 sequence, or 1 for a byte
// that starts none.
std::size_t character_length(std::string_view text, std::size_t at);

// True when the character at text[at] is a control character.
bool is_control_character(std::string_view text, std::size_t at);

// The first control character of the text that is not in `allowed` (ASCII
// controls only), or npos.
std::size_t find_control_character(std::string_view text, std::string_view allowed = {});

// Appends `text` with each backslash written as \\, tab, line feed and carriage
// return as \t, \n and \r, and every other control character as \xHH for each
// of its bytes: one line that can act on no terminal.
void append_escaped(std::string& out, std::string_view text);

// `text` escaped as append_escaped does, and each byte that is part of no UTF-8
// character as \xHH too, in single quotes: input shown in a message, whatever
// its encoding (a UTF-16 file's bytes FF FE, say).
std::string quoted_for_message(std::string_view text);

// True when `text` holds `part`, ASCII letters compared without their case.
bool contains_ignoring_case(std::string_view text, std::string_view part);

// An entry as read from a file: its eight text values, the line it starts on and,
// where a value came from a line of its own, that line (0 otherwise).
struct EntryText {
  std::size_t line = 0;
  std::array<std::string, 8> values;
  std::array<std::size_t, 8> value_lines{};
};

// "FILE:LINE: field: what is wrong".
struct InputProblem {
  std::size_t line;
  std::string field;
  std::string what;

  friend bool operator==(const InputProblem&, const InputProblem&) = default;
};

// Checks every value of `entry` and puts the values into `record`'s text fields:
// each value must be UTF-8 without control characters, the last name not blank,
// and each value, its trailing spaces aside, no longer than its field. With
// `cut_long_values` a value too long is cut at the last whole character that fits
// and reported in `warnings` instead; a last name left blank by the cut is a
// problem. Returns false when `problems` got any.
bool fill_record(const EntryText& entry, bool cut_long_values, PhoneRecord& record,
                 std::vector<InputProblem>& problems, std::vector<InputProblem>& warnings);

}  // namespace dircore
