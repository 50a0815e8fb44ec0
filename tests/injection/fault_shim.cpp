// The fault layer linked into the injected copies of the programs. Before the
// program's first SQLite call it registers a VFS over the real one, puts its own
// table under dircore's system calls (system_calls.h), wraps SQLite's allocator,
// and replaces operator new; the program runs on them unchanged. Each layer counts
// its calls, and one plan, chosen by the environment, injects one fault:
//
//   DIRECTORY_INJECT=<call>:<n>:<error>   the nth call of that kind fails once:
//       call  SQLite's files: open read write truncate sync size lock delete access
//             the system calls outside SQLite, each named for its call with
//             "sys-" before it: sys-open sys-close sys-read sys-write sys-pread
//             sys-pwrite sys-lseek sys-ftruncate sys-truncate sys-fchmod
//             sys-fstat sys-stat sys-access sys-realpath sys-unlink sys-poll
//             sys-recv sys-tee sys-pipe2 sys-isatty
//             sys-ttyname sys-tcgetattr sys-tcsetattr sys-mkostemp sys-getrandom
//       error EIO, ENOSPC, EINTR (outside SQLite; under it, as EIO), or short
//             (a write that stores half its bytes; outside SQLite it returns
//             that half, as a short write does)
//   DIRECTORY_INJECT=power:<k>:<loss>     the power fails at the kth sync, or
//       for k one past the last sync once the program has ended: the writes not
//       yet synced are dropped (loss "drop") or torn (loss "tear-even" or
//       "tear-odd": of each write, the 512-byte sectors of that parity reach the
//       disk), and the process ends at once with exit code kPowerLossExit
//   DIRECTORY_INJECT=sqlite-alloc:<n>     the nth allocation through SQLite fails
//   DIRECTORY_INJECT=new:<n>              the nth operator new fails
//   any of these three with ":stop" added, for example write:7:stop or
//       sqlite-alloc:900:stop: at that point nothing fails, the process stops
//       itself (SIGSTOP) instead, and once continued goes on unharmed, so that a
//       test can signal it at that very point
//
// Unset, nothing fails. DIRECTORY_INJECT_LOG names a file the layer appends to:
// "fired <plan>" and a backtrace when the fault is injected (so first, if ever),
// a "power lost" line when the power fails, and at a normal or fatal end
// "counts ..." (every kind of call) and "sqlite-outstanding <blocks>" (SQLite
// allocations not freed).
//
// For the power plan every file SQLite names is kept as an image in memory: reads
// and sizes come from the image, writes go to the image and to a list of pending
// writes, and a sync of a file writes that file's pending writes to the real file
// first. A file created or deleted is created or deleted at once. The files written
// outside SQLite (the console's spool, dirimport's waiting entries) need not
// outlive the process and are written at once.
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "dircore/system_calls.h"
#include "fault_layer.h"
#include "harness.h"

