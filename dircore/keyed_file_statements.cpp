#include "keyed_file_statements.h"

namespace dircore::keyed_file {
namespace {

struct QueryText {
  Query query;
  const char* sql;
  // The text for a file of the first format, which only readers meet, where it
  // differs.
  const char* sql_first_format = nullptr;
};

constexpr QueryText kQueries[] = {
    {Query::commit, "COMMIT"},
    {Query::rollback, "ROLLBACK"},
    {Query::begin_writer, "BEGIN EXCLUSIVE"},
    {Query::begin_reader, "BEGIN"},
    // The record first: the engine then finds the number in the record's header
    // already read.
    {Query::scan_by_number,
     "SELECT record, record_number FROM records WHERE record_number > ?1 ORDER BY record_number"},
    // The scans by name start at the first entry of the key's name; the reader
    // passes over those of that name up to the key's own place, which costs
    // nothing when the key's place is 0 and spares every row a comparison of
    // the pair. In a file of the first format, steps over the last-name index
    // alone, for the first read after start_not_less: the record is fetched
    // only when delivered, and the one after it not at all.
    {Query::scan_by_name_keys,
     "SELECT record_number, last_name, name_order FROM records"
     " WHERE last_name >= ?1 ORDER BY last_name, name_order"},
    // The records in last-name order, for a pass that reads on. In a file of the
    // first format, index entries with their records: the outer join delivers
    // an entry without a record as a null record, which is damage; an inner
    // join would pass over it unseen.
    {Query::scan_by_name,
     "SELECT record_number, last_name, name_order, record FROM records"
     " WHERE last_name >= ?1 ORDER BY last_name, name_order",
     "SELECT entry.record_number, entry.last_name, entry.name_order,"
     " stored.record, stored.last_name"
     " FROM records AS entry LEFT JOIN records AS stored"
     " ON stored.record_number = entry.record_number"
     " WHERE entry.last_name >= ?1"
     " ORDER BY entry.last_name, entry.name_order"},
    // The stored number is the key the record is found by: only the name is
    // taken. For the key-only cursor of the first format.
    {Query::fetch, "SELECT record, last_name FROM records WHERE record_number = ?1"},
    {Query::last_name_order, "SELECT max(name_order) FROM records WHERE last_name = ?1"},
    // Over the record-number index alone, which holds the last names and is
    // smaller than the records.
    {Query::stored_last_names, "SELECT last_name FROM records ORDER BY record_number"},
    {Query::stored_numbers, "SELECT record_number FROM records ORDER BY record_number"},
    {Query::insert,
     "INSERT INTO records (record_number, last_name, name_order, record)"
     " VALUES (?1, ?2, ?3, ?4)"},
    {Query::find, "SELECT last_name FROM records WHERE record_number = ?1"},
    {Query::update_record, "UPDATE records SET record = ?2 WHERE record_number = ?1"},
    {Query::update_moved,
     "UPDATE records SET last_name = ?2, name_order = ?3, record = ?4 WHERE record_number = ?1"},
    {Query::delete_record, "DELETE FROM records WHERE record_number = ?1"},
};

constexpr bool every_query_once_in_order() {
  std::size_t index = 0;
  for (const QueryText& entry : kQueries) {
    if (static_cast<std::size_t>(entry.query) != index++) return false;
  }
  return index == static_cast<std::size_t>(Query::count_);
}
static_assert(every_query_once_in_order(), "kQueries lists every Query once, in its order");

}  // namespace

int run_sql(sqlite3* db, const char* sql) {
  Statement statement;
  int rc = statement.prepare(db, sql);
  while (rc == SQLITE_OK && (rc = statement.step()) == SQLITE_ROW) rc = SQLITE_OK;
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

void roll_back_failed_write(sqlite3* db) { run_sql(db, "SELECT count(*) FROM main.sqlite_schema"); }

const char* query_text(Query query, LayoutFormat format) {
  const QueryText& text = kQueries[static_cast<std::size_t>(query)];
  return format == LayoutFormat::records_by_number && text.sql_first_format != nullptr
             ? text.sql_first_format
             : text.sql;
}

int PreparedStatements::prepare(sqlite3* db, LayoutFormat format) {
  db_ = db;
  format_ = format;
  for (Query query : {Query::commit, Query::rollback, Query::begin_writer, Query::begin_reader}) {
    if (const int rc = slot(query).prepare(db, query_text(query)); rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

void PreparedStatements::finalize() {
  for (Statement& statement : statements_) statement.finalize();
}

}  // namespace dircore::keyed_file
