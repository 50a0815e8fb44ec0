// Which of many entries may hold a given text, in 8 bytes an entry, so that the
// directory's 99,999 entries and as many waiting ones fit in little memory: an
// entry is noted as the top 40 bits of its text's hash with its tag (a record
// number, a place in the input) in the low 24, and looked up by the hash. Equal
// hashes prove nothing, so each entry found is confirmed by the caller against
// its real bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// A hash of all of `text`'s bytes; the one the finder uses unless given another.
std::uint64_t text_hash(std::string_view text);

class DuplicateFinder {
 public:
  using Tag = std::uint32_t;
  static constexpr Tag kTagLimit = Tag{1} << 24;  // every tag is below it
  using HashFunction = std::uint64_t (*)(std::string_view text);

  explicit DuplicateFinder(HashFunction hash = text_hash) : hash_(hash) {}

  // Room for `count` entries, taken at once: memory not yet noted into is not
  // touched, and no growth holds the old entries and the new beside each other.
  void reserve(std::size_t count) { noted_.reserve(count); }

  void note(std::string_view text, Tag tag) { noted_.push_back(key_of(text) | tag); }

  // Called once, after the last note and before the first find.
  void sort() { std::ranges::sort(noted_); }

  // The lowest tag of a noted entry with `text`'s hash for which
  // `holds_text(tag)` says true, or nullopt; the others are asked in tag order.
  template <typename Confirm>
  std::optional<Tag> find(std::string_view text, Confirm holds_text) const {
    const std::uint64_t key = key_of(text);
    for (auto at = std::ranges::lower_bound(noted_, key);
         at != noted_.end() && (*at & ~kTagMask) == key; ++at) {
      const Tag tag = static_cast<Tag>(*at & kTagMask);
      if (holds_text(tag)) return tag;
    }
    return std::nullopt;
  }

  // Calls `visit(tag)` for every noted entry with `text`'s hash, in tag order.
  template <typename Visit>
  void for_each_candidate(std::string_view text, Visit visit) const {
    find(text, [&](Tag tag) {
      visit(tag);
      return false;
    });
  }

  // Forgets every entry and gives back their memory.
  void clear() { noted_ = std::vector<std::uint64_t>(); }

 private:
  static constexpr std::uint64_t kTagMask = kTagLimit - 1;

  std::uint64_t key_of(std::string_view text) const { return hash_(text) & ~kTagMask; }

  HashFunction hash_;
  std::vector<std::uint64_t> noted_;
};
