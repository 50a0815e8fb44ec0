/*
 * Keeps an answer under edit as a row of characters with a cursor, position_. Erasing only steps
 * the cursor back, so characters beyond it stay for retake until typing replaces them.
 * typed_bytes_ counts just those before the cursor.
 */
#include "console_answer.h"

#include <algorithm>

namespace dircore {

Outcome Answer::type(const Character& character) {
  if (!can_take(character)) return Outcome::refused;
  if (position_ < characters_.size()) {
    characters_[position_] = character;
  } else {
    characters_.push_back(character);
  }
  ++position_;
  // Nothing is subtracted for a replaced character, as erase already did that.
  typed_bytes_ += character.bytes().size();
  furthest_ = std::max(furthest_, position_);
  return Outcome::taken;
}

Outcome Answer::retake() {
  if (position_ == furthest_) return Outcome::ignored;
  // It may no longer fit: with limit 3, after abc is erased and a two-byte character typed, b is
  // retaken but c refused.
  if (!can_take(characters_[position_])) return Outcome::refused;
  typed_bytes_ += characters_[position_].bytes().size();
  ++position_;
  return Outcome::taken;
}

const Character* Answer::erase() {
  if (position_ == 0) return nullptr;
  const Character& removed = characters_[--position_];
  typed_bytes_ -= removed.bytes().size();
  return &removed;
}

std::string Answer::typed() const {
  // Sized exactly, since copy_typed checks no bounds.
  std::string bytes(typed_bytes_, '\0');
  copy_typed(bytes.data());
  return bytes;
}

void Answer::copy_typed(char* into) const {
  for (std::size_t i = 0; i < position_; ++i) {
    const std::string_view bytes = characters_[i].bytes();
    into = std::copy(bytes.begin(), bytes.end(), into);
  }
}

bool Answer::can_take(const Character& character) const {
  if (digits_only_) {
    const std::string_view bytes = character.bytes();
    return bytes.size() == 1 && bytes[0] >= '0' && bytes[0] <= '9' && position_ < limit_;
  }
  return typed_bytes_ + character.bytes().size() <= limit_;
}

}  // namespace dircore
