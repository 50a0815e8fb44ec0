// Inside the store: the file statuses that end the run rather than return, and
// how failures of the system and of the engine map onto them.
#pragma once

#include <sqlite3.h>

#include "dircore/keyed_file.h"

namespace dircore::keyed_file {

inline constexpr FileStatus kDiskFull{'2', '4'};
inline constexpr FileStatus kMissing{'3', '5'};
inline constexpr FileStatus kAccessDenied{'3', '7'};
inline constexpr FileStatus kNotDirectoryFile{'3', '9'};
inline constexpr FileStatus kAlreadyOpen{'4', '1'};
inline constexpr FileStatus kNotOpen{'4', '2'};
inline constexpr FileStatus kNoNextRecord{'4', '6'};
inline constexpr FileStatus kNotOpenForReading{'4', '7'};
inline constexpr FileStatus kNotOpenForWriting{'4', '8'};
inline constexpr FileStatus kNotOpenForUpdate{'4', '9'};
inline constexpr FileStatus kTooManyFiles{'9', '1'};
inline constexpr FileStatus kOutOfMemory{'9', '6'};
inline constexpr FileStatus kSystemError{'9', '7'};
inline constexpr FileStatus kOtherFormatVersion{'9', '8'};

// True for the statuses the caller tests (success, end of file, invalid key);
// every other one ends the run. Inline: every operation asks.
inline bool is_returned(FileStatus status) {
  return status.is_success() ||
         ((status.is_end_of_file() || status.is_invalid_key()) && status != kDiskFull);
}

FileStatus status_for_errno(int error);

// The status for an engine failure other than damage, which is reported apart;
// `db` may be null when the connection could not be made.
FileStatus status_for(sqlite3* db, int rc);

// A failure while the file is opened and checked: what the engine cannot make
// sense of (a damaged file, or a header of a format it does not know) is no
// directory file; a failure of the engine itself (I/O, memory) keeps its status.
FileStatus status_of_open(sqlite3* db, int rc);

// The engine found the file damaged, or stopped a statement that ran past every
// bound the work of an operation needs, which only a damaged file can cause.
bool is_damage(int rc);

}  // namespace dircore::keyed_file
