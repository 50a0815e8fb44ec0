// Text as bytes: which of them make valid UTF-8 characters, which are control
// characters, how they are escaped so that they act on no terminal, and ASCII
// letters compared without their case. The console and the exchange formats
// take every such decision from here.
//
// Valid UTF-8 has no overlong forms, no surrogates (U+D800-U+DFFF) and nothing
// above U+10FFFF. A control character is one of U+0000-U+001F, U+007F and
// U+0080-U+009F, or a byte 0x80-0x9F that is not part of a UTF-8 character
// (which 8-bit terminals take as a control too).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dircore {

// ---- UTF-8 ----

// True for the bytes 0x80-0xBF, which only go on a character.
constexpr bool is_utf8_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The bytes in the whole UTF-8 character that starts with `lead`, or 0 when no
// character starts with it.
std::size_t utf8_length(unsigned char lead);

// Whether `byte` may follow `prefix`, the first bytes of a UTF-8 character, in a
// valid sequence.
bool utf8_continues(std::string_view prefix, unsigned char byte);

// The length of the valid UTF-8 character at the start of `bytes`, 0 when none.
std::size_t utf8_character_at(std::string_view bytes);

// The first place where `text` is not UTF-8, or npos.
std::size_t find_non_utf8(std::string_view text);

// The end, at most `at`, of a start of `text` that does not end inside a
// character: `at` itself when it is at or past the end, else `at` moved back over
// the bytes that go on a character (to 0 when all of them do).
std::size_t whole_character_end(std::string_view text, std::size_t at);

// ---- control characters ----

// A byte of printable ASCII (0x20-0x7E): most text is nothing else, so it is
// looked for first.
constexpr bool is_printable_ascii(char c) { return c >= 0x20 && c < 0x7F; }

// A complete UTF-8 sequence that encodes a C1 control.
bool is_c1_control(std::string_view character);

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

// ---- ASCII case ----

constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when the texts are the same, ASCII letters compared without their case.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// True when `text` starts with `start`, ASCII letters compared without their case.
bool starts_ignoring_case(std::string_view text, std::string_view start);

// True when `text` holds `part`, ASCII letters compared without their case.
bool contains_ignoring_case(std::string_view text, std::string_view part);

}  // namespace dircore
