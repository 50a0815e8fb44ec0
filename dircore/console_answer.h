// Answer editing: the answer buffer of one accept call, its characters, the
// position p and the furthest position m reached. Internal to the console.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "console_keys.h"

namespace dircore {

enum class Outcome { taken, refused, ignored };

class Answer {
 public:
  // Text: characters while their bytes fit in a field `width` bytes wide.
  static Answer text(std::size_t width) { return Answer(width, false); }
  // At most `digits` decimal digits and nothing else.
  static Answer digits(std::size_t digits) { return Answer(digits, true); }

  // Stores the character at p (replacing what was there) and moves p on.
  Outcome type(const Character& character);

  // Takes again the character at p that a backspace left behind; ignored at m.
  Outcome retake();

  // The character just taken (after type or retake gave `taken`).
  const Character& last_taken() const { return characters_[position_ - 1]; }

  // Moves p back; the character removed, or nullptr when p is 0.
  const Character* erase();

  // The bytes of the first p characters: what the field receives.
  std::string typed() const;
  // Copies them to `into`, which has room for them, without making a string.
  void copy_typed(char* into) const;

 private:
  Answer(std::size_t limit, bool digits_only) : limit_(limit), digits_only_(digits_only) {
    characters_.reserve(limit);
  }

  bool can_take(const Character& character) const;

  std::size_t limit_;  // bytes for text, digits for digits
  bool digits_only_;
  std::vector<Character> characters_;
  std::size_t position_ = 0;  // p
  std::size_t furthest_ = 0;  // m
  std::size_t typed_bytes_ = 0;  // in the first p characters
};

}  // namespace dircore
