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
  typed_bytes_ += character.bytes.size();
  furthest_ = std::max(furthest_, position_);
  return Outcome::taken;
}

Outcome Answer::retake() {
  if (position_ == furthest_) return Outcome::ignored;
  if (!can_take(characters_[position_])) return Outcome::refused;
  typed_bytes_ += characters_[position_].bytes.size();
  ++position_;
  return Outcome::taken;
}

const Character* Answer::erase() {
  if (position_ == 0) return nullptr;
  const Character& removed = characters_[--position_];
  typed_bytes_ -= removed.bytes.size();
  return &removed;
}

std::string Answer::typed() const {
  std::string bytes;
  bytes.reserve(typed_bytes_);
  for (std::size_t i = 0; i < position_; ++i) bytes += characters_[i].bytes;
  return bytes;
}

bool Answer::can_take(const Character& character) const {
  if (digits_only_) {
    const char c = character.bytes.front();
    return character.bytes.size() == 1 && c >= '0' && c <= '9' && position_ < limit_;
  }
  return typed_bytes_ + character.bytes.size() <= limit_;
}

}  // namespace dircore
