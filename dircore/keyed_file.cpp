// The keyed directory file: opening and closing, the cursors, and the changes.
#include "keyed_file.h"

#include <pthread.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "keyed_file_impl.h"
#include "open_files.h"
#include "run_frame.h"
#include "store_schema.h"
#include "store_statements.h"
#include "store_status.h"

namespace dircore::store {
namespace {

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

}  // namespace

// ---- opening and closing ----

FileStatus OpenFile::open(OpenMode mode, CallSite where) {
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
    rc = replace_with_new_layout(db_, /*emptied_first=*/exists);
    if (rc != SQLITE_OK) fail_engine(rc, where);
  } else {
    layout = check_layout(db_);
  }
  if (layout.is_success() && statements_.prepare(db_) != SQLITE_OK) layout = kNotDirectoryFile;
  if (!layout.is_success()) {
    disconnect();
    return finish(layout, where);
  }

  unit_ = std::max(current_unit(), 0);
  remember_open_file(this);
  dirty_ = mode == OpenMode::output;  // the new layout is not committed yet
  order_ = Order::record_number;
  position_ = Position::ready;
  key_number_.clear();
  return finish(FileStatus::success(), where);
}

int OpenFile::connect(bool create) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  if (create) flags |= SQLITE_OPEN_CREATE;
  // Readers open read-write too: a journal left by a killed writer needs it to
  // roll back.
  const int rc = sqlite3_open_v2(file_name_.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) return rc;
  return run_sql(db_, "PRAGMA locking_mode = EXCLUSIVE");
}

// Takes the lock the mode needs, exclusive for writers and shared for readers, and
// reads the file header, which tells a database from anything else.
int OpenFile::begin() {
  const int rc = run_sql(db_, writable() ? "BEGIN EXCLUSIVE" : "BEGIN");
  if (rc != SQLITE_OK) return rc;
  return run_sql(db_, "SELECT count(*) FROM sqlite_schema");
}

FileStatus OpenFile::close(CallSite where) {
  InterruptHold hold;
  if (!is_open()) return finish(kNotOpen, where);
  drop_cursor();
  forget_open_file(this);
  expect(statement(Query::commit).run(), SQLITE_DONE, where);
  disconnect();
  dirty_ = false;
  return finish(FileStatus::success(), where);
}

void OpenFile::make_durable(CallSite where) {
  if (!dirty_) return;
  InterruptHold hold;
  drop_cursor();
  expect(statement(Query::commit).run(), SQLITE_DONE, where);
  expect(statement(writable() ? Query::begin_writer : Query::begin_reader).run(), SQLITE_DONE, where);
  dirty_ = false;
}

void OpenFile::disconnect() {
  drop_cursor();
  statements_.finalize();
  sqlite3_close_v2(db_);  // an open transaction is rolled back
  db_ = nullptr;
}

// For a file the program left open without the run frame's end (tests, or an
// exit after a failed close): keep what it stored, report nothing.
void OpenFile::release_quietly() {
  if (!is_open()) return;
  forget_open_file(this);
  drop_cursor();
  statement(Query::commit).run();
  disconnect();
}

