// The keyed file as one SQLite database.
//
// Layout (format version 1; docs/phone.dat.5 describes it for users):
//   PRAGMA application_id  kApplicationId, marks the file as a directory file
//   PRAGMA user_version    the format version of this layout
//   layout(item, value)    the description: record length, keys, their places
//   records(record_number, last_name, name_order, record)
//                          one row per record; `record` holds all 145 bytes, the
//                          key columns repeat bytes 0-4 and 5-24 for the indexes
//   records_by_last_name   index on (last_name, name_order): last-name order
//
// Keys are stored as blobs, which SQLite compares with memcmp: unsigned bytes over
// the whole field. `name_order` numbers the records of one last name in the order
// they received it, so (last_name, name_order) is the last-name order.
//
// Position: every reading position is "the first record after a key" in one of
// the two orders; before-first is the empty key in record-number order, and a
// start_not_less on name N is the key (N, 0), since name_order starts at 1. A
// delete or a rewrite leaves that key as it is, which gives the position rules
// of the file for free. A live statement is kept stepping through the order as a
// cursor, so sequential reads cost one step; any change to the table drops it
// and the next read seeks again from the key. In last-name order the cursor after
// start_not_less steps over the index alone, so a lookup fetches the one record
// it reads and not the one after; the next read goes over to a cursor of index
// entries with their records.
//
// Durability and locking: the connection uses locking_mode=EXCLUSIVE. A writer
// holds BEGIN EXCLUSIVE from open to close; make_durable commits and begins again
// (the exclusive lock is kept across the commit, so nobody slips in). A reader
// holds a shared lock for the whole open, which admits readers and keeps writers
// out. No busy timeout is set: a held file is refused at once. The database file
// is never opened through a second descriptor while the connection lives, since
// closing one would drop SQLite's POSIX locks.
#include "keyed_file.h"

#include <pthread.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness.h"
#include "run_frame.h"

namespace dircore {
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

constexpr const char* kCreateSchema = R"sql(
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
FROM records WHERE record_number <> x'3030303030'
ORDER BY last_name, name_order;
)sql";

// Statuses that end the run rather than return.
constexpr FileStatus kDiskFull{'2', '4'};
constexpr FileStatus kMissing{'3', '5'};
constexpr FileStatus kAccessDenied{'3', '7'};
constexpr FileStatus kNotDirectoryFile{'3', '9'};
constexpr FileStatus kAlreadyOpen{'4', '1'};
constexpr FileStatus kNotOpen{'4', '2'};
constexpr FileStatus kNoNextRecord{'4', '6'};
constexpr FileStatus kNotOpenForReading{'4', '7'};
constexpr FileStatus kNotOpenForWriting{'4', '8'};
constexpr FileStatus kNotOpenForUpdate{'4', '9'};
constexpr FileStatus kTooManyFiles{'9', '1'};
constexpr FileStatus kOutOfMemory{'9', '6'};
constexpr FileStatus kSystemError{'9', '7'};
constexpr FileStatus kOtherFormatVersion{'9', '8'};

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

// The status for an engine failure other than damage (which is reported apart).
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
      return db != nullptr ? status_for_errno(sqlite3_system_errno(db)) : kSystemError;
    default:  // busy and locked (a sharing refusal) among them
      return kSystemError;
  }
}

bool is_damage(int rc) { return (rc & 0xFF) == SQLITE_CORRUPT; }

std::string folder_of(const std::string& file_name) {
  const std::size_t slash = file_name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file_name.substr(0, slash);
}

// Keyboard interrupts wait until an open, a close or a commit has finished. The
// operations in between run inside the transaction held since the last commit, so
// an interrupt during one of them has the same effect as one just before it: the
// journal takes the file back to the last commit. Holding them there too would
// cost two system calls per record read or written.
class InterruptHold {
 public:
  InterruptHold() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGQUIT);
    sigaddset(&held, SIGTSTP);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~InterruptHold() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;

 private:
  sigset_t previous_;
};

