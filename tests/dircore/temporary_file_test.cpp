/*
 * Checks which folder temporary files go to, and that the unnamed file opened there can be written
 * and read but never shows in the folder. A guard object sets TMPDIR for the length of a scope,
 * and the tests then look at the descriptor through /proc, fcntl() and the folder's contents. They
 * change the environment of the whole process, so they must not run beside other threads that use
 * it.
 */
#include "dircore/temporary_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "process.h"

namespace {

// Sets TMPDIR for one test and puts back what it was.
class TemporaryFolderSetting {
 public:
  // No value removes the variable, while an empty string sets it to nothing; the tests need both
  // cases.
  explicit TemporaryFolderSetting(const std::optional<std::string>& value) {
    // Copied before the change, as setenv() may invalidate the pointer that getenv() gave.
    if (const char* found = std::getenv("TMPDIR")) before_ = found;
    if (value) {
      ::setenv("TMPDIR", value->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  ~TemporaryFolderSetting() {
    if (before_) {
      ::setenv("TMPDIR", before_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  // A copy would put the old value back a second time, at its own end.
  TemporaryFolderSetting(const TemporaryFolderSetting&) = delete;
  TemporaryFolderSetting& operator=(const TemporaryFolderSetting&) = delete;

 private:
  // Empty when TMPDIR was not set, so that the destructor removes it again and does not leave it
  // set to "".
  std::optional<std::string> before_;
};

// The file an open descriptor stands for, as the kernel names it.
std::string file_of(int fd) {
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
}

TEST(TemporaryFolder, IsTmpdirWhenSetAndNotEmptyElseTmp) {
  const struct {
    std::optional<std::string> tmpdir;
    std::string folder;
  } cases[] = {
      {"/var/spool/elsewhere", "/var/spool/elsewhere"},
      {"", "/tmp"},
      {std::nullopt, "/tmp"},
  };
  for (const auto& c : cases) {
    const TemporaryFolderSetting setting(c.tmpdir);
    EXPECT_EQ(dircore::temporary_folder(), c.folder) << c.tmpdir.value_or("(unset)");
  }
}

TEST(UnnamedTemporaryFile, IsMadeInTheFolderWithoutAName) {
  const test_support::TempDir dir;
  const TemporaryFolderSetting setting(dir.path().string());
  const int fd = dircore::open_unnamed_temporary_file();
  ASSERT_GE(fd, 0) << std::strerror(errno);
  // The slash keeps a neighbouring folder whose name merely starts the same from matching.
  EXPECT_TRUE(file_of(fd).starts_with(dir.path().string() + "/")) << file_of(fd);
  // Linux adds this ending for a file that has no name in any folder.
  EXPECT_TRUE(file_of(fd).ends_with(" (deleted)")) << file_of(fd);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  const std::string held = "held back";
  EXPECT_EQ(::pwrite(fd, held.data(), held.size(), 0), static_cast<ssize_t>(held.size()));
  std::string read_back(held.size(), '\0');
  EXPECT_EQ(::pread(fd, read_back.data(), read_back.size(), 0),
            static_cast<ssize_t>(held.size()));
  EXPECT_EQ(read_back, held);
  ::close(fd);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(UnnamedTemporaryFile, IsNotLeftToTheProgramsThatItStarts) {
  const TemporaryFolderSetting setting(std::nullopt);
  const int fd = dircore::open_unnamed_temporary_file();
  ASSERT_GE(fd, 0) << std::strerror(errno);
  // Without this flag, programs started by exec would inherit the descriptor and keep the file's
  // space in use.
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  ::close(fd);
}

TEST(UnnamedTemporaryFile, InAFolderThatIsNotThereIsNoneWithItsReason) {
  const test_support::TempDir dir;
  const TemporaryFolderSetting setting((dir / "missing").string());
  // Cleared first, so that the ENOENT below can come only from this call.
  errno = 0;
  EXPECT_EQ(dircore::open_unnamed_temporary_file(), -1);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
