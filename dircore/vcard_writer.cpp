#include "dircore/vcard.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "dircore/text.h"

namespace dircore {
namespace {

constexpr std::size_t kFoldWidth = 75;  // bytes of a line, its CR LF aside

// A text value as RFC 6350 escapes it.
void append_text_value(std::string& out, std::string_view value) {
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case ',':
        out += "\\,";
        break;
      case ';':
        out += "\\;";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
}

// Components of a structured value, each escaped, separated by semicolons.
std::string structured(std::initializer_list<std::string_view> components) {
  std::string value;
  bool first = true;
  for (std::string_view component : components) {
    if (!first) value += ';';
    first = false;
    append_text_value(value, component);
  }
  return value;
}

// Appends "NAME:value" with its line end, folded: a line that would pass 75 bytes
// goes on on the next, after one space, never inside a UTF-8 character.
void append_line(std::string& out, std::string_view name, std::string_view value) {
  std::string line(name);
  line += ':';
  line += value;
  std::string_view rest = line;
  std::size_t room = kFoldWidth;
  while (rest.size() > room) {
    std::size_t cut = whole_character_end(rest, room);
    if (cut == 0) cut = room;  // bytes that are no UTF-8: any place will do
    out += rest.substr(0, cut);
    out += "\r\n ";
    rest.remove_prefix(cut);
    room = kFoldWidth - 1;
  }
  out += rest;
  out += "\r\n";
}

// "(AREA) NUMBER", or the number alone where that reads back the same.
std::string telephone_value(std::string_view area, std::string_view number) {
  if (area.empty() && !number.starts_with('(') && !starts_ignoring_case(number, kTelephoneUri)) {
    return std::string(number);
  }
  return "(" + std::string(area) + ") " + std::string(number);
}

// A TEL with no parameter but the one an area code holding ")" needs: mail
// programs drop a TEL whose parameters they do not know, among them TYPE=voice
// and VALUE=text, and take one without any as the voice number it is.
std::string telephone_property(std::string_view area) {
  if (area.find(')') == std::string_view::npos) return "TEL";
  return "TEL;" + std::string(kAreaCodeLengthParameter) + "=" + std::to_string(area.size());
}


}  // namespace

std::string entry_uid(std::uint64_t directory_identity, std::string_view record_number) {
  char identity[17];
  std::snprintf(identity, sizeof identity, "%016" PRIx64, directory_identity);
  const std::string_view i(identity, 16);
  std::string uid(kUidScheme);
  uid.append(i.substr(0, 8)).append("-").append(i.substr(8, 4)).append("-8");
  uid.append(i.substr(12, 3)).append("-8").append(i.substr(15, 1)).append("00-0000000");
  return uid.append(record_number);
}

std::optional<EntryUid> parse_entry_uid(std::string_view uid) {
  const std::string made = entry_uid(0, "00000");
  const std::string all_ones = entry_uid(~std::uint64_t{0}, "00000");  // where the identity is
  if (uid.size() != made.size() || !starts_ignoring_case(uid, kUidScheme)) return std::nullopt;
  EntryUid read{0, std::string(uid.substr(uid.size() - 5))};
  // Every byte is as entry_uid writes it, but for the identity's 16 hexadecimal
  // digits and the number's 5 decimal ones.
  for (std::size_t i = kUidScheme.size(); i < uid.size(); ++i) {
    const auto c = static_cast<unsigned char>(uid[i]);
    const bool in_number = i >= uid.size() - 5;
    const bool in_identity = all_ones[i] != made[i];
    const bool fits = in_number     ? std::isdigit(c) != 0
                      : in_identity ? std::isxdigit(c) != 0
                                    : std::tolower(c) == made[i];
    if (!fits) return std::nullopt;
    if (in_identity) {
      const int digit = std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10;
      read.directory_identity = read.directory_identity << 4 | static_cast<std::uint64_t>(digit);
    }
  }
  return read;
}

void append_vcard(std::string& out, const PhoneRecord& record, const CardForm& form) {
  const std::string_view last = field_value(record, fields::last_name);
  const std::string_view first = field_value(record, fields::first_name);
  out += "BEGIN:VCARD\r\n";
  out += form.version == VcardVersion::v3_0 ? "VERSION:3.0\r\n" : "VERSION:4.0\r\n";
  std::string full_name;
  append_text_value(
      full_name, first.empty() ? std::string(last) : std::string(first) + " " + std::string(last));
  append_line(out, "FN", full_name);
  append_line(out, "N", structured({last, first, "", "", ""}));
  const std::string_view street = field_value(record, fields::street_address);
  const std::string_view city = field_value(record, fields::city);
  const std::string_view state = field_value(record, fields::state);
  const std::string_view zip = field_value(record, fields::zip_code);
  if (!street.empty() || !city.empty() || !state.empty() || !zip.empty()) {
    append_line(out, "ADR", structured({"", "", street, city, state, zip, ""}));
  }
  const std::string_view area = field_value(record, fields::area_code);
  const std::string_view number = field_value(record, fields::telephone_number);
  if (!area.empty() || !number.empty()) {
    std::string value;
    append_text_value(value, telephone_value(area, number));
    append_line(out, telephone_property(area), value);
  }
  if (form.directory_identity) {
    append_line(out, "UID", entry_uid(*form.directory_identity, text_of(record.record_number())));
  }
  out += "END:VCARD\r\n";
}

}  // namespace dircore
