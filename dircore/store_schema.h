// Inside the store: the layout of a directory file, its creation and its check.
//
// Layout (format version 1; docs/phone.dat.5 describes it for users):
//   PRAGMA application_id  kApplicationId, marks the file as a directory file
//   PRAGMA user_version    the format version of this layout
//   layout(item, value)    the description: record length, keys, their places
//   records(record_number, last_name, name_order, record)
//                          one row per record; `record` holds all 145 bytes, the
//                          key columns repeat bytes 0-4 and 5-24 for the indexes
//   records_by_last_name   index on (last_name, name_order): last-name order
//   entries                a view of the entries' fields for users of the sqlite3
//                          shell; the programs never read through it
//
// Keys are stored as blobs, which SQLite compares with memcmp: unsigned bytes over
// the whole field. `name_order` numbers the records of one last name in the order
// they received it, so (last_name, name_order) is the last-name order.
#pragma once

#include <sqlite3.h>

#include "keyed_file.h"

namespace dircore::store {

// Empties whatever SQLite database `db` holds when `emptied_first` (inside the
// exclusive lock its connection keeps), then writes a new layout without records
// into the transaction left open.
int replace_with_new_layout(sqlite3* db, bool emptied_first);

// Success when the file carries this layout; kNotDirectoryFile, or
// kOtherFormatVersion for a directory file of another format.
FileStatus check_layout(sqlite3* db);

}  // namespace dircore::store
