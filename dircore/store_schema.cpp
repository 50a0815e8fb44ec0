#include "store_schema.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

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

// One object of a schema: type, name, table, definition (null for none).
using SchemaObject = std::tuple<std::string, std::string, std::string, std::optional<std::string>>;

// Every object of the schema of `db`, by name; nullopt when it cannot be read.
std::optional<std::vector<SchemaObject>> schema_of(sqlite3* db) {
  Statement row;
  if (row.prepare(db, "SELECT type, name, tbl_name, sql FROM main.sqlite_schema ORDER BY name") !=
      SQLITE_OK) {
    return std::nullopt;
  }
  std::vector<SchemaObject> objects;
  int rc;
  while ((rc = row.step()) == SQLITE_ROW) {
    std::optional<std::string> sql;
    if (!row.is_null(3)) sql = row.text(3);
    objects.emplace_back(row.text(0), row.text(1), row.text(2), std::move(sql));
  }
  if (rc != SQLITE_DONE) return std::nullopt;
  return objects;
}

// A new layout in memory: the source of every replacement and the model that
// every file's schema is checked against. Made for each use and let go at once,
// so that its memory serves the file's page cache afterwards.
class LayoutModel {
 public:
  LayoutModel() {
    if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ==
            SQLITE_OK &&
        write_layout(db_) == SQLITE_OK) {
      objects_ = schema_of(db_);
    }
  }
  ~LayoutModel() { sqlite3_close_v2(db_); }
  LayoutModel(const LayoutModel&) = delete;
  LayoutModel& operator=(const LayoutModel&) = delete;

  sqlite3* db() const { return objects_ ? db_ : nullptr; }
  const std::optional<std::vector<SchemaObject>>& objects() const { return objects_; }

 private:
  sqlite3* db_ = nullptr;
  std::optional<std::vector<SchemaObject>> objects_;
};

// The 100 bytes of the database header, read through the connection's own
// descriptor (a second one would drop its locks when closed).
std::optional<std::array<unsigned char, 100>> header_of(sqlite3* db) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      file == nullptr || file->pMethods == nullptr) {
    return std::nullopt;
  }
  std::array<unsigned char, 100> header{};
  if (file->pMethods->xRead(file, header.data(), static_cast<int>(header.size()), 0) != SQLITE_OK) {
    return std::nullopt;
  }
  return header;
}

// The header fields the engine reads loosely: a write version it does not know
// makes the file silently read-only, and a schema format it does not know is
// read as another error than damage.
bool header_is_ours(sqlite3* db) {
  constexpr std::size_t kWriteVersion = 18, kReadVersion = 19, kSchemaFormat = 44;
  constexpr unsigned char kRollbackJournal = 1, kWal = 2, kOurSchemaFormat = 4;
  const auto header = header_of(db);
  if (!header) return false;
  const auto& h = *header;
  const bool known_journal = (h[kWriteVersion] == kRollbackJournal || h[kWriteVersion] == kWal) &&
                            h[kReadVersion] == h[kWriteVersion];
  const bool known_format = h[kSchemaFormat] == 0 && h[kSchemaFormat + 1] == 0 &&
                            h[kSchemaFormat + 2] == 0 && h[kSchemaFormat + 3] == kOurSchemaFormat;
  return known_journal && known_format;
}

// The type of the first value in `sql`'s order, "blob" for a sound file; a
// table without rows has none.
std::optional<std::string> first_type(sqlite3* db, const char* sql) {
  Statement first;
  if (first.prepare(db, sql) != SQLITE_OK) return "error";
  const int rc = first.step();
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) return "error";
  return std::string(first.text(0));
}

}  // namespace

int replace_with_new_layout(sqlite3* db) {
  const LayoutModel model;
  if (model.db() == nullptr) return SQLITE_NOMEM;
  // A file switched to WAL by hand goes back to the rollback journal first, which
  // the copy needs to be one transaction in the file itself.
  int rc = run_sql(db, "PRAGMA journal_mode = DELETE");
  if (rc != SQLITE_OK) return rc;
  sqlite3_backup* copy = sqlite3_backup_init(db, "main", model.db(), "main");
  if (copy == nullptr) return sqlite3_extended_errcode(db);
  rc = sqlite3_backup_step(copy, -1);
  const int finished = sqlite3_backup_finish(copy);
  if (rc != SQLITE_DONE) return rc;
  return finished;
}

bool uses_wal(sqlite3* db) {
  Statement mode;
  return mode.prepare(db, "PRAGMA journal_mode") == SQLITE_OK && mode.step() == SQLITE_ROW &&
         mode.text(0) == "wal";
}

bool keys_are_blobs(sqlite3* db) {
  const auto number = first_type(db, "SELECT typeof(record_number) FROM records ORDER BY record_number LIMIT 1");
  const auto name = first_type(
      db, "SELECT typeof(last_name) FROM records ORDER BY last_name, name_order LIMIT 1");
  return number.value_or("blob") == "blob" && name.value_or("blob") == "blob";
}

FileStatus check_layout(sqlite3* db) {
  if (!header_is_ours(db)) return kNotDirectoryFile;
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
  const auto objects = schema_of(db);
  if (!objects || objects != LayoutModel().objects()) return kNotDirectoryFile;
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
