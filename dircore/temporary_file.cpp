#include "dircore/temporary_file.h"

#include <fcntl.h>

#include <cstdlib>

namespace dircore {

std::string temporary_folder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

int open_unnamed_temporary_file() {
  return ::open(temporary_folder().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

}  // namespace dircore
