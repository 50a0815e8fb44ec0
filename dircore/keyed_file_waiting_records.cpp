#include "keyed_file_waiting_records.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <queue>

#include "dircore/system_calls.h"
#include "dircore/temporary_file.h"

namespace dircore::keyed_file {
namespace {

using Slot = WaitingRecords::Slot;

// The file's order: last name as unsigned bytes, then name order.
bool comes_before(const Slot& left, const Slot& right) {
  const int names = std::memcmp(left.record.data() + fields::last_name.offset,
                                right.record.data() + fields::last_name.offset,
                                fields::last_name.width);
  return names != 0 ? names < 0 : left.name_order < right.name_order;
}

// Reads or writes (`call`) all `count` bytes at `at` in the file, going on after
// short and interrupted calls. False when the file fails.
template <typename Call, typename Bytes>
bool whole_transfer(Call call, int fd, Bytes* bytes, std::size_t count, off_t at) {
  for (std::size_t done = 0; done < count;) {
    const ssize_t n = call(fd, bytes + done, count - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// One sorted run, from the file a window of slots at a time, or from memory.
class RunReader {
 public:
  static constexpr std::size_t kWindowSlots = 128;  // 20 KiB

  RunReader(int fd, off_t start, std::size_t slots)
      : fd_(fd), next_in_file_(start), left_in_file_(slots) {}
  explicit RunReader(std::span<const Slot> slots) : window_(slots) {}

  bool at_end() const { return next_ == window_.size() && left_in_file_ == 0; }
  const Slot& head() const { return window_[next_]; }
  // False when the next window cannot be read.
  bool advance() {
    if (++next_ < window_.size() || left_in_file_ == 0) return true;
    return read_window();
  }
  bool read_window() {
    buffer_.resize(std::min(left_in_file_, kWindowSlots));
    const std::size_t bytes = buffer_.size() * sizeof(Slot);
    if (!whole_transfer(system_calls().pread, fd_, reinterpret_cast<char*>(buffer_.data()), bytes,
                        next_in_file_)) {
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
  std::vector<Slot> buffer_;  // the window of a run in the file
  std::span<const Slot> window_;
  std::size_t next_ = 0;
};

}  // namespace

WaitingRecords::~WaitingRecords() {
  if (fd_ >= 0) system_calls().close(fd_);
}

bool WaitingRecords::add(std::span<const char, PhoneRecord::kLength> record,
                         sqlite3_int64 name_order) {
  if (unusable_) return false;
  if (memory_.size() == kSlotsInMemory && !write_run()) {
    unusable_ = true;
    return false;
  }
  if (memory_.capacity() == 0) memory_.reserve(kSlotsInMemory);
  Slot& slot = memory_.emplace_back(Slot{name_order, {}, {}});
  std::ranges::copy(record, slot.record.begin());
  return true;
}

// The slots in memory, sorted, go to the end of the temporary file, which is
// made the first time.
bool WaitingRecords::write_run() {
  if (fd_ < 0) fd_ = open_unnamed_temporary_file();
  if (fd_ < 0) return false;
  std::ranges::sort(memory_, comes_before);
  const std::size_t bytes = memory_.size() * sizeof(Slot);
  if (!whole_transfer(system_calls().pwrite, fd_, reinterpret_cast<const char*>(memory_.data()),
                      bytes, file_end_)) {
    return false;
  }
  runs_.push_back({file_end_, memory_.size()});
  file_end_ += static_cast<off_t>(bytes);
  memory_.clear();
  return true;
}

// The runs are merged through a heap of their heads; the slots still in memory
// are a run of their own.
int WaitingRecords::store_in_name_order(const Store& store) {
  std::ranges::sort(memory_, comes_before);
  std::vector<RunReader> readers;
  readers.reserve(runs_.size() + 1);
  int rc = SQLITE_OK;
  for (const Run& run : runs_) {
    readers.emplace_back(fd_, run.start, run.slots);
    if (!readers.back().read_window()) rc = SQLITE_IOERR_READ;
  }
  if (!memory_.empty()) readers.emplace_back(memory_);
  const auto later_head = [&readers](std::size_t left, std::size_t right) {
    return comes_before(readers[right].head(), readers[left].head());
  };
  std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later_head)> heads(later_head);
  for (std::size_t reader = 0; reader < readers.size() && rc == SQLITE_OK; ++reader) {
    heads.push(reader);
  }
  while (rc == SQLITE_OK && !heads.empty()) {
    RunReader& reader = readers[heads.top()];
    const Slot& slot = reader.head();
    rc = store(std::string_view(slot.record.data(), slot.record.size()), slot.name_order);
    if (rc != SQLITE_OK) break;
    const std::size_t at = heads.top();
    heads.pop();
    if (!reader.advance()) rc = SQLITE_IOERR_READ;
    if (!reader.at_end()) heads.push(at);
  }
  forget();
  return rc;
}

void WaitingRecords::forget() {
  memory_.clear();
  runs_.clear();
  if (file_end_ > 0 && system_calls().ftruncate(fd_, 0) != 0) unusable_ = true;
  file_end_ = 0;
}

}  // namespace dircore::keyed_file
