// Inside the store: the open directory file, its connection and its cursors.
//
// Position: every reading position is "the first record after a key" in one of
// the two orders; before-first is the empty key in record-number order, and a
// start_not_less on name N is the key (N, 0), since name_order starts at 1. A
// delete or a rewrite leaves that key as it is, which gives the position rules
// of the file for free. A live statement is kept stepping through the order as a
// cursor, so sequential reads cost one step; any change to the table drops it
// and the next read seeks again from the key. In a file whose records are kept
// in record-number order, the cursor after start_not_less steps over the
// last-name index alone, so a lookup fetches the one record it reads and not the
// one after; the next read goes over to a cursor of index entries with their
// records. Where they are kept in last-name order, one cursor reads them.
//
// Durability and locking: a writer's connection uses locking_mode=EXCLUSIVE and
// holds BEGIN EXCLUSIVE from open to close; make_durable commits and begins again
// (the exclusive lock is kept across the commit, so nobody slips in), and removes
// the journal that this locking mode would keep. A transaction that changed
// nothing is rolled back, not committed, so the file stays byte for byte. A
// reader keeps one read transaction, and so a shared lock, for the whole open,
// which admits readers and keeps writers out. No busy timeout is set: a held file
// is refused at once. The database file is never opened through a second
// descriptor while the connection lives, since closing one would drop SQLite's
// POSIX locks.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dircore/keyed_file.h"
#include "keyed_file_name_orders.h"
#include "keyed_file_schema.h"
#include "keyed_file_statements.h"
#include "keyed_file_waiting_records.h"

namespace dircore::keyed_file {

// Whether a close makes the changes held until the program's close durable (the
// program's own close) or rolls them back (every other end of the run).
enum class HeldChanges { made_durable, rolled_back };

// What a DirectoryFile is once its name and buffer are given.
class OpenFile {
 public:
  // What reports name a file that was never opened.
  static constexpr const char* kUnopenedName = "<UNOPENED-FILE>";

