// The lines of an input, read in blocks from a file descriptor or taken from
// memory: each line without its line end (LF, or CR LF), numbered from 1. A UTF-8
// byte order mark at the very start is dropped. Memory stays bounded whatever the
// input: a line longer than kMaxLineLength comes marked, with only its first
// kMaxLineLength bytes, which tell what the line was.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dircore {

class LineReader {
 public:
  static constexpr std::size_t kMaxLineLength = 64 * 1024;

  struct Line {
    std::string_view text;  // valid until the next call of next()
    std::size_t number = 0;
    bool too_long = false;  // longer than kMaxLineLength; text is its first bytes
  };

  // Reads `fd` from where it stands to its end; the descriptor stays open.
  explicit LineReader(int fd);
  // Reads the bytes given, which must outlive the reader.
  explicit LineReader(std::string_view bytes);

  // The next line, or false at the end of the input (or after a failed read).
  bool next(Line& line);

  // The first bytes of the input (some, not necessarily a whole line), without
  // taking them: for telling one kind of input from another.
  std::string_view peek_start();

  // The errno of a failed read, or 0.
  int read_error() const { return read_error_; }

 private:
  // Reads more into the buffer; false at the end of the input.
  bool fill();
  void drop_byte_order_mark();

  int fd_ = -1;
  std::string buffer_;     // for a descriptor: the bytes read and not yet delivered
  std::string_view data_;  // what is left to deliver
  std::string too_long_start_;  // the first bytes of the last line too long
  std::size_t line_number_ = 0;
  bool at_start_ = true;
  bool ended_ = false;
  int read_error_ = 0;
};

}  // namespace dircore
