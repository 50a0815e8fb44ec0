// The line reader in-process: the same lines from memory and from a descriptor,
// whatever the line ends and wherever the reads' blocks fall; a line too long to
// hold comes marked, and a failed read ends the input with its errno.
#include "dircore/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

using namespace dircore;

namespace {

// A line as delivered, kept after the reader moves on.
struct TakenLine {
  std::string text;
  std::size_t number = 0;
  bool too_long = false;

  friend bool operator==(const TakenLine&, const TakenLine&) = default;
};

void PrintTo(const TakenLine& line, std::ostream* out) {
  *out << line.number << (line.too_long ? " (too long)" : "") << ": "
       << ::testing::PrintToString(line.text);
}

std::vector<TakenLine> every_line(LineReader& reader) {
  std::vector<TakenLine> lines;
  LineReader::Line line;
  while (reader.next(line)) lines.push_back({std::string(line.text), line.number, line.too_long});
  return lines;
}

// Lines numbered from 1, none too long.
std::vector<TakenLine> numbered(const std::vector<std::string>& texts) {
  std::vector<TakenLine> lines;
  for (const std::string& text : texts) lines.push_back({text, lines.size() + 1, false});
  return lines;
}

// A descriptor of an unnamed file holding `bytes`, at its start.
class FileOfBytes {
 public:
  explicit FileOfBytes(std::string_view bytes) : fd_(memfd_create("line_reader_test", 0)) {
    EXPECT_GE(fd_, 0) << "memfd_create: errno " << errno;
    EXPECT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(::lseek(fd_, 0, SEEK_SET), 0);
  }
  ~FileOfBytes() { ::close(fd_); }
  FileOfBytes(const FileOfBytes&) = delete;
  FileOfBytes& operator=(const FileOfBytes&) = delete;

  int fd() const { return fd_; }

 private:
  int fd_;
};

// ---------------------------------------------------------------------------
// Line ends and the byte order mark, read from memory and from a descriptor.

struct LinesCase {
  std::string name;
  std::string input;
  std::vector<std::string> lines;
};

void PrintTo(const LinesCase& c, std::ostream* out) { *out << c.name; }

class Lines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(Lines, FromMemory) {
  LineReader reader(std::string_view(GetParam().input));
  EXPECT_EQ(every_line(reader), numbered(GetParam().lines));
}

TEST_P(Lines, FromADescriptor) {
  const FileOfBytes file(GetParam().input);
  LineReader reader(file.fd());
  EXPECT_EQ(every_line(reader), numbered(GetParam().lines));
  EXPECT_EQ(reader.read_error(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, Lines,
    ::testing::Values(LinesCase{"Empty", "", {}}, LinesCase{"LfEnds", "a\nb c\n", {"a", "b c"}},
                      LinesCase{"CrLfEnds", "a\r\nb\r\n", {"a", "b"}},
                      LinesCase{"LastLineWithoutItsEnd", "a\nb", {"a", "b"}},
                      LinesCase{"EmptyLinesAreLines", "\n\r\n\n", {"", "", ""}},
                      LinesCase{"ACrAloneEndsNoLine", "a\rb\nc\r", {"a\rb", "c\r"}},
                      LinesCase{"ByteOrderMarkAtTheStartDropped",
                                "\xEF\xBB\xBF"
                                "a\n",
                                {"a"}},
                      LinesCase{"ByteOrderMarkLaterKept",
                                "a\n\xEF\xBB\xBF"
                                "b\n",
                                {"a",
                                 "\xEF\xBB\xBF"
                                 "b"}},
                      LinesCase{"ByteOrderMarkAlone", "\xEF\xBB\xBF", {}},
                      LinesCase{
                          "ZeroBytesAreText", std::string("a\0b\n", 4), {std::string("a\0b", 3)}}),
    [](const auto& info) { return info.param.name; });

TEST(LineReader, LinesAcrossTheBlocksOfADescriptorComeWhole) {
  // Lines of every length from 0 to 999 bytes: reads of any block size end in
  // the middle of some of them, and between a CR and its LF.
  std::string input;
  std::vector<std::string> expected;
  for (std::size_t length = 0; length < 1000; ++length) {
    expected.push_back(std::string(length, static_cast<char>('a' + length % 26)));
    input += expected.back() + (length % 2 ? "\r\n" : "\n");
  }
  const FileOfBytes file(input);
  LineReader reader(file.fd());
  EXPECT_EQ(every_line(reader), numbered(expected));
}

// Only its first bytes come, which tell what the line was; from memory too, where
// the whole line is at hand.
TEST(LineReader, ALineTooLongToHoldComesMarkedWithItsStartAndTheNextIsRead) {
  const std::size_t max = LineReader::kMaxLineLength;
  const std::string input = "first\n" + std::string(4 * max, 'x') + "\nafter\n" +
                            std::string(max + 1, 'z') + "\n" + std::string(4 * max, 'y');
  const std::vector<TakenLine> expected{
      {"first", 1, false},          {std::string(max, 'x'), 2, true}, {"after", 3, false},
      {std::string(max, 'z'), 4, true}, {std::string(max, 'y'), 5, true},
  };
  const FileOfBytes file(input);
  LineReader from_descriptor(file.fd());
  EXPECT_EQ(every_line(from_descriptor), expected);
  LineReader from_memory{std::string_view(input)};
  EXPECT_EQ(every_line(from_memory), expected);
}

// ---------------------------------------------------------------------------
// Looking at the start takes nothing; a failed read ends the lines.

// The start as peek_start shows it, then every line all the same.
void expect_peek_takes_nothing(LineReader& reader) {
  EXPECT_TRUE(reader.peek_start().starts_with("BEGIN:VCARD\r\n"));
  EXPECT_EQ(every_line(reader), numbered({"BEGIN:VCARD", "END:VCARD"}));
}

TEST(LineReader, PeekStartShowsTheFirstBytesWithoutTheMarkAndTakesNothing) {
  const std::string input =
      "\xEF\xBB\xBF"
      "BEGIN:VCARD\r\nEND:VCARD\r\n";
  LineReader from_memory{std::string_view(input)};
  expect_peek_takes_nothing(from_memory);
  const FileOfBytes file(input);
  LineReader from_descriptor(file.fd());
  expect_peek_takes_nothing(from_descriptor);
}

TEST(LineReader, AFailedReadEndsTheInputWithItsErrno) {
  const int directory = ::open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  LineReader reader(directory);
  EXPECT_EQ(reader.peek_start(), "");
  LineReader::Line line;
  EXPECT_FALSE(reader.next(line));
  EXPECT_EQ(reader.read_error(), EISDIR);
  ::close(directory);
}

}  // namespace
