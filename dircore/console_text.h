// Text as the console shows it: how many screen columns its characters take, and
// what stands in for its controls. Which bytes make whole UTF-8 characters comes
// from text.h.
//
// The character set is one byte a character, or UTF-8 when the locale of the
// run (LC_ALL, LC_CTYPE, LANG) says so. Whatever the locale, a valid UTF-8
// sequence is text, so names written in UTF-8 pass byte for byte in the C locale.
// Controls are text.h's control characters (C0 and DEL, the C1 controls in their
// UTF-8 form, a byte 0x80-0x9F outside a valid UTF-8 sequence) and, in a UTF-8
// locale, any byte that is not part of a valid UTF-8 sequence.
// Internal to the console.
#pragma once

#include <locale.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dircore {

// Shown in place of each control, so that no byte of a field or an answer can
// act on the terminal.
inline constexpr char kControlStandIn = '?';

class CharacterSet {
 public:
  // The locale named, or the run's locale for "".
  explicit CharacterSet(const char* locale_name = "");
  ~CharacterSet();
  CharacterSet(const CharacterSet&) = delete;
  CharacterSet& operator=(const CharacterSet&) = delete;

  bool is_utf8() const { return utf8_ != nullptr; }

  // The columns a complete UTF-8 character takes on the screen, or nullopt when
  // it is not printable.
  std::optional<int> utf8_columns(std::string_view character) const;

  // Appends `text` to `out` with each control replaced by kControlStandIn, one
  // for each control: what the screen may be sent of it.
  void append_shown(std::string_view text, std::string& out) const;

  // Appends `field` to `out` as it is shown in exactly `width` screen columns
  // (`width` at most its size): in a UTF-8 locale whole characters by their
  // display widths, a character that would cross the end left out, then spaces;
  // in the C locale one byte a column, its first bytes as they are. Controls are
  // shown as stand-ins either way, and so is a character that is not printable.
  void append_in_columns(std::string_view field, std::size_t width, std::string& out) const;

 private:
  locale_t utf8_ = nullptr;
};

}  // namespace dircore
