// The lines of an input, read in blocks from a file descriptor or taken from
// memory: each line without its line end, numbered from 1. A line ends at LF, at
// a run of CRs and the LF after it (CR LF, CR CR LF), or at a lone CR. The input
// is UTF-8, or UTF-16 of either byte order when it starts with that byte order
// mark or with the zero bytes of two ASCII characters, or in the character set
// named: the lines come as UTF-8 all the same, decoded as they are read. A UTF-8
// byte order mark at the very start is dropped. Memory stays bounded whatever the
// input: a line longer than kMaxLineLength comes marked, with only its first
// kMaxLineLength bytes, which tell what the line was.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace dircore {

class CharsetDecoder;

class LineReader {
 public:
  static constexpr std::size_t kMaxLineLength = 64 * 1024;

  struct Line {
    std::string_view text;  // valid until the next call of next()
    std::size_t number = 0;
    bool too_long = false;  // longer than kMaxLineLength; text is its first bytes
  };

  // Reads `fd` from where it stands to its end; the descriptor stays open. An
  // `encoding` named (as iconv names it) is the character set of the input;
  // without one it is UTF-8 or UTF-16 as told above.
  explicit LineReader(int fd, std::string_view encoding = {});
  // Reads the bytes given, which must outlive the reader.
  explicit LineReader(std::string_view bytes, std::string_view encoding = {});
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // True when iconv knows the character set `encoding`.
  static bool knows_encoding(std::string_view encoding);

  // The next line, or false at the end of the input (or after a failed read, or
  // at bytes not of the encoding).
  bool next(Line& line);

  // The first bytes of the input as UTF-8 (some, not necessarily a whole line),
  // without taking them: for telling one kind of input from another.
  std::string_view peek_start();

  // The errno of a failed read, or 0.
  int read_error() const { return read_error_; }

  // The line on which bytes not of the encoding were met, where the input ended
  // (the text before them on that line is not delivered), or 0.
  std::size_t undecodable_line() const { return undecodable_line_; }

  // The character set the input is decoded from: the one named, "UTF-16LE" or
  // "UTF-16BE" as recognised once the start is looked at (by peek_start or
  // next), or empty for UTF-8 taken as it is.
  const std::string& encoding() const { return encoding_; }

 private:
  void begin();
  void start_decoding(std::string_view encoding, std::size_t passed_over);
  // Reads more into the buffer; ended_ once the input is over.
  void fill();
  std::size_t read_some(char* into, std::size_t room);
  std::string_view next_raw_block();
  void decode(std::string_view raw, bool last);
  void skip_rest_of_line();

  int fd_ = -1;
  std::string_view source_;  // for bytes in memory to decode: those not yet decoded
  std::string raw_;          // for a descriptor to decode: the block read last
  std::unique_ptr<CharsetDecoder> decoder_;
  std::string encoding_;
  std::string buffer_;     // the bytes read (or decoded) and not yet delivered
  std::string_view data_;  // what is left to deliver
  std::string too_long_start_;  // the first bytes of the last line too long
  std::size_t line_number_ = 0;
  bool at_start_ = true;
  bool ended_ = false;
  bool undecodable_ = false;  // the decoder met bytes not of the encoding
  std::size_t undecodable_line_ = 0;
  int read_error_ = 0;
};

}  // namespace dircore
