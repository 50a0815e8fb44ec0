#include "store_schema.h"

#include <string>
#include <string_view>

#include "record.h"
#include "store_statements.h"
#include "store_status.h"

namespace dircore::store {
namespace {

constexpr int kApplicationId = 0x50484E44;  // "PHND"
constexpr int kFormatVersion = 1;

struct LayoutItem {
  std::string_view item;
  int value;
};

// The description every directory file carries, in item order.
constexpr LayoutItem kLayout[] = {
    {"fixed_length", 1},     {"key1_duplicates", 0}, {"key1_length", 5},
    {"key1_offset", 0},      {"key2_duplicates", 1}, {"key2_length", 20},
    {"key2_offset", 5},      {"key_count", 2},       {"record_length", 145},
};

// A blob literal of `bytes`, as x'...'.
std::string blob_literal(std::string_view bytes) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string literal = "x'";
  for (unsigned char byte : bytes) {
    literal += kHex[byte >> 4];
    literal += kHex[byte & 0xF];
  }
  return literal + "'";
}

std::string create_schema_sql() {
  return R"sql(
CREATE TABLE layout (
  item  TEXT PRIMARY KEY,
  value INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE records (
  record_number BLOB PRIMARY KEY,
  last_name     BLOB NOT NULL,
  name_order    INTEGER NOT NULL,
  record        BLOB NOT NULL
) WITHOUT ROWID;
CREATE UNIQUE INDEX records_by_last_name ON records (last_name, name_order);
CREATE VIEW entries AS SELECT
  CAST(substr(record, 1, 5) AS TEXT)     AS record_number,
  CAST(substr(record, 6, 20) AS TEXT)    AS last_name,
  CAST(substr(record, 26, 20) AS TEXT)   AS first_name,
  CAST(substr(record, 46, 30) AS TEXT)   AS street_address,
  CAST(substr(record, 76, 20) AS TEXT)   AS city,
  CAST(substr(record, 96, 2) AS TEXT)    AS state,
  CAST(substr(record, 98, 10) AS TEXT)   AS zip_code,
  CAST(substr(record, 108, 5) AS TEXT)   AS area_code,
  CAST(substr(record, 113, 33) AS TEXT)  AS telephone_number
FROM records WHERE record_number <> )sql" +
         blob_literal(kSeedNumber) + R"sql(
ORDER BY last_name, name_order;
)sql";
}

int write_layout(sqlite3* db) {
  int rc = sqlite3_exec(db, create_schema_sql().c_str(), nullptr, nullptr, nullptr);
  const std::string marks = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                            "; PRAGMA user_version = " + std::to_string(kFormatVersion);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, marks.c_str(), nullptr, nullptr, nullptr);
  Statement add;
  if (rc == SQLITE_OK) rc = add.prepare(db, "INSERT INTO layout (item, value) VALUES (?1, ?2)");
  for (const LayoutItem& item : kLayout) {
    if (rc != SQLITE_OK) break;
    add.reset();
    add.bind_text(1, item.item);
    add.bind(2, sqlite3_int64{item.value});
    rc = add.step() == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(db);
  }
  return rc;
}

}  // namespace

int replace_with_new_layout(sqlite3* db, bool emptied_first) {
  int rc = SQLITE_OK;
  if (emptied_first) {
    rc = run_sql(db, "COMMIT");
    if (rc == SQLITE_OK) rc = sqlite3_db_config(db, SQLITE_DBCONFIG_RESET_DATABASE, 1, nullptr);
    if (rc == SQLITE_OK) rc = run_sql(db, "VACUUM");
    sqlite3_db_config(db, SQLITE_DBCONFIG_RESET_DATABASE, 0, nullptr);
    if (rc == SQLITE_OK) rc = run_sql(db, "BEGIN EXCLUSIVE");
  }
  return rc == SQLITE_OK ? write_layout(db) : rc;
}

FileStatus check_layout(sqlite3* db) {
  Statement application_id, user_version, layout;
  if (application_id.prepare(db, "PRAGMA application_id") != SQLITE_OK ||
      application_id.step() != SQLITE_ROW || application_id.integer(0) != kApplicationId) {
    return kNotDirectoryFile;
  }
  if (user_version.prepare(db, "PRAGMA user_version") != SQLITE_OK ||
      user_version.step() != SQLITE_ROW) {
    return kNotDirectoryFile;
  }
  if (user_version.integer(0) != kFormatVersion) return kOtherFormatVersion;
  if (layout.prepare(db, "SELECT item, value FROM layout ORDER BY item") != SQLITE_OK) {
    return kNotDirectoryFile;
  }
  for (const LayoutItem& expected : kLayout) {
    if (layout.step() != SQLITE_ROW || layout.text(0) != expected.item ||
        layout.integer(1) != expected.value) {
      return kNotDirectoryFile;
    }
  }
  return layout.step() == SQLITE_DONE ? FileStatus::success() : kNotDirectoryFile;
}

}  // namespace dircore::store
