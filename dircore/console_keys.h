// Key decoding: from the bytes of standard input to the keys the answer editing
// understands. No I/O happens here; the bytes come from a KeyBytes, which also
// decides how long the rest of a key's sequence may take, so that tests and
// fuzzers can script input, "no byte in time" included. Internal to the console.
//
// Redirected input is read without echo:
//   CR 0x0D                       Enter
//   LF 0x0A                       skipped right after a CR; otherwise Enter
//   SUB 0x1A, end of input        the end of input
//   BS 0x08                       backspace
//   HT 0x09                       Tab
//   ESC 0x1B                      Esc
//   other bytes below 0x20        ignored
//   0x20 to 0x7F                  characters (DEL too)
//
// At a terminal:
//   CR 0x0D                       Enter
//   HT 0x09                       Tab
//   DEL 0x7F, BS 0x08             backspace
//   ESC, no byte in time          Esc
//   ESC [ C, ESC O C              right arrow
//   ESC [ D, ESC O D              left arrow
//   ESC [ params inter final      every other CSI key, one key each, whatever its
//                                 parameters and modifiers: up ESC [ A, down
//                                 ESC [ B, Home ESC [ H / ESC [ 1 ~ / ESC [ 7 ~,
//                                 End ESC [ F / ESC [ 4 ~ / ESC [ 8 ~, Insert
//                                 ESC [ 2 ~, Delete ESC [ 3 ~, Page Up ESC [ 5 ~,
//                                 Page Down ESC [ 6 ~, F1-F4 ESC [ 11 ~ to 14 ~,
//                                 F5-F12 ESC [ 15 ~ to 24 ~, Ctrl-Right
//                                 ESC [ 1 ; 5 C, ...
//   ESC O params final            every other SS3 key: F1-F4 ESC O P to S, Home
//                                 ESC O H, End ESC O F, keypad keys
//   ESC [ [ A to E                F1-F5 of the Linux console
//   ESC key                       Alt with the key (ESC ESC [ C is Alt-Right)
//   other bytes below 0x20        ignored
//
// Both, bytes from 0x80:
//   a valid UTF-8 character       one character, its bytes together (a C1
//                                 control, C2 80 to C2 9F, is ignored)
//   any other byte 0x80-0x9F      ignored (a C1 control)
//   any other byte 0xA0-0xFF      a character in the C locale; ignored in a
//                                 UTF-8 locale, where it cannot be text
#pragma once

#include <string>

#include "console_text.h"

namespace dircore {

inline constexpr int kNoByte = -1;

// Where keys take their bytes from.
class KeyBytes {
 public:
  virtual ~KeyBytes() = default;
  // The first byte of a key, waiting for it as long as it takes; kNoByte at the
  // end of input.
  virtual int next_byte() = 0;
  // A further byte of the key begun: kNoByte at the end of input, or at a
  // terminal when none arrives in time (a key's sequence arrives at once, an Esc
  // is followed by nothing).
  virtual int following_byte() = 0;
  // `byte` comes next again. Bytes put back one after another come again in the
  // reverse order, up to three of them.
  virtual void put_back(int byte) = 0;
};

struct Character {
  std::string bytes;
  int columns = 1;  // on the screen
};

enum class KeyKind {
  character,
  enter,
  tab,
  escape,
  backspace,
  left_arrow,
  right_arrow,
  other_extended,  // every other named key: ends the answer like Esc
  ignored,
  end_of_input,
};

struct Key {
  KeyKind kind;
  Character character{};
};

// Redirected input. The only state is whether the last byte was a CR.
class StreamKeys {
 public:
  explicit StreamKeys(const CharacterSet& characters) : characters_(characters) {}

  Key next(KeyBytes& bytes);

  // True when the last byte was a CR, whose LF may still follow.
  bool after_carriage_return() const { return after_carriage_return_; }
  void forget_carriage_return() { after_carriage_return_ = false; }

 private:
  const CharacterSet& characters_;
  bool after_carriage_return_ = false;
};

// The keyboard of a terminal.
class TerminalKeys {
 public:
  explicit TerminalKeys(const CharacterSet& characters) : characters_(characters) {}

  Key next(KeyBytes& bytes);

 private:
  Key after_escape(KeyBytes& bytes);

  const CharacterSet& characters_;
};

}  // namespace dircore
