#include "dircore/record_numbering.h"

#include <algorithm>
#include <cstdio>

namespace dircore {

// A number that is not five digits, which no program stores, counts for nothing.
void RecordNumbering::note_stored(ConstField record_number) {
  const std::optional<int> number = record_number_value(record_number);
  if (!number) return;
  if (*number != 0) taken_.set(static_cast<std::size_t>(*number));
  last_ = std::max(last_, *number);
}

// Once past 99999 every number below the one given last is taken (the adding
// program holds the file alone), so the search goes upward from it.
std::optional<int> RecordNumbering::next() {
  if (full_) return std::nullopt;
  int number = last_ + 1;
  if (number > kHighest) {
    past_highest_ = true;
    number = 1;
  }
  if (past_highest_) {
    while (number <= kHighest && taken_.test(static_cast<std::size_t>(number))) ++number;
    if (number > kHighest) {
      full_ = true;
      return std::nullopt;
    }
  }
  taken_.set(static_cast<std::size_t>(number));
  last_ = number;
  return number;
}

std::string record_number_text(int number) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%05d", number);
  return digits;
}

}  // namespace dircore
