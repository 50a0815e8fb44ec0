/*
 * Walks byte strings one UTF-8 character at a time to find bytes that are not UTF-8 or are control
 * characters, to escape them, and to cut text between characters; the rest compares text without
 * regard to case. Validity rests on utf8_character_at, which joins the lead byte's length with a
 * check of each byte after it and gives 0 where no whole character starts. The scans that pass
 * over such a byte step by one, so they always move forward.
 */
#include "dircore/text.h"

#include <algorithm>

namespace dircore {
namespace {

unsigned char byte_at(std::string_view text, std::size_t at) {
  return static_cast<unsigned char>(text[at]);
}

// The length of the character at text[at]: of its UTF-8 sequence, or 1 for a byte
// that starts none.
std::size_t character_length(std::string_view text, std::size_t at) {
  return std::max<std::size_t>(utf8_character_at(text.substr(at)), 1);
}

}  // namespace

std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  // C0 and C1 could only start overlong forms of ASCII, so they give 0, as continuation bytes do.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool utf8_continues(std::string_view prefix, unsigned char byte) {
  unsigned char low = 0x80, high = 0xBF;
  if (prefix.size() == 1) {  // the second byte rules out overlong forms and surrogates
    switch (static_cast<unsigned char>(prefix[0])) {
      case 0xE0: low = 0xA0; break;
      case 0xED: high = 0x9F; break;
      case 0xF0: low = 0x90; break;
      // F4 90 80 80 would be U+110000, past the last code point.
      case 0xF4: high = 0x8F; break;
      default: break;
    }
  }
  return byte >= low && byte <= high;
}

std::size_t utf8_character_at(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const std::size_t length = utf8_length(static_cast<unsigned char>(bytes[0]));
  // A sequence cut short by the end of the text gives 0, just as an invalid one does.
  if (length == 0 || bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (!utf8_continues(bytes.substr(0, i), static_cast<unsigned char>(bytes[i]))) return 0;
  }
  return length;
}

std::size_t find_non_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (byte_at(text, at) < 0x80) {  // the common case, a character of one byte
      ++at;
      continue;
    }
    const std::size_t length = utf8_character_at(text.substr(at));
    if (length == 0) return at;
    at += length;
  }
  return std::string_view::npos;
}

std::size_t whole_character_end(std::string_view text, std::size_t at) {
  // For 61 C3 A9 and `at` 2, A9 continues a character, so the end moves back to 1. The result can
  // be 0, and a caller that cuts in a loop must then choose another place or never advance.
  std::size_t end = std::min(at, text.size());
  while (end > 0 && end < text.size() && is_utf8_continuation(byte_at(text, end))) --end;
  return end;
}

bool is_c1_control(std::string_view character) {
  return character.size() == 2 && static_cast<unsigned char>(character[0]) == 0xC2 &&
         static_cast<unsigned char>(character[1]) <= 0x9F;
}

bool is_control_character(std::string_view text, std::size_t at) {
  const unsigned char byte = byte_at(text, at);
  if (byte < 0x20 || byte == 0x7F) return true;
  const std::size_t length = utf8_character_at(text.substr(at));
  if (length != 0) return is_c1_control(text.substr(at, length));
  // A lone byte in the C1 range counts as a control, while the same byte inside a valid character
  // does not.
  return byte >= 0x80 && byte <= 0x9F;
}

std::size_t find_control_character(std::string_view text, std::string_view allowed) {
  for (std::size_t at = 0; at < text.size(); at += character_length(text, at)) {
    while (at < text.size() && is_printable_ascii(text[at])) ++at;  // the common case
    if (at == text.size()) break;
    const unsigned char byte = byte_at(text, at);
    if (!is_control_character(text, at)) continue;
    // Only ASCII controls can be allowed; a C1 control is reported whatever `allowed` holds.
    if (byte < 0x80 && allowed.find(text[at]) != std::string_view::npos) continue;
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
                         (every_non_utf8_byte && utf8_character_at(text.substr(at)) == 0);
    // Doubling the backslash keeps it distinct from the escapes: a typed \n comes out as \\n, a
    // line break as \n.
    if (c == '\\') {
      out += "\\\\";
    } else if (!escaped) {
      out += text.substr(at, length);
    } else if (c == '\t' || c == '\n' || c == '\r') {
      out += c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\r";
    } else {
      // A C1 control has two bytes, so U+0085 becomes \xC2\x85.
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

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, {}, ascii_upper, ascii_upper);
}

bool starts_ignoring_case(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && equal_ignoring_case(text.substr(0, start.size()), start);
}

bool contains_ignoring_case(std::string_view text, std::string_view part) {
  const auto same = [](char a, char b) { return ascii_upper(a) == ascii_upper(b); };
  // An empty part in an empty text makes the search return end(), so that match needs its own
  // test.
  return std::search(text.begin(), text.end(), part.begin(), part.end(), same) != text.end() ||
         part.empty();
}

}  // namespace dircore
