// A small file system mounted for a test, on which a program is run once it is
// full, so that whatever it writes fails for want of space. Mounting needs root:
// without it a test is skipped.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "process.h"

namespace test_support {

class SmallDisk {
 public:
  // Mounts a tmpfs of 256 KiB at `mount_point`, which is made for it.
  explicit SmallDisk(std::filesystem::path mount_point);
  // Unmounts it, with everything on it.
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // Why it is not mounted (for the skip message), or "" when it is.
  const std::string& unavailable() const { return unavailable_; }
  const std::filesystem::path& path() const { return mount_point_; }

  // Fills the disk up, runs `program` on it with `input` on standard input (a
  // file kept beside the disk) and waits for its end; then frees the space, so
  // that what the program left can be looked at.
  ProcessResult run_when_full(const std::filesystem::path& program, std::string_view input);

 private:
  std::filesystem::path filler() const { return mount_point_ / "filler"; }
  bool fill();

  std::filesystem::path mount_point_;
  std::string unavailable_;
};

}  // namespace test_support
