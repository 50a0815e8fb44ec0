// The system calls that dircore and the programs make, in one table, so that a
// test harness can put its own beneath them (harness.h), as it puts a VFS
// beneath SQLite, and fail each call in turn. Every call outside SQLite goes
// through system_calls(); the signal calls stay direct, as they do no I/O.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>

namespace dircore {

// Each member is the system call of its name, with its arguments and results.
struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* into, std::size_t count);
  ssize_t (*write)(int fd, const void* bytes, std::size_t count);
  ssize_t (*pread)(int fd, void* into, std::size_t count, off_t offset);
  ssize_t (*pwrite)(int fd, const void* bytes, std::size_t count, off_t offset);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*ftruncate)(int fd, off_t length);
  int (*truncate)(const char* path, off_t length);
  int (*fchmod)(int fd, mode_t mode);
  int (*fstat)(int fd, struct stat* status);
  int (*stat)(const char* path, struct stat* status);
  int (*access)(const char* path, int mode);
  char* (*realpath)(const char* path, char* resolved);
  int (*unlink)(const char* path);
  int (*poll)(pollfd* requests, nfds_t count, int timeout_ms);
  ssize_t (*recv)(int fd, void* into, std::size_t count, int flags);
  ssize_t (*tee)(int from, int to, std::size_t count, unsigned flags);
  int (*pipe2)(int fds[2], int flags);
  int (*isatty)(int fd);
  char* (*ttyname)(int fd);
  int (*tcgetattr)(int fd, termios* settings);
  int (*tcsetattr)(int fd, int when, const termios* settings);
  int (*mkostemp)(char* name_template, int flags);
  ssize_t (*getrandom)(void* into, std::size_t count, unsigned flags);
};

// The calls in use: the real ones unless a harness put others in their place.
const SystemCalls& system_calls();

}  // namespace dircore
