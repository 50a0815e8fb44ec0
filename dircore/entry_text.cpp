/*
 * Turns the text values of one entry into the fixed-width fields of a directory record.
 * fill_record takes the fields in table order, checks each value's encoding, control characters
 * and width, and stores those that pass, while problems and warnings collect in the caller's
 * lists. The smaller functions split telephones, test for blanks and word the remarks on what was
 * left out.
 */
#include "dircore/entry_text.h"

#include <cstdio>
#include <utility>

#include "dircore/region_codes.h"
#include "dircore/text.h"

namespace dircore {
namespace {

// Plain char may be signed, and then a comparison with 0xC2 would never hold. The index is not
// checked.
unsigned char byte_at(std::string_view text, std::size_t at) {
  return static_cast<unsigned char>(text[at]);
}

std::string formatted(const char* format, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string byte_code(unsigned char byte) { return formatted("0x%02X", byte); }

// What a control character of UTF-8 text is called in a problem: line breaks by
// name, others by code point.
std::string describe_control(std::string_view text, std::size_t at) {
  // Needs text already found to be UTF-8, since it reads the byte after a 0xC2. For C2 85 that
  // second byte is itself the code point, giving U+0085.
  const unsigned char byte = byte_at(text, at);
  if (byte == '\n' || byte == '\r') return "holds a line break";
  // U+0080-U+009F are C2 80 to C2 9F.
  const unsigned code = byte == 0xC2 ? byte_at(text, at + 1) : byte;
  return "holds control character " + formatted("U+%04X", code);
}

// A state written out, "New York", as its code; any other value as it is.
std::string_view as_state(std::string_view value) { return region_code(value).value_or(value); }

// The phrases of what the entry held that no field keeps, in the order given.
std::string joined(const std::vector<std::string>& phrases) {
  std::string text;
  for (const std::string& phrase : phrases) {
    if (!text.empty()) text += ", ";
    text += phrase;
  }
  return text;
}

bool is_blank_value(const EntryText& entry, std::size_t field) {
  return without_trailing_spaces(entry.values[field]).empty();
}

}  // namespace

// Returns a view into the same text, so it lives no longer than that text. Tabs are kept, whereas
// holds_text counts them as blank.
std::string_view without_trailing_spaces(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

bool holds_text(std::string_view text) {
  return text.find_first_not_of(" \t") != std::string_view::npos;
}

// A count of zero adds nothing; one gives "another ...", three gives "3 more ...".
void note_more_left_out(EntryText& entry, std::size_t count, std::string_view thing,
                        std::string_view things) {
  if (count == 1) entry.left_out.push_back("another " + std::string(thing));
  if (count > 1) entry.left_out.push_back(std::to_string(count) + " more " + std::string(things));
}

// "(212) 555-1234" gives "212" and "555-1234". Text without an opening or closing bracket comes
// back whole as the number, with an empty area code.
std::pair<std::string, std::string> telephone_parts(std::string text,
                                                     std::optional<std::size_t> area_code_length) {
  if (!text.starts_with('(')) return {std::string(), std::move(text)};
  std::size_t close = text.find(')');
  // A known length finds the right bracket when the area code holds one itself: "(a)b) 5" with
  // length 3 gives "a)b", where the first ")" would give "a". Comparing with size() - 1 keeps the
  // index inside the text; the "(" makes the size at least one.
  if (area_code_length && *area_code_length < text.size() - 1 &&
      text[1 + *area_code_length] == ')') {
    close = 1 + *area_code_length;
  }
  if (close == std::string::npos) return {std::string(), std::move(text)};
  std::string area = text.substr(1, close - 1);
  text.erase(0, close + 1);
  if (text.starts_with(' ')) text.erase(0, 1);
  return {std::move(area), std::move(text)};
}

bool fill_record(const EntryText& entry, bool cut_long_values, PhoneRecord& record,
                 std::vector<InputProblem>& problems, std::vector<InputProblem>& warnings) {
  // Such an entry is someone's e-mail address and no more: nothing the directory
  // keeps.
  if (is_blank_value(entry, kLastName) && is_blank_value(entry, kTelephoneNumber)) {
    warnings.push_back({entry.line, "entry", "neither a name nor a telephone; passed over"});
    return false;
  }
  // The list may already hold problems of earlier entries, so success is judged by whether it
  // grew.
  const std::size_t problems_before = problems.size();
  const auto report = [&](std::vector<InputProblem>& list, const NamedField& field,
                          std::string what) {
    // The index comes from the field's address, so `field` must be an element of kTextFields
    // itself, not a copy.
    const std::size_t i = static_cast<std::size_t>(&field - kTextFields.data());
    const std::size_t line = entry.value_lines[i] != 0 ? entry.value_lines[i] : entry.line;
    list.push_back({line, std::string(field.name), std::move(what)});
  };
  for (std::size_t i = 0; i < kTextFields.size(); ++i) {
    const NamedField& field = kTextFields[i];
    std::string_view value = without_trailing_spaces(entry.values[i]);
    // This check comes first because describe_control relies on valid UTF-8. Each failed check
    // moves on to the next field, so one pass reports the problems of all fields, and a failed
    // field is not written to the record.
    if (const std::size_t bad = find_non_utf8(value); bad != std::string_view::npos) {
      report(problems, field,
             "not UTF-8 (byte " + byte_code(byte_at(value, bad)) +
                 "); --encoding NAME reads another character set");
      continue;
    }
    // Done before the width is measured, so that a state's long name is judged by its code.
    if (i == kState) value = as_state(value);
    if (const std::size_t control = find_control_character(value);
        control != std::string_view::npos) {
      report(problems, field, describe_control(value, control));
      continue;
    }
    std::string cut_warning;
    if (value.size() > field.spec.width) {
      const std::string sizes = std::to_string(value.size()) + " bytes, the field holds " +
                                std::to_string(field.spec.width);
      if (!cut_long_values) {
        report(problems, field, sizes);
        continue;
      }
      value = value.substr(0, whole_character_end(value, field.spec.width));
      // The size is taken after the cut, as stopping at a whole character can leave fewer bytes
      // than the width.
      cut_warning = sizes + "; cut to " + std::to_string(value.size());
    }
    // Checked on what the field would hold: a value that starts with spaces can
    // be cut to nothing but them.
    if (i == kLastName && without_trailing_spaces(value).empty()) {
      // If the width were 10, twelve spaces and "Lee" would be cut to ten spaces: a problem, even
      // though cutting is allowed.
      report(problems, field, cut_warning.empty() ? "missing" : cut_warning + ", which is blank");
      continue;
    }
    // Held back until here so that a last name cut to blanks is reported once, as a problem, and
    // not as a warning too.
    if (!cut_warning.empty()) report(warnings, field, std::move(cut_warning));
    set_field(record.field(field.spec), value);
  }
  if (!entry.left_out.empty()) {
    warnings.push_back({entry.line, "entry", "left out: " + joined(entry.left_out)});
  }
  return problems.size() == problems_before;
}

}  // namespace dircore