namespace {

using fault_layer::kPowerLossExit;
constexpr sqlite3_int64 kTearSector = 512;

enum CallKind {
  kOpen,
  kRead,
  kWrite,
  kTruncate,
  kSync,
  kSize,
  kLock,
  kDelete,
  kAccess,
  kSysOpen,
  kSysClose,
  kSysRead,
  kSysWrite,
  kSysPread,
  kSysPwrite,
  kSysLseek,
  kSysFtruncate,
  kSysTruncate,
  kSysFchmod,
  kSysFstat,
  kSysStat,
  kSysAccess,
  kSysRealpath,
  kSysUnlink,
  kSysPoll,
  kSysRecv,
  kSysTee,
  kSysPipe2,
  kSysIsatty,
  kSysTtyname,
  kSysTcgetattr,
  kSysTcsetattr,
  kSysMkostemp,
  kSysGetrandom,
  kCallKinds
};
constexpr const char* kCallNames[kCallKinds] = {
    "open",          "read",          "write",       "truncate",   "sync",          "size",
    "lock",          "delete",        "access",      "sys-open",   "sys-close",     "sys-read",
    "sys-write",     "sys-pread",     "sys-pwrite",  "sys-lseek",  "sys-ftruncate", "sys-truncate",
    "sys-fchmod",    "sys-fstat",     "sys-stat",    "sys-access", "sys-realpath",  "sys-unlink",
    "sys-poll",      "sys-recv",      "sys-tee",     "sys-pipe2",  "sys-isatty",    "sys-ttyname",
    "sys-tcgetattr", "sys-tcsetattr", "sys-mkostemp", "sys-getrandom"};

enum class Plan { none, io_failure, power_loss, sqlite_allocation, new_allocation };
enum class IoError { eio, enospc, eintr, short_write };
enum class Loss { drop, tear_even, tear_odd };

struct Settings {
  Plan plan = Plan::none;
  int call = kOpen;
  IoError error = IoError::eio;
  Loss loss = Loss::drop;
  long at = 0;
  bool stop = false;  // the point stops the process instead of failing
  int log = -1;
  char text[64] = "";  // the plan as given, for the log
};

// ---- the plan and the log (no allocation here: operator new counts) ----

bool take(const char*& cursor, const char* word) {
  const std::size_t length = std::strlen(word);
  if (std::strncmp(cursor, word, length) != 0 || cursor[length] != ':') return false;
  cursor += length + 1;
  return true;
}

long take_number(const char*& cursor) {
  char* end = nullptr;
  const long value = std::strtol(cursor, &end, 10);
  cursor = *end == ':' ? end + 1 : end;
  return value;
}

Settings read_settings() {
  Settings settings;
  if (const char* log = std::getenv(fault_layer::kLogVariable)) {
    settings.log = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }
  const char* plan = std::getenv(fault_layer::kPlanVariable);
  if (plan == nullptr || *plan == '\0') return settings;
  std::snprintf(settings.text, sizeof settings.text, "%s", plan);
  const std::string_view whole = plan;
  settings.stop = whole.ends_with(":stop") && !whole.starts_with("power:");
  const char* cursor = plan;
  if (take(cursor, "power")) {
    settings.plan = Plan::power_loss;
    settings.at = take_number(cursor);
    settings.loss = std::strcmp(cursor, "tear-even") == 0  ? Loss::tear_even
                    : std::strcmp(cursor, "tear-odd") == 0 ? Loss::tear_odd
                                                           : Loss::drop;
  } else if (take(cursor, "sqlite-alloc")) {
    settings.plan = Plan::sqlite_allocation;
    settings.at = take_number(cursor);
  } else if (take(cursor, "new")) {
    settings.plan = Plan::new_allocation;
    settings.at = take_number(cursor);
  } else {
    for (int kind = 0; kind < kCallKinds; ++kind) {
      if (take(cursor, kCallNames[kind])) {
        settings.plan = Plan::io_failure;
        settings.call = kind;
      }
    }
    settings.at = take_number(cursor);
    settings.error = std::strcmp(cursor, "ENOSPC") == 0  ? IoError::enospc
                     : std::strcmp(cursor, "EINTR") == 0 ? IoError::eintr
                     : std::strcmp(cursor, "short") == 0 ? IoError::short_write
                                                         : IoError::eio;
  }
  return settings;
}

// Read on first use: operator new may run before this file's initializers.
const Settings& settings() {
  static const Settings the_settings = read_settings();
  return the_settings;
}

void log_text(const char* text) {
  if (settings().log < 0) return;
  const std::size_t length = std::strlen(text);
  if (::write(settings().log, text, length) != static_cast<ssize_t>(length)) return;
}

// Logs the injection with the calls that led to it, so that a failing point names
// its place in the program.
void log_fired() {
  char line[96];
  std::snprintf(line, sizeof line, "fired %s\n", settings().text);
  log_text(line);
  if (settings().log < 0) return;
  void* frames[48];
  const int depth = ::backtrace(frames, 48);
  ::backtrace_symbols_fd(frames, depth, settings().log);
}

// ---- counting ----

long calls[kCallKinds];
long sqlite_allocations;
long new_allocations;
long sqlite_outstanding;
int injected_errno;
// Above zero while this layer allocates for itself: those allocations are not the
// program's and never fail.
int own_allocations;

struct OwnAllocations {
  OwnAllocations() { ++own_allocations; }
  ~OwnAllocations() { --own_allocations; }
};

// Logs that the point of the plan is reached; true when it fails there, false
// when the process stopped there and was continued.
bool reach_point() {
  log_fired();
  if (!settings().stop) return true;
  ::raise(SIGSTOP);
  return false;
}

// Counts a call of `kind`; true when it is the one to fail.
bool fails(int kind) {
  const long number = ++calls[kind];
  if (settings().plan != Plan::io_failure || settings().call != kind || number != settings().at) {
    return false;
  }
  if (!reach_point()) return false;
  injected_errno = settings().error == IoError::enospc  ? ENOSPC
                   : settings().error == IoError::eintr ? EINTR
                                                        : EIO;
  return true;
}

bool allocation_fails(Plan plan, long& counter) {
  const long number = ++counter;
  if (settings().plan != plan || number != settings().at) return false;
  return reach_point();
}

void log_counts() {
  char line[1024];
  int used = std::snprintf(line, sizeof line, "counts");
  for (int kind = 0; kind < kCallKinds; ++kind) {
    used += std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used), " %s=%ld",
                          kCallNames[kind], calls[kind]);
  }
  std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used),
                " sqlite-alloc=%ld new=%ld\nsqlite-outstanding %ld\n", sqlite_allocations,
                new_allocations, sqlite_outstanding);
  log_text(line);
}

