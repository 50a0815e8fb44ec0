// A whole buffer goes out however the descriptor takes it: in short writes, after
// writes a signal interrupted, and up to a failure, which is told.
#include "dircore/write_whole.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

namespace {

// What write(2) does to the descriptor under test, call by call: take at most so
// many bytes, or fail with -errno; past the script the call is the real one.
int scripted_fd = -1;
std::vector<long> script;
std::size_t write_calls = 0;

}  // namespace

// Stands in for write(2) in this test program, so that interrupted and short
// writes come exactly when the script says.
extern "C" ssize_t write(int fd, const void* data, std::size_t size) {
  if (fd == scripted_fd) {
    const std::size_t call = write_calls++;
    if (call < script.size()) {
      if (script[call] < 0) {
        errno = static_cast<int>(-script[call]);
        return -1;
      }
      size = std::min(size, static_cast<std::size_t>(script[call]));
    }
  }
  return ::syscall(SYS_write, fd, data, size);
}

namespace {

using dircore::write_whole;

class WriteWhole : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe(pipe_), 0);
    scripted_fd = pipe_[1];
    write_calls = 0;
  }
  void TearDown() override {
    scripted_fd = -1;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }

  // Everything written so far.
  std::string written() {
    ::close(pipe_[1]);
    scripted_fd = pipe_[1] = -1;
    std::string bytes;
    char chunk[256];
    for (ssize_t n; (n = ::read(pipe_[0], chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<std::size_t>(n));
    return bytes;
  }

  int fd() const { return pipe_[1]; }

 private:
  int pipe_[2] = {-1, -1};
};

constexpr std::string_view kText = "0123456789";

struct ScriptCase {
  std::string name;
  std::vector<long> script;
  bool whole;
  std::string written;
  std::size_t calls;
  int error = 0;  // errno when not whole
};

void PrintTo(const ScriptCase& c, std::ostream* out) { *out << c.name; }

class Scripted : public WriteWhole, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(Scripted, WritesAllOrTellsWhy) {
  const ScriptCase& c = GetParam();
  script = c.script;
  errno = 0;
  EXPECT_EQ(write_whole(fd(), kText), c.whole);
  if (!c.whole) {
    EXPECT_EQ(errno, c.error);
  }
  EXPECT_EQ(write_calls, c.calls);
  EXPECT_EQ(written(), c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, Scripted,
    ::testing::Values(ScriptCase{"AtOnce", {}, true, "0123456789", 1},
                      ScriptCase{"InShortWrites", {3, 1, 2}, true, "0123456789", 4},
                      ScriptCase{"AfterInterruptions", {-EINTR, 4, -EINTR}, true, "0123456789", 4},
                      ScriptCase{"UpToAFailure", {2, -EIO}, false, "01", 2, EIO},
                      ScriptCase{"UpToAWriteThatTakesNothing", {5, 0}, false, "01234", 2}),
    [](const auto& info) { return info.param.name; });

TEST_F(WriteWhole, NothingToWriteIsNoWrite) {
  script = {};
  EXPECT_TRUE(write_whole(fd(), ""));
  EXPECT_EQ(write_calls, 0u);
}

// Asked before each write, the caller can stop the rest.
TEST_F(WriteWhole, StopsWhenAskedBeforeAWrite) {
  script = {3, 3};
  static int asked = 0;
  asked = 0;
  EXPECT_FALSE(write_whole(fd(), kText, [](int) { return ++asked < 3; }));
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(written(), "012345");
}

}  // namespace
