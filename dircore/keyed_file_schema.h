// Inside the store: the layout of a directory file, its creation and its check.
//
// Layout (docs/phone.dat.5 describes it for users):
//   PRAGMA application_id  kApplicationId, marks the file as a directory file
//   PRAGMA user_version    the format of this layout, a LayoutFormat
//   layout(item, value)    the description: record length, keys, their places,
//                          and the directory's identity (files made before the
//                          identity was given lack that row)
//   records(record_number, last_name, name_order, record)
//                          one row per record; `record` holds all 145 bytes, the
//                          key columns repeat bytes 0-4 and 5-24 for the keys
//   an index               format 1: records keyed by record_number, the index
//                          records_by_last_name on (last_name, name_order);
//                          format 2: records keyed by (last_name, name_order),
//                          the index records_by_record_number on record_number
//   entries                a view of the entries' fields for users of the sqlite3
//                          shell; the programs never read through it
//
// Keys are stored as blobs, which SQLite compares with memcmp: unsigned bytes over
// the whole field. `name_order` numbers the records of one last name in the order
// they received it, so (last_name, name_order) is the last-name order.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dircore/keyed_file.h"
#include "dircore/record.h"

namespace dircore::keyed_file {

// The formats of the layout, by the user_version that names them. Files of the
// first are read as they are and converted by the first program that changes
// them; the programs make files of the current one.
enum class LayoutFormat {
  records_by_number = 1,
  records_by_last_name = 2,
  current = records_by_last_name,
};

// The statements that make the objects and marks of a layout of `format`.
std::string create_schema_sql(LayoutFormat format);

// Makes a layout into the empty database `db` with `schema_sql`, the text
// create_schema_sql gives (made by the caller before the engine holds anything),
// its description and `identity`; SQLITE_OK or the failure. The programs make
// every new file as a copy of one made so; tests make files of older formats.
int write_layout(sqlite3* db, const std::string& schema_sql, std::uint64_t identity);

// Replaces whatever SQLite database `db` holds, in place, with a new layout
// without records and with `identity`, in one transaction: after a crash at any
// moment the file holds the old database whole or the new one. `db` has no
// transaction open.
int replace_with_new_layout(sqlite3* db, std::uint64_t identity);

// Success when the file carries this layout and nothing else: the database
// header as the programs write it (rollback journal or WAL, schema format 4),
// exactly the objects they create with exactly their definitions, the marks and
// the description. kNotDirectoryFile, or kOtherFormatVersion for a directory
// file of another format; a failure of the engine while checking (I/O, memory)
// has its own status. `db` holds a read transaction. `identity` gets the
// identity stored, or nullopt for a file made before identities were given;
// `format` the format of the layout.
FileStatus check_layout(sqlite3* db, std::optional<std::uint64_t>& identity,
                        LayoutFormat& format);

// Replaces the checked file of an older format that `db` holds, in place, with
// a layout of the current format holding every record and `identity`, in one
// transaction: after a crash at any moment the file holds the old layout whole
// or the new one. The records are copied into a temporary file first, each
// checked (SQLITE_CORRUPT for one that is not sound, with nothing changed).
// `db` holds a write transaction that has changed nothing, which this ends.
int convert_to_current_layout(sqlite3* db, std::uint64_t identity);

// Stores `identity` in a layout that has none; SQLITE_OK or the failure. `db`
// holds a write transaction.
int add_identity(sqlite3* db, std::uint64_t identity);

// The file is in WAL mode (switched by hand): a writer takes it back to the
// rollback journal.
bool uses_wal(sqlite3* db);

// Whether `record` is a whole record whose bytes hold `number` and, unless it
// is nullopt, `name`: the key columns repeat bytes of the record, and a record
// of the wrong length, or one its keys disagree with, means a damaged file.
// Inline: every record read asks.
inline bool record_holds_its_keys(std::string_view number, std::optional<std::string_view> name,
                                  std::string_view record) {
  const auto bytes_of = [&](FieldSpec field) { return record.substr(field.offset, field.width); };
  return record.size() == PhoneRecord::kLength && number == bytes_of(fields::record_number) &&
         (!name || *name == bytes_of(fields::last_name));
}

// SQLITE_CORRUPT when a key column holds a value that is not a blob (a null, a
// number or text): such a row would sort before every key and never be met.
// SQLITE_OK, or the engine's failure.
int check_key_types(sqlite3* db);

}  // namespace dircore::keyed_file