// ---- SQLite's allocator ----

sqlite3_mem_methods real_memory;

bool sqlite_allocation_fails() {
  return own_allocations == 0 && allocation_fails(Plan::sqlite_allocation, sqlite_allocations);
}

void* counted_malloc(int size) {
  if (sqlite_allocation_fails()) return nullptr;
  void* block = real_memory.xMalloc(size);
  if (block != nullptr) ++sqlite_outstanding;
  return block;
}

void counted_free(void* block) {
  if (block != nullptr) --sqlite_outstanding;
  real_memory.xFree(block);
}

void* counted_realloc(void* block, int size) {
  if (sqlite_allocation_fails()) return nullptr;
  return real_memory.xRealloc(block, size);
}

// ---- the power plan: images and pending writes ----

struct Image {
  std::string path;
  std::string bytes;
};

// A write or, when `truncation`, a truncation to `offset`, not yet synced.
struct PendingWrite {
  std::string path;
  sqlite3_int64 offset;
  std::string bytes;
  bool truncation;
};

// Never destroyed: files are still closed and deleted while the process exits.
template <typename T>
T& kept_for_the_process() {
  static T* const kept = [] {
    OwnAllocations own;
    return new T;
  }();
  return *kept;
}
std::vector<Image*>& images = kept_for_the_process<std::vector<Image*>>();
std::vector<PendingWrite>& pending = kept_for_the_process<std::vector<PendingWrite>>();

Image* image_of(const char* path) {
  for (Image* image : images) {
    if (image->path == path) return image;
  }
  return nullptr;
}

// The image of the file just opened as `real`: kept from an earlier open, or read.
Image* image_for(const char* path, sqlite3_file* real) {
  OwnAllocations own;
  if (Image* image = image_of(path)) return image;
  auto* image = new Image{path, {}};
  sqlite3_int64 size = 0;
  real->pMethods->xFileSize(real, &size);
  image->bytes.resize(static_cast<std::size_t>(size));
  if (size > 0) real->pMethods->xRead(real, image->bytes.data(), static_cast<int>(size), 0);
  images.push_back(image);
  return image;
}

