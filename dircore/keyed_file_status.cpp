#include "keyed_file_status.h"

#include <cerrno>

namespace dircore::keyed_file {

FileStatus status_for_errno(int error) {
  switch (error) {
    case ENOENT:
      return kMissing;
    case EACCES:
    case EPERM:
    case EROFS:
      return kAccessDenied;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case ENOMEM:
      return kOutOfMemory;
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    default:
      return kSystemError;
  }
}

namespace {

// The error number of the system call that failed. The engine does not record it
// for every failure (not for a failed commit's sync, nor for a read of ours through
// its file), so then the system layer under it is asked, which tells the last one.
int system_error(sqlite3* db) {
  if (const int error = sqlite3_system_errno(db); error != 0) return error;
  sqlite3_vfs* vfs = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK ||
      vfs == nullptr || vfs->xGetLastError == nullptr) {
    return 0;
  }
  return vfs->xGetLastError(vfs, 0, nullptr);
}

}  // namespace

FileStatus status_for(sqlite3* db, int rc) {
  switch (rc & 0xFF) {
    case SQLITE_FULL:
      return kDiskFull;
    case SQLITE_NOMEM:
      return kOutOfMemory;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return kAccessDenied;
    case SQLITE_NOTADB:
      return kNotDirectoryFile;
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
      if (rc == SQLITE_IOERR_NOMEM) return kOutOfMemory;
      return db != nullptr ? status_for_errno(system_error(db)) : kSystemError;
    default:  // busy and locked (a sharing refusal) among them
      return kSystemError;
  }
}

FileStatus status_of_open(sqlite3* db, int rc) {
  if (rc == SQLITE_OK) return FileStatus::success();
  if (is_damage(rc) || (rc & 0xFF) == SQLITE_ERROR) return kNotDirectoryFile;
  return status_for(db, rc);
}

bool is_damage(int rc) { return (rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_INTERRUPT; }

}  // namespace dircore::keyed_file
