#include "dircore/system_calls.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdlib>

#include "harness.h"

namespace dircore {
namespace {

// open's mode is variadic, and it is read only when a file may be created.
int open_file(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

constexpr SystemCalls kRealCalls = {
    .open = open_file,
    .close = ::close,
    .read = ::read,
    .write = ::write,
    .pread = ::pread,
    .pwrite = ::pwrite,
    .lseek = ::lseek,
    .ftruncate = ::ftruncate,
    .truncate = ::truncate,
    .fchmod = ::fchmod,
    .fstat = ::fstat,
    .stat = ::stat,
    .access = ::access,
    .realpath = ::realpath,
    .unlink = ::unlink,
    .poll = ::poll,
    .recv = ::recv,
    .tee = ::tee,
    .pipe2 = ::pipe2,
    .isatty = ::isatty,
    .ttyname = ::ttyname,
    .tcgetattr = ::tcgetattr,
    .tcsetattr = ::tcsetattr,
    .mkostemp = ::mkostemp,
    .getrandom = ::getrandom,
};

// Constant-initialized, so that a harness may swap it before any initializer
// of the program runs.
constinit const SystemCalls* calls_in_use = &kRealCalls;

}  // namespace

const SystemCalls& system_calls() { return *calls_in_use; }

void set_system_calls(const SystemCalls& calls) { calls_in_use = &calls; }

}  // namespace dircore