void forget_file(const char* path) {
  OwnAllocations own;
  std::erase_if(pending, [path](const PendingWrite& write) { return write.path == path; });
  std::erase_if(images, [path](Image* image) {
    if (image->path != path) return false;
    delete image;
    return true;
  });
}

// Applies the writes pending for `image` to `real` in order and forgets them.
int write_out(const Image& image, sqlite3_file* real) {
  OwnAllocations own;
  int rc = SQLITE_OK;
  for (const PendingWrite& write : pending) {
    if (rc != SQLITE_OK || write.path != image.path) continue;
    rc = write.truncation
             ? real->pMethods->xTruncate(real, write.offset)
             : real->pMethods->xWrite(real, write.bytes.data(),
                                      static_cast<int>(write.bytes.size()), write.offset);
  }
  std::erase_if(pending, [&image](const PendingWrite& write) { return write.path == image.path; });
  return rc;
}

// What reaches the disk of one pending write when the power fails.
void tear(const PendingWrite& write, int kept_parity) {
  const int fd = ::open(write.path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  if (write.truncation) {
    if (kept_parity == 0 && ::ftruncate(fd, write.offset) != 0) log_text("tear: no truncation\n");
  } else {
    const sqlite3_int64 end = write.offset + static_cast<sqlite3_int64>(write.bytes.size());
    for (sqlite3_int64 at = write.offset; at < end;) {
      const sqlite3_int64 sector_end = std::min(end, (at / kTearSector + 1) * kTearSector);
      if ((at / kTearSector) % 2 == kept_parity &&
          ::pwrite(fd, write.bytes.data() + (at - write.offset),
                   static_cast<std::size_t>(sector_end - at), at) < 0) {
        break;
      }
      at = sector_end;
    }
  }
  ::close(fd);
}

// `moment` is logged: the power was lost at a sync, or at the end of the program.
[[noreturn]] void lose_power(const char* moment) {
  log_fired();
  const Loss loss = settings().loss;
  if (loss != Loss::drop) {
    for (const PendingWrite& write : pending) tear(write, loss == Loss::tear_even ? 0 : 1);
  }
  log_text(moment);
  ::_exit(kPowerLossExit);
}

// ---- the file methods ----

struct ShimFile {
  sqlite3_file base;
  sqlite3_file* real;
  Image* image;  // under the power plan, for a named file; else null
};

ShimFile& shim(sqlite3_file* file) { return *reinterpret_cast<ShimFile*>(file); }
sqlite3_file* real(sqlite3_file* file) { return shim(file).real; }

int file_close(sqlite3_file* file) { return real(file)->pMethods->xClose(real(file)); }

int file_read(sqlite3_file* file, void* into, int amount, sqlite3_int64 offset) {
  if (fails(kRead)) return SQLITE_IOERR_READ;
  const Image* image = shim(file).image;
  if (image == nullptr) return real(file)->pMethods->xRead(real(file), into, amount, offset);
  const auto size = static_cast<sqlite3_int64>(image->bytes.size());
  const sqlite3_int64 available = std::clamp<sqlite3_int64>(size - offset, 0, amount);
  if (available > 0)
    std::memcpy(into, image->bytes.data() + offset, static_cast<std::size_t>(available));
  if (available == amount) return SQLITE_OK;
  std::memset(static_cast<char*>(into) + available, 0,
              static_cast<std::size_t>(amount - available));
  return SQLITE_IOERR_SHORT_READ;
}

int write_through(sqlite3_file* file, const void* bytes, int amount, sqlite3_int64 offset) {
  Image* image = shim(file).image;
  if (image == nullptr) return real(file)->pMethods->xWrite(real(file), bytes, amount, offset);
  OwnAllocations own;
  const auto end = static_cast<std::size_t>(offset + amount);
  if (image->bytes.size() < end) image->bytes.resize(end);
  std::memcpy(image->bytes.data() + offset, bytes, static_cast<std::size_t>(amount));
  pending.push_back({image->path, offset,
                     std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(amount)),
                     false});
  return SQLITE_OK;
}

