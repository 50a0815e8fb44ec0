// Inside the store: the records a writer has been given while its additions wait
// (DirectoryFile::let_additions_wait), before it stores them in last-name order.
//
// Records that come in no order would each land on another page of the file's
// records, and a load larger than the page cache would have its pages spilled
// and written again and again. Waiting, they are stored in the order the file
// keeps them, so that each page is written about once. Each record waits with
// the place among the records of its name that it was given when it came,
// which orders the records of one name: a few thousand in memory, sorted and
// written out as one run of an unnamed temporary file when there are more, and
// the runs merged as they are stored (an external merge sort).
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "dircore/record.h"

namespace dircore::keyed_file {

class WaitingRecords {
 public:
  WaitingRecords() = default;
  ~WaitingRecords();
  WaitingRecords(const WaitingRecords&) = delete;
  WaitingRecords& operator=(const WaitingRecords&) = delete;

  bool empty() const { return runs_.empty() && memory_.empty(); }

  // Keeps `record` with its `name_order`. False when it cannot wait, its
  // temporary file being out of reach: nothing is kept, and no record waits
  // from then on.
  bool add(std::span<const char, PhoneRecord::kLength> record, sqlite3_int64 name_order);

  // Gives each waiting record and its name order to `store`, in the order of
  // last name and name order, the order of the file. Stops at the first result
  // of `store` other than SQLITE_OK and returns it, or SQLITE_IOERR_READ when a
  // record cannot be read back. Either way none waits any more.
  using Store = std::function<int(std::string_view record, sqlite3_int64 name_order)>;
  int store_in_name_order(const Store& store);

  // Lets every waiting record go, stored or not.
  void forget();

  // A waiting record as it stays in memory and in the file.
  struct Slot {
    sqlite3_int64 name_order;
    std::array<char, PhoneRecord::kLength> record;
    std::array<char, 7> unused;  // so that no byte written out is left unset
  };

 private:
  // 640 KiB; far more than an interactive run ever holds.
  static constexpr std::size_t kSlotsInMemory = 4096;

  // Sorted slots at `start` in the file.
  struct Run {
    off_t start;
    std::size_t slots;
  };

  bool write_run();

  std::vector<Slot> memory_;  // the slots not in a run, in the order they came
  std::vector<Run> runs_;
  off_t file_end_ = 0;
  int fd_ = -1;
  bool unusable_ = false;
};

}  // namespace dircore::keyed_file
