#include "dircore/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "dircore/charset.h"
#include "dircore/system_calls.h"

namespace dircore {
namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct LineEnd {
  std::size_t text = 0;    // the line's length before its end
  std::size_t length = 0;  // the end's length; 0 when no end is found
};

// Where the first line of `data` ends. A run of CRs at the end of `data` may yet
// be followed by an LF, which makes it one line end, unless `final`.
LineEnd find_line_end(std::string_view data, bool final) {
  const auto is_end = [](char c) { return c == '\n' || c == '\r'; };
  const std::size_t at =
      static_cast<std::size_t>(std::find_if(data.begin(), data.end(), is_end) - data.begin());
  if (at == data.size()) return {at, 0};
  if (data[at] == '\n') return {at, 1};
  std::size_t after = at + 1;
  while (after < data.size() && data[after] == '\r') ++after;
  if (after < data.size()) return {at, data[after] == '\n' ? after + 1 - at : 1};
  return {at, final ? std::size_t{1} : 0};
}

// The UTF-16 the input starts in, told by its byte order mark (whose length goes
// to `mark`) or by the zero bytes of two ASCII characters; empty for neither.
std::string_view utf16_of(std::string_view start, std::size_t& mark) {
  mark = 2;
  if (start.starts_with("\xFF\xFE")) return "UTF-16LE";
  if (start.starts_with("\xFE\xFF")) return "UTF-16BE";
  mark = 0;
  if (start.size() < 4) return {};
  const auto zero = [&](std::size_t i) { return start[i] == '\0'; };
  if (!zero(0) && zero(1) && !zero(2) && zero(3)) return "UTF-16LE";
  if (zero(0) && !zero(1) && zero(2) && !zero(3)) return "UTF-16BE";
  return {};
}

}  // namespace

LineReader::LineReader(int fd, std::string_view encoding) : fd_(fd) {
  buffer_.reserve(kBlockSize + kMaxLineLength);
  if (!encoding.empty()) start_decoding(encoding, 0);
}

LineReader::LineReader(std::string_view bytes, std::string_view encoding)
    : data_(bytes), ended_(true) {
  if (!encoding.empty()) start_decoding(encoding, 0);
}

LineReader::~LineReader() = default;

bool LineReader::knows_encoding(std::string_view encoding) {
  return CharsetDecoder(encoding).known();
}

// Decoding starts with the bytes at hand after the first `passed_over`, then
// the rest of the input.
void LineReader::start_decoding(std::string_view encoding, std::size_t passed_over) {
  decoder_ = std::make_unique<CharsetDecoder>(encoding);
  encoding_ = encoding;
  if (fd_ < 0) {
    source_ = data_.substr(passed_over);
    data_ = {};
    ended_ = false;
    return;
  }
  const std::string read_already(data_.substr(passed_over));
  buffer_.clear();
  data_ = {};
  decode(read_already, ended_);
  data_ = buffer_;
}

void LineReader::begin() {
  at_start_ = false;
  if (!decoder_) {
    while (data_.size() < 4 && !ended_) fill();
    std::size_t mark = 0;
    const std::string_view utf16 = utf16_of(data_, mark);
    if (!utf16.empty()) start_decoding(utf16, mark);
  }
  while (data_.size() < kByteOrderMark.size() && !ended_) fill();
  if (data_.starts_with(kByteOrderMark)) data_.remove_prefix(kByteOrderMark.size());
}

std::size_t LineReader::read_some(char* into, std::size_t room) {
  ssize_t n;
  do {
    n = system_calls().read(fd_, into, room);
  } while (n < 0 && errno == EINTR);
  if (n < 0) read_error_ = errno;
  return static_cast<std::size_t>(std::max<ssize_t>(n, 0));
}

// The next block of the input to decode; empty at its end.
std::string_view LineReader::next_raw_block() {
  if (fd_ < 0) {
    const std::string_view block = source_.substr(0, kBlockSize);
    source_.remove_prefix(block.size());
    return block;
  }
  raw_.resize(kBlockSize);
  raw_.resize(read_some(raw_.data(), kBlockSize));
  return raw_;
}

void LineReader::decode(std::string_view raw, bool last) {
  if (!decoder_->decode(raw, buffer_, last)) {
    undecodable_ = true;
    ended_ = true;
  }
  if (last) ended_ = true;
}

void LineReader::fill() {
  if (ended_) return;
  // Keep what is left, then append a block.
  buffer_.erase(0, buffer_.size() - data_.size());
  if (decoder_) {
    const std::string_view raw = next_raw_block();
    decode(raw, raw.empty());
  } else {
    const std::size_t kept = buffer_.size();
    buffer_.resize(kept + kBlockSize);
    const std::size_t n = read_some(buffer_.data() + kept, kBlockSize);
    buffer_.resize(kept + n);
    if (n == 0) ended_ = true;
  }
  data_ = buffer_;
}

std::string_view LineReader::peek_start() {
  if (at_start_) begin();
  return data_;
}

// Passes over the rest of a line too long, up to and with its end.
void LineReader::skip_rest_of_line() {
  while (true) {
    const LineEnd end = find_line_end(data_, ended_ || data_.size() > kMaxLineLength);
    if (end.length > 0) {
      data_.remove_prefix(end.text + end.length);
      return;
    }
    data_.remove_prefix(end.text);  // a run of CRs at the end waits for what follows
    if (ended_) {
      data_ = {};
      return;
    }
    fill();
  }
}

bool LineReader::next(Line& line) {
  if (at_start_) begin();
  LineEnd end;
  while (true) {
    end = find_line_end(data_, ended_ || data_.size() > kMaxLineLength);
    if (end.length > 0 || data_.size() > kMaxLineLength || ended_) break;
    fill();
  }
  if (end.length == 0 && (data_.empty() || undecodable_)) {
    if (undecodable_) undecodable_line_ = line_number_ + 1;
    data_ = {};
    return false;
  }
  line = Line{};
  line.number = ++line_number_;
  if (end.text > kMaxLineLength) {
    line.too_long = true;
    too_long_start_.assign(data_.substr(0, kMaxLineLength));
    line.text = too_long_start_;
    skip_rest_of_line();
    return true;
  }
  line.text = data_.substr(0, end.text);
  data_.remove_prefix(end.text + end.length);
  return true;
}

}  // namespace dircore
