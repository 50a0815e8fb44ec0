// The record numbers that new entries get, as every program that adds entries
// gives them: each after the highest number in the directory, from 00001 to
// 99999 (00000 is the seed's); once the count has passed 99999, the lowest free
// number above the one given last, so numbers freed by deleting entries are used
// again; none once every number is taken.
#pragma once

#include <bitset>
#include <optional>
#include <string>

#include "dircore/record.h"

namespace dircore {

class RecordNumbering {
 public:
  static constexpr int kHighest = 99999;

  // Notes a number the directory holds, the numbers in any order.
  void note_stored(ConstField record_number);

  // The number for the next entry, or nullopt when every number is taken. From
  // then on it counts as taken.
  std::optional<int> next();

  // True once the count has passed 99999 and numbers come from the search for a
  // free one.
  bool gives_free_numbers() const { return past_highest_; }

  // The numbers neither stored nor given.
  int free_count() const { return kHighest - static_cast<int>(taken_.count()); }

 private:
  std::bitset<kHighest + 1> taken_;  // by number; the seed's 0 is never counted
  int last_ = 0;                     // the highest noted, then the number given last
  bool past_highest_ = false;
  bool full_ = false;
};

// The number as a record holds it: five digits, "00042".
std::string record_number_text(int number);

// The number that a record's five digits give; nullopt for any other bytes.
// Inline: the store takes it for every record it adds.
inline std::optional<int> record_number_value(ConstField record_number) {
  if (record_number.size() != fields::record_number.width) return std::nullopt;
  int number = 0;
  for (const char digit : record_number) {
    if (digit < '0' || digit > '9') return std::nullopt;
    number = number * 10 + (digit - '0');
  }
  return number;
}

}  // namespace dircore
