// Inside the store: the records a writer has been given while its additions wait
// (DirectoryFile::let_additions_wait), before it stores them in last-name order.
//
// Records that come in no order would each land on another page of the file's
// records, and a load larger than the page cache would have its pages spilled
// and written again and again. Waiting, they are stored in the order the file
// keeps them, so that each page is written about once. Each record waits with
// the place among the records of its name that it was given when it came,
// which orders the records of one name; beyond the few thousand kept in
// memory, they wait in sorted runs of a temporary file (sorted_runs.h).
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>

#include "dircore/record.h"
#include "dircore/sorted_runs.h"

namespace dircore::keyed_file {

struct WaitingRecord {
  sqlite3_int64 name_order;
  std::array<char, PhoneRecord::kLength> record;
  std::array<char, 7> unused;  // so that no byte written out is left unset

  static WaitingRecord of(std::span<const char, PhoneRecord::kLength> record,
                          sqlite3_int64 name_order) {
    WaitingRecord waiting{name_order, {}, {}};
    std::ranges::copy(record, waiting.record.begin());
    return waiting;
  }
  std::string_view bytes() const { return {record.data(), record.size()}; }
};

// The file's order: last name as unsigned bytes, then name order.
inline bool comes_before(const WaitingRecord& left, const WaitingRecord& right) {
  const int names = std::memcmp(left.record.data() + fields::last_name.offset,
                                right.record.data() + fields::last_name.offset,
                                fields::last_name.width);
  return names != 0 ? names < 0 : left.name_order < right.name_order;
}

using WaitingRecords = SortedRuns<WaitingRecord, comes_before>;

}  // namespace dircore::keyed_file