// One prepared statement, finalized with its owner.
class Statement {
 public:
  Statement() = default;
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  int prepare(sqlite3* db, const char* sql) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  }
  void finalize() {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
  void reset() { sqlite3_reset(stmt_); }
  // Binds a copy of `bytes`: for values that change while the statement is live.
  void bind(int index, ConstField bytes) {
    sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  }
  // Binds `bytes` in place: for values that stay put until the statement is reset.
  void bind_in_place(int index, ConstField bytes) {
    sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
  }
  void bind(int index, sqlite3_int64 value) { sqlite3_bind_int64(stmt_, index, value); }
  void bind_text(int index, std::string_view text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  int step() { return sqlite3_step(stmt_); }
  // Steps a statement that returns no rows and makes it ready to run again.
  int run() {
    const int rc = sqlite3_step(stmt_);
    sqlite3_reset(stmt_);
    return rc;
  }
  // Through the column's value: the column calls would take the connection mutex
  // and check for memory failure on every call, a tenth of a scan's time. Reading an
  // unprotected value is safe as the connection is used by one thread only.
  std::string_view blob(int column) const {
    sqlite3_value* value = sqlite3_column_value(stmt_, column);
    const void* data = sqlite3_value_blob(value);
    const int size = sqlite3_value_bytes(value);
    return {static_cast<const char*>(data), static_cast<std::size_t>(size)};
  }
  sqlite3_int64 integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string_view text(int column) const {
    const unsigned char* data = sqlite3_column_text(stmt_, column);
    return {reinterpret_cast<const char*>(data),
            static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Runs one fixed statement to completion; SQLITE_OK or the failure.
int run(sqlite3* db, const char* sql) {
  Statement statement;
  int rc = statement.prepare(db, sql);
  while (rc == SQLITE_OK && (rc = statement.step()) == SQLITE_ROW) rc = SQLITE_OK;
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

enum class Order { record_number, last_name };

}  // namespace

class DirectoryFile::Impl {
 public:
  Impl(PhoneRecord& buffer, std::string file_name)
      : buffer_(buffer), file_name_(std::move(file_name)) {}
  ~Impl() { release_quietly(); }

  FileStatus open(OpenMode mode, CallSite where);
  FileStatus close(CallSite where);
  FileStatus start_not_less(CallSite where);
  FileStatus read_next(CallSite where);
  FileStatus write(CallSite where);
  FileStatus rewrite(CallSite where);
  FileStatus delete_record(CallSite where);
  void make_durable(CallSite where);
  std::string report_name() const;

  bool is_open() const { return db_ != nullptr; }
  int unit() const { return unit_; }

 private:
  enum class Position { ready, lost, at_end };

  bool writable() const { return mode_ != OpenMode::input; }

  // Ends the run with `status` unless it is one the caller tests.
  FileStatus finish(FileStatus status, CallSite where);
  [[noreturn]] void fail(FileStatus status, CallSite where);
  // Ends the run for an engine failure: damage gets the index-damage report with
  // `check` naming the place in this file; anything else its file status.
  [[noreturn]] void fail_engine(int rc, CallSite where,
                                CallSite check = CallSite::current());
  void expect(int rc, int wanted, CallSite where,
              CallSite check = CallSite::current()) {
    if (rc != wanted) fail_engine(rc, where, check);
  }

  int connect(bool create);
  int begin();
  FileStatus check_layout();
  int replace_contents(bool emptied_first);
  int prepare_statements();
  void disconnect();
  void release_quietly();

  FileStatus mode_check_read() const;
  void drop_cursor();
  void seek_cursor(Statement& scan, CallSite where);
  void step_cursor(CallSite where);
  bool cursor_has_row() const { return cursor_row_; }
  void check_record(std::string_view number, std::optional<std::string_view> name,
                    std::string_view record,
                    CallSite where,
                    CallSite check = CallSite::current());
  void deliver_by_number(CallSite where);
  void deliver_by_name(CallSite where);
  void deliver_stored(std::string_view record, std::string_view stored_name, CallSite where);
  sqlite3_int64 next_name_order(ConstField last_name, CallSite where);

  PhoneRecord& buffer_;
  const std::string file_name_;
  bool name_taken_in_ = false;
  sqlite3* db_ = nullptr;
  OpenMode mode_ = OpenMode::input;
  int unit_ = 0;
  bool dirty_ = false;

  FileStatus last_status_ = FileStatus::success();
  Position position_ = Position::ready;
  Order order_ = Order::record_number;
  std::string key_number_;  // the position: after this record number ...
  std::string key_name_;    // ... or after (key_name_, key_order_)
  sqlite3_int64 key_order_ = 0;

  Statement* cursor_ = nullptr;  // the scan statement stepping, or none
  bool cursor_row_ = false;      // the cursor holds the next record
  bool first_read_after_start_ = false;
  std::string_view next_number_;  // its keys, valid until the cursor steps
  std::string_view next_name_;

  Statement commit_, begin_again_;
  Statement scan_by_number_, scan_by_name_keys_, scan_by_name_;
  Statement fetch_, last_name_order_, insert_, find_, update_record_, update_moved_, delete_;
};

namespace {

// The files open now, in the order they were opened. Never destroyed, so that
// files released by destructors at exit still find it.
std::vector<DirectoryFile::Impl*>& open_files = *new std::vector<DirectoryFile::Impl*>;

void forget_open_file(DirectoryFile::Impl* file) { std::erase(open_files, file); }

// Units in the order they began; within a unit, the most recently opened first.
void close_open_files(CallSite where) {
  std::vector<DirectoryFile::Impl*> closing(open_files.rbegin(), open_files.rend());
  std::stable_sort(closing.begin(), closing.end(),
                   [](const auto* a, const auto* b) { return a->unit() < b->unit(); });
  for (DirectoryFile::Impl* file : closing) file->close(where);
}

// An open file is made durable before each wait for input and closed at the end
// of the run.
void join_run() {
  before_input_wait(make_durable);
  at_run_end(RunEndJob::files, close_open_files);
}

}  // namespace

// ---- opening and closing ----

FileStatus DirectoryFile::Impl::open(OpenMode mode, CallSite where) {
  InterruptHold hold;
  name_taken_in_ = true;
  if (is_open()) return finish(kAlreadyOpen, where);

  struct stat info {};
  const bool exists = ::stat(file_name_.c_str(), &info) == 0;
  if (mode != OpenMode::output && !exists) return finish(status_for_errno(errno), where);
  // The engine would open a file it may not write read-only, without a word, and
  // would report a folder it may not create the file in as a missing file.
  if (mode != OpenMode::input && exists && ::access(file_name_.c_str(), W_OK) != 0) {
    return finish(kAccessDenied, where);
  }
  if (mode == OpenMode::output && !exists && ::access(folder_of(file_name_).c_str(), W_OK) != 0) {
    return finish(kAccessDenied, where);
  }

  mode_ = mode;
  int rc = connect(/*create=*/!exists);
  if (rc == SQLITE_OK && writable() && sqlite3_db_readonly(db_, "main") == 1) {
    rc = SQLITE_READONLY;
  }
  if (rc == SQLITE_OK) rc = begin();
  if (rc != SQLITE_OK) {
    // A file too damaged to read its header is no directory file.
    const FileStatus status = is_damage(rc) ? kNotDirectoryFile : status_for(db_, rc);
    // A refused lock keeps a pending lock that blocks new readers: let go at once.
    disconnect();
    if (mode == OpenMode::output && status == kNotDirectoryFile) {
      // Not a database at all: output replaces it with a new file.
      if (::unlink(file_name_.c_str()) != 0) return finish(status_for_errno(errno), where);
      return open(mode, where);
    }
    return finish(status, where);
  }

  FileStatus layout = FileStatus::success();
  if (mode == OpenMode::output) {
    rc = replace_contents(/*emptied_first=*/exists);
    if (rc != SQLITE_OK) fail_engine(rc, where);
  } else {
    layout = check_layout();
  }
  if (layout.is_success() && prepare_statements() != SQLITE_OK) layout = kNotDirectoryFile;
  if (!layout.is_success()) {
    disconnect();
    return finish(layout, where);
  }

  unit_ = std::max(current_unit(), 0);
  join_run();
  open_files.push_back(this);
  dirty_ = mode == OpenMode::output;  // the new layout is not committed yet
  order_ = Order::record_number;
  position_ = Position::ready;
  key_number_.clear();
  return finish(FileStatus::success(), where);
}

int DirectoryFile::Impl::connect(bool create) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  if (create) flags |= SQLITE_OPEN_CREATE;
  // Readers open read-write too: a journal left by a killed writer needs it to
  // roll back.
  const int rc = sqlite3_open_v2(file_name_.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) return rc;
  return run(db_, "PRAGMA locking_mode = EXCLUSIVE");
}

// Takes the lock the mode needs, exclusive for writers and shared for readers, and
// reads the file header, which tells a database from anything else.
int DirectoryFile::Impl::begin() {
  const int rc = run(db_, writable() ? "BEGIN EXCLUSIVE" : "BEGIN");
  if (rc != SQLITE_OK) return rc;
  return run(db_, "SELECT count(*) FROM sqlite_schema");
}

FileStatus DirectoryFile::Impl::check_layout() {
  Statement application_id, user_version, layout;
  if (application_id.prepare(db_, "PRAGMA application_id") != SQLITE_OK ||
      application_id.step() != SQLITE_ROW || application_id.integer(0) != kApplicationId) {
    return kNotDirectoryFile;
  }
  if (user_version.prepare(db_, "PRAGMA user_version") != SQLITE_OK ||
      user_version.step() != SQLITE_ROW) {
    return kNotDirectoryFile;
  }
  if (user_version.integer(0) != kFormatVersion) return kOtherFormatVersion;
  if (layout.prepare(db_, "SELECT item, value FROM layout ORDER BY item") != SQLITE_OK) {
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

// Writes a new layout into the transaction that begin() opened, first emptying
// whatever SQLite database an existing file held. The exclusive lock is kept
// throughout (exclusive locking mode); the new file is durable at the next commit.
int DirectoryFile::Impl::replace_contents(bool emptied_first) {
  int rc = SQLITE_OK;
  if (emptied_first) {
    rc = run(db_, "COMMIT");
    if (rc == SQLITE_OK) rc = sqlite3_db_config(db_, SQLITE_DBCONFIG_RESET_DATABASE, 1, nullptr);
    if (rc == SQLITE_OK) rc = run(db_, "VACUUM");
    sqlite3_db_config(db_, SQLITE_DBCONFIG_RESET_DATABASE, 0, nullptr);
    if (rc == SQLITE_OK) rc = run(db_, "BEGIN EXCLUSIVE");
  }
  if (rc == SQLITE_OK) rc = sqlite3_exec(db_, kCreateSchema, nullptr, nullptr, nullptr);
  const std::string marks = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                            "; PRAGMA user_version = " + std::to_string(kFormatVersion);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db_, marks.c_str(), nullptr, nullptr, nullptr);
  Statement add;
  if (rc == SQLITE_OK) rc = add.prepare(db_, "INSERT INTO layout (item, value) VALUES (?1, ?2)");
  for (const LayoutItem& item : kLayout) {
    if (rc != SQLITE_OK) break;
    add.reset();
    add.bind_text(1, item.item);
    add.bind(2, sqlite3_int64{item.value});
    rc = add.step() == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(db_);
  }
  return rc;
}

int DirectoryFile::Impl::prepare_statements() {
  const std::pair<Statement*, const char*> statements[] = {
      {&commit_, "COMMIT"},
      {&begin_again_, writable() ? "BEGIN EXCLUSIVE" : "BEGIN"},
      {&scan_by_number_,
       "SELECT record_number, record FROM records WHERE record_number > ?1 ORDER BY record_number"},
      // Steps over the index alone, for the first read after start_not_less: the
      // record is fetched only when delivered, and the one after it not at all.
      {&scan_by_name_keys_,
       "SELECT record_number, last_name, name_order FROM records"
       " WHERE (last_name, name_order) > (?1, ?2) ORDER BY last_name, name_order"},
      // Index entries with their records, for a pass that reads on. The outer join
      // delivers an entry without a record as a null record, which is damage; an
      // inner join would pass over it unseen.
      {&scan_by_name_,
       "SELECT entry.record_number, entry.last_name, entry.name_order,"
       " stored.record, stored.last_name"
       " FROM records AS entry LEFT JOIN records AS stored"
       " ON stored.record_number = entry.record_number"
       " WHERE (entry.last_name, entry.name_order) > (?1, ?2)"
       " ORDER BY entry.last_name, entry.name_order"},
      // The stored number is the key the record is found by: only the name is taken.
      {&fetch_, "SELECT record, last_name FROM records WHERE record_number = ?1"},
      {&last_name_order_, "SELECT max(name_order) FROM records WHERE last_name = ?1"},
      {&insert_,
       "INSERT INTO records (record_number, last_name, name_order, record)"
       " VALUES (?1, ?2, ?3, ?4)"},
      {&find_, "SELECT last_name FROM records WHERE record_number = ?1"},
      {&update_record_, "UPDATE records SET record = ?2 WHERE record_number = ?1"},
      {&update_moved_,
       "UPDATE records SET last_name = ?2, name_order = ?3, record = ?4 WHERE record_number = ?1"},
      {&delete_, "DELETE FROM records WHERE record_number = ?1"},
  };
  for (const auto& [statement, sql] : statements) {
    const int rc = statement->prepare(db_, sql);
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

FileStatus DirectoryFile::Impl::close(CallSite where) {
  InterruptHold hold;
  if (!is_open()) return finish(kNotOpen, where);
  drop_cursor();
  forget_open_file(this);
  expect(commit_.run(), SQLITE_DONE, where);
  disconnect();
  dirty_ = false;
  return finish(FileStatus::success(), where);
}

void DirectoryFile::Impl::make_durable(CallSite where) {
  if (!dirty_) return;
  InterruptHold hold;
  drop_cursor();
  expect(commit_.run(), SQLITE_DONE, where);
  expect(begin_again_.run(), SQLITE_DONE, where);
  dirty_ = false;
}

void DirectoryFile::Impl::disconnect() {
  drop_cursor();
  for (Statement* s : {&commit_, &begin_again_, &scan_by_number_, &scan_by_name_keys_,
                       &scan_by_name_, &fetch_,
                       &last_name_order_, &insert_, &find_, &update_record_, &update_moved_,
                       &delete_}) {
    s->finalize();
  }
  sqlite3_close_v2(db_);  // an open transaction is rolled back
  db_ = nullptr;
}

// For a file the program left open without the run frame's end (tests, or an
// exit after a failed close): keep what it stored, report nothing.
void DirectoryFile::Impl::release_quietly() {
  if (!is_open()) return;
  forget_open_file(this);
  drop_cursor();
  commit_.run();
  disconnect();
}

std::string DirectoryFile::Impl::report_name() const {
  if (!name_taken_in_) return "<UNOPENED-FILE>";
  // This platform has no drives; reports name the file as if on drive C.
  std::string name = "C:";
  const std::size_t slash = file_name_.rfind('/');
  for (char c : file_name_.substr(slash == std::string::npos ? 0 : slash + 1)) {
    if (c != ' ') name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return name;
}

// ---- outcomes ----

FileStatus DirectoryFile::Impl::finish(FileStatus status, CallSite where) {
  last_status_ = status;
  const bool returned = status.is_success() || ((status.is_end_of_file() || status.is_invalid_key()) &&
                                                status != kDiskFull);
  if (!returned) fail(status, where);
  return status;
}

void DirectoryFile::Impl::fail(FileStatus status, CallSite where) {
  file_status_report(status.code(), report_name(), where);
}

void DirectoryFile::Impl::fail_engine(int rc, CallSite where,
                                      CallSite check) {
  if (is_damage(rc)) index_damage_report(static_cast<std::uint16_t>(check.line()), where);
  fail(status_for(db_, rc), where);
}

// ---- reading ----

FileStatus DirectoryFile::Impl::mode_check_read() const {
  if (!is_open() || mode_ == OpenMode::output) return kNotOpenForReading;
  return FileStatus::success();
}

void DirectoryFile::Impl::drop_cursor() {
  if (cursor_ != nullptr) cursor_->reset();
  cursor_ = nullptr;
  cursor_row_ = false;
}

// Points `scan`, a scan in the current order, at the first record after the
// position's key and steps to it.
void DirectoryFile::Impl::seek_cursor(Statement& scan, CallSite where) {
  drop_cursor();
  cursor_ = &scan;
  if (order_ == Order::record_number) {
    cursor_->bind(1, key_number_);
  } else {
    cursor_->bind(1, key_name_);
    cursor_->bind(2, key_order_);
  }
  step_cursor(where);
}

void DirectoryFile::Impl::step_cursor(CallSite where) {
  const int rc = cursor_->step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail_engine(rc, where);
  cursor_row_ = rc == SQLITE_ROW;
  if (cursor_row_) next_number_ = cursor_->blob(0);
  if (cursor_row_ && order_ == Order::last_name) next_name_ = cursor_->blob(1);
}

// The key columns repeat bytes of the record; a record of the wrong length, or one
// whose key columns disagree with its bytes, means the file is damaged. A name of
// nullopt is not checked.
void DirectoryFile::Impl::check_record(std::string_view number,
                                       std::optional<std::string_view> name,
                                       std::string_view record, CallSite where,
                                       CallSite check) {
  const auto bytes_of = [&](FieldSpec field) { return record.substr(field.offset, field.width); };
  if (record.size() != PhoneRecord::kLength || number != bytes_of(fields::record_number) ||
      (name && *name != bytes_of(fields::last_name))) {
    index_damage_report(static_cast<std::uint16_t>(check.line()), where);
  }
}

FileStatus DirectoryFile::Impl::start_not_less(CallSite where) {
  if (const FileStatus mode = mode_check_read(); !mode.is_success()) return finish(mode, where);
  order_ = Order::last_name;
  key_name_.assign(text_of(buffer_.last_name()));
  key_order_ = 0;  // name_order starts at 1: the key itself is not less than the name
  seek_cursor(scan_by_name_keys_, where);
  first_read_after_start_ = true;
  if (!cursor_has_row()) {
    drop_cursor();
    position_ = Position::lost;
    return finish(FileStatus::record_not_found(), where);
  }
  position_ = Position::ready;
  return finish(FileStatus::success(), where);
}

FileStatus DirectoryFile::Impl::read_next(CallSite where) {
  if (const FileStatus mode = mode_check_read(); !mode.is_success()) return finish(mode, where);
  const bool repeated_end = last_status_ == FileStatus::end_of_file() || last_status_ == kNoNextRecord;
  if (position_ == Position::lost) return finish(kNoNextRecord, where);
  // The key-only cursor serves the first read after start_not_less alone: a pass
  // that reads on goes over to whole rows.
  const bool reading_on_from_keys = cursor_ == &scan_by_name_keys_ && !first_read_after_start_;
  first_read_after_start_ = false;
  if (position_ == Position::ready && (cursor_ == nullptr || reading_on_from_keys)) {
    seek_cursor(order_ == Order::record_number ? scan_by_number_ : scan_by_name_, where);
  }
  if (position_ == Position::at_end || !cursor_has_row()) {
    drop_cursor();
    position_ = Position::at_end;
    return finish(repeated_end ? kNoNextRecord : FileStatus::end_of_file(), where);
  }
  if (order_ == Order::record_number) {
    deliver_by_number(where);
    return finish(FileStatus::success(), where);
  }
  deliver_by_name(where);
  const bool same_name_follows = cursor_has_row() && next_name_ == key_name_;
  return finish(same_name_follows ? FileStatus::success_duplicate() : FileStatus::success(), where);
}

// The record-number cursor's row is the whole record: copy it, then step on. (Its
// last name is checked where it matters, when reading in last-name order.)
void DirectoryFile::Impl::deliver_by_number(CallSite where) {
  const std::string_view record = cursor_->blob(1);
  check_record(next_number_, std::nullopt, record, where);
  std::copy(record.begin(), record.end(), buffer_.bytes().begin());
  key_number_.assign(next_number_);
  step_cursor(where);
}

// The last-name cursor's row is an index entry, with its record on the cursor of
// whole rows; the key-only cursor's record is fetched by number. Then the cursor
// steps on, which shows whether another record of the same name follows.
void DirectoryFile::Impl::deliver_by_name(CallSite where) {
  key_number_.assign(next_number_);
  key_name_.assign(next_name_);
  key_order_ = cursor_->integer(2);
  if (cursor_ == &scan_by_name_) {
    deliver_stored(scan_by_name_.blob(3), scan_by_name_.blob(4), where);
  } else {
    fetch_.bind_in_place(1, key_number_);
    const int rc = fetch_.step();
    if (rc == SQLITE_DONE) {  // an index entry whose record cannot be found
      fetch_.reset();
      index_damage_report(static_cast<std::uint16_t>(CallSite::current().line()), where);
    }
    if (rc != SQLITE_ROW) fail_engine(rc, where);
    deliver_stored(fetch_.blob(0), fetch_.blob(1), where);
    fetch_.reset();
  }
  step_cursor(where);
}

// A stored record and the last name stored beside it. They and the index entry
// that is the position's key must agree with the record's bytes; the record goes
// into the buffer.
void DirectoryFile::Impl::deliver_stored(std::string_view record, std::string_view stored_name,
                                         CallSite where) {
  check_record(key_number_, key_name_, record, where);
  check_record(key_number_, stored_name, record, where);
  std::copy(record.begin(), record.end(), buffer_.bytes().begin());
}

// ---- changing ----

// Where a record that receives `last_name` now goes among the records of that
// name: after all of them.
sqlite3_int64 DirectoryFile::Impl::next_name_order(ConstField last_name,
                                                   CallSite where) {
  last_name_order_.bind_in_place(1, last_name);
  const int rc = last_name_order_.step();
  const sqlite3_int64 highest = rc == SQLITE_ROW ? last_name_order_.integer(0) : 0;
  last_name_order_.reset();
  if (rc != SQLITE_ROW) fail_engine(rc, where);
  return highest + 1;
}

FileStatus DirectoryFile::Impl::write(CallSite where) {
  if (!is_open() || mode_ == OpenMode::input) return finish(kNotOpenForWriting, where);
  drop_cursor();
  const sqlite3_int64 name_order = next_name_order(buffer_.last_name(), where);
  insert_.bind_in_place(1, buffer_.record_number());
  insert_.bind_in_place(2, buffer_.last_name());
  insert_.bind(3, name_order);
  insert_.bind_in_place(4, buffer_.bytes());
  const int rc = insert_.run();
  if (rc == SQLITE_CONSTRAINT_PRIMARYKEY) return finish(FileStatus::duplicate_key(), where);
  expect(rc, SQLITE_DONE, where);
  dirty_ = true;
  return finish(name_order > 1 ? FileStatus::success_duplicate() : FileStatus::success(), where);
}

FileStatus DirectoryFile::Impl::rewrite(CallSite where) {
  if (!is_open() || mode_ != OpenMode::input_output) return finish(kNotOpenForUpdate, where);
  drop_cursor();
  find_.bind_in_place(1, buffer_.record_number());
  const int found = find_.step();
  const bool stored = found == SQLITE_ROW;
  const bool same_name = stored && find_.blob(0) == text_of(buffer_.last_name());
  find_.reset();
  if (found != SQLITE_ROW && found != SQLITE_DONE) fail_engine(found, where);
  if (!stored) return finish(FileStatus::record_not_found(), where);

  dirty_ = true;
  if (same_name) {
    update_record_.bind_in_place(1, buffer_.record_number());
    update_record_.bind_in_place(2, buffer_.bytes());
    expect(update_record_.run(), SQLITE_DONE, where);
    return finish(FileStatus::success(), where);
  }
  const sqlite3_int64 name_order = next_name_order(buffer_.last_name(), where);
  update_moved_.bind_in_place(1, buffer_.record_number());
  update_moved_.bind_in_place(2, buffer_.last_name());
  update_moved_.bind(3, name_order);
  update_moved_.bind_in_place(4, buffer_.bytes());
  expect(update_moved_.run(), SQLITE_DONE, where);
  return finish(name_order > 1 ? FileStatus::success_duplicate() : FileStatus::success(), where);
}

FileStatus DirectoryFile::Impl::delete_record(CallSite where) {
  if (!is_open() || mode_ != OpenMode::input_output) return finish(kNotOpenForUpdate, where);
  drop_cursor();
  delete_.bind_in_place(1, buffer_.record_number());
  expect(delete_.run(), SQLITE_DONE, where);
  if (sqlite3_changes(db_) == 0) return finish(FileStatus::record_not_found(), where);
  dirty_ = true;
  return finish(FileStatus::success(), where);
}

// ---- the public face ----

DirectoryFile::DirectoryFile(PhoneRecord& buffer, std::string file_name)
    : impl_(std::make_unique<Impl>(buffer, std::move(file_name))) {}
DirectoryFile::~DirectoryFile() = default;

FileStatus DirectoryFile::open(OpenMode mode, CallSite where) {
  return impl_->open(mode, where);
}
FileStatus DirectoryFile::close(CallSite where) { return impl_->close(where); }
FileStatus DirectoryFile::start_not_less(CallSite where) {
  return impl_->start_not_less(where);
}
FileStatus DirectoryFile::read_next(CallSite where) { return impl_->read_next(where); }
FileStatus DirectoryFile::write(CallSite where) { return impl_->write(where); }
FileStatus DirectoryFile::rewrite(CallSite where) { return impl_->rewrite(where); }
FileStatus DirectoryFile::delete_record(CallSite where) {
  return impl_->delete_record(where);
}
std::string DirectoryFile::report_name() const { return impl_->report_name(); }

void make_durable(CallSite where) {
  for (DirectoryFile::Impl* file : open_files) file->make_durable(where);
}

}  // namespace dircore
