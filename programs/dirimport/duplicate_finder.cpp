#include "duplicate_finder.h"

#include <bit>
#include <cstring>

std::uint64_t text_hash(std::string_view text) {
  // Eight bytes at a time, each mixed in by multiplication and rotation, and the
  // whole finished so that every byte reaches the top bits, which are the ones kept.
  std::uint64_t hash = 0x9E3779B97F4A7C15u ^ text.size();
  for (std::size_t at = 0; at < text.size(); at += 8) {
    std::uint64_t chunk = 0;
    std::memcpy(&chunk, text.data() + at, std::min<std::size_t>(8, text.size() - at));
    hash = std::rotl(hash ^ (chunk * 0x87C37B91114253D5u), 31) * 0x4CF5AD432745937Fu;
  }
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDu;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53u;
  return hash ^ (hash >> 33);
}
