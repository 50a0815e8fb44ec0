// Key bytes from a script, for the key decoding tests and fuzzer: bytes as they
// arrive, with kPause where the sender paused. At a terminal a further byte of a
// key does not come in time after a pause; redirected input is waited for. A
// pause before the first byte of a key is only the user thinking.
#pragma once

#include <cstdlib>
#include <utility>
#include <vector>

#include "console_keys.h"

namespace dircore {

class ScriptedKeyBytes : public KeyBytes {
 public:
  static constexpr int kPause = -2;

  ScriptedKeyBytes(std::vector<int> script, bool at_terminal)
      : script_(std::move(script)), at_terminal_(at_terminal) {}

  int next_byte() override {
    int byte;
    while ((byte = take()) == kPause) {
    }
    return byte;
  }
  int following_byte() override {
    if (!at_terminal_) return next_byte();
    const int byte = take();
    return byte == kPause ? kNoByte : byte;
  }
  void put_back(int byte) override {
    if (put_back_.size() == 3) std::abort();  // more than KeyBytes promises to take
    put_back_.push_back(byte);
  }

 private:
  int take() {
    if (!put_back_.empty()) {
      const int byte = put_back_.back();
      put_back_.pop_back();
      return byte;
    }
    return next_ < script_.size() ? script_[next_++] : kNoByte;
  }

  std::vector<int> script_;
  bool at_terminal_;
  std::size_t next_ = 0;
  std::vector<int> put_back_;
};

}  // namespace dircore