std::string OpenFile::report_name() const {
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

FileStatus OpenFile::finish(FileStatus status, CallSite where) {
  last_status_ = status;
  if (!is_returned(status)) fail(status, where);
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
  if (order_ == Order::record_number) {
    cursor_->bind(1, key_number_);
  } else {
    cursor_->bind(1, key_name_);
    cursor_->bind(2, key_order_);
  }
  step_cursor(where);
}

void OpenFile::step_cursor(CallSite where) {
  const int rc = cursor_->step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail_engine(rc, where);
  cursor_row_ = rc == SQLITE_ROW;
  if (cursor_row_) next_number_ = cursor_->blob(0);
  if (cursor_row_ && order_ == Order::last_name) next_name_ = cursor_->blob(1);
}

// The key columns repeat bytes of the record; a record of the wrong length, or one
// whose key columns disagree with its bytes, means the file is damaged. A name of
// nullopt is not checked.
void OpenFile::check_record(std::string_view number,
                                       std::optional<std::string_view> name,
                                       std::string_view record, CallSite where,
                                       CallSite check) {
  const auto bytes_of = [&](FieldSpec field) { return record.substr(field.offset, field.width); };
  if (record.size() != PhoneRecord::kLength || number != bytes_of(fields::record_number) ||
      (name && *name != bytes_of(fields::last_name))) {
    index_damage_report(static_cast<std::uint16_t>(check.line()), where);
  }
}

FileStatus OpenFile::start_not_less(CallSite where) {
  if (const FileStatus mode = mode_check_read(); !mode.is_success()) return finish(mode, where);
  order_ = Order::last_name;
  key_name_.assign(text_of(buffer_.last_name()));
  key_order_ = 0;  // name_order starts at 1: the key itself is not less than the name
  seek_cursor(Query::scan_by_name_keys, where);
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
  if (const FileStatus mode = mode_check_read(); !mode.is_success()) return finish(mode, where);
  const bool repeated_end = last_status_ == FileStatus::end_of_file() || last_status_ == kNoNextRecord;
  if (position_ == Position::lost) return finish(kNoNextRecord, where);
  // The key-only cursor serves the first read after start_not_less alone: a pass
  // that reads on goes over to whole rows.
  const bool reading_on_from_keys = cursor_ == &statement(Query::scan_by_name_keys) && !first_read_after_start_;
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
// last name is checked where it matters, when reading in last-name order.)
void OpenFile::deliver_by_number(CallSite where) {
  const std::string_view record = cursor_->blob(1);
  check_record(next_number_, std::nullopt, record, where);
  std::copy(record.begin(), record.end(), buffer_.bytes().begin());
  key_number_.assign(next_number_);
  step_cursor(where);
}

// The last-name cursor's row is an index entry, with its record on the cursor of
// whole rows; the key-only cursor's record is fetched by number. Then the cursor
// steps on, which shows whether another record of the same name follows.
void OpenFile::deliver_by_name(CallSite where) {
  key_number_.assign(next_number_);
  key_name_.assign(next_name_);
  key_order_ = cursor_->integer(2);
  if (cursor_ == &statement(Query::scan_by_name)) {
    deliver_stored(cursor_->blob(3), cursor_->blob(4), where);
  } else {
    Statement& fetch = statement(Query::fetch);
    fetch.bind_in_place(1, key_number_);
    const int rc = fetch.step();
    if (rc == SQLITE_DONE) {  // an index entry whose record cannot be found
      fetch.reset();
      index_damage_report(static_cast<std::uint16_t>(CallSite::current().line()), where);
    }
    if (rc != SQLITE_ROW) fail_engine(rc, where);
    deliver_stored(fetch.blob(0), fetch.blob(1), where);
    fetch.reset();
  }
  step_cursor(where);
}

// A stored record and the last name stored beside it. They and the index entry
// that is the position's key must agree with the record's bytes; the record goes
// into the buffer.
void OpenFile::deliver_stored(std::string_view record, std::string_view stored_name,
                                         CallSite where) {
  check_record(key_number_, key_name_, record, where);
  check_record(key_number_, stored_name, record, where);
  std::copy(record.begin(), record.end(), buffer_.bytes().begin());
}

// ---- changing ----

// Where a record that receives `last_name` now goes among the records of that
// name: after all of them.
sqlite3_int64 OpenFile::next_name_order(ConstField last_name,
                                                   CallSite where) {
  Statement& last_name_order = statement(Query::last_name_order);
  last_name_order.bind_in_place(1, last_name);
  const int rc = last_name_order.step();
  const sqlite3_int64 highest = rc == SQLITE_ROW ? last_name_order.integer(0) : 0;
  last_name_order.reset();
  if (rc != SQLITE_ROW) fail_engine(rc, where);
  return highest + 1;
}

FileStatus OpenFile::write(CallSite where) {
  if (!is_open() || mode_ == OpenMode::input) return finish(kNotOpenForWriting, where);
  drop_cursor();
  const sqlite3_int64 name_order = next_name_order(buffer_.last_name(), where);
  Statement& insert = statement(Query::insert);
  insert.bind_in_place(1, buffer_.record_number());
  insert.bind_in_place(2, buffer_.last_name());
  insert.bind(3, name_order);
  insert.bind_in_place(4, buffer_.bytes());
  const int rc = insert.run();
  if (rc == SQLITE_CONSTRAINT_PRIMARYKEY) return finish(FileStatus::duplicate_key(), where);
  expect(rc, SQLITE_DONE, where);
  dirty_ = true;
  return finish(name_order > 1 ? FileStatus::success_duplicate() : FileStatus::success(), where);
}

FileStatus OpenFile::rewrite(CallSite where) {
  if (!is_open() || mode_ != OpenMode::input_output) return finish(kNotOpenForUpdate, where);
  drop_cursor();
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
  const sqlite3_int64 name_order = next_name_order(buffer_.last_name(), where);
  Statement& update = statement(Query::update_moved);
  update.bind_in_place(1, buffer_.record_number());
  update.bind_in_place(2, buffer_.last_name());
  update.bind(3, name_order);
  update.bind_in_place(4, buffer_.bytes());
  expect(update.run(), SQLITE_DONE, where);
  return finish(name_order > 1 ? FileStatus::success_duplicate() : FileStatus::success(), where);
}

FileStatus OpenFile::delete_record(CallSite where) {
  if (!is_open() || mode_ != OpenMode::input_output) return finish(kNotOpenForUpdate, where);
  drop_cursor();
  Statement& remove = statement(Query::delete_record);
  remove.bind_in_place(1, buffer_.record_number());
  expect(remove.run(), SQLITE_DONE, where);
  if (sqlite3_changes(db_) == 0) return finish(FileStatus::record_not_found(), where);
  dirty_ = true;
  return finish(FileStatus::success(), where);
}

}  // namespace dircore::store

namespace dircore {

DirectoryFile::DirectoryFile(PhoneRecord& buffer, std::string file_name)
    : impl_(std::make_unique<store::OpenFile>(buffer, std::move(file_name))) {}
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

}  // namespace dircore