  OpenFile(PhoneRecord& buffer, std::string file_name)
      : buffer_(buffer), file_name_(std::move(file_name)) {}
  ~OpenFile() { release_quietly(); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  FileStatus open(OpenMode mode, CallSite where);
  FileStatus close(CallSite where, HeldChanges held = HeldChanges::rolled_back);
  void hold_changes_until_close() { changes_held_ = is_open(); }
  void let_additions_wait() {
    additions_wait_ = is_open() && writable();
    if (additions_wait_) name_orders_.remember_up_to(NameOrders::kEveryName);
  }
  FileStatus start_not_less(CallSite where);
  FileStatus start_at_first(CallSite where);
  FileStatus read_next(CallSite where);
  FileStatus write(CallSite where);
  FileStatus rewrite(CallSite where);
  FileStatus delete_record(CallSite where);
  void make_durable(CallSite where);
  std::uint64_t identity(CallSite where);
  FileStatus give_identity_as_reader(CallSite where);
  std::string report_name() const;

  bool is_open() const { return db_ != nullptr; }
  // Changes made since the last commit that output leaving would make durable.
  bool has_changes() const { return dirty_ && !changes_held_; }
  int unit() const { return unit_; }
  // For the store's own tests, which read the connection's settings back.
  sqlite3* connection() const { return db_; }

  // The next of the files open now (keyed_file_open_files.cpp), in the order they were opened.
  OpenFile* next_open = nullptr;

 private:
  enum class Order { record_number, last_name };
  enum class Position { ready, lost, at_end };

  bool writable() const { return mode_ != OpenMode::input; }
  Statement& statement(Query query) { return statements_[query]; }

  // Ends the run with `status` unless it is one the caller tests.
  FileStatus finish(FileStatus status, CallSite where);
  [[noreturn]] void fail(FileStatus status, CallSite where);
  // Ends the run for an engine failure: damage gets the index-damage report with
  // `check` naming the place in the store; anything else its file status.
  [[noreturn]] void fail_engine(int rc, CallSite where, CallSite check = CallSite::current());
  void expect(int rc, int wanted, CallSite where, CallSite check = CallSite::current()) {
    if (rc != wanted) fail_engine(rc, where, check);
  }

  FileStatus reach_file();
  bool create_private_file();
  static int stop_runaway(void* file);
  FileStatus connect();
  int begin();
  FileStatus check_contents(CallSite where);
  bool has_wal() const;
  FileStatus check_before_folding(CallSite where);
  FileStatus replace_contents();
  FileStatus convert_layout(CallSite where);
  FileStatus give_identity();
  FileStatus store_identity_as_reader(CallSite where);
  int leave_wal();
  int statement_once(Query query);
  int end_transaction();
  int drop_journal();
  void remove_left_journal();
  void remove_spent_journal();
  void disconnect();
  void release_quietly();

  FileStatus mode_check_read() const;
  void drop_cursor();
  FileStatus start_in_name_order(CallSite where);
  void seek_cursor(Query scan, CallSite where);
  void step_cursor(CallSite where);
  bool cursor_has_row() const { return cursor_row_; }
  // The blob or integer a column of `row` holds; a value of another type is
  // damage. Inline, as every record read takes several.
  std::string_view stored_blob(const Statement& row, int column, CallSite where,
                               CallSite check = CallSite::current()) {
    const std::optional<std::string_view> bytes = row.blob(column);
    if (!bytes) [[unlikely]] report_damage(where, check);
    return *bytes;
  }
  sqlite3_int64 stored_integer(const Statement& row, int column, CallSite where,
                               CallSite check = CallSite::current()) {
    const std::optional<sqlite3_int64> value = row.stored_integer(column);
    if (!value) [[unlikely]] report_damage(where, check);
    return *value;
  }
  [[noreturn]] static void report_damage(CallSite where, CallSite check);
  void check_record(std::string_view number, std::optional<std::string_view> name,
                    std::string_view record, CallSite where,
                    CallSite check = CallSite::current());
  void deliver_by_number(CallSite where);
  void deliver_by_name(CallSite where);
  void deliver_stored(std::string_view record, std::optional<std::string_view> stored_name,
                      CallSite where);
  void size_cache_for_adding();
  sqlite3_int64 next_name_order(ConstField last_name, CallSite where);
  void sift_stored_names(CallSite where);
  bool number_in_use(int number, CallSite where);
  void note_numbers_in_use(CallSite where);
  void store_waiting(CallSite where);
  int store_waiting_records();

  PhoneRecord& buffer_;
  const std::string file_name_;
  bool name_taken_in_ = false;
  sqlite3* db_ = nullptr;
  OpenMode mode_ = OpenMode::input;
  int unit_ = 0;
  bool dirty_ = false;
  std::optional<std::uint64_t> identity_;  // once the file is open; none in a file made before them
  LayoutFormat format_ = LayoutFormat::current;  // once the file is open
  bool changes_held_ = false;  // until the program's close
  bool cache_sized_for_adding_ = false;
  bool additions_wait_ = false;  // until the close
  WaitingRecords waiting_;
  // While additions wait, from their first write: the five-digit numbers stored
  // or waiting, so that a record that waits is refused without a query.
  std::vector<bool> numbers_in_use_;
  NameOrders name_orders_;  // of a writer
  int name_queries_ = 0;    // that asked the file, since the open
  int progress_calls_ = 0;  // in the operation under way

  FileStatus last_status_ = FileStatus::success();
  Position position_ = Position::ready;
  Order order_ = Order::record_number;
  std::string key_number_;  // the position: after this record number ...
  std::string key_name_;    // ... or after (key_name_, key_order_)
  sqlite3_int64 key_order_ = 0;
  std::string seek_key_;    // the key the cursor was sought from, bound in place

  Statement* cursor_ = nullptr;  // the scan statement stepping, or none
  bool cursor_row_ = false;      // the cursor holds the next record
  bool first_read_after_start_ = false;
  std::string_view next_number_;  // its keys, valid until the cursor steps
  std::string_view next_name_;

  PreparedStatements statements_;
};

}  // namespace dircore::keyed_file