int file_write(sqlite3_file* file, const void* bytes, int amount, sqlite3_int64 offset) {
  if (!fails(kWrite)) return write_through(file, bytes, amount, offset);
  switch (settings().error) {
    case IoError::eio:
    case IoError::eintr:
      return SQLITE_IOERR_WRITE;
    case IoError::enospc:
      return SQLITE_FULL;
    case IoError::short_write:
      write_through(file, bytes, amount / 2, offset);
      return SQLITE_FULL;
  }
  return SQLITE_IOERR_WRITE;
}

int file_truncate(sqlite3_file* file, sqlite3_int64 size) {
  if (fails(kTruncate)) return SQLITE_IOERR_TRUNCATE;
  Image* image = shim(file).image;
  if (image == nullptr) return real(file)->pMethods->xTruncate(real(file), size);
  OwnAllocations own;
  image->bytes.resize(static_cast<std::size_t>(size));
  pending.push_back({image->path, size, {}, true});
  return SQLITE_OK;
}

int file_sync(sqlite3_file* file, int flags) {
  if (fails(kSync)) return SQLITE_IOERR_FSYNC;
  if (settings().plan == Plan::power_loss && calls[kSync] == settings().at) {
    lose_power(fault_layer::kPowerLostAtSync);
  }
  if (const Image* image = shim(file).image) {
    if (const int rc = write_out(*image, real(file)); rc != SQLITE_OK) return rc;
  }
  return real(file)->pMethods->xSync(real(file), flags);
}

int file_size(sqlite3_file* file, sqlite3_int64* size) {
  if (fails(kSize)) return SQLITE_IOERR_FSTAT;
  if (const Image* image = shim(file).image) {
    *size = static_cast<sqlite3_int64>(image->bytes.size());
    return SQLITE_OK;
  }
  return real(file)->pMethods->xFileSize(real(file), size);
}

int file_lock(sqlite3_file* file, int level) {
  if (fails(kLock)) return SQLITE_IOERR_LOCK;
  return real(file)->pMethods->xLock(real(file), level);
}

int file_unlock(sqlite3_file* file, int level) {
  if (fails(kLock)) return SQLITE_IOERR_UNLOCK;
  return real(file)->pMethods->xUnlock(real(file), level);
}

int file_check_reserved_lock(sqlite3_file* file, int* reserved) {
  if (fails(kLock)) return SQLITE_IOERR_CHECKRESERVEDLOCK;
  return real(file)->pMethods->xCheckReservedLock(real(file), reserved);
}

int file_control(sqlite3_file* file, int operation, void* argument) {
  // A size hint would grow the real file behind the image's back.
  if (shim(file).image != nullptr && operation == SQLITE_FCNTL_SIZE_HINT) return SQLITE_OK;
  return real(file)->pMethods->xFileControl(real(file), operation, argument);
}

int file_sector_size(sqlite3_file* file) { return real(file)->pMethods->xSectorSize(real(file)); }

int file_device_characteristics(sqlite3_file* file) {
  return real(file)->pMethods->xDeviceCharacteristics(real(file));
}

// Version 1: no shared memory (no WAL) and no memory mapping, so that every read
// and write passes through here.
constexpr sqlite3_io_methods kFileMethods = {.iVersion = 1,
                                             .xClose = file_close,
                                             .xRead = file_read,
                                             .xWrite = file_write,
                                             .xTruncate = file_truncate,
                                             .xSync = file_sync,
                                             .xFileSize = file_size,
                                             .xLock = file_lock,
                                             .xUnlock = file_unlock,
                                             .xCheckReservedLock = file_check_reserved_lock,
                                             .xFileControl = file_control,
                                             .xSectorSize = file_sector_size,
                                             .xDeviceCharacteristics = file_device_characteristics,
                                             .xShmMap = nullptr,
                                             .xShmLock = nullptr,
                                             .xShmBarrier = nullptr,
                                             .xShmUnmap = nullptr,
                                             .xFetch = nullptr,
                                             .xUnfetch = nullptr};

