// The console's input sources in the test process: a pipe looked into without
// taking from it, and a source's bytes given, put back and taken if they come.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "console_input.h"
#include "console_keys.h"
#include "process.h"

namespace {

using namespace dircore;

class Pipe {
 public:
  // Without blocking, a read from an empty pipe fails with EAGAIN at once, where it would
  // otherwise hang the test while the writer is open.
  Pipe() { EXPECT_EQ(::pipe2(ends_, O_CLOEXEC | O_NONBLOCK), 0); }
  ~Pipe() {
    ::close(ends_[0]);
    close_writer();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int reader() const { return ends_[0]; }
  void write(const std::string& bytes) {
    ASSERT_EQ(::write(ends_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void close_writer() {
    if (ends_[1] >= 0) ::close(ends_[1]);
    // The -1 keeps the destructor from closing the same number again after a test has closed the
    // writer itself.
    ends_[1] = -1;
  }
  // What a program reading the pipe next gets, without waiting.
  std::string rest() {
    std::string bytes(4096, '\0');
    const ssize_t n = ::read(ends_[0], bytes.data(), bytes.size());
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
  }

 private:
  int ends_[2] = {-1, -1};
};

std::string looked_at(PipeLookAhead& look_ahead, int pipe) {
  std::string bytes(64, '\0');
  const ssize_t n = look_ahead.look(pipe, bytes.data(), bytes.size());
  // An empty pipe (-1) and the end of input (0) both give an empty string here; a test that must
  // tell them apart calls look itself.
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return bytes;
}

TEST(PipeLookAhead, LooksWithoutTakingAndTakesExactlyTheBytesUsed) {
  Pipe pipe;
  PipeLookAhead look_ahead;
  pipe.write("abcdef");
  EXPECT_EQ(looked_at(look_ahead, pipe.reader()), "abcdef");
  EXPECT_EQ(looked_at(look_ahead, pipe.reader()), "abcdef");
  // Two bytes leave the pipe, so the plain read below starts at c.
  PipeLookAhead::take(pipe.reader(), 2);
  EXPECT_EQ(pipe.rest(), "cdef");
}

TEST(PipeLookAhead, TellsAnEmptyPipeFromTheEndOfInput) {
  Pipe pipe;
  PipeLookAhead look_ahead;
  char byte;
  // Cleared so that the EAGAIN checked below comes from look and not from an earlier call.
  errno = 0;
  EXPECT_EQ(look_ahead.look(pipe.reader(), &byte, 1), -1);
  EXPECT_EQ(errno, EAGAIN);
  pipe.close_writer();
  EXPECT_EQ(look_ahead.look(pipe.reader(), &byte, 1), 0);
}

// A source on a regular file that is not standard input.
class FileSource : public ::testing::Test {
 protected:
  InputSource& source_of(const std::string& bytes) {
    const std::string name = (dir_ / "input").string();
    const int writer = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(writer);
    // Opened anew for reading, so the source starts at the first byte. A second call in one test
    // would replace the source and end the earlier reference.
    source_.emplace(::open(name.c_str(), O_RDONLY | O_CLOEXEC), [] {});
    return *source_;
  }

 private:
  // Declared before source_, hence destroyed after it.
  test_support::TempDir dir_;
  std::optional<InputSource> source_;
};

TEST_F(FileSource, GivesItsBytesInOrderThenTheEnd) {
  InputSource& source = source_of("ab");
  EXPECT_FALSE(source.is_terminal());
  EXPECT_TRUE(source.ready());
  EXPECT_EQ(source.read_byte(), 'a');
  EXPECT_EQ(source.read_byte(), 'b');
  EXPECT_EQ(source.read_byte(), kNoByte);
}

TEST_F(FileSource, GivesBytesPutBackAgainLastFirst) {
  InputSource& source = source_of("abc");
  EXPECT_EQ(source.read_byte(), 'a');
  EXPECT_EQ(source.read_byte(), 'b');
  // Put back in the reverse of the order read, since the last byte put back is the first to come
  // again; c then comes from the file.
  source.put_back('b');
  source.put_back('a');
  EXPECT_EQ(source.read_byte(), 'a');
  EXPECT_EQ(source.read_byte(), 'b');
  EXPECT_EQ(source.read_byte(), 'c');
}

TEST_F(FileSource, TakesTheNextByteOnlyWhenItIsTheOneAskedFor) {
  InputSource& source = source_of("\nx");
  EXPECT_TRUE(source.take_if_next('\n'));
  // A mismatch takes nothing, so x is still there to read; at the end of input the answer is false
  // too.
  EXPECT_FALSE(source.take_if_next('\n'));
  EXPECT_EQ(source.read_byte(), 'x');
  EXPECT_FALSE(source.take_if_next('\n'));
}

}  // namespace
