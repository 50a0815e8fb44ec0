// Inside the store: prepared statements, and the one table of the statements an
// open file keeps prepared.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "dircore/record.h"
#include "keyed_file_schema.h"

namespace dircore::keyed_file {

// One prepared statement, finalized with its owner.
class Statement {
 public:
  Statement() = default;
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  int prepare(sqlite3* db, const char* sql) {
    finalize();
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  }
  void finalize() {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    bind_failure_ = SQLITE_OK;
  }
  // Prepares `sql` unless it is prepared; a failure is returned by the next step.
  void prepare_once(sqlite3* db, const char* sql) {
    if (stmt_ == nullptr) keep(prepare(db, sql));
  }
  void reset() { sqlite3_reset(stmt_); }
  // Binds a copy of `bytes`: for values that change while the statement is live.
  void bind(int index, ConstField bytes) {
    keep(sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()),
                           SQLITE_TRANSIENT));
  }
  // Binds `bytes` in place: for values that stay put until the statement is reset.
  void bind_in_place(int index, ConstField bytes) {
    keep(sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()),
                           SQLITE_STATIC));
  }
  void bind(int index, sqlite3_int64 value) { keep(sqlite3_bind_int64(stmt_, index, value)); }
  void bind_text(int index, std::string_view text) {
    keep(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                           SQLITE_TRANSIENT));
  }
  // A bind that failed since the last step (a copy out of memory) is returned
  // instead: the statement never runs on a missing value.
  int step() {
    if (bind_failure_ != SQLITE_OK) return std::exchange(bind_failure_, SQLITE_OK);
    return sqlite3_step(stmt_);
  }
  // Steps a statement that returns no rows and makes it ready to run again.
  int run() {
    const int rc = step();
    sqlite3_reset(stmt_);
    return rc;
  }
  // The blob, text or integer in `column`, or nullopt when it holds a value of
  // another type, which the other reading calls would convert without a word.
  // Through the column's value, taken once: the column calls would take the
  // connection mutex and check for memory failure on every call, a tenth of a
  // scan's time. Reading an unprotected value is safe as the connection is used
  // by one thread only.
  std::optional<std::string_view> blob(int column) const {
    sqlite3_value* value = sqlite3_column_value(stmt_, column);
    if (sqlite3_value_type(value) != SQLITE_BLOB) return std::nullopt;
    const void* data = sqlite3_value_blob(value);
    return std::string_view{static_cast<const char*>(data),
                            static_cast<std::size_t>(sqlite3_value_bytes(value))};
  }
  std::optional<std::string_view> stored_text(int column) const {
    sqlite3_value* value = sqlite3_column_value(stmt_, column);
    if (sqlite3_value_type(value) != SQLITE_TEXT) return std::nullopt;
    const unsigned char* data = sqlite3_value_text(value);
    return std::string_view{reinterpret_cast<const char*>(data),
                            static_cast<std::size_t>(sqlite3_value_bytes(value))};
  }
  std::optional<sqlite3_int64> stored_integer(int column) const {
    sqlite3_value* value = sqlite3_column_value(stmt_, column);
    if (sqlite3_value_type(value) != SQLITE_INTEGER) return std::nullopt;
    return sqlite3_value_int64(value);
  }
  // The type of the value in `column`, SQLITE_NULL among them.
  int type(int column) const { return sqlite3_column_type(stmt_, column); }
  sqlite3_int64 integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string_view text(int column) const {
    const unsigned char* data = sqlite3_column_text(stmt_, column);
    return {reinterpret_cast<const char*>(data),
            static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
  }

 private:
  void keep(int bind_rc) {
    if (bind_failure_ == SQLITE_OK) bind_failure_ = bind_rc;
  }

  sqlite3_stmt* stmt_ = nullptr;
  int bind_failure_ = SQLITE_OK;  // of a bind since the last step
};

// Runs one fixed statement to completion; SQLITE_OK or the failure.
int run_sql(sqlite3* db, const char* sql);

// After a failed write the engine may hold the journal back until the next read,
// which rolls the file back with it: that read, so that the journal is spent.
void roll_back_failed_write(sqlite3* db);

// The statements an open file keeps prepared, by their job. Their text is in
// keyed_file_statements.cpp, in this order.
enum class Query : std::size_t {
  commit,
  rollback,
  begin_writer,
  begin_reader,
  scan_by_number,
  scan_by_name_keys,
  scan_by_name,
  fetch,
  last_name_order,
  stored_last_names,
  stored_numbers,
  insert,
  find,
  update_record,
  update_moved,
  delete_record,
  count_  // not a statement: the number of them
};

// The text of `query` for a file of `format`.
const char* query_text(Query query, LayoutFormat format = LayoutFormat::current);

// The statements that end and begin transactions are prepared with the file's
// open, so that ending the run needs no memory for them; each of the others at
// its first use, so that an open costs only what the program goes on to do.
class PreparedStatements {
 public:
  // Prepares the transaction statements on `db`, a file of `format`; SQLITE_OK
  // or the failure.
  int prepare(sqlite3* db, LayoutFormat format);
  void finalize();

  // The statement of `query`, prepared now if it is not yet: a failure to
  // prepare it is returned by its first step.
  Statement& operator[](Query query) {
    Statement& statement = slot(query);
    statement.prepare_once(db_, query_text(query, format_));
    return statement;
  }
  // Whether `statement` is the one of `query`, which this leaves unprepared.
  bool is(const Statement* statement, Query query) { return statement == &slot(query); }

 private:
  Statement& slot(Query query) { return statements_[static_cast<std::size_t>(query)]; }

  sqlite3* db_ = nullptr;
  LayoutFormat format_ = LayoutFormat::current;
  std::array<Statement, static_cast<std::size_t>(Query::count_)> statements_;
};

}  // namespace dircore::keyed_file
