#include "dircore/entry_text.h"

#include <algorithm>
#include <cstdio>

namespace dircore {
namespace {

unsigned char byte_at(std::string_view text, std::size_t at) {
  return static_cast<unsigned char>(text[at]);
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

std::string formatted(const char* format, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string byte_code(unsigned char byte) { return formatted("0x%02X", byte); }

// What a control character of UTF-8 text is called in a problem: line breaks by
// name, others by code point.
std::string describe_control(std::string_view text, std::size_t at) {
  const unsigned char byte = byte_at(text, at);
  if (byte == '\n' || byte == '\r') return "holds a line break";
  // U+0080-U+009F are C2 80 to C2 9F.
  const unsigned code = byte == 0xC2 ? byte_at(text, at + 1) : byte;
  return "holds control character " + formatted("U+%04X", code);
}

// The first place where `text` is not UTF-8, or npos.
std::size_t find_non_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_character_length(text, at);
    if (length == 0) return at;
    at += length;
  }
  return std::string_view::npos;
}

// The longest start of a UTF-8 `text` that fits `width` bytes and ends at a whole
// character.
std::string_view cut_to_width(std::string_view text, std::size_t width) {
  std::size_t end = std::min(width, text.size());
  while (end > 0 && end < text.size() && is_continuation(byte_at(text, end))) --end;
  return text.substr(0, end);
}

}  // namespace

std::string_view without_trailing_spaces(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

std::size_t utf8_character_length(std::string_view text, std::size_t at) {
  const unsigned char lead = byte_at(text, at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte_at(text, at + i);
    if (!is_continuation(next)) return 0;
    code = (code << 6) | (next & 0x3Fu);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
  constexpr unsigned kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return length;
}

std::size_t character_length(std::string_view text, std::size_t at) {
  return std::max<std::size_t>(utf8_character_length(text, at), 1);
}

bool is_control_character(std::string_view text, std::size_t at) {
  const unsigned char byte = byte_at(text, at);
  if (byte < 0x20 || byte == 0x7F) return true;
  if (utf8_character_length(text, at) == 2) {  // U+0080-U+009F are C2 80 to C2 9F
    return byte == 0xC2 && byte_at(text, at + 1) <= 0x9F;
  }
  return byte >= 0x80 && byte <= 0x9F && utf8_character_length(text, at) == 0;
}

std::size_t find_control_character(std::string_view text, std::string_view allowed) {
  for (std::size_t at = 0; at < text.size(); at += character_length(text, at)) {
    const unsigned char byte = byte_at(text, at);
    if (byte >= 0x20 && byte < 0x7F) continue;  // printable ASCII, the common case
    if (!is_control_character(text, at)) continue;
    if (byte_at(text, at) < 0x80 && allowed.find(text[at]) != std::string_view::npos) continue;
    return at;
  }
  return std::string_view::npos;
}

namespace {

// As append_escaped, and with `every_non_utf8_byte` a byte that is part of no
// UTF-8 character as \xHH too, whatever its value.
void append_escaped_text(std::string& out, std::string_view text, bool every_non_utf8_byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = character_length(text, at);
    const char c = text[at];
    const bool escaped = is_control_character(text, at) ||
                         (every_non_utf8_byte && utf8_character_length(text, at) == 0);
    if (c == '\\') {
      out += "\\\\";
    } else if (!escaped) {
      out += text.substr(at, length);
    } else if (c == '\t' || c == '\n' || c == '\r') {
      out += c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\r";
    } else {
      for (const char byte : text.substr(at, length)) {
        out += "\\x";
        out += kHex[static_cast<unsigned char>(byte) >> 4];
        out += kHex[static_cast<unsigned char>(byte) & 0xF];
      }
    }
    at += length;
  }
}

}  // namespace

void append_escaped(std::string& out, std::string_view text) {
  append_escaped_text(out, text, false);
}

std::string quoted_for_message(std::string_view text) {
  std::string quoted = "'";
  append_escaped_text(quoted, text, true);
  return quoted + "'";
}

bool contains_ignoring_case(std::string_view text, std::string_view part) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  const auto same = [&](char a, char b) { return lower(a) == lower(b); };
  return std::search(text.begin(), text.end(), part.begin(), part.end(), same) != text.end() ||
         part.empty();
}

bool fill_record(const EntryText& entry, bool cut_long_values, PhoneRecord& record,
                 std::vector<InputProblem>& problems, std::vector<InputProblem>& warnings) {
  const std::size_t problems_before = problems.size();
  const auto report = [&](std::vector<InputProblem>& list, const NamedField& field,
                          std::string what) {
    const std::size_t i = static_cast<std::size_t>(&field - kTextFields.data());
    const std::size_t line = entry.value_lines[i] != 0 ? entry.value_lines[i] : entry.line;
    list.push_back({line, std::string(field.name), std::move(what)});
  };
  for (std::size_t i = 0; i < kTextFields.size(); ++i) {
    const NamedField& field = kTextFields[i];
    std::string_view value = without_trailing_spaces(entry.values[i]);
    if (const std::size_t bad = find_non_utf8(value); bad != std::string_view::npos) {
      report(problems, field, "not UTF-8 (byte " + byte_code(byte_at(value, bad)) + ")");
      continue;
    }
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
      value = cut_to_width(value, field.spec.width);
      cut_warning = sizes + "; cut to " + std::to_string(value.size());
    }
    // Checked on what the field would hold: a value that starts with spaces can
    // be cut to nothing but them.
    if (i == kLastName && without_trailing_spaces(value).empty()) {
      report(problems, field, cut_warning.empty() ? "missing" : cut_warning + ", which is blank");
      continue;
    }
    if (!cut_warning.empty()) report(warnings, field, std::move(cut_warning));
    set_field(record.field(field.spec), value);
  }
  return problems.size() == problems_before;
}

}  // namespace dircore
