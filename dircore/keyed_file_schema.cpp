#include "keyed_file_schema.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "dircore/record.h"
#include "keyed_file_statements.h"
#include "keyed_file_status.h"

namespace dircore::keyed_file {
namespace {

constexpr int kApplicationId = 0x50484E44;  // "PHND"
// The layout item that holds the directory's identity.
constexpr std::string_view kIdentityItem = "identity";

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

// The objects of a directory file, in the order they are created, each as the
// engine keeps it in sqlite_schema: the statement's text as written, without its
// semicolon, and the page its tree starts on. A new file is a copy of a layout
// made elsewhere in this order, so its trees start on these pages; the programs
// never create or drop a tree in the file itself, and the engine does not move
// them.
struct SchemaObject {
  std::string_view type;
  std::string_view name;
  std::string_view table;
  sqlite3_int64 root_page;  // 0 for a view
  std::string_view sql;
};

constexpr SchemaObject kLayoutTable{"table", "layout", "layout", 2, R"sql(CREATE TABLE layout (
  item  TEXT PRIMARY KEY,
  value INTEGER NOT NULL
) WITHOUT ROWID)sql"};

constexpr SchemaObject kEntriesView{"view", "entries", "entries", 0, R"sql(CREATE VIEW entries AS SELECT
  CAST(substr(record, 1, 5) AS TEXT)     AS record_number,
  CAST(substr(record, 6, 20) AS TEXT)    AS last_name,
  CAST(substr(record, 26, 20) AS TEXT)   AS first_name,
  CAST(substr(record, 46, 30) AS TEXT)   AS street_address,
  CAST(substr(record, 76, 20) AS TEXT)   AS city,
  CAST(substr(record, 96, 2) AS TEXT)    AS state,
  CAST(substr(record, 98, 10) AS TEXT)   AS zip_code,
  CAST(substr(record, 108, 5) AS TEXT)   AS area_code,
  CAST(substr(record, 113, 33) AS TEXT)  AS telephone_number
FROM records WHERE record_number <> x'3030303030'
ORDER BY last_name, name_order)sql"};

// Format 1: the records' tree in record-number order, an index for last-name
// order.
constexpr SchemaObject kRecordsByNumberObjects[] = {
    kLayoutTable,
    {"table", "records", "records", 3, R"sql(CREATE TABLE records (
  record_number BLOB PRIMARY KEY,
  last_name     BLOB NOT NULL,
  name_order    INTEGER NOT NULL,
  record        BLOB NOT NULL
) WITHOUT ROWID)sql"},
    {"index", "records_by_last_name", "records", 4,
     "CREATE UNIQUE INDEX records_by_last_name ON records (last_name, name_order)"},
    kEntriesView,
};

// Format 2: the records' tree in last-name order, so that a listing reads the
// file in order; an index for record-number order.
constexpr SchemaObject kRecordsByLastNameObjects[] = {
    kLayoutTable,
    {"table", "records", "records", 3, R"sql(CREATE TABLE records (
  record_number BLOB NOT NULL,
  last_name     BLOB NOT NULL,
  name_order    INTEGER NOT NULL,
  record        BLOB NOT NULL,
  PRIMARY KEY (last_name, name_order)
) WITHOUT ROWID)sql"},
    {"index", "records_by_record_number", "records", 4,
     "CREATE UNIQUE INDEX records_by_record_number ON records (record_number)"},
    kEntriesView,
};

// The view leaves out the seed, whose number it names as a blob literal.
constexpr bool view_names_the_seed() {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::array<char, 2 * kSeedNumber.size() + 3> literal{'x', '\''};  // x'3030...'
  std::size_t at = 2;
  for (unsigned char byte : kSeedNumber) {
    literal[at++] = kHex[byte >> 4];
    literal[at++] = kHex[byte & 0xF];
  }
  literal[at] = '\'';
  return kEntriesView.sql.find(std::string_view(literal.data(), literal.size())) !=
         std::string_view::npos;
}
static_assert(view_names_the_seed(), "the entries view leaves out the seed record");

constexpr std::size_t kObjectCount = std::size(kRecordsByNumberObjects);
static_assert(std::size(kRecordsByLastNameObjects) == kObjectCount);
using SchemaObjects = std::array<const SchemaObject*, kObjectCount>;

// The objects of `format` as sqlite_schema lists them in name order, for the
// check, or in the order they are created.
constexpr SchemaObjects objects_of(LayoutFormat format, bool by_name) {
  SchemaObjects objects{};
  for (std::size_t i = 0; i < kObjectCount; ++i) {
    objects[i] = format == LayoutFormat::records_by_number ? &kRecordsByNumberObjects[i]
                                                           : &kRecordsByLastNameObjects[i];
  }
  if (by_name) {
    std::sort(objects.begin(), objects.end(),
              [](const SchemaObject* a, const SchemaObject* b) { return a->name < b->name; });
  }
  return objects;
}

}  // namespace

