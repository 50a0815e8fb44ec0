/*
 * Maps errno values and SQLite result codes to the file statuses of the store, and sorts out which
 * statuses and codes count as returned or as damage.
 */
#include "store_status.h"

#include <cerrno>

namespace dircore::store {

bool is_returned(FileStatus status) {
  return status.is_success() ||
         ((status.is_end_of_file() || status.is_invalid_key()) && status != kDiskFull);
}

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

// The low byte of an extended code is its primary code: SQLITE_IOERR_NOMEM, 3082, gives 10,
// SQLITE_IOERR. The full `rc` is therefore compared again inside that case, before the
// connection's errno decides.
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
      // Without a connection there is no errno to ask for.
      return db != nullptr ? status_for_errno(sqlite3_system_errno(db)) : kSystemError;
    default:  // busy and locked (a sharing refusal) among them
      return kSystemError;
  }
}

bool is_damage(int rc) { return (rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_INTERRUPT; }

}  // namespace dircore::store
