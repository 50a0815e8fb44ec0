/*
 * Tests and fills fixed-width record fields, whose unused room holds spaces, and builds the seed
 * record.
 */
#include "dircore/record.h"

#include <algorithm>

namespace dircore {

bool is_blank(ConstField field) {
  return std::all_of(field.begin(), field.end(), [](char c) { return c == ' '; });
}

void set_field(Field field, std::string_view text) {
  // Longer text is cut without notice: "ABCDE" in a field of 3 leaves "ABC".
  const std::size_t copied = std::min(text.size(), field.size());
  std::copy_n(text.begin(), copied, field.begin());
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(copied), field.end(), ' ');
}

PhoneRecord seed_record() {
  PhoneRecord seed;
  set_field(seed.record_number(), kSeedNumber);
  return seed;
}

}  // namespace dircore
