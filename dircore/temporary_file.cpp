#include "dircore/temporary_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "dircore/system_calls.h"

namespace dircore {

std::string temporary_folder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

int open_unnamed_temporary_file() {
  const std::string folder = temporary_folder();
  const int fd = system_calls().open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
  // A file system without unnamed files: a named one, its name removed at once.
  std::string name = folder + "/dircore.XXXXXX";
  const int named = system_calls().mkostemp(name.data(), O_CLOEXEC);
  if (named >= 0) system_calls().unlink(name.c_str());
  return named;
}

}  // namespace dircore