std::string create_schema_sql(LayoutFormat format) {
  std::string sql;
  for (const SchemaObject* object : objects_of(format, false)) {
    sql.append(object->sql);
    sql += ";\n";
  }
  return sql + "PRAGMA application_id = " + std::to_string(kApplicationId) +
         "; PRAGMA user_version = " + std::to_string(static_cast<int>(format));
}

int write_layout(sqlite3* db, const std::string& schema_sql, std::uint64_t identity) {
  int rc = sqlite3_exec(db, schema_sql.c_str(), nullptr, nullptr, nullptr);
  Statement add;
  if (rc == SQLITE_OK) rc = add.prepare(db, "INSERT INTO layout (item, value) VALUES (?1, ?2)");
  for (const LayoutItem& item : kLayout) {
    if (rc != SQLITE_OK) break;
    add.reset();
    add.bind_text(1, item.item);
    add.bind(2, sqlite3_int64{item.value});
    rc = add.step();
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  return rc == SQLITE_OK ? add_identity(db, identity) : rc;
}

namespace {

// Prepares `sql` into `statement` and steps to its first row: SQLITE_ROW,
// SQLITE_DONE when there is none, or the failure.
int first_row(Statement& statement, sqlite3* db, const char* sql) {
  const int rc = statement.prepare(db, sql);
  return rc == SQLITE_OK ? statement.step() : rc;
}

// Why a check that wanted a row got `rc` instead: no row is a mismatch; a
// failure of the engine (I/O, memory) keeps its own status.
FileStatus without_row(sqlite3* db, int rc) {
  return rc == SQLITE_DONE ? kNotDirectoryFile : status_of_open(db, rc);
}

// Success once `rows` has delivered every row it has; one more is a mismatch.
FileStatus no_more_rows(sqlite3* db, Statement& rows) {
  const int rc = rows.step();
  return rc == SQLITE_DONE  ? FileStatus::success()
         : rc == SQLITE_ROW ? kNotDirectoryFile
                            : status_of_open(db, rc);
}

// A new layout of the current format: the source of every replacement. Made
// for each use and let go at once, so that its memory serves the file's page
// cache afterwards. In memory for an empty directory; in a temporary file, which
// the engine removes as it lets go, for one that takes a whole directory's
// records.
//
// The store allocates nothing on the heap while the engine's objects are held on
// the stack: a failed allocation ends the run with a report that does not unwind
// it, and they would be left unfreed.
class LayoutModel {
 public:
  enum class Kept { in_memory, in_temporary_file };

  LayoutModel(Kept kept, std::uint64_t identity) {
    const std::string schema_sql = create_schema_sql(LayoutFormat::current);
    const char* name = kept == Kept::in_memory ? ":memory:" : "";
    constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    rc_ = sqlite3_open_v2(name, &db_, kFlags, nullptr);
    if (rc_ == SQLITE_OK) rc_ = write_layout(db_, schema_sql, identity);
  }
  ~LayoutModel() { sqlite3_close_v2(db_); }
  LayoutModel(const LayoutModel&) = delete;
  LayoutModel& operator=(const LayoutModel&) = delete;

  // SQLITE_OK once made; else why not (out of memory, or the temporary file).
  int status() const { return rc_; }
  sqlite3* db() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
  int rc_ = SQLITE_NOMEM;
};

// Replaces the database `db` holds, in place, with `model`'s, in one
// transaction of the engine's own: `db` has none open.
int copy_in(sqlite3* db, const LayoutModel& model) {
  // A file switched to WAL by hand goes back to the rollback journal first, which
  // the copy needs to be one transaction in the file itself.
  int rc = run_sql(db, "PRAGMA journal_mode = DELETE");
  if (rc != SQLITE_OK) return rc;
  sqlite3_backup* copy = sqlite3_backup_init(db, "main", model.db(), "main");
  if (copy == nullptr) return sqlite3_extended_errcode(db);
  rc = sqlite3_backup_step(copy, -1);
  const int finished = sqlite3_backup_finish(copy);
  if (rc == SQLITE_DONE) rc = finished;
  if (rc != SQLITE_OK) roll_back_failed_write(db);
  return rc;
}

// Whether the stored row of `rows` (record_number, last_name, name_order,
// record) is a sound record: each value of its type, the record holding its
// keys.
bool is_sound_record(const Statement& rows) {
  const std::optional<std::string_view> number = rows.blob(0), name = rows.blob(1),
                                        record = rows.blob(3);
  return number && name && record && rows.stored_integer(2) &&
         record_holds_its_keys(*number, *name, *record);
}

// Copies every record of `from` into `to` in last-name order, each checked on
// the way; SQLITE_CORRUPT for one that is not sound.
int copy_records(sqlite3* from, sqlite3* to) {
  Statement rows, add;
  int rc = rows.prepare(from,
                        "SELECT record_number, last_name, name_order, record FROM records"
                        " ORDER BY last_name, name_order");
  if (rc == SQLITE_OK) {
    rc = add.prepare(to,
                     "INSERT INTO records (record_number, last_name, name_order, record)"
                     " VALUES (?1, ?2, ?3, ?4)");
  }
  if (rc == SQLITE_OK) rc = run_sql(to, "BEGIN");
  while (rc == SQLITE_OK && (rc = rows.step()) == SQLITE_ROW) {
    if (!is_sound_record(rows)) return SQLITE_CORRUPT;
    for (int column : {1, 2, 4}) add.bind(column, ConstField(*rows.blob(column - 1)));
    add.bind(3, *rows.stored_integer(2));
    rc = add.run();
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  if (rc == SQLITE_DONE) rc = run_sql(to, "COMMIT");
  return rc;
}

// The 100 bytes of the database header, read through the connection's own
// descriptor (a second one would drop its locks when closed); SQLITE_OK, or
// SQLITE_IOERR_SHORT_READ for a file shorter than a header, or the failure.
int header_of(sqlite3* db, std::array<unsigned char, 100>& header) {
  sqlite3_file* file = nullptr;
  const int rc = sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file);
  if (rc != SQLITE_OK) return rc;
  if (file == nullptr || file->pMethods == nullptr) return SQLITE_IOERR_SHORT_READ;
  return file->pMethods->xRead(file, header.data(), static_cast<int>(header.size()), 0);
}

// Header fields that every file the programs write carries as they are here:
// the engine reads some loosely (a schema format it does not know is read as
// another error than damage) and lets others change how it reads the pages.
struct FixedHeaderBytes {
  std::size_t offset;
  std::string_view bytes;
};
constexpr FixedHeaderBytes kFixedHeader[] = {
    {20, {"\0\x40\x20\x20", 4}},  // no space reserved per page; the payload fractions
    {44, {"\0\0\0\4", 4}},        // schema format 4
    {52, {"\0\0\0\0\0\0\0\1", 8}},  // no vacuum of its own; text in UTF-8
    {64, {"\0\0\0\0", 4}},        // no incremental vacuum
    {72, {"\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20}},  // reserved
};

// The database header as the programs write it. A write version the engine does
// not know would make the file silently read-only; the read version must match
// it, as the engine never writes them apart.
FileStatus check_header(sqlite3* db) {
  constexpr std::size_t kWriteVersion = 18, kReadVersion = 19;
  constexpr unsigned char kRollbackJournal = 1, kWal = 2;
  std::array<unsigned char, 100> h{};
  if (const int rc = header_of(db, h); rc != SQLITE_OK) {
    return rc == SQLITE_IOERR_SHORT_READ ? kNotDirectoryFile : status_of_open(db, rc);
  }
  const bool known_journal = (h[kWriteVersion] == kRollbackJournal || h[kWriteVersion] == kWal) &&
                             h[kReadVersion] == h[kWriteVersion];
  if (!known_journal) return kNotDirectoryFile;
  const std::string_view header{reinterpret_cast<const char*>(h.data()), h.size()};
  for (const FixedHeaderBytes& fixed : kFixedHeader) {
    if (header.substr(fixed.offset, fixed.bytes.size()) != fixed.bytes) return kNotDirectoryFile;
  }
  return FileStatus::success();
}

// SQLITE_OK when the first value in `sql`'s order is a blob, as in a sound file,
// or there is none; SQLITE_CORRUPT when it is of another type; else the failure.
int first_is_blob(sqlite3* db, const char* sql) {
  Statement first;
  const int rc = first_row(first, db, sql);
  if (rc == SQLITE_DONE) return SQLITE_OK;
  if (rc != SQLITE_ROW) return rc;
  return first.text(0) == "blob" ? SQLITE_OK : SQLITE_CORRUPT;
}

// The objects of the schema of `db` are exactly those of a layout of `format`:
// type, name, table, the page its tree starts on and definition, each of the
// same type and the same bytes as that format's objects, read in name order.
FileStatus check_schema(sqlite3* db, LayoutFormat format) {
  constexpr int kType = 0, kName = 1, kTable = 2, kRootPage = 3, kSql = 4;
  Statement object;
  if (const int rc = object.prepare(
          db, "SELECT type, name, tbl_name, rootpage, sql FROM main.sqlite_schema ORDER BY name");
      rc != SQLITE_OK) {
    return status_of_open(db, rc);
  }
  for (const SchemaObject* expected : objects_of(format, true)) {
    if (const int rc = object.step(); rc != SQLITE_ROW) return without_row(db, rc);
    if (object.stored_text(kType) != expected->type || object.stored_text(kName) != expected->name ||
        object.stored_text(kTable) != expected->table ||
        object.stored_integer(kRootPage) != expected->root_page ||
        object.stored_text(kSql) != expected->sql) {
      return kNotDirectoryFile;
    }
  }
  return no_more_rows(db, object);
}

// The marks of a directory file, and the format they name.
FileStatus check_marks(sqlite3* db, LayoutFormat& format) {
  Statement application_id, user_version;
  if (const int rc = first_row(application_id, db, "PRAGMA application_id"); rc != SQLITE_ROW) {
    return without_row(db, rc);
  }
  if (application_id.integer(0) != kApplicationId) return kNotDirectoryFile;
  if (const int rc = first_row(user_version, db, "PRAGMA user_version"); rc != SQLITE_ROW) {
    return without_row(db, rc);
  }
  for (LayoutFormat known : {LayoutFormat::records_by_number, LayoutFormat::records_by_last_name}) {
    if (user_version.integer(0) == static_cast<int>(known)) {
      format = known;
      return FileStatus::success();
    }
  }
  return kOtherFormatVersion;
}

// The description in `layout`, item by item: each item a text and each value an
// integer, as stored, since reading them as such would convert a real, a blob or
// a text that merely starts with the number. The identity is the one item a file
// may lack: files made before it was given have none.
FileStatus check_description(sqlite3* db, std::optional<std::uint64_t>& identity) {
  Statement layout;
  if (const int rc = layout.prepare(db, "SELECT item, value FROM layout ORDER BY item");
      rc != SQLITE_OK) {
    return status_of_open(db, rc);
  }
  identity.reset();
  const LayoutItem* expected = std::begin(kLayout);
  int rc = SQLITE_OK;
  while ((rc = layout.step()) == SQLITE_ROW) {
    const std::optional<std::string_view> item = layout.stored_text(0);
    const std::optional<sqlite3_int64> value = layout.stored_integer(1);
    if (!item || !value) return kNotDirectoryFile;
    if (*item == kIdentityItem) {
      identity = static_cast<std::uint64_t>(*value);
      continue;
    }
    if (expected == std::end(kLayout) || *item != expected->item || *value != expected->value) {
      return kNotDirectoryFile;
    }
    ++expected;
  }
  if (rc != SQLITE_DONE) return status_of_open(db, rc);
  return expected == std::end(kLayout) ? FileStatus::success() : kNotDirectoryFile;
}

}  // namespace

int replace_with_new_layout(sqlite3* db, std::uint64_t identity) {
  const LayoutModel model(LayoutModel::Kept::in_memory, identity);
  if (const int rc = model.status(); rc != SQLITE_OK) return rc;
  return copy_in(db, model);
}

int convert_to_current_layout(sqlite3* db, std::uint64_t identity) {
  const LayoutModel model(LayoutModel::Kept::in_temporary_file, identity);
  int rc = model.status();
  if (rc == SQLITE_OK) rc = copy_records(db, model.db());
  const int ended = run_sql(db, "ROLLBACK");
  if (rc == SQLITE_OK) rc = ended;
  return rc == SQLITE_OK ? copy_in(db, model) : rc;
}

bool uses_wal(sqlite3* db) {
  Statement mode;
  return mode.prepare(db, "PRAGMA journal_mode") == SQLITE_OK && mode.step() == SQLITE_ROW &&
         mode.text(0) == "wal";
}

int check_key_types(sqlite3* db) {
  const int rc = first_is_blob(
      db, "SELECT typeof(record_number) FROM records ORDER BY record_number LIMIT 1");
  if (rc != SQLITE_OK) return rc;
  return first_is_blob(
      db, "SELECT typeof(last_name) FROM records ORDER BY last_name, name_order LIMIT 1");
}

FileStatus check_layout(sqlite3* db, std::optional<std::uint64_t>& identity,
                        LayoutFormat& format) {
  FileStatus status = check_header(db);
  if (status.is_success()) status = check_marks(db, format);
  if (status.is_success()) status = check_schema(db, format);
  if (status.is_success()) status = check_description(db, identity);
  return status;
}

int add_identity(sqlite3* db, std::uint64_t identity) {
  Statement add;
  int rc = add.prepare(db, "INSERT INTO layout (item, value) VALUES (?1, ?2)");
  if (rc != SQLITE_OK) return rc;
  add.bind_text(1, kIdentityItem);
  add.bind(2, static_cast<sqlite3_int64>(identity));
  rc = add.step();
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

}  // namespace dircore::keyed_file
