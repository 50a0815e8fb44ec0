// Inside the store: the highest name order of the last names a writer has met,
// and the names its file may hold.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dircore/record.h"

namespace dircore::keyed_file {

// A writer holds its file alone from open to close, so once it knows the highest
// name order of a last name, from the file or from its own insert, the next
// record of that name needs no query for its place. A delete or a record moved
// away from its name may take a name's highest with it: both forget every
// highest known. Bounded: a load of ever new names starts afresh when it is full.
//
// Beside them, once the writer has gone over every name in the file (or the
// file was empty at the open), a sieve of the names the file may hold: a name
// it has never met is surely carried by no record, and takes the first place
// without a query. A removal leaves a name in the sieve, which only costs that
// name a query.
class NameOrders {
 public:
  // For a file opened empty, every name is known from the start; otherwise none.
  void start(bool file_is_empty) {
    orders_.clear();
    sieve_.clear();
    if (file_is_empty) sieve_.assign(kSieveWords, 0);
  }

  std::optional<sqlite3_int64> highest(ConstField last_name) const {
    const auto known = orders_.find(key_of(last_name));
    if (known == orders_.end()) return std::nullopt;
    return known->second;
  }
  // Whether no record of the file carries `last_name`, as far as the sieve tells.
  bool surely_not_carried(ConstField last_name) const {
    if (!sieve_complete()) return false;
    const std::size_t hash = hash_of(key_of(last_name));
    for (int bit = 0; bit < kBitsPerName; ++bit) {
      const std::size_t index = (hash >> (bit * kSieveBitsLog2)) & (kSieveBits - 1);
      if ((sieve_[index / 64] & (std::uint64_t{1} << (index % 64))) == 0) return true;
    }
    return false;
  }
  bool sieve_complete() const { return !sieve_.empty(); }

  void note(ConstField last_name, sqlite3_int64 highest) {
    if (orders_.size() >= kMaxNames) orders_.clear();
    const Key key = key_of(last_name);
    orders_[key] = highest;
    if (sieve_complete()) sift(key);
  }
  void forget_all() { orders_.clear(); }

  // Makes the sieve complete from every last name stored, which `each_name`
  // gives to the function it is passed.
  template <typename EachName>
  int sift_stored_names(EachName each_name) {
    std::vector<std::uint64_t> sieve(kSieveWords, 0);
    sieve_.swap(sieve);
    const int rc = each_name([this](ConstField name) { sift(key_of(name)); });
    if (rc != SQLITE_OK) sieve_.clear();
    return rc;
  }

 private:
  static constexpr std::size_t kMaxNames = 8192;  // about half a megabyte
  // 128 KiB, three bits a name: at 99,999 names, one new name in sixty is taken
  // for a stored one and costs its query.
  static constexpr int kSieveBitsLog2 = 20;
  static constexpr std::size_t kSieveBits = std::size_t{1} << kSieveBitsLog2;
  static constexpr std::size_t kSieveWords = kSieveBits / 64;
  static constexpr int kBitsPerName = 3;
  static_assert(kBitsPerName * kSieveBitsLog2 <= 64, "the bits of a name come from one hash");

  using Key = std::array<char, fields::last_name.width>;
  static std::size_t hash_of(const Key& key) {
    return std::hash<std::string_view>{}(std::string_view(key.data(), key.size()));
  }
  struct KeyHash {
    std::size_t operator()(const Key& key) const { return hash_of(key); }
  };

  static Key key_of(ConstField last_name) {
    Key key{};
    std::copy_n(last_name.begin(), std::min(last_name.size(), key.size()), key.begin());
    return key;
  }
  void sift(const Key& key) {
    const std::size_t hash = hash_of(key);
    for (int bit = 0; bit < kBitsPerName; ++bit) {
      const std::size_t index = (hash >> (bit * kSieveBitsLog2)) & (kSieveBits - 1);
      sieve_[index / 64] |= std::uint64_t{1} << (index % 64);
    }
  }

  std::unordered_map<Key, sqlite3_int64, KeyHash> orders_;
  std::vector<std::uint64_t> sieve_;  // empty until complete
};

}  // namespace dircore::keyed_file
