/*
 * Mounts a tiny tmpfs, uses up its free space with one filler file and runs a program there.
 * unavailable_ holds the reason when there is no mount and also tells the destructor whether to
 * unmount, so a test asks for it before run_when_full.
 */
#include "small_disk.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace test_support {

SmallDisk::SmallDisk(std::filesystem::path mount_point) : mount_point_(std::move(mount_point)) {
  if (::geteuid() != 0) {
    unavailable_ = "mounting a small file system needs root";
    return;
  }
  std::filesystem::create_directory(mount_point_);
  if (::mount("tmpfs", mount_point_.c_str(), "tmpfs", 0, "size=256k") != 0) {
    unavailable_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
  }
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH takes the mount away even while something still uses it.
  if (unavailable_.empty()) ::umount2(mount_point_.c_str(), MNT_DETACH);
}

ProcessResult SmallDisk::run_when_full(const std::filesystem::path& program,
                                       std::string_view input) {
  // Appended to the name, not joined as a path: "/tmp/disk" gives "/tmp/disk.input", outside the
  // full disk.
  const std::filesystem::path input_file = mount_point_.string() + ".input";
  write_file(input_file, input);
  EXPECT_TRUE(fill()) << "the disk is not full";
  RunOptions options;
  options.input_kind = InputKind::file;
  options.input_file = input_file;
  ProcessResult result = RunningProgram(program, mount_point_, options).wait_exit();
  std::filesystem::remove(filler());
  return result;
}

// Every block the file system has left goes to the filler.
bool SmallDisk::fill() {
  struct statvfs space {};
  if (::statvfs(mount_point_.c_str(), &space) != 0) return false;
  // f_bavail counts units of f_frsize: 10 units of 4096 give 40960 bytes.
  const std::uintmax_t free_bytes = std::uintmax_t{space.f_bavail} * space.f_frsize;
  write_file(filler(), std::string(free_bytes, 'F'));
  // write_file reports no failure, so the space is measured again.
  return ::statvfs(mount_point_.c_str(), &space) == 0 && space.f_bavail == 0;
}

}  // namespace test_support