// ---- the system calls outside SQLite ----

dircore::SystemCalls real_calls;

// Counts a call of `kind`; true, with errno set, when it is the one to fail.
bool call_fails(int kind) {
  if (!fails(kind)) return false;
  errno = injected_errno;
  injected_errno = 0;  // not SQLite's failure: its last error stays its own
  return true;
}

// A short write stores, and returns, half of what it was given; the other errors
// store nothing.
template <typename Write>
ssize_t write_or_fail(int kind, std::size_t count, Write write) {
  if (!call_fails(kind)) return write(count);
  if (settings().error == IoError::short_write && count > 1) return write(count / 2);
  return -1;
}

int sys_open(const char* path, int flags, mode_t mode) {
  return call_fails(kSysOpen) ? -1 : real_calls.open(path, flags, mode);
}
// As the kernel does, a close that fails has closed the descriptor all the same.
int sys_close(int fd) {
  const int result = real_calls.close(fd);
  return call_fails(kSysClose) ? -1 : result;
}
ssize_t sys_read(int fd, void* into, std::size_t count) {
  return call_fails(kSysRead) ? -1 : real_calls.read(fd, into, count);
}
ssize_t sys_write(int fd, const void* bytes, std::size_t count) {
  return write_or_fail(kSysWrite, count,
                       [&](std::size_t n) { return real_calls.write(fd, bytes, n); });
}
ssize_t sys_pread(int fd, void* into, std::size_t count, off_t offset) {
  return call_fails(kSysPread) ? -1 : real_calls.pread(fd, into, count, offset);
}
ssize_t sys_pwrite(int fd, const void* bytes, std::size_t count, off_t offset) {
  return write_or_fail(kSysPwrite, count,
                       [&](std::size_t n) { return real_calls.pwrite(fd, bytes, n, offset); });
}
off_t sys_lseek(int fd, off_t offset, int whence) {
  return call_fails(kSysLseek) ? -1 : real_calls.lseek(fd, offset, whence);
}
int sys_ftruncate(int fd, off_t length) {
  return call_fails(kSysFtruncate) ? -1 : real_calls.ftruncate(fd, length);
}
int sys_truncate(const char* path, off_t length) {
  return call_fails(kSysTruncate) ? -1 : real_calls.truncate(path, length);
}
int sys_fchmod(int fd, mode_t mode) {
  return call_fails(kSysFchmod) ? -1 : real_calls.fchmod(fd, mode);
}
int sys_fstat(int fd, struct stat* status) {
  return call_fails(kSysFstat) ? -1 : real_calls.fstat(fd, status);
}
int sys_stat(const char* path, struct stat* status) {
  return call_fails(kSysStat) ? -1 : real_calls.stat(path, status);
}
int sys_access(const char* path, int mode) {
  return call_fails(kSysAccess) ? -1 : real_calls.access(path, mode);
}
char* sys_realpath(const char* path, char* resolved) {
  return call_fails(kSysRealpath) ? nullptr : real_calls.realpath(path, resolved);
}
int sys_unlink(const char* path) { return call_fails(kSysUnlink) ? -1 : real_calls.unlink(path); }
int sys_poll(pollfd* requests, nfds_t count, int timeout_ms) {
  return call_fails(kSysPoll) ? -1 : real_calls.poll(requests, count, timeout_ms);
}
ssize_t sys_recv(int fd, void* into, std::size_t count, int flags) {
  return call_fails(kSysRecv) ? -1 : real_calls.recv(fd, into, count, flags);
}
ssize_t sys_tee(int from, int to, std::size_t count, unsigned flags) {
  return call_fails(kSysTee) ? -1 : real_calls.tee(from, to, count, flags);
}
int sys_pipe2(int fds[2], int flags) {
  return call_fails(kSysPipe2) ? -1 : real_calls.pipe2(fds, flags);
}
int sys_isatty(int fd) { return call_fails(kSysIsatty) ? 0 : real_calls.isatty(fd); }
char* sys_ttyname(int fd) { return call_fails(kSysTtyname) ? nullptr : real_calls.ttyname(fd); }
int sys_tcgetattr(int fd, termios* terminal) {
  return call_fails(kSysTcgetattr) ? -1 : real_calls.tcgetattr(fd, terminal);
}
int sys_tcsetattr(int fd, int when, const termios* terminal) {
  return call_fails(kSysTcsetattr) ? -1 : real_calls.tcsetattr(fd, when, terminal);
}
int sys_mkostemp(char* name_template, int flags) {
  return call_fails(kSysMkostemp) ? -1 : real_calls.mkostemp(name_template, flags);
}
ssize_t sys_getrandom(void* into, std::size_t count, unsigned flags) {
  return call_fails(kSysGetrandom) ? -1 : real_calls.getrandom(into, count, flags);
}

