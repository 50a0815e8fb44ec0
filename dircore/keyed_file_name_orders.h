// Inside the store: the highest name order of the last names a writer has met.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "dircore/record.h"

namespace dircore::keyed_file {

// A writer holds its file alone from open to close, so once it knows the highest
// name order of a last name, from the file or from its own insert, the next
// record of that name needs no query for its place. A delete or a record moved
// away from its name may take a name's highest with it: both forget everything
// known. Bounded: a load of ever new names starts afresh when it is full.
class NameOrders {
 public:
  std::optional<sqlite3_int64> highest(ConstField last_name) const {
    const auto known = orders_.find(key_of(last_name));
    if (known == orders_.end()) return std::nullopt;
    return known->second;
  }
  void note(ConstField last_name, sqlite3_int64 highest) {
    if (orders_.size() >= kMaxNames) orders_.clear();
    orders_[key_of(last_name)] = highest;
  }
  void forget_all() { orders_.clear(); }

 private:
  static constexpr std::size_t kMaxNames = 8192;  // about half a megabyte
  using Key = std::array<char, fields::last_name.width>;
  struct KeyHash {
    std::size_t operator()(const Key& key) const {
      return std::hash<std::string_view>{}(std::string_view(key.data(), key.size()));
    }
  };

  static Key key_of(ConstField last_name) {
    Key key{};
    std::copy_n(last_name.begin(), std::min(last_name.size(), key.size()), key.begin());
    return key;
  }

  std::unordered_map<Key, sqlite3_int64, KeyHash> orders_;
};

}  // namespace dircore::keyed_file
