#include "dircore/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "dircore/system_calls.h"

namespace dircore {
namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

LineReader::LineReader(int fd) : fd_(fd) { buffer_.reserve(kBlockSize + kMaxLineLength); }

LineReader::LineReader(std::string_view bytes) : data_(bytes), ended_(true) {}

bool LineReader::fill() {
  if (ended_) return false;
  // Keep what is left, then append a block.
  buffer_.erase(0, buffer_.size() - data_.size());
  const std::size_t kept = buffer_.size();
  buffer_.resize(kept + kBlockSize);
  ssize_t n;
  do {
    n = system_calls().read(fd_, buffer_.data() + kept, kBlockSize);
  } while (n < 0 && errno == EINTR);
  if (n < 0) read_error_ = errno;
  buffer_.resize(kept + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
  data_ = buffer_;
  if (n <= 0) ended_ = true;
  return n > 0;
}

void LineReader::drop_byte_order_mark() {
  while (data_.size() < kByteOrderMark.size() && fill()) {
  }
  if (data_.starts_with(kByteOrderMark)) data_.remove_prefix(kByteOrderMark.size());
  at_start_ = false;
}

std::string_view LineReader::peek_start() {
  if (at_start_) drop_byte_order_mark();
  return data_;
}

bool LineReader::next(Line& line) {
  if (at_start_) drop_byte_order_mark();
  std::size_t end;
  while ((end = data_.find('\n')) == std::string_view::npos && data_.size() <= kMaxLineLength) {
    if (!fill()) break;
  }
  if (data_.empty()) return false;

  line = Line{};
  line.number = ++line_number_;
  if ((end == std::string_view::npos ? data_.size() : end) > kMaxLineLength) {
    line.too_long = true;
    too_long_start_.assign(data_.substr(0, kMaxLineLength));
    line.text = too_long_start_;
    while (end == std::string_view::npos) {  // skip to the line's end
      data_ = {};
      if (!fill()) return true;
      end = data_.find('\n');
    }
    data_.remove_prefix(end + 1);
    return true;
  }
  std::string_view text = data_.substr(0, end);  // the whole rest when no LF ends it
  data_.remove_prefix(end == std::string_view::npos ? data_.size() : end + 1);
  if (end != std::string_view::npos && text.ends_with('\r')) text.remove_suffix(1);
  line.text = text;
  return true;
}

}  // namespace dircore
