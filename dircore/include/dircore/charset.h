// Text written in another character set (ISO-8859-1, windows-1252, UTF-16 and
// whatever else iconv knows) turned into UTF-8, whole or in pieces.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace dircore {

class CharsetDecoder {
 public:
  // A decoder from `charset`, named as iconv names it, case ignored (letters,
  // digits and "-_.:()+" only).
  explicit CharsetDecoder(std::string_view charset);
  ~CharsetDecoder();
  CharsetDecoder(const CharsetDecoder&) = delete;
  CharsetDecoder& operator=(const CharsetDecoder&) = delete;

  // False when iconv does not know the character set.
  bool known() const { return state_ != invalid_state(); }

  // Appends the UTF-8 of `bytes` to `out`. The bytes that start a character at
  // their end are kept for the next piece, unless this is the `last` one. False
  // (with what came before the fault appended) when a byte is not of the
  // character set, or the last piece ends inside a character.
  bool decode(std::string_view bytes, std::string& out, bool last);

 private:
  static iconv_t invalid_state() { return reinterpret_cast<iconv_t>(-1); }

  iconv_t state_;
  std::string held_;  // the start of a character not yet whole
};

// `bytes` of `charset` as UTF-8 into `out`; false when the charset is unknown or
// the bytes are not of it.
bool decode_to_utf8(std::string_view charset, std::string_view bytes, std::string& out);

}  // namespace dircore