constexpr dircore::SystemCalls kCountedCalls = {
    .open = sys_open,
    .close = sys_close,
    .read = sys_read,
    .write = sys_write,
    .pread = sys_pread,
    .pwrite = sys_pwrite,
    .lseek = sys_lseek,
    .ftruncate = sys_ftruncate,
    .truncate = sys_truncate,
    .fchmod = sys_fchmod,
    .fstat = sys_fstat,
    .stat = sys_stat,
    .access = sys_access,
    .realpath = sys_realpath,
    .unlink = sys_unlink,
    .poll = sys_poll,
    .recv = sys_recv,
    .tee = sys_tee,
    .pipe2 = sys_pipe2,
    .isatty = sys_isatty,
    .ttyname = sys_ttyname,
    .tcgetattr = sys_tcgetattr,
    .tcsetattr = sys_tcsetattr,
    .mkostemp = sys_mkostemp,
    .getrandom = sys_getrandom,
};

// ---- the VFS ----

sqlite3_vfs* real_vfs = nullptr;
sqlite3_vfs shim_vfs;

int vfs_open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  ShimFile& opened = shim(file);
  opened.base.pMethods = nullptr;
  opened.real = reinterpret_cast<sqlite3_file*>(&opened + 1);
  opened.image = nullptr;
  if (fails(kOpen)) return SQLITE_CANTOPEN;
  const int rc = real_vfs->xOpen(real_vfs, name, opened.real, flags, out_flags);
  if (rc != SQLITE_OK) return rc;
  if (settings().plan == Plan::power_loss && name != nullptr &&
      (flags & SQLITE_OPEN_DELETEONCLOSE) == 0) {
    opened.image = image_for(name, opened.real);
  }
  opened.base.pMethods = &kFileMethods;
  return SQLITE_OK;
}

int vfs_delete(sqlite3_vfs*, const char* name, int sync_folder) {
  if (fails(kDelete)) return SQLITE_IOERR_DELETE;
  if (settings().plan == Plan::power_loss) forget_file(name);
  return real_vfs->xDelete(real_vfs, name, sync_folder);
}

int vfs_access(sqlite3_vfs*, const char* name, int flags, int* result) {
  if (fails(kAccess)) return SQLITE_IOERR_ACCESS;
  // The real layer tells from the size whether a file exists.
  const Image* image = settings().plan == Plan::power_loss ? image_of(name) : nullptr;
  if (image != nullptr && flags == SQLITE_ACCESS_EXISTS) {
    *result = image->bytes.empty() ? 0 : 1;
    return SQLITE_OK;
  }
  return real_vfs->xAccess(real_vfs, name, flags, result);
}

