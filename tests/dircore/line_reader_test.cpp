// The line reader in-process: the same lines from memory and from a descriptor,
// whatever the line ends, the character set and wherever the reads' blocks fall;
// a line too long to hold comes marked, and a failed read or bytes not of the
// character set end the input.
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

// `utf8` in UTF-16 of the byte order given, with its byte order mark or without.
enum class Order { little, big };
std::string utf16(std::string_view utf8, Order order, bool mark) {
  std::u32string characters;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? byte : byte & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (utf8[i + k] & 0x3F);
    characters += c;
    i += length;
  }
  std::string out;
  const auto unit = [&](char32_t u) {
    const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
    order == Order::little ? (out += low, out += high) : (out += high, out += low);
  };
  if (mark) unit(0xFEFF);
  for (const char32_t c : characters) {
    if (c < 0x10000) {
      unit(c);
    } else {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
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
                      LinesCase{"CrEnds", "a\rb c\r", {"a", "b c"}},
                      LinesCase{"ARunOfCrsBeforeLfIsOneEnd", "a\r\r\nb\r\r\r\n", {"a", "b"}},
                      LinesCase{"EveryKindOfEndInOneInput",
                                "lf\ncr\rcrlf\r\ncrcrlf\r\r\nlast",
                                {"lf", "cr", "crlf", "crcrlf", "last"}},
                      LinesCase{"CrsBeforeNoLfEachEndALine", "a\r\rb\r\r", {"a", "", "b", ""}},
                      LinesCase{"Utf16LittleEndianWithItsMark",
                                utf16("Zoë,😀\r\nb\n", Order::little, true),
                                {"Zoë,😀", "b"}},
                      LinesCase{"Utf16BigEndianWithItsMark",
                                utf16("Zoë,😀\r\nb\n", Order::big, true),
                                {"Zoë,😀", "b"}},
                      LinesCase{"Utf16LittleEndianToldByItsZeroBytes",
                                utf16("last_name\rÅström\r", Order::little, false),
                                {"last_name", "Åström"}},
                      LinesCase{"Utf16BigEndianToldByItsZeroBytes",
                                utf16("last_name\nÅström", Order::big, false),
                                {"last_name", "Åström"}},
                      LinesCase{"Utf16MarkAlone", "\xFF\xFE", {}},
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

// Lines of every length up to about 4000 bytes, ending in every way, with
// characters of two and four bytes: the reads' blocks end in the middle of some
// lines, some characters, and between the CRs and the LF of a line end.
class LinesAcrossBlocks : public ::testing::TestWithParam<std::string> {
 protected:
  // The lines, and the input of them as UTF-8.
  static std::vector<std::string> lines(std::string& input) {
    constexpr std::string_view kEnds[] = {"\n", "\r\n", "\r", "\r\r\n"};
    std::vector<std::string> texts;
    for (std::size_t length = 0; length < 1000; ++length) {
      std::string text(length, static_cast<char>('a' + length % 26));
      text += length % 3 == 0 ? "é" : "😀";
      texts.push_back(text);
      input += text;
      input += kEnds[length % std::size(kEnds)];
    }
    return texts;
  }
  // The input in the character set of the case.
  static std::string encoded(const std::string& utf8) {
    if (GetParam() == "Utf16LittleEndian") return utf16(utf8, Order::little, true);
    if (GetParam() == "Utf16BigEndianWithoutMark") return utf16(utf8, Order::big, false);
    return utf8;
  }
};

TEST_P(LinesAcrossBlocks, ComeWholeFromADescriptorAndFromMemory) {
  std::string utf8;
  const std::vector<std::string> expected = lines(utf8);
  const std::string input = encoded(utf8);
  const FileOfBytes file(input);
  LineReader from_descriptor(file.fd());
  EXPECT_EQ(every_line(from_descriptor), numbered(expected));
  EXPECT_EQ(from_descriptor.undecodable_line(), 0u);
  LineReader from_memory{std::string_view(input)};
  EXPECT_EQ(every_line(from_memory), numbered(expected));
}

INSTANTIATE_TEST_SUITE_P(Encodings, LinesAcrossBlocks,
                         ::testing::Values("Utf8", "Utf16LittleEndian",
                                           "Utf16BigEndianWithoutMark"));

// Only its first bytes come, which tell what the line was; from memory too, where
// the whole line is at hand, and from UTF-16, decoded in blocks.
TEST(LineReader, ALineTooLongToHoldComesMarkedWithItsStartAndTheNextIsRead) {
  const std::size_t max = LineReader::kMaxLineLength;
  const std::string utf8 = "first\n" + std::string(4 * max, 'x') + "\nafter\r" +
                           std::string(max + 1, 'z') + "\r\n" + std::string(4 * max, 'y');
  const std::vector<TakenLine> expected{
      {"first", 1, false},          {std::string(max, 'x'), 2, true}, {"after", 3, false},
      {std::string(max, 'z'), 4, true}, {std::string(max, 'y'), 5, true},
  };
  for (const std::string& input : {utf8, utf16(utf8, Order::little, true)}) {
    const FileOfBytes file(input);
    LineReader from_descriptor(file.fd());
    EXPECT_EQ(every_line(from_descriptor), expected);
    LineReader from_memory{std::string_view(input)};
    EXPECT_EQ(every_line(from_memory), expected);
  }
}

// ---------------------------------------------------------------------------
// A character set named, and bytes not of the one the input is read in: the
// lines before them come, then the input ends at the line they are on.

struct DecodingCase {
  std::string name;
  std::string encoding;
  std::string input;
  std::vector<std::string> lines;
  std::size_t undecodable_line;
};

void PrintTo(const DecodingCase& c, std::ostream* out) { *out << c.name; }

class Decoding : public ::testing::TestWithParam<DecodingCase> {};

TEST_P(Decoding, GivesTheLinesBeforeAnyByteNotOfTheCharacterSet) {
  const DecodingCase& c = GetParam();
  const FileOfBytes file(c.input);
  LineReader from_descriptor(file.fd(), c.encoding);
  EXPECT_EQ(every_line(from_descriptor), numbered(c.lines));
  EXPECT_EQ(from_descriptor.undecodable_line(), c.undecodable_line);
  LineReader from_memory(std::string_view(c.input), c.encoding);
  EXPECT_EQ(every_line(from_memory), numbered(c.lines));
  EXPECT_EQ(from_memory.undecodable_line(), c.undecodable_line);
}

INSTANTIATE_TEST_SUITE_P(
    CharacterSets, Decoding,
    ::testing::Values(
        DecodingCase{"Latin1",
                     "ISO-8859-1",
                     "Z\xFCrich\r\nK\xF8"
                     "benhavn",
                     {"Zürich", "København"},
                     0},
        DecodingCase{"Windows1252NameInAnyCase", "windows-1252", "\x80 5\n", {"€ 5"}, 0},
        DecodingCase{"Utf8MarkDroppedAfterDecoding", "UTF-8", "\xEF\xBB\xBF" "a\n", {"a"}, 0},
        DecodingCase{
            "Utf16NamedReadsItsMark", "UTF-16", utf16("a\nb", Order::big, true), {"a", "b"}, 0},
        DecodingCase{"Utf16NotRecognisedWhenAnotherIsNamed",
                     "ISO-8859-1",
                     "\xFF\xFE"
                     "a\n",
                     {"ÿþa"},
                     0},
        DecodingCase{
            "ByteNotOfTheNamedSet", "US-ASCII", "a\nb\n\xC3\xA9t\xC3\xA9\nc\n", {"a", "b"}, 3},
        DecodingCase{"UnpairedSurrogate", "",
                     utf16("a\n", Order::little, true) + std::string("b\0\x00\xD8\n\0", 6),
                     {"a"}, 2},
        DecodingCase{"InputEndsInsideACharacter", "", utf16("a\nb", Order::big, false) + '\0',
                     {"a"}, 2},
        DecodingCase{"UnknownCharacterSet", "NO-SUCH-SET", "a\n", {}, 1}),
    [](const auto& info) { return info.param.name; });

TEST(LineReader, KnowsTheCharacterSetsIconvKnows) {
  EXPECT_TRUE(LineReader::knows_encoding("ISO-8859-15"));
  EXPECT_TRUE(LineReader::knows_encoding("utf-16le"));
  EXPECT_FALSE(LineReader::knows_encoding("NO-SUCH-SET"));
}

// Known once the start has been looked at.
std::string encoding_after_peek(std::string_view input, std::string_view encoding = {}) {
  LineReader reader(input, encoding);
  reader.peek_start();
  return reader.encoding();
}

TEST(LineReader, TellsTheCharacterSetItDecodes) {
  EXPECT_EQ(encoding_after_peek(utf16("a", Order::little, true)), "UTF-16LE");
  EXPECT_EQ(encoding_after_peek(utf16("ab", Order::big, false)), "UTF-16BE");
  EXPECT_EQ(encoding_after_peek("ab"), "");
  EXPECT_EQ(encoding_after_peek("ab", "CP1252"), "CP1252");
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
