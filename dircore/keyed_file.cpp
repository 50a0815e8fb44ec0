// The keyed directory file: opening and closing, the cursors, and the changes.
#include "dircore/keyed_file.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dircore/record_numbering.h"
#include "dircore/system_calls.h"
#include "keyed_file_impl.h"
#include "keyed_file_open_files.h"
#include "run_frame.h"
#include "run_signals.h"
#include "keyed_file_schema.h"
#include "keyed_file_statements.h"
#include "keyed_file_status.h"

namespace dircore::keyed_file {
namespace {

// The connection settings that keep the file's own SQL from running, and
// sqlite3_filename_journal, came with 3.31.
static_assert(SQLITE_VERSION_NUMBER >= 3'031'000, "the store needs SQLite 3.31 or later");

constexpr int kProgressInterval = 10'000;  // engine instructions
constexpr int kMaxProgressCalls = 10'000;

// A writer that has asked the file for the highest place of this many names
// goes over every stored name once: a load of new names asks no more, and a
// program that adds a few entries to a large file never pays for the pass.
constexpr int kNameQueriesBeforeSifting = 1024;

// The page cache of a file that records are being added to: the record-number
// index of the largest directory stays in it whole, so that records stored in
// last-name order (dirimport's, and those that waited) write each page about
// once, though their numbers come in no order, instead of spilling and
// rewriting them. The records of a load stored in any other order outgrow a
// cache of any size the programs may take, and their pages are written again as
// they are spilled. A file of the first format, its last-name index in the cache
// instead, is converted before any record is added. The engine takes the memory
// only as pages are read in.
constexpr const char* kSizeCacheForAdding = "PRAGMA cache_size = -4096";  // KiB

std::string real_path_of(const std::string& file_name) {
  char* resolved = system_calls().realpath(file_name.c_str(), nullptr);
  if (resolved == nullptr) return file_name;
  std::string path = resolved;
  std::free(resolved);
  return path;
}

std::string folder_of(const std::string& file_name) {
  const std::size_t slash = file_name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file_name.substr(0, slash);
}

// Makes `key` hold `bytes`. Keys of one order have one width, so after the
// first a copy in place does: a string's assign costs more than the bytes.
void set_key(std::string& key, std::string_view bytes) {
  if (key.size() == bytes.size()) {
    std::copy(bytes.begin(), bytes.end(), key.begin());
  } else {
    key.assign(bytes);
  }
}

// Makes `key` hold `bytes`, which are known to be `Width` long: a copy of a
// fixed width costs a few moves.
template <std::size_t Width>
void set_field_key(std::string& key, std::string_view bytes) {
  if (key.size() != Width) key.resize(Width);
  std::copy_n(bytes.data(), Width, key.begin());
}

// As the engine tells it: a journal that is empty, or whose first byte is zero,
// holds nothing to roll back. The journal is read through a descriptor of its
// own, which holds no lock of the engine's.
// A random number for a new directory's identity; false, with errno set, when
// the system has none to give.
bool draw_identity(std::uint64_t& identity) {
  ssize_t got = 0;
  do {
    got = system_calls().getrandom(&identity, sizeof identity, 0);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof identity)) return true;
  if (got >= 0) errno = EIO;
  return false;
}

bool is_spent_journal(const char* journal) {
  const int fd = system_calls().open(journal, O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
  if (fd < 0) return false;
  unsigned char first = 0;
  const ssize_t got = system_calls().read(fd, &first, 1);
  system_calls().close(fd);
  return got == 0 || (got == 1 && first == 0);
}

}  // namespace

// ---- opening and closing ----

// Keyboard interrupts wait until an open, a close or a commit has finished
// (InterruptHold). The operations in between run inside the transaction held
// since the last commit, so an interrupt during one of them has the same effect
// as one just before it: the journal takes the file back to the last commit.
// Holding them there too would cost two system calls per record read or written.

FileStatus OpenFile::open(OpenMode mode, CallSite where) {
  InterruptHold hold;
  name_taken_in_ = true;
  if (is_open()) return finish(kAlreadyOpen, where);
  mode_ = mode;
  dirty_ = false;

  FileStatus status = reach_file();
  if (status.is_success()) status = connect();
  if (status.is_success() && mode != OpenMode::output && has_wal()) {
    status = check_before_folding(where);
  }
  if (status.is_success() && mode == OpenMode::output) status = replace_contents();
  if (status.is_success()) status = status_of_open(db_, begin());
  if (status.is_success() && mode != OpenMode::output) status = check_contents(where);
  if (status.is_success() && mode == OpenMode::input_output && uses_wal(db_)) {
    status = status_of_open(db_, leave_wal());
  }
  if (status.is_success() && mode != OpenMode::output) remove_left_journal();
  if (status.is_success() && mode == OpenMode::input_output && format_ != LayoutFormat::current) {
    status = convert_layout(where);
  }
  if (status.is_success()) status = status_of_open(db_, statements_.prepare(db_, format_));
  if (status.is_success() && mode == OpenMode::input_output && !identity_) status = give_identity();
  if (!status.is_success()) {
    // A refused lock keeps a pending lock that blocks new readers: let go at once.
    disconnect();
    dirty_ = false;
    return finish(status, where);
  }

  unit_ = std::max(current_unit(), 0);
  remember_open_file(this);
  changes_held_ = false;
  cache_sized_for_adding_ = false;
  additions_wait_ = false;
  numbers_in_use_ = std::vector<bool>();
  name_orders_.start(mode == OpenMode::output);  // output empties the file
  name_queries_ = 0;
  order_ = Order::record_number;
  position_ = Position::ready;
  key_number_.clear();
  return finish(FileStatus::success(), where);
}

// What the engine would find out late, or wrongly: it would open a file it may
// not write read-only without a word, report a folder it may not create the file
// in as a missing file, and find that it cannot make the journal beside the file
// only at the first change, after the user has typed it.
FileStatus OpenFile::reach_file() {
  struct stat info {};
  const bool exists = system_calls().stat(file_name_.c_str(), &info) == 0;
  if (!exists && (mode_ != OpenMode::output || errno != ENOENT)) return status_for_errno(errno);
  if (!writable()) return FileStatus::success();
  if (exists && system_calls().access(file_name_.c_str(), W_OK) != 0) {
    return status_for_errno(errno);
  }
  if (!exists && !create_private_file()) return status_for_errno(errno);
  if (system_calls().access(folder_of(real_path_of(file_name_)).c_str(), W_OK) != 0) {
    return status_for_errno(errno);
  }
  return FileStatus::success();
}

// A new directory holds personal data: readable and writable by its owner only,
// whatever the umask; the engine gives its journal the same mode. A dangling link
// gets its target created.
bool OpenFile::create_private_file() {
  const int fd = system_calls().open(file_name_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool made_private = system_calls().fchmod(fd, 0600) == 0;
  const int saved = errno;
  system_calls().close(fd);
  errno = saved;
  return made_private;
}

// The file's own SQL never runs: no trigger fires and no view is read, functions
// stored in the schema are not trusted, and the schema cannot be written around
// the engine. Writers hold the exclusive lock from their first transaction to
// the close; readers hold a shared lock through the one transaction they keep.
FileStatus OpenFile::connect() {
  // Readers open read-write too: a journal left by a killed writer needs it to
  // roll back.
  constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  int rc = sqlite3_open_v2(file_name_.c_str(), &db_, kFlags, nullptr);
  constexpr std::pair<int, int> kSettings[] = {{SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
                                               {SQLITE_DBCONFIG_ENABLE_VIEW, 0},
                                               {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
                                               {SQLITE_DBCONFIG_DEFENSIVE, 1}};
  for (const auto& [setting, value] : kSettings) {
    if (rc == SQLITE_OK) rc = sqlite3_db_config(db_, setting, value, nullptr);
  }
  if (rc == SQLITE_OK) sqlite3_progress_handler(db_, kProgressInterval, stop_runaway, this);
  if (rc == SQLITE_OK && writable()) rc = run_sql(db_, "PRAGMA locking_mode = EXCLUSIVE");
  return status_of_open(db_, rc);
}

// Every operation needs a few hundred engine instructions; one that runs past
// kMaxProgressCalls times kProgressInterval is stopped, as damage: no statement
// of ours runs unbounded, whatever the file holds.
int OpenFile::stop_runaway(void* file) {
  return ++static_cast<OpenFile*>(file)->progress_calls_ > kMaxProgressCalls ? 1 : 0;
}

// Takes the lock the mode needs, exclusive for writers and shared for readers, and
// reads the file header and schema, which tells a database from anything else.
int OpenFile::begin() {
  const int rc = statement_once(writable() ? Query::begin_writer : Query::begin_reader);
  // The system lets this program write the file (reach_file): the engine refuses
  // because the header names a write version it does not know.
  if ((rc & 0xFF) == SQLITE_READONLY) return SQLITE_NOTADB;
  if (rc != SQLITE_OK) return rc;
  return run_sql(db_, "SELECT count(*) FROM main.sqlite_schema");
}

// An existing file is trusted only once its whole layout is checked.
FileStatus OpenFile::check_contents(CallSite where) {
  const FileStatus layout = check_layout(db_, identity_, format_);
  if (!layout.is_success()) return layout;
  const int keys = check_key_types(db_);
  if (is_damage(keys)) {
    disconnect();
    index_damage_report(static_cast<std::uint16_t>(CallSite::current().line()), where);
  }
  return status_of_open(db_, keys);
}

bool OpenFile::has_wal() const {
  struct stat info {};
  return system_calls().stat(sqlite3_filename_wal(sqlite3_db_filename(db_, "main")), &info) == 0;
}

// The engine reads the file as the -wal beside it makes it, and folds the -wal
// into the file as it lets go, removing it and the -shm, even of a file then
// refused. So the contents are checked first on this connection made to leave
// both as they are: in exclusive locking mode the engine keeps its index of the
// -wal in memory rather than in the -shm, and with no checkpoint at the close it
// leaves the -wal alone. Then the connection is made again for the open to go
// on. While another connection has the file open, the -wal and -shm are that
// one's, and are left to it: the file is checked after it is locked, as ever.
FileStatus OpenFile::check_before_folding(CallSite where) {
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  int rc = run_sql(db_, "PRAGMA locking_mode = EXCLUSIVE");
  if (rc == SQLITE_OK) rc = begin();
  FileStatus status = status_of_open(db_, rc);
  if (status.is_success()) status = check_contents(where);
  disconnect();
  if ((rc & 0xFF) == SQLITE_BUSY) status = FileStatus::success();
  return status.is_success() ? connect() : status;
}

// Output replaces what the file holds, in place: a link stays a link to the same
// file, which keeps its mode and owner. An SQLite database is replaced in one
// transaction; anything else, or a database the engine cannot write for its
// header, is no directory, and is emptied first.
FileStatus OpenFile::replace_contents() {
  std::uint64_t identity = 0;
  if (!draw_identity(identity)) return status_for_errno(errno);
  identity_ = identity;
  format_ = LayoutFormat::current;
  const int rc = replace_with_new_layout(db_, identity);
  if (status_of_open(db_, rc) != kNotDirectoryFile && (rc & 0xFF) != SQLITE_READONLY) {
    return status_of_open(db_, rc);
  }
  disconnect();
  if (system_calls().truncate(file_name_.c_str(), 0) != 0) return status_for_errno(errno);
  FileStatus status = connect();
  if (status.is_success()) status = status_of_open(db_, replace_with_new_layout(db_, identity));
  return status;
}

// A file of the older format, its records in record-number order, is converted
// by the first program that opens it for changing, before anything else, in a
// transaction of its own: the records then lie in last-name order for every
// program after it. A file without an identity gets one with it. The new layout
// is checked like any file opened.
FileStatus OpenFile::convert_layout(CallSite where) {
  std::uint64_t identity = 0;
  if (identity_) {
    identity = *identity_;
  } else if (!draw_identity(identity)) {
    return status_for_errno(errno);
  }
  int rc = convert_to_current_layout(db_, identity);
  if (is_damage(rc)) {
    disconnect();
    index_damage_report(static_cast<std::uint16_t>(CallSite::current().line()), where);
  }
  if (rc == SQLITE_OK) rc = drop_journal();
  if (rc != SQLITE_OK) return status_for(db_, rc);
  FileStatus status = status_of_open(db_, begin());
  if (status.is_success()) status = check_contents(where);
  if (status.is_success() && format_ != LayoutFormat::current) status = kNotDirectoryFile;
  return status;
}

// A file made before directories had identities gets one in the first
// transaction of the first program that opens it for changing: a change like
// any other, durable before the output that follows it.
FileStatus OpenFile::give_identity() {
  std::uint64_t identity = 0;
  if (!draw_identity(identity)) return status_for_errno(errno);
  const int rc = add_identity(db_, identity);
  if (rc != SQLITE_OK) return status_for(db_, rc);
  identity_ = identity;
  dirty_ = true;
  return FileStatus::success();
}

std::uint64_t OpenFile::identity(CallSite where) {
  if (!is_open()) fail(kNotOpen, where);
  if (!identity_) {
    if (const FileStatus given = give_identity_as_reader(where); !given.is_success()) {
      fail(given, where);
    }
  }
  return *identity_;
}

FileStatus OpenFile::give_identity_as_reader(CallSite where) {
  if (!is_open()) return finish(kNotOpen, where);
  if (identity_) return finish(FileStatus::success(), where);
  InterruptHold hold;
  const FileStatus stored = store_identity_as_reader(where);
  progress_calls_ = 0;
  if (stored == kAccessDenied || stored == kSystemError) return stored;  // for the caller to tell
  return finish(stored, where);
}

// A reader holds a read transaction from its open: it becomes the short write
// transaction that stores the identity, whose commit needs every other reader
// gone, and the reader's transaction begins again after it. The file is checked
// again in the new transaction, as anything may have happened to it in between,
// and the identity is the one it then holds.
FileStatus OpenFile::store_identity_as_reader(CallSite where) {
  drop_cursor();
  FileStatus stored = FileStatus::success();
  if (system_calls().access(file_name_.c_str(), W_OK) != 0 ||
      system_calls().access(folder_of(real_path_of(file_name_)).c_str(), W_OK) != 0) {
    stored = status_for_errno(errno);
  }
  if (stored.is_success()) stored = give_identity();
  if (stored.is_success()) {
    const int rc = statement(Query::commit).run();
    if (rc != SQLITE_DONE) stored = status_for(db_, rc);
  }
  dirty_ = false;
  if (!stored.is_success()) {
    identity_.reset();
    if (sqlite3_get_autocommit(db_) == 0) statement(Query::rollback).run();
    roll_back_failed_write(db_);
  }
  FileStatus checked = status_of_open(db_, begin());
  if (checked.is_success()) checked = check_contents(where);
  if (checked.is_success() && stored.is_success() && !identity_) checked = kNotDirectoryFile;
  return stored.is_success() ? checked : stored;
}

// A file switched to WAL by hand goes back to the rollback journal, which the
// locking of the programs relies on: readers share it, a writer has it alone.
int OpenFile::leave_wal() {
  int rc = statement_once(Query::commit);
  if (rc == SQLITE_OK) rc = run_sql(db_, "PRAGMA journal_mode = DELETE");
  if (rc == SQLITE_OK) rc = begin();
  return rc;
}

int OpenFile::statement_once(Query query) {
  Statement statement;
  int rc = statement.prepare(db_, query_text(query));
  if (rc == SQLITE_OK) rc = statement.run();
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

FileStatus OpenFile::close(CallSite where, HeldChanges held) {
  InterruptHold hold;
  if (!is_open()) return finish(kNotOpen, where);
  if (held == HeldChanges::made_durable) changes_held_ = false;
  forget_open_file(this);
  const int rc = end_transaction();
  const FileStatus status = rc == SQLITE_OK ? FileStatus::success() : status_for(db_, rc);
  disconnect();  // the engine removes the journal as it lets go of the file
  if (is_damage(rc)) index_damage_report(static_cast<std::uint16_t>(CallSite::current().line()), where);
  return finish(status, where);
}

void OpenFile::make_durable(CallSite where) {
  if (!has_changes()) return;
  InterruptHold hold;
  progress_calls_ = 0;
  expect(end_transaction(), SQLITE_OK, where);
  expect(drop_journal(), SQLITE_OK, where);
  expect(statement(Query::begin_writer).run(), SQLITE_DONE, where);
}

// Ends the transaction held since the open or the last commit. Changes are
// committed; a transaction that changed nothing, or whose changes are still held
// for the program's close, is rolled back, which leaves the file byte for byte as
// it was. A commit that fails is rolled back, so that no journal is left when the
// file is let go, and the failure returned. Changes that the engine has rolled
// back itself, after a failure that ends the run, are lost: that is a failure
// too, never a commit.
int OpenFile::end_transaction() {
  drop_cursor();
  const bool held = std::exchange(changes_held_, false);
  if (!std::exchange(dirty_, false) || held) {
    waiting_.forget();
    // A rollback that fails leaves the journal hot: the next read plays it back.
    if (statement(Query::rollback).run() != SQLITE_DONE) roll_back_failed_write(db_);
    return SQLITE_OK;
  }
  if (sqlite3_get_autocommit(db_) != 0) {
    waiting_.forget();
    return SQLITE_ABORT;
  }
  int rc = store_waiting_records();
  if (rc == SQLITE_OK) rc = statement(Query::commit).run();
  if (rc == SQLITE_DONE) return SQLITE_OK;
  statement(Query::rollback).run();
  roll_back_failed_write(db_);
  return rc;
}

// In exclusive locking mode the engine keeps the journal between transactions,
// zeroed. It is removed after every commit, so that none stands beside the file
// while the program waits, whichever way the run then ends, even in a folder
// that has become read-only meanwhile. Switching the journal off closes it; the
// next change makes a new one. Defensive mode refuses the switch, so it is
// lifted for these two statements of ours.
int OpenFile::drop_journal() {
  // SQLITE_OK once the engine is in `mode`, SQLITE_DONE when it stayed in another
  // mode, or the failure.
  // The text is fixed, so that nothing here needs the heap: a failure of memory
  // between the two switches would end the run with the journal off.
  const auto set_journal_mode = [this](const char* sql, std::string_view mode) {
    Statement pragma;
    int rc = pragma.prepare(db_, sql);
    if (rc == SQLITE_OK) rc = pragma.step();
    if (rc != SQLITE_ROW) return rc;
    return pragma.text(0) == mode ? SQLITE_OK : SQLITE_DONE;
  };
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
  // A closed journal is removed at once, before a failure of the second switch
  // could end the run; one that could not be closed is removed at the end.
  if (set_journal_mode("PRAGMA journal_mode = off", "off") == SQLITE_OK) {
    system_calls().unlink(sqlite3_filename_journal(sqlite3_db_filename(db_, "main")));
  }
  const int restored = set_journal_mode("PRAGMA journal_mode = delete", "delete");
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  if (restored == SQLITE_DONE) return SQLITE_ERROR;  // never go on without a journal
  return restored;
}

// A journal left spent by a program killed outright, its header zeroed or
// nothing in it, would stand beside the file for good: the engine rolls nothing
// back from it, and never removes it. It is removed once the file is trusted
// (a refused file keeps it), while no other program can be starting a journal:
// a writer holds the file exclusively, and a reader takes the reserved lock for
// the moment, which keeps writers out and lets readers be. A hot journal has
// been rolled back by the engine already, or stays.
void OpenFile::remove_left_journal() {
  const char* journal = sqlite3_filename_journal(sqlite3_db_filename(db_, "main"));
  if (!is_spent_journal(journal)) return;
  if (writable()) {
    system_calls().unlink(journal);
    return;
  }
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      file == nullptr || file->pMethods == nullptr ||
      file->pMethods->xLock(file, SQLITE_LOCK_RESERVED) != SQLITE_OK) {
    return;
  }
  if (is_spent_journal(journal)) system_calls().unlink(journal);
  file->pMethods->xUnlock(file, SQLITE_LOCK_SHARED);
}

// The journal that a writer's connection keeps open is removed at the end while
// the exclusive lock is still held, once no transaction is open and the engine
// would roll nothing back from it: like the engine, a journal whose first byte is
// zero is spent. A hot journal, of a commit or a rollback that failed, stays for
// the next program to roll back.
void OpenFile::remove_spent_journal() {
  if (!writable() || sqlite3_get_autocommit(db_) == 0) return;
  sqlite3_file* journal = nullptr;
  sqlite3_vfs* vfs = nullptr;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &journal) != SQLITE_OK ||
      journal == nullptr || journal->pMethods == nullptr ||
      sqlite3_file_control(db_, "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK ||
      vfs == nullptr) {
    return;
  }
  unsigned char first = 0;
  const int rc = journal->pMethods->xRead(journal, &first, 1, 0);
  if ((rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) || first != 0) return;
  vfs->xDelete(vfs, sqlite3_filename_journal(sqlite3_db_filename(db_, "main")), 0);
}

void OpenFile::disconnect() {
  drop_cursor();
  statements_.finalize();
  if (db_ != nullptr) remove_spent_journal();
  sqlite3_close_v2(db_);  // an open transaction is rolled back
  db_ = nullptr;
}

// For a file the program left open without the run frame's end (tests, or an
// exit after a failed close): keep what it stored, report nothing.
void OpenFile::release_quietly() {
  if (!is_open()) return;
  forget_open_file(this);
  end_transaction();
  disconnect();
}

std::string OpenFile::report_name() const {
  if (!name_taken_in_) return kUnopenedName;
  // This platform has no drives; reports name the file as if on drive C.
  std::string name = "C:";
  const std::size_t slash = file_name_.rfind('/');
  for (char c : file_name_.substr(slash == std::string::npos ? 0 : slash + 1)) {
    if (c != ' ') name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return name;
}

// ---- outcomes ----

FileStatus OpenFile::finish(FileStatus status, CallSite where) {
  last_status_ = status;
  progress_calls_ = 0;  // the next operation starts afresh
  if (!is_returned(status)) fail(status, where);
  if (dirty_) note_changes_waiting(where);  // what was shown before them leaves
  return status;
}

void OpenFile::fail(FileStatus status, CallSite where) {
  file_status_report(status.code(), report_name(), where);
}

void OpenFile::fail_engine(int rc, CallSite where,
                                      CallSite check) {
  if (is_damage(rc)) index_damage_report(static_cast<std::uint16_t>(check.line()), where);
  fail(status_for(db_, rc), where);
}

// ---- reading ----

FileStatus OpenFile::mode_check_read() const {
  if (!is_open() || mode_ == OpenMode::output) return kNotOpenForReading;
  return FileStatus::success();
}

void OpenFile::drop_cursor() {
  if (cursor_ != nullptr) cursor_->reset();
  cursor_ = nullptr;
  cursor_row_ = false;
}

// Points `scan`, a scan in the current order, at the first record after the
// position's key and steps to it.
void OpenFile::seek_cursor(Query scan, CallSite where) {
  drop_cursor();
  cursor_ = &statement(scan);
  // The key moves on while the cursor steps: the statement holds a copy of it
  // that stays put until the next seek, which resets the statement first.
  set_key(seek_key_, order_ == Order::record_number ? key_number_ : key_name_);
  cursor_->bind_in_place(1, seek_key_);
  step_cursor(where);
  // A scan by name starts at the key's name: of its records, those up to the
  // key's place have been read.
  if (order_ == Order::record_number) return;
  while (cursor_has_row() && next_name_ == seek_key_ &&
         stored_integer(*cursor_, 2, where) <= key_order_) {
    step_cursor(where);
  }
}

void OpenFile::step_cursor(CallSite where) {
  const int rc = cursor_->step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail_engine(rc, where);
  cursor_row_ = rc == SQLITE_ROW;
  if (!cursor_row_) return;
  if (order_ == Order::record_number) {
    next_number_ = stored_blob(*cursor_, 1, where);
  } else {
    next_number_ = stored_blob(*cursor_, 0, where);
    next_name_ = stored_blob(*cursor_, 1, where);
  }
}

void OpenFile::report_damage(CallSite where, CallSite check) {
  index_damage_report(static_cast<std::uint16_t>(check.line()), where);
}

// The key columns repeat bytes of the record; a record of the wrong length, or one
// whose key columns disagree with its bytes, means the file is damaged. A name of
// nullopt is not checked.
void OpenFile::check_record(std::string_view number,
                                       std::optional<std::string_view> name,
                                       std::string_view record, CallSite where,
                                       CallSite check) {
  if (!record_holds_its_keys(number, name, record)) {
    index_damage_report(static_cast<std::uint16_t>(check.line()), where);
  }
}

FileStatus OpenFile::start_not_less(CallSite where) {
  set_field_key<fields::last_name.width>(key_name_, text_of(buffer_.last_name()));
  return start_in_name_order(where);
}

// The seed's last name is of zero bytes, below every name an entry is given.
FileStatus OpenFile::start_at_first(CallSite where) {
  key_name_.assign(fields::last_name.width, '\0');
  return start_in_name_order(where);
}

FileStatus OpenFile::start_in_name_order(CallSite where) {
  if (const FileStatus mode = mode_check_read(); !mode.is_success()) return finish(mode, where);
  store_waiting(where);
  order_ = Order::last_name;
  key_order_ = 0;  // name_order starts at 1: the key itself is not less than the name
  // Records kept in last-name order are read as cheaply as the index entries.
  seek_cursor(format_ == LayoutFormat::records_by_last_name ? Query::scan_by_name
                                                            : Query::scan_by_name_keys,
              where);
  first_read_after_start_ = true;
  if (!cursor_has_row()) {
    drop_cursor();
    position_ = Position::lost;
    return finish(FileStatus::record_not_found(), where);
  }
  position_ = Position::ready;
  return finish(FileStatus::success(), where);
}

FileStatus OpenFile::read_next(CallSite where) {
  // A pass in record-number order reading on: its cursor holds the next record.
  if (cursor_has_row() && order_ == Order::record_number && position_ == Position::ready) {
    deliver_by_number(where);
    return finish(FileStatus::success(), where);
  }
  if (const FileStatus mode = mode_check_read(); !mode.is_success()) return finish(mode, where);
  store_waiting(where);  // a write dropped the cursor
  const bool repeated_end = last_status_ == FileStatus::end_of_file() || last_status_ == kNoNextRecord;
  if (position_ == Position::lost) return finish(kNoNextRecord, where);
  // The key-only cursor serves the first read after start_not_less alone: a pass
  // that reads on goes over to whole rows.
  const bool reading_on_from_keys = statements_.is(cursor_, Query::scan_by_name_keys) && !first_read_after_start_;
  first_read_after_start_ = false;
  if (position_ == Position::ready && (cursor_ == nullptr || reading_on_from_keys)) {
    seek_cursor(order_ == Order::record_number ? Query::scan_by_number : Query::scan_by_name, where);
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
// last name is checked where it matters, when reading in last-name order.) Once
// checked, the record and its number have their fixed widths.
void OpenFile::deliver_by_number(CallSite where) {
  const std::string_view record = stored_blob(*cursor_, 0, where);
  check_record(next_number_, std::nullopt, record, where);
  std::copy_n(record.data(), PhoneRecord::kLength, buffer_.bytes().begin());
  set_field_key<fields::record_number.width>(key_number_, next_number_);
  step_cursor(where);
}

// The last-name cursor's row is a record kept in last-name order, or an index
// entry with its record on the cursor of whole rows; the key-only cursor's
// record is fetched by number. Then the cursor steps on, which shows whether
// another record of the same name follows.
void OpenFile::deliver_by_name(CallSite where) {
  set_key(key_number_, next_number_);
  set_key(key_name_, next_name_);
  key_order_ = stored_integer(*cursor_, 2, where);
  if (statements_.is(cursor_, Query::scan_by_name)) {
    const std::string_view record = stored_blob(*cursor_, 3, where);
    if (format_ == LayoutFormat::records_by_last_name) {
      deliver_stored(record, std::nullopt, where);
    } else {
      deliver_stored(record, stored_blob(*cursor_, 4, where), where);
    }
  } else {
    Statement& fetch = statement(Query::fetch);
    fetch.bind_in_place(1, key_number_);
    const int rc = fetch.step();
    if (rc == SQLITE_DONE) {  // an index entry whose record cannot be found
      fetch.reset();
      index_damage_report(static_cast<std::uint16_t>(CallSite::current().line()), where);
    }
    if (rc != SQLITE_ROW) fail_engine(rc, where);
    deliver_stored(stored_blob(fetch, 0, where), stored_blob(fetch, 1, where), where);
    fetch.reset();
  }
  step_cursor(where);
}

// A stored record and the last name stored beside it, unless the position's key
// is the record's own. They and the key must agree with the record's bytes; the
// record goes into the buffer.
void OpenFile::deliver_stored(std::string_view record,
                              std::optional<std::string_view> stored_name, CallSite where) {
  check_record(key_number_, key_name_, record, where);
  if (stored_name) check_record(key_number_, *stored_name, record, where);
  std::copy_n(record.data(), PhoneRecord::kLength, buffer_.bytes().begin());
}

// ---- changing ----

// Where a record that receives `last_name` now goes among the records of that
// name: after all of them. The place is noted as the name's highest by the
// change that stores the record there. A writer that has had to ask the file
// for many names goes over the names stored once, after which a name never
// stored costs no query.
sqlite3_int64 OpenFile::next_name_order(ConstField last_name, CallSite where) {
  if (const std::optional<sqlite3_int64> known = name_orders_.highest(last_name)) return *known + 1;
  if (!name_orders_.sieve_complete() && ++name_queries_ > kNameQueriesBeforeSifting) {
    store_waiting(where);  // the sieve is made of the names stored
    sift_stored_names(where);
  }
  if (name_orders_.surely_not_carried(last_name)) return 1;
  Statement& last_name_order = statement(Query::last_name_order);
  last_name_order.bind_in_place(1, last_name);
  const int rc = last_name_order.step();
  const sqlite3_int64 highest = rc == SQLITE_ROW ? last_name_order.integer(0) : 0;
  last_name_order.reset();
  if (rc != SQLITE_ROW) fail_engine(rc, where);
  return highest + 1;
}

void OpenFile::sift_stored_names(CallSite where) {
  const int rc = name_orders_.sift_stored_names([this](auto sift) {
    Statement& names = statement(Query::stored_last_names);
    int step = SQLITE_ROW;
    while ((step = names.step()) == SQLITE_ROW) {
      // A value of another type matches no name a record is given.
      if (const std::optional<std::string_view> name = names.blob(0)) sift(ConstField(*name));
    }
    names.reset();
    return step == SQLITE_DONE ? SQLITE_OK : step;
  });
  if (rc != SQLITE_OK) fail_engine(rc, where);
}

// The other programs, which read or change a few records, keep the engine's
// default cache and stay small. A cache left at the default only costs time.
void OpenFile::size_cache_for_adding() {
  cache_sized_for_adding_ = true;
  run_sql(db_, kSizeCacheForAdding);
}

namespace {

// Binds a record as the insert and the moving update take it: ?1 its number,
// ?2 its last name, ?3 its place after the others of that name, ?4 its bytes.
void bind_placed_record(Statement& placing, std::string_view record, sqlite3_int64 name_order) {
  placing.bind_in_place(1, record.substr(fields::record_number.offset, fields::record_number.width));
  placing.bind_in_place(2, record.substr(fields::last_name.offset, fields::last_name.width));
  placing.bind(3, name_order);
  placing.bind_in_place(4, record);
}

constexpr std::size_t kRecordNumbers = RecordNumbering::kHighest + 1;  // 00000 to 99999

}  // namespace

bool OpenFile::number_in_use(int number, CallSite where) {
  if (numbers_in_use_.empty()) note_numbers_in_use(where);
  return numbers_in_use_[static_cast<std::size_t>(number)];
}

void OpenFile::note_numbers_in_use(CallSite where) {
  numbers_in_use_.assign(kRecordNumbers, false);
  Statement& numbers = statement(Query::stored_numbers);
  int rc = SQLITE_ROW;
  while ((rc = numbers.step()) == SQLITE_ROW) {
    // A number of other bytes than five digits is never one that waits.
    const std::optional<std::string_view> stored = numbers.blob(0);
    if (!stored) continue;
    if (const std::optional<int> number = record_number_value(ConstField(*stored))) {
      numbers_in_use_[static_cast<std::size_t>(*number)] = true;
    }
  }
  numbers.reset();
  if (rc != SQLITE_DONE) fail_engine(rc, where);
}

// A record that waits is refused now, as the insert would refuse it, and given
// its place among the records of its name now, in the order the writes came.
FileStatus OpenFile::write(CallSite where) {
  if (!is_open() || mode_ == OpenMode::input) return finish(kNotOpenForWriting, where);
  drop_cursor();
  const std::optional<int> waiting_number =
      additions_wait_ ? record_number_value(buffer_.record_number()) : std::nullopt;
  if (waiting_number && number_in_use(*waiting_number, where)) {
    return finish(FileStatus::duplicate_key(), where);
  }
  const sqlite3_int64 name_order = next_name_order(buffer_.last_name(), where);
  // Noting the name below may forget every place known, those given to the
  // records that wait among them: they are stored first.
  if (name_orders_.full() || !NameOrders::can_remember(name_order)) store_waiting(where);
  const std::string_view record = text_of(buffer_.bytes());
  if (!waiting_number || !NameOrders::can_remember(name_order) ||
      !waiting_.add(WaitingRecord::of(buffer_.bytes(), name_order))) {
    if (!cache_sized_for_adding_) size_cache_for_adding();
    Statement& insert = statement(Query::insert);
    bind_placed_record(insert, record, name_order);
    const int rc = insert.run();
    // A writer's file is of the current format (an older one is converted at the
    // open), where the record number has a unique index.
    if (rc == SQLITE_CONSTRAINT_UNIQUE) return finish(FileStatus::duplicate_key(), where);
    expect(rc, SQLITE_DONE, where);
  }
  dirty_ = true;
  if (waiting_number) numbers_in_use_[static_cast<std::size_t>(*waiting_number)] = true;
  name_orders_.note(buffer_.last_name(), name_order);
  return finish(name_order > 1 ? FileStatus::success_duplicate() : FileStatus::success(), where);
}

void OpenFile::store_waiting(CallSite where) {
  if (!waiting_.empty()) expect(store_waiting_records(), SQLITE_OK, where);
}

// Each one an operation of its own for the runaway check. The numbers and places
// were found free under the writer's hold: a refusal means a damaged file.
int OpenFile::store_waiting_records() {
  if (waiting_.empty()) return SQLITE_OK;
  drop_cursor();
  name_orders_.forget_all();  // their places are given; the memory goes to the cache
  if (!cache_sized_for_adding_) size_cache_for_adding();
  Statement& insert = statement(Query::insert);
  int rc = SQLITE_OK;
  const WaitingRecords::Taken taken = waiting_.take_in_order([&](const WaitingRecord& waiting) {
    progress_calls_ = 0;
    bind_placed_record(insert, waiting.bytes(), waiting.name_order);
    rc = insert.run();
    if ((rc & 0xFF) == SQLITE_CONSTRAINT) rc = SQLITE_CORRUPT;
    return rc == SQLITE_DONE;
  });
  if (taken == WaitingRecords::Taken::unreadable) return SQLITE_IOERR_READ;
  return taken == WaitingRecords::Taken::all ? SQLITE_OK : rc;
}

FileStatus OpenFile::rewrite(CallSite where) {
  if (!is_open() || mode_ != OpenMode::input_output) return finish(kNotOpenForUpdate, where);
  drop_cursor();
  store_waiting(where);
  Statement& find = statement(Query::find);
  find.bind_in_place(1, buffer_.record_number());
  const int found = find.step();
  const bool stored = found == SQLITE_ROW;
  const bool same_name = stored && find.blob(0) == text_of(buffer_.last_name());
  find.reset();
  if (found != SQLITE_ROW && found != SQLITE_DONE) fail_engine(found, where);
  if (!stored) return finish(FileStatus::record_not_found(), where);

  dirty_ = true;
  if (same_name) {
    Statement& update = statement(Query::update_record);
    update.bind_in_place(1, buffer_.record_number());
    update.bind_in_place(2, buffer_.bytes());
    expect(update.run(), SQLITE_DONE, where);
    return finish(FileStatus::success(), where);
  }
  Statement& update = statement(Query::update_moved);
  const sqlite3_int64 name_order = next_name_order(buffer_.last_name(), where);
  bind_placed_record(update, text_of(buffer_.bytes()), name_order);
  expect(update.run(), SQLITE_DONE, where);
  name_orders_.forget_all();
  name_orders_.note(buffer_.last_name(), name_order);
  return finish(name_order > 1 ? FileStatus::success_duplicate() : FileStatus::success(), where);
}

FileStatus OpenFile::delete_record(CallSite where) {
  if (!is_open() || mode_ != OpenMode::input_output) return finish(kNotOpenForUpdate, where);
  drop_cursor();
  store_waiting(where);
  Statement& remove = statement(Query::delete_record);
  remove.bind_in_place(1, buffer_.record_number());
  expect(remove.run(), SQLITE_DONE, where);
  if (sqlite3_changes(db_) == 0) return finish(FileStatus::record_not_found(), where);
  dirty_ = true;
  if (!numbers_in_use_.empty()) {
    if (const std::optional<int> number = record_number_value(buffer_.record_number())) {
      numbers_in_use_[static_cast<std::size_t>(*number)] = false;
    }
  }
  name_orders_.forget_all();
  return finish(FileStatus::success(), where);
}

}  // namespace dircore::keyed_file

namespace dircore {

DirectoryFile::DirectoryFile(PhoneRecord& buffer, std::string file_name)
    : buffer_(buffer), file_name_(std::move(file_name)) {}
DirectoryFile::~DirectoryFile() = default;

keyed_file::OpenFile& DirectoryFile::inside() {
  if (impl_ == nullptr) [[unlikely]] make_inside();
  return *impl_;
}

void DirectoryFile::make_inside() {
  impl_ = std::make_unique<keyed_file::OpenFile>(buffer_, file_name_);
}

FileStatus DirectoryFile::open(OpenMode mode, CallSite where) { return inside().open(mode, where); }
FileStatus DirectoryFile::close(CallSite where) {
  return inside().close(where, keyed_file::HeldChanges::made_durable);
}
void DirectoryFile::hold_changes_until_close() { inside().hold_changes_until_close(); }
void DirectoryFile::let_additions_wait() { inside().let_additions_wait(); }
FileStatus DirectoryFile::start_not_less(CallSite where) { return inside().start_not_less(where); }
FileStatus DirectoryFile::start_at_first(CallSite where) { return inside().start_at_first(where); }
FileStatus DirectoryFile::read_next(CallSite where) { return inside().read_next(where); }
FileStatus DirectoryFile::write(CallSite where) { return inside().write(where); }
FileStatus DirectoryFile::rewrite(CallSite where) { return inside().rewrite(where); }
FileStatus DirectoryFile::delete_record(CallSite where) { return inside().delete_record(where); }
std::uint64_t DirectoryFile::identity(CallSite where) { return inside().identity(where); }
FileStatus DirectoryFile::give_identity(CallSite where) {
  return inside().give_identity_as_reader(where);
}
std::string DirectoryFile::report_name() const {
  return impl_ != nullptr ? impl_->report_name() : keyed_file::OpenFile::kUnopenedName;
}

}  // namespace dircore
