#include "dircore/charset.h"

#include <algorithm>
#include <cerrno>

namespace dircore {
namespace {

// A name as character sets are named: letters, digits and "-_.:()+". An empty
// name (which iconv takes as the locale's character set) and one with iconv's
// "//" suffixes name none.
bool is_charset_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-_.:()+").find(c) != std::string_view::npos;
  });
}

}  // namespace

CharsetDecoder::CharsetDecoder(std::string_view charset)
    : state_(is_charset_name(charset) ? iconv_open("UTF-8", std::string(charset).c_str())
                                      : invalid_state()) {}

CharsetDecoder::~CharsetDecoder() {
  if (known()) iconv_close(state_);
}

bool CharsetDecoder::decode(std::string_view bytes, std::string& out, bool last) {
  if (!known()) return false;
  held_.append(bytes);
  char* in = held_.data();
  std::size_t in_left = held_.size();
  bool whole = true;
  while (in_left > 0) {
    const std::size_t room = in_left * 4 + 16;  // enough for most pieces at once
    const std::size_t used = out.size();
    out.resize(used + room);
    char* to = out.data() + used;
    std::size_t to_left = room;
    const std::size_t result = iconv(state_, &in, &in_left, &to, &to_left);
    out.resize(used + (room - to_left));
    if (result != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    // EINVAL: the rest starts a character; EILSEQ: a byte not of the set.
    whole = errno == EINVAL && !last;
    break;
  }
  held_.erase(0, held_.size() - in_left);
  if (!whole) held_.clear();
  return whole;
}

bool decode_to_utf8(std::string_view charset, std::string_view bytes, std::string& out) {
  CharsetDecoder decoder(charset);
  return decoder.decode(bytes, out, true);
}

}  // namespace dircore
