/*
 * Turns bytes of any kind into text fit for the screen, with controls replaced and fields cut and
 * padded to a width. The constructor settles once whether characters are UTF-8 or single bytes,
 * and both appending methods branch on that. Only filling columns needs display widths, so only
 * append_in_columns goes through utf8_columns, which borrows the thread's locale while it
 * measures.
 */
#include "console_text.h"

#include <langinfo.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "dircore/text.h"

namespace dircore {

// Decided once, without changing the process's own locale.
CharacterSet::CharacterSet(const char* locale_name)
    : utf8_(::newlocale(LC_CTYPE_MASK, locale_name, static_cast<locale_t>(nullptr))) {
  // A null utf8_ stands for one byte a character, whether the locale could not be made or has
  // another character set.
  if (utf8_ != nullptr && std::strcmp(::nl_langinfo_l(CODESET, utf8_), "UTF-8") != 0) {
    ::freelocale(utf8_);
    utf8_ = nullptr;
  }
}

CharacterSet::~CharacterSet() {
  if (utf8_ != nullptr) ::freelocale(utf8_);
}

std::optional<int> CharacterSet::utf8_columns(std::string_view character) const {
  // mbrtowc and wcwidth follow the calling thread's locale, so it is switched for these calls and
  // must be put back before any return.
  const locale_t previous = ::uselocale(utf8_);
  std::mbstate_t state{};
  wchar_t wide = 0;
  const std::size_t used = std::mbrtowc(&wide, character.data(), character.size(), &state);
  // The error results of mbrtowc are huge numbers that match no size, and a NUL gives 0 for its
  // one byte, so both end as not printable.
  const int columns = used == character.size() ? ::wcwidth(wide) : -1;
  ::uselocale(previous);
  if (columns < 0) return std::nullopt;
  return columns;
}

void CharacterSet::append_shown(std::string_view text, std::string& out) const {
  while (!text.empty()) {
    const auto printable = std::find_if_not(text.begin(), text.end(), is_printable_ascii);
    out.append(text.begin(), printable);
    text.remove_prefix(static_cast<std::size_t>(printable - text.begin()));
    if (text.empty()) break;
    // In a UTF-8 locale a byte that is part of no character is a control too.
    const std::size_t valid_length = utf8_character_at(text);
    const std::size_t length = std::max<std::size_t>(valid_length, 1);
    if (is_control_character(text, 0) || (is_utf8() && valid_length == 0)) {
      out += kControlStandIn;
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
}

void CharacterSet::append_in_columns(std::string_view field, std::size_t width,
                                     std::string& out) const {
  std::size_t columns = 0;
  if (!is_utf8()) {
    const std::size_t start = out.size();
    // Each byte adds at most one column, so the cut cannot overrun `width`.
    append_shown(field.substr(0, std::min(field.size(), width)), out);
    columns = out.size() - start;  // a C1 control takes two bytes and shows as one
  } else {
    while (!field.empty() && columns < width) {
      const std::size_t ascii = static_cast<std::size_t>(
          std::find_if_not(field.begin(), field.end(), is_printable_ascii) - field.begin());
      if (ascii > 0) {  // printable ASCII, a column each
        const std::size_t taken = std::min(ascii, width - columns);
        out.append(field.substr(0, taken));
        columns += taken;
        field.remove_prefix(taken);
        continue;
      }
      const std::size_t length = std::max<std::size_t>(utf8_character_at(field), 1);
      const std::string_view character = field.substr(0, length);
      std::optional<int> shown_columns;
      if (length > 1 || static_cast<unsigned char>(field[0]) < 0x80) {
        shown_columns = utf8_columns(character);
      }
      const std::size_t taken = shown_columns ? static_cast<std::size_t>(*shown_columns) : 1;
      // With width 5 and 4 columns filled, a character of 2 columns stops the loop and the padding
      // below adds one space.
      if (columns + taken > width) break;
      if (shown_columns) {
        out.append(character);
      } else {
        out += kControlStandIn;
      }
      columns += taken;
      field.remove_prefix(length);
    }
  }
  out.append(width - columns, ' ');
}

}  // namespace dircore
