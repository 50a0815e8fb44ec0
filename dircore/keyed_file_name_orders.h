// Inside the store: the highest name order of the last names a writer has met,
// and the names its file may hold.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "dircore/record.h"

namespace dircore::keyed_file {

// A writer holds its file alone from open to close, so once it knows the highest
// name order of a last name, from the file or from its own insert, the next
// record of that name needs no query for its place. A delete or a record moved
// away from its name may take a name's highest with it: both forget every
// highest known. Bounded: a load of ever new names starts afresh when it is full;
// a writer whose additions wait (keyed_file_waiting_records.h) must remember the
// name of each, and stores them before anything is forgotten.
//
// Beside them, once the writer has gone over every name in the file (or the
// file was empty at the open), a sieve of the names the file may hold: a name
// it has never met is surely carried by no record, and takes the first place
// without a query. A removal leaves a name in the sieve, which only costs that
// name a query.
class NameOrders {
 public:
  // Half a megabyte at most; enough for the few names most writers meet.
  static constexpr std::size_t kFewNames = 8192;
  // As many as there are record numbers, 3 MiB, for additions that wait.
  static constexpr std::size_t kEveryName = 100'000;

  // For a file opened empty, every name is known from the start; otherwise none.
  void start(bool file_is_empty) {
    forget_all();
    most_names_ = kFewNames;
    sieve_.clear();
    if (file_is_empty) sieve_.assign(kSieveWords, 0);
  }
  // Raises the bound of names remembered; the memory is taken as names come.
  void remember_up_to(std::size_t names) { most_names_ = std::max(most_names_, names); }

  std::optional<sqlite3_int64> highest(ConstField last_name) const {
    if (slots_.empty()) return std::nullopt;
    const Key key = key_of(last_name);
    const Slot& slot = slot_for(key, hash_of(key));
    if (slot.highest == kFree) return std::nullopt;
    return slot.highest;
  }
  // Whether `highest` can be remembered: orders beyond these are met only in a
  // file written by other means, and are asked for each time.
  static bool can_remember(sqlite3_int64 highest) {
    return highest > kFree && highest <= std::numeric_limits<std::uint32_t>::max();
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

  // Whether noting a name not known yet would forget every highest known.
  bool full() const { return names_ >= most_names_; }
  void note(ConstField last_name, sqlite3_int64 highest) {
    if (!can_remember(highest)) {
      forget_all();  // the name's highest known before is not its highest now
      return;
    }
    const Key key = key_of(last_name);
    const std::size_t hash = hash_of(key);
    Slot* slot = slots_.empty() ? nullptr : &slot_for(key, hash);
    if (slot == nullptr || slot->highest == kFree) {
      if (full()) forget_all();
      if ((names_ + 1) * 100 > slots_.size() * kMostUsedPercent) grow();
      slot = &slot_for(key, hash);  // the table may have been emptied or grown
      ++names_;
    }
    *slot = {key, static_cast<std::uint32_t>(highest)};
    if (sieve_complete()) sift(hash);
  }
  void forget_all() {
    slots_ = std::vector<Slot>();
    names_ = 0;
  }

  // Makes the sieve complete from every last name stored, which `each_name`
  // gives to the function it is passed.
  template <typename EachName>
  int sift_stored_names(EachName each_name) {
    std::vector<std::uint64_t> sieve(kSieveWords, 0);
    sieve_.swap(sieve);
    const int rc = each_name([this](ConstField name) { sift(hash_of(key_of(name))); });
    if (rc != SQLITE_OK) sieve_.clear();
    return rc;
  }

 private:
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
  // Open addressing, probed in turn from the name's hash; never more than 77%
  // full, which puts every name of the largest directory in 2^17 slots.
  struct Slot {
    Key name;
    std::uint32_t highest;
  };
  static constexpr std::uint32_t kFree = 0;  // orders start at 1
  static constexpr std::size_t kFirstSlots = 1024;
  static constexpr std::size_t kMostUsedPercent = 77;
  static_assert(kEveryName * 100 <= (std::size_t{1} << 17) * kMostUsedPercent);

  // The slot of `key`, whose hash is `hash`, or the free slot where it would go.
  Slot& slot_for(const Key& key, std::size_t hash) {
    return const_cast<Slot&>(std::as_const(*this).slot_for(key, hash));
  }
  const Slot& slot_for(const Key& key, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t index = hash & mask;; index = (index + 1) & mask) {
      const Slot& slot = slots_[index];
      if (slot.highest == kFree || slot.name == key) return slot;
    }
  }
  void grow() {
    std::vector<Slot> old(std::max(kFirstSlots, slots_.size() * 2));
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.highest != kFree) slot_for(slot.name, hash_of(slot.name)) = slot;
    }
  }

  static Key key_of(ConstField last_name) {
    Key key{};
    std::copy_n(last_name.begin(), std::min(last_name.size(), key.size()), key.begin());
    return key;
  }
  void sift(std::size_t hash) {
    for (int bit = 0; bit < kBitsPerName; ++bit) {
      const std::size_t index = (hash >> (bit * kSieveBitsLog2)) & (kSieveBits - 1);
      sieve_[index / 64] |= std::uint64_t{1} << (index % 64);
    }
  }

  std::vector<Slot> slots_;  // none until a name is noted
  std::size_t names_ = 0;
  std::size_t most_names_ = kFewNames;
  std::vector<std::uint64_t> sieve_;  // empty until complete
};

}  // namespace dircore::keyed_file
