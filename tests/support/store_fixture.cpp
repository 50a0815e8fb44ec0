/*
 * Builds directory files for tests and looks into them afterwards. make_directory goes through
 * DirectoryFile, while the other functions that take a path use SQLite directly, so they can
 * produce or see states without going through that class. Those that inspect or damage a file open
 * a connection of their own and finalize the statement before closing it, since SQLite does not
 * close a connection that still has statements.
 */
#include "store_fixture.h"

#include <sqlite3.h>

#include <algorithm>

#include <filesystem>
#include <map>

#include "dircore/keyed_file.h"
#include "keyed_file_schema.h"
#include "keyed_file_statements.h"

namespace test_support {

using dircore::PhoneRecord;

PhoneRecord entry(std::string_view number, std::string_view last_name,
                  std::string_view first_name) {
  PhoneRecord record;
  // Fields not set below stay blank.
  record.fill(' ');
  dircore::set_field(record.record_number(), number);
  dircore::set_field(record.last_name(), last_name);
  dircore::set_field(record.first_name(), first_name);
  return record;
}

void make_directory(const std::string& path, const std::vector<PhoneRecord>& entries) {
  PhoneRecord buffer;
  // The file is tied to buffer: write takes no argument, so each record is put into buffer first.
  dircore::DirectoryFile file(buffer, path);
  file.open(dircore::OpenMode::output);
  file.close();
  file.open(dircore::OpenMode::input_output);
  // The seed record goes in ahead of the entries, as it does in make_older_directory.
  buffer = dircore::seed_record();
  file.write();
  for (const PhoneRecord& record : entries) {
    buffer = record;
    file.write();
  }
  file.close();
}

void make_older_directory(const std::string& path, const std::vector<PhoneRecord>& entries,
                          std::optional<std::uint64_t> identity) {
  namespace keyed_file = dircore::keyed_file;
  // sqlite3_open would open an existing file with its old tables, so the schema is given a new
  // one.
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  // ASSERT_EQ returns from the function on failure, which GoogleTest allows only where the return
  // type is void.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  const std::string schema_sql =
      keyed_file::create_schema_sql(keyed_file::LayoutFormat::records_by_number);
  EXPECT_EQ(keyed_file::write_layout(db, schema_sql, identity.value_or(0)), SQLITE_OK);
  if (!identity) {
    // write_layout always takes an identity, so for a file without one the row is written with 0
    // and then removed.
    EXPECT_EQ(keyed_file::run_sql(db, "DELETE FROM layout WHERE item = 'identity'"), SQLITE_OK);
  }
  // One transaction for all the inserts; otherwise SQLite would commit each by itself.
  EXPECT_EQ(keyed_file::run_sql(db, "BEGIN"), SQLITE_OK);
  {
    // The inner block ends the statement's life before the connection is closed.
    keyed_file::Statement insert;
    EXPECT_EQ(insert.prepare(db, "INSERT INTO records (record_number, last_name, name_order, record)"
                                 " VALUES (?1, ?2, ?3, ?4)"),
              SQLITE_OK);
    std::map<std::string, sqlite3_int64> highest_order;
    std::vector<PhoneRecord> records = {dircore::seed_record()};
    records.insert(records.end(), entries.begin(), entries.end());
    for (const PhoneRecord& record : records) {
      insert.bind(1, record.record_number());
      insert.bind(2, record.last_name());
      // Numbers the records within each last name, in the order given. A new name starts from 0
      // and is raised before use, so SMITH, JONES, SMITH get 1, 1, 2. The seed record is counted
      // too.
      insert.bind(3, ++highest_order[std::string(dircore::text_of(record.last_name()))]);
      insert.bind(4, record.bytes());
      EXPECT_EQ(insert.run(), SQLITE_DONE) << sqlite3_errmsg(db);
    }
  }
  EXPECT_EQ(keyed_file::run_sql(db, "COMMIT"), SQLITE_OK);
  sqlite3_close(db);
}

// Returns -1 when the file cannot be opened or the query fails.
int stored_format(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_stmt* version = nullptr;
  int format = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version, nullptr) == SQLITE_OK &&
      sqlite3_step(version) == SQLITE_ROW) {
    format = sqlite3_column_int(version, 0);
  }
  // Reached on failure as well: finalizing a null statement does nothing, and a failed open
  // usually still leaves a handle to close.
  sqlite3_finalize(version);
  sqlite3_close(db);
  return format;
}

std::vector<PhoneRecord> stored_records(const std::string& path) {
  std::vector<PhoneRecord> records;
  sqlite3* db = nullptr;
  sqlite3_stmt* select = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT record FROM records ORDER BY record_number", -1, &select,
                         nullptr) == SQLITE_OK) {
    // An error ends the loop just as the last row does, so the records read up to then are
    // returned.
    while (sqlite3_step(select) == SQLITE_ROW) {
      PhoneRecord record;
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(select, 0));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(select, 0));
      // Copies no more than a PhoneRecord holds, however long the stored value is.
      std::copy_n(bytes, std::min(size, PhoneRecord::kLength), record.bytes().begin());
      records.push_back(record);
    }
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  return records;
}

// Keeps the first `length` bytes of one stored record; failures are reported to the running test.
void cut_record_short(const std::string& path, std::string_view number, int length) {
  sqlite3* db = nullptr;
  sqlite3_stmt* update = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "UPDATE records SET record = substr(record, 1, ?2)"
                             " WHERE record_number = ?1",
                         -1, &update, nullptr) == SQLITE_OK) {
    // Bound as a blob, which in SQLite never equals a text value, so number must match the stored
    // key byte for byte. SQLITE_STATIC makes no copy; the caller's bytes outlast the statement,
    // which is finalized below.
    sqlite3_bind_blob(update, 1, number.data(), static_cast<int>(number.size()), SQLITE_STATIC);
    sqlite3_bind_int(update, 2, length);
    EXPECT_EQ(sqlite3_step(update), SQLITE_DONE) << sqlite3_errmsg(db);
    // An UPDATE that matches no row also succeeds, so only the count shows a wrong number.
    EXPECT_EQ(sqlite3_changes(db), 1) << "no record " << number;
  } else {
    ADD_FAILURE() << "cannot change " << path;
  }
  sqlite3_finalize(update);
  sqlite3_close(db);
}

bool integrity_ok(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_stmt* check = nullptr;
  bool ok = false;
  // Read-write, so that a journal left by a killed writer is rolled back first.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK &&
      sqlite3_step(check) == SQLITE_ROW) {
    // A sound database gives the single row "ok"; otherwise the first row describes a problem. A
    // file that cannot be opened gives false, and a missing one is not created.
    ok = std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) == "ok";
  }
  sqlite3_finalize(check);
  sqlite3_close(db);
  return ok;
}

}  // namespace test_support
