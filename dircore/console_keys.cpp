#include "console_keys.h"

#include <utility>

#include "dircore/text.h"

namespace dircore {
namespace {

// The key that starts with `lead`, 0x80 or above.
Key character_from(KeyBytes& bytes, int lead, const CharacterSet& characters) {
  std::string text(1, static_cast<char>(lead));
  const std::size_t length = utf8_length(static_cast<unsigned char>(lead));
  while (length != 0 && text.size() < length) {
    const int byte = bytes.following_byte();
    if (byte == kNoByte || !utf8_continues(text, static_cast<unsigned char>(byte))) {
      if (byte != kNoByte) bytes.put_back(byte);
      break;
    }
    text += static_cast<char>(byte);
  }
  if (length != 0 && text.size() == length) {
    if (is_c1_control(text)) return {KeyKind::ignored};
    if (!characters.is_utf8()) return {KeyKind::character, Character(text, static_cast<int>(length))};
    const std::optional<int> columns = characters.utf8_columns(text);
    if (!columns) return {KeyKind::ignored};
    return {KeyKind::character, Character(text, *columns)};
  }
  // Not a whole character: in a UTF-8 locale none of it is text; in the C locale
  // the lead byte is, and the bytes after it are judged on their own.
  if (characters.is_utf8() || lead <= 0x9F) return {KeyKind::ignored};
  while (text.size() > 1) {
    bytes.put_back(static_cast<unsigned char>(text.back()));
    text.pop_back();
  }
  return {KeyKind::character, Character(text)};
}

// The rest of a CSI or SS3 sequence from its first byte after the introducer:
// parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, one final byte
// 0x40-0x7E. A byte that cannot belong to it is a key of its own.
Key sequence_from(KeyBytes& bytes, int byte) {
  std::string parameters;
  for (; byte >= 0x30 && byte <= 0x3F; byte = bytes.following_byte()) {
    parameters += static_cast<char>(byte);
  }
  while (byte >= 0x20 && byte <= 0x2F) byte = bytes.following_byte();
  if (byte >= 0x40 && byte <= 0x7E) {
    if (parameters.empty() || parameters == "1") {
      if (byte == 'C') return {KeyKind::right_arrow};
      if (byte == 'D') return {KeyKind::left_arrow};
    }
  } else if (byte != kNoByte) {
    bytes.put_back(byte);
  }
  return {KeyKind::other_extended};
}

// A sequence after ESC and its introducer, '[' (CSI) or 'O' (SS3).
Key introduced_sequence(KeyBytes& bytes, int introducer) {
  const int first = bytes.following_byte();
  if (introducer == '[' && first == '[') {
    bytes.following_byte();
    return {KeyKind::other_extended};
  }
  return sequence_from(bytes, first);
}

}  // namespace

Key StreamKeys::next(KeyBytes& bytes) {
  const int byte = bytes.next_byte();
  const bool after_carriage_return = std::exchange(after_carriage_return_, byte == '\r');
  switch (byte) {
    case kNoByte:
    case 0x1A:
      return {KeyKind::end_of_input};
    case '\r':
      return {KeyKind::enter};
    case '\n':
      return {after_carriage_return ? KeyKind::ignored : KeyKind::enter};
    case 0x08:
      return {KeyKind::backspace};
    case '\t':
      return {KeyKind::tab};
    case 0x1B:
      return {KeyKind::escape};
    default:
      if (byte < 0x20) return {KeyKind::ignored};
      if (byte >= 0x80) return character_from(bytes, byte, characters_);
      return {KeyKind::character, Character(static_cast<char>(byte))};
  }
}

Key TerminalKeys::next(KeyBytes& bytes) {
  const int byte = bytes.next_byte();
  switch (byte) {
    case kNoByte:
      return {KeyKind::end_of_input};
    case '\r':
      return {KeyKind::enter};
    case '\t':
      return {KeyKind::tab};
    case 0x08:
    case 0x7F:
      return {KeyKind::backspace};
    case 0x1B:
      return after_escape(bytes);
    default:
      if (byte < 0x20) return {KeyKind::ignored};
      if (byte >= 0x80) return character_from(bytes, byte, characters_);
      return {KeyKind::character, Character(static_cast<char>(byte))};
  }
}

Key TerminalKeys::after_escape(KeyBytes& bytes) {
  const int byte = bytes.following_byte();
  if (byte == kNoByte) return {KeyKind::escape};
  if (byte == '[' || byte == 'O') return introduced_sequence(bytes, byte);
  if (byte == 0x1B) {  // Alt with a key that sends a sequence itself
    const int next = bytes.following_byte();
    if (next == '[' || next == 'O') {
      introduced_sequence(bytes, next);
    } else if (next != kNoByte) {
      bytes.put_back(next);
    }
  } else if (byte >= 0x80) {
    character_from(bytes, byte, characters_);  // the whole character goes with Alt
  }
  return {KeyKind::other_extended};
}

}  // namespace dircore