int vfs_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return real_vfs->xFullPathname(real_vfs, name, size, out);
}
void* vfs_dl_open(sqlite3_vfs*, const char* name) { return real_vfs->xDlOpen(real_vfs, name); }
void vfs_dl_error(sqlite3_vfs*, int size, char* out) { real_vfs->xDlError(real_vfs, size, out); }
void (*vfs_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return real_vfs->xDlSym(real_vfs, handle, symbol);
}
void vfs_dl_close(sqlite3_vfs*, void* handle) { real_vfs->xDlClose(real_vfs, handle); }
int vfs_randomness(sqlite3_vfs*, int size, char* out) {
  return real_vfs->xRandomness(real_vfs, size, out);
}
int vfs_sleep(sqlite3_vfs*, int microseconds) { return real_vfs->xSleep(real_vfs, microseconds); }
int vfs_current_time(sqlite3_vfs*, double* now) { return real_vfs->xCurrentTime(real_vfs, now); }
int vfs_current_time_int64(sqlite3_vfs*, sqlite3_int64* now) {
  return real_vfs->xCurrentTimeInt64(real_vfs, now);
}

// The error number of the injected failure, which the store turns into a status.
int vfs_last_error(sqlite3_vfs*, int size, char* out) {
  if (injected_errno != 0) return injected_errno;
  return real_vfs->xGetLastError(real_vfs, size, out);
}

void at_process_end() {
  // The point after the last sync: the power fails once the program has ended,
  // before the system has written back what it was given.
  if (settings().plan == Plan::power_loss && settings().at == calls[kSync] + 1) {
    lose_power(fault_layer::kPowerLostAtTheEnd);
  }
  log_counts();
}

// Installs the layers before anything of the program runs. SQLite initializes
// itself here, so its first allocations are no points.
struct Installer {
  Installer() {
    OwnAllocations own;
    settings();
    sqlite3_config(SQLITE_CONFIG_GETMALLOC, &real_memory);
    sqlite3_mem_methods counted = real_memory;
    counted.xMalloc = counted_malloc;
    counted.xFree = counted_free;
    counted.xRealloc = counted_realloc;
    sqlite3_config(SQLITE_CONFIG_MALLOC, &counted);

    real_vfs = sqlite3_vfs_find(nullptr);
    shim_vfs = sqlite3_vfs{.iVersion = 2,
                           .szOsFile = static_cast<int>(sizeof(ShimFile)) + real_vfs->szOsFile,
                           .mxPathname = real_vfs->mxPathname,
                           .pNext = nullptr,
                           .zName = "fault-injection",
                           .pAppData = nullptr,
                           .xOpen = vfs_open,
                           .xDelete = vfs_delete,
                           .xAccess = vfs_access,
                           .xFullPathname = vfs_full_pathname,
                           .xDlOpen = vfs_dl_open,
                           .xDlError = vfs_dl_error,
                           .xDlSym = vfs_dl_sym,
                           .xDlClose = vfs_dl_close,
                           .xRandomness = vfs_randomness,
                           .xSleep = vfs_sleep,
                           .xCurrentTime = vfs_current_time,
                           .xGetLastError = vfs_last_error,
                           .xCurrentTimeInt64 = vfs_current_time_int64,
                           // Version 2: no system calls to replace.
                           .xSetSystemCall = nullptr,
                           .xGetSystemCall = nullptr,
                           .xNextSystemCall = nullptr};
    sqlite3_vfs_register(&shim_vfs, /*makeDflt=*/1);
    real_calls = dircore::system_calls();
    dircore::set_system_calls(kCountedCalls);
    std::atexit(at_process_end);
  }
};

// Before the program's own objects: this file is linked first.
const Installer installer;

void* counted_new(std::size_t size, std::size_t alignment = 0) {
  if (own_allocations == 0 && allocation_fails(Plan::new_allocation, new_allocations)) {
    return nullptr;
  }
  if (size == 0) size = 1;
  if (alignment == 0) return std::malloc(size);
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

// As the library's operator new: the new-handler, when there is one, is called
// and the allocation tried again.
void* new_or_throw(std::size_t size, std::size_t alignment = 0) {
  for (;;) {
    if (void* block = counted_new(size, alignment)) return block;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

void* operator new(std::size_t size) { return new_or_throw(size); }
void* operator new[](std::size_t size) { return new_or_throw(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return new_or_throw(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return new_or_throw(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_new(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
