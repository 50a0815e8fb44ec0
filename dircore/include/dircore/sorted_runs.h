// Items of one fixed size sorted in little memory, for what a program must put in
// order that may not fit in it: a few thousand wait in memory; beyond them each
// full load is sorted and written as one run of an unnamed temporary file, and
// the runs are merged as the items are taken back in order, each run read a
// window at a time (an external merge sort). Memory stays within about
// kMemoryBytes and a window a run, whatever the number of items.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <queue>
#include <span>
#include <type_traits>
#include <vector>

#include "dircore/system_calls.h"
#include "dircore/temporary_file.h"

namespace dircore {

// Reads or writes (`call`: pread or pwrite) all `count` bytes at `at` in `fd`,
// going on after short and interrupted calls. False when the file fails.
template <typename Call, typename Byte>
bool transfer_whole(Call call, int fd, Byte* bytes, std::size_t count, off_t at) {
  for (std::size_t done = 0; done < count;) {
    const ssize_t n = call(fd, bytes + done, count - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// `Before(a, b)` is true when item a comes before item b.
template <typename Item, auto Before>
class SortedRuns {
  static_assert(std::is_trivially_copyable_v<Item>, "items go to a file as their bytes");

 public:
  static constexpr std::size_t kMemoryBytes = 640 * 1024;
  static constexpr std::size_t kItemsInMemory = kMemoryBytes / sizeof(Item);

  // How taking the items back ended.
  enum class Taken { all, stopped, unreadable };

  SortedRuns() = default;
  ~SortedRuns() {
    if (fd_ >= 0) system_calls().close(fd_);
  }
  SortedRuns(const SortedRuns&) = delete;
  SortedRuns& operator=(const SortedRuns&) = delete;

  bool empty() const { return runs_.empty() && memory_.empty(); }

  // Keeps `item`. False when it cannot be kept, its temporary file being out of
  // reach: nothing is kept, and no item from then on.
  bool add(const Item& item) {
    if (unusable_) return false;
    if (memory_.size() == kItemsInMemory && !write_run()) {
      unusable_ = true;
      return false;
    }
    if (memory_.capacity() == 0) memory_.reserve(kItemsInMemory);
    memory_.push_back(item);
    return true;
  }

  // Gives every item to `each(item)` in order, as long as it returns true.
  // Either way none is kept afterwards. `unreadable` when a run cannot be read
  // back: the items not given yet are lost.
  template <typename Each>
  Taken take_in_order(Each each) {
    std::ranges::sort(memory_, Before);
    std::vector<RunReader> readers;
    readers.reserve(runs_.size() + 1);
    Taken taken = Taken::all;
    for (const Run& run : runs_) {
      readers.emplace_back(fd_, run.start, run.items);
      if (!readers.back().read_window()) taken = Taken::unreadable;
    }
    if (!memory_.empty()) readers.emplace_back(memory_);
    const auto later_head = [&readers](std::size_t left, std::size_t right) {
      return Before(readers[right].head(), readers[left].head());
    };
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later_head)> heads(
        later_head);
    for (std::size_t reader = 0; reader < readers.size() && taken == Taken::all; ++reader) {
      heads.push(reader);
    }
    while (taken == Taken::all && !heads.empty()) {
      const std::size_t at = heads.top();
      RunReader& reader = readers[at];
      if (!each(reader.head())) {
        taken = Taken::stopped;
        break;
      }
      heads.pop();
      if (!reader.advance()) taken = Taken::unreadable;
      if (!reader.at_end()) heads.push(at);
    }
    forget();
    return taken;
  }

  // Lets every item go.
  void forget() {
    memory_.clear();
    runs_.clear();
    if (file_end_ > 0 && system_calls().ftruncate(fd_, 0) != 0) unusable_ = true;
    file_end_ = 0;
  }

 private:
  // Sorted items at `start` in the file.
  struct Run {
    off_t start;
    std::size_t items;
  };

  // One sorted run, from the file a window of items at a time, or from memory.
  class RunReader {
   public:
    static constexpr std::size_t kWindowItems = std::max<std::size_t>(1, 8 * 1024 / sizeof(Item));

    RunReader(int fd, off_t start, std::size_t items)
        : fd_(fd), next_in_file_(start), left_in_file_(items) {}
    explicit RunReader(std::span<const Item> items) : window_(items) {}

    bool at_end() const { return next_ == window_.size() && left_in_file_ == 0; }
    const Item& head() const { return window_[next_]; }
    // False when the next window cannot be read.
    bool advance() {
      if (++next_ < window_.size() || left_in_file_ == 0) return true;
      return read_window();
    }
    bool read_window() {
      buffer_.resize(std::min(left_in_file_, kWindowItems));
      const std::size_t bytes = buffer_.size() * sizeof(Item);
      if (!transfer_whole(system_calls().pread, fd_, reinterpret_cast<char*>(buffer_.data()),
                          bytes, next_in_file_)) {
        return false;
      }
      next_in_file_ += static_cast<off_t>(bytes);
      left_in_file_ -= buffer_.size();
      window_ = buffer_;
      next_ = 0;
      return true;
    }

   private:
    int fd_ = -1;
    off_t next_in_file_ = 0;
    std::size_t left_in_file_ = 0;
    std::vector<Item> buffer_;  // the window of a run in the file
    std::span<const Item> window_;
    std::size_t next_ = 0;
  };

  // The items in memory, sorted, go to the end of the temporary file, which is
  // made the first time.
  bool write_run() {
    if (fd_ < 0) fd_ = open_unnamed_temporary_file();
    if (fd_ < 0) return false;
    std::ranges::sort(memory_, Before);
    const std::size_t bytes = memory_.size() * sizeof(Item);
    if (!transfer_whole(system_calls().pwrite, fd_, reinterpret_cast<const char*>(memory_.data()),
                        bytes, file_end_)) {
      return false;
    }
    runs_.push_back({file_end_, memory_.size()});
    file_end_ += static_cast<off_t>(bytes);
    memory_.clear();
    return true;
  }

  std::vector<Item> memory_;  // the items not in a run, in the order they came
  std::vector<Run> runs_;
  off_t file_end_ = 0;
  int fd_ = -1;
  bool unusable_ = false;
};

}  // namespace dircore
