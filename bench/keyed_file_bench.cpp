// The directory store (DirectoryFile) beside the same work done with plain
// prepared SQLite statements on a table of the same schema, opened with the same
// pragmas: the floor the store stands on. Every case is registered twice,
// "<case>/ours" and "<case>/plain", and the run ends with a line a case giving the
// ratio ours/plain, which is the figure to watch, against its target.
//
// The directory: 99,999 entries numbered 00001 to 99999, written in that order,
// with last names put together from syllables by a generator of fixed seed, so
// that most names are carried by several records. KEYED_FILE_BENCH_ENTRIES sets
// another count from 1 to 99999, the first entries of the same ones, so that a
// change can be measured at several sizes. The cases:
//   write           store them all in one open, then close (the close commits)
//   write_new_names the same with every last name carried by one record alone,
//                   the number put after the name's syllables
//   scan_by_number  open, read_next through record-number order, close
//   scan_by_name    open, start_not_less on 20 spaces, read_next to the end, close
//   lookup          start_not_less on a random last name, then one read_next
//   open            open for reading, read the first record, close; the plain
//                   side opens the file and selects one record, which reads
//                   the schema, where the store checks the whole layout too
// Both sides of the scans and lookups read the same file, written by the store.
// The plain side selects the record column alone and checks nothing, its lookup
// does not look at the entry after the one it reads, and it numbers the records
// of one last name in memory as it inserts them. The store does more of the
// same kind: it reads the keys it keeps its place by and checks them and each
// column's type against the record, and a lookup tells whether the next entry
// carries the same last name.
// bench/run builds and runs this; arguments are Google Benchmark's own.
// Everything lives in a folder under the temporary directory, removed at exit.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <tuple>
#include <utility>
#include <vector>

#include "dircore/keyed_file.h"
#include "dircore/record.h"

namespace {

using dircore::ConstField;
using dircore::DirectoryFile;
using dircore::OpenMode;
using dircore::PhoneRecord;
using dircore::set_field;
using dircore::text_of;

constexpr int kMostEntries = 99'999;  // the record number has five digits
constexpr std::size_t kLookupKeyCount = 4096;
constexpr std::uint32_t kEntrySeed = 145;
constexpr std::uint32_t kLookupSeed = 20;

[[noreturn]] void give_up(std::string_view what) {
  std::fprintf(stderr, "keyed_file_bench: %.*s\n", static_cast<int>(what.size()), what.data());
  std::exit(2);
}

// KEYED_FILE_BENCH_ENTRIES, or all of them when it is not set.
int entry_count() {
  static const int count = [] {
    const char* setting = std::getenv("KEYED_FILE_BENCH_ENTRIES");
    if (setting == nullptr) return kMostEntries;
    const std::string_view text(setting);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 1 || value > kMostEntries) {
      give_up("KEYED_FILE_BENCH_ENTRIES must be a whole number from 1 to 99999");
    }
    return value;
  }();
  return count;
}

// ---- the scratch folder ----

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "keyed_file_bench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) give_up("cannot make a temporary folder");
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Made on first use, removed by the static destructors at exit (give_up too).
const ScratchFolder& scratch() {
  static const ScratchFolder folder;
  return folder;
}

void remove_database(const std::string& path) {
  std::filesystem::remove(path);
  std::filesystem::remove(path + "-journal");
}

// ---- the entries ----

constexpr std::string_view kNameStarts[] = {
    "AB",  "BAR", "CAL", "DEN", "EL",  "FAR", "GAR", "HAR", "IVER", "JO",  "KEL", "LAN",
    "MAC", "NOR", "O",   "PEN", "QUIN", "ROS", "SAN", "TOR", "UL",  "VAN", "WIL", "YOR",
    "ZEL", "Mc",  "de",  "van"};
constexpr std::string_view kNameMiddles[] = {"", "A", "BER", "DI", "EN", "GAN", "KIN", "LE",
                                              "MA", "NET", "RI", "SO", "TER", "WOOD"};
constexpr std::string_view kNameEnds[] = {"", "S", "SON", "TON", "MAN", "LEY", "FORD", "BY",
                                           "ER", "INGTON", "OWSKI", "EZ", "ELLI", "BERG"};
constexpr std::string_view kFirstNames[] = {"ANNA", "BOB", "CARLA", "DAVID", "EVE", "FRANK",
                                             "GRACE", "HENRY", "IRIS", "JACK", "KATE", "LEO"};
constexpr std::string_view kStreets[] = {"MAIN ST", "OAK AVE", "ELM DR", "HIGH ST", "PARK RD",
                                          "MILL LN", "LAKE VIEW BLVD", "CHURCH ST"};
constexpr std::string_view kCities[] = {"SPRINGFIELD", "RIVERTON", "LAKESIDE", "FAIRVIEW",
                                         "GEORGETOWN", "MADISON", "CLINTON", "SALEM"};
constexpr std::string_view kStates[] = {"AL", "CA", "CO", "FL", "IL", "NY", "OR", "TX", "WA"};

template <std::size_t N>
std::string_view pick(std::mt19937& random, const std::string_view (&choices)[N]) {
  return choices[random() % N];
}

std::string digits(std::mt19937& random, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += static_cast<char>('0' + random() % 10);
  return text;
}

std::string random_last_name(std::mt19937& random) {
  std::string name(pick(random, kNameStarts));
  name += pick(random, kNameMiddles);
  name += pick(random, kNameEnds);
  return name;
}

PhoneRecord random_entry(std::mt19937& random, int record_number) {
  PhoneRecord entry;
  entry.fill(' ');
  char number[12];  // room for any int; the count keeps it to five digits
  std::snprintf(number, sizeof number, "%05d", record_number);
  set_field(entry.record_number(), number);
  set_field(entry.last_name(), random_last_name(random));
  set_field(entry.first_name(), pick(random, kFirstNames));
  set_field(entry.street_address(), digits(random, 4) + " " + std::string(pick(random, kStreets)));
  set_field(entry.city(), pick(random, kCities));
  set_field(entry.state(), pick(random, kStates));
  set_field(entry.zip_code(), digits(random, 5));
  set_field(entry.area_code(), digits(random, 3));
  set_field(entry.telephone_number(), digits(random, 3) + "-" + digits(random, 4));
  return entry;
}

const std::vector<PhoneRecord>& entries() {
  static const std::vector<PhoneRecord> all = [] {
    std::mt19937 random(kEntrySeed);
    std::vector<PhoneRecord> made;
    made.reserve(entry_count());
    for (int number = 1; number <= entry_count(); ++number) made.push_back(random_entry(random, number));
    return made;
  }();
  return all;
}

// The entries with last names that no two share.
const std::vector<PhoneRecord>& entries_of_new_names() {
  static const std::vector<PhoneRecord> all = [] {
    std::vector<PhoneRecord> made = entries();
    for (PhoneRecord& entry : made) {
      std::string name(text_of(entry.last_name()).substr(0, 15));
      name.resize(name.find_last_not_of(' ') + 1);
      set_field(entry.last_name(), name + std::string(text_of(entry.record_number())));
    }
    return made;
  }();
  return all;
}

// Search keys of 20 characters: half of them names that are stored, half names
// put together the same way, which may fall between stored ones.
const std::vector<std::string>& lookup_keys() {
  static const std::vector<std::string> keys = [] {
    std::mt19937 random(kLookupSeed);
    std::vector<std::string> made;
    for (std::size_t i = 0; i < kLookupKeyCount; ++i) {
      std::string key = i % 2 == 0 ? std::string(text_of(entries()[random() % entry_count()].last_name()))
                                   : random_last_name(random);
      key.resize(dircore::fields::last_name.width, ' ');
      made.push_back(std::move(key));
    }
    return made;
  }();
  return keys;
}

void expect_every_entry(int count) {
  if (count != entry_count()) give_up("a scan did not deliver every entry");
}

// ---- the store ----

void store_entries(DirectoryFile& file, PhoneRecord& buffer,
                   const std::vector<PhoneRecord>& stored = entries()) {
  file.open(OpenMode::output);
  for (const PhoneRecord& entry : stored) {
    buffer = entry;
    if (!file.write().is_success()) give_up("the store refused a new record number");
  }
  file.close();
}

// The directory the scans and lookups read, written once by the store.
const std::string& directory_path() {
  static const std::string path = [] {
    std::string made = scratch().file("directory.dat");
    PhoneRecord buffer;
    DirectoryFile file(buffer, made);
    store_entries(file, buffer);
    return made;
  }();
  return path;
}

void write_ours(benchmark::State& state, const std::vector<PhoneRecord>& (*stored)()) {
  const std::string path = scratch().file("write_ours.dat");
  PhoneRecord buffer;
  DirectoryFile file(buffer, path);
  for (auto _ : state) {
    state.PauseTiming();
    remove_database(path);
    state.ResumeTiming();
    store_entries(file, buffer, stored());
  }
}

enum class ScanOrder { record_number, last_name };

void scan_ours(benchmark::State& state, ScanOrder order) {
  PhoneRecord buffer;
  DirectoryFile file(buffer, directory_path());
  for (auto _ : state) {
    file.open(OpenMode::input);
    if (order == ScanOrder::last_name) {
      set_field(buffer.last_name(), "");
      if (!file.start_not_less().is_success()) give_up("no last name found after spaces");
    }
    int count = 0;
    while (file.read_next().is_success()) ++count;
    file.close();
    expect_every_entry(count);
  }
}

void lookup_ours(benchmark::State& state) {
  PhoneRecord buffer;
  DirectoryFile file(buffer, directory_path());
  file.open(OpenMode::input);
  std::size_t next_key = 0;
  for (auto _ : state) {
    set_field(buffer.last_name(), lookup_keys()[next_key++ % kLookupKeyCount]);
    if (file.start_not_less().is_success()) file.read_next();
  }
  file.close();
}

void open_ours(benchmark::State& state) {
  PhoneRecord buffer;
  DirectoryFile file(buffer, directory_path());
  for (auto _ : state) {
    file.open(OpenMode::input);
    file.read_next();
    file.close();
  }
}

// ---- plain SQLite ----

// The records table and its index as the store creates them.
// The records as the store keeps them: in last-name order, with an index for
// record-number order.
constexpr const char* kRecordsSchema =
    "CREATE TABLE records (record_number BLOB NOT NULL, last_name BLOB NOT NULL,"
    " name_order INTEGER NOT NULL, record BLOB NOT NULL, PRIMARY KEY (last_name, name_order))"
    " WITHOUT ROWID;"
    " CREATE UNIQUE INDEX records_by_record_number ON records (record_number);";

constexpr const char* kSelectFromName =
    "SELECT record FROM records WHERE (last_name, name_order) >= (?1, 0)"
    " ORDER BY last_name, name_order";

// A connection opened as the store opens its file: exclusive locking mode,
// journal and synchronous settings left at their defaults. A writer's page
// cache is sized as the store sizes it.
class PlainConnection {
 public:
  explicit PlainConnection(const std::string& path) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) give_up(sqlite3_errmsg(db_));
    run("PRAGMA locking_mode = EXCLUSIVE");
  }
  ~PlainConnection() { sqlite3_close_v2(db_); }
  PlainConnection(const PlainConnection&) = delete;
  PlainConnection& operator=(const PlainConnection&) = delete;

  void run(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) give_up(sqlite3_errmsg(db_));
  }
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// A prepared statement; bound values must outlive the next step.
class PlainStatement {
 public:
  PlainStatement(const PlainConnection& connection, const char* sql) : db_(connection.handle()) {
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) {
      give_up(sqlite3_errmsg(db_));
    }
  }
  ~PlainStatement() { sqlite3_finalize(stmt_); }
  PlainStatement(const PlainStatement&) = delete;
  PlainStatement& operator=(const PlainStatement&) = delete;

  void bind(int index, ConstField bytes) {
    sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
  }
  void bind(int index, sqlite3_int64 value) { sqlite3_bind_int64(stmt_, index, value); }
  // True when a row came, false at the end.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) give_up(sqlite3_errmsg(db_));
    return false;
  }
  void reset() { sqlite3_reset(stmt_); }
  void copy_record(int column, PhoneRecord& buffer) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    const auto size = std::min<std::size_t>(sqlite3_column_bytes(stmt_, column), PhoneRecord::kLength);
    std::copy_n(data, size, buffer.bytes().begin());
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

void write_plain(benchmark::State& state, const std::vector<PhoneRecord>& (*stored)()) {
  const std::string path = scratch().file("write_plain.dat");
  for (auto _ : state) {
    state.PauseTiming();
    remove_database(path);
    state.ResumeTiming();
    PlainConnection connection(path);
    connection.run("PRAGMA cache_size = -4096");  // as the store's, while adding records
    connection.run("BEGIN EXCLUSIVE");
    connection.run(kRecordsSchema);
    {
      PlainStatement insert(connection,
                            "INSERT INTO records (record_number, last_name, name_order, record)"
                            " VALUES (?1, ?2, ?3, ?4)");
      // The records of one last name are numbered in the order they come.
      std::unordered_map<std::string_view, sqlite3_int64> name_counts;
      for (const PhoneRecord& entry : stored()) {
        insert.bind(1, entry.record_number());
        insert.bind(2, entry.last_name());
        insert.bind(3, ++name_counts[text_of(entry.last_name())]);
        insert.bind(4, entry.bytes());
        insert.step();
        insert.reset();
      }
    }
    connection.run("COMMIT");
  }
}

void scan_plain(benchmark::State& state, ScanOrder order) {
  const std::string blank_name(dircore::fields::last_name.width, ' ');
  for (auto _ : state) {
    PlainConnection connection(directory_path());
    connection.run("BEGIN");
    int count = 0;
    {
      PlainStatement scan(connection, order == ScanOrder::record_number
                                          ? "SELECT record FROM records ORDER BY record_number"
                                          : kSelectFromName);
      if (order == ScanOrder::last_name) scan.bind(1, blank_name);
      PhoneRecord buffer;
      for (; scan.step(); ++count) scan.copy_record(0, buffer);
      benchmark::DoNotOptimize(buffer);
    }
    connection.run("COMMIT");
    expect_every_entry(count);
  }
}

void lookup_plain(benchmark::State& state) {
  PlainConnection connection(directory_path());
  connection.run("BEGIN");
  {
    PlainStatement find(connection, (std::string(kSelectFromName) + " LIMIT 1").c_str());
    PhoneRecord buffer;
    std::size_t next_key = 0;
    for (auto _ : state) {
      find.bind(1, lookup_keys()[next_key++ % kLookupKeyCount]);
      if (find.step()) find.copy_record(0, buffer);
      find.reset();
    }
    benchmark::DoNotOptimize(buffer);
  }
  connection.run("COMMIT");
}

void open_plain(benchmark::State& state) {
  for (auto _ : state) {
    PlainConnection connection(directory_path());
    PlainStatement first(connection, "SELECT record FROM records LIMIT 1");
    PhoneRecord buffer;
    if (first.step()) first.copy_record(0, buffer);
    benchmark::DoNotOptimize(buffer);
  }
}

// ---- the ratios ----

// Each case may take at most this many times what plain SQLite takes; an open
// checks the whole layout, which a plain open leaves to the first query.
double ratio_target(std::string_view case_name) { return case_name == "open" ? 1.2 : 1.05; }

// Prints what the console reporter prints, then a line of ours beside plain a case.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string& name = run.run_name.function_name;
      if (!totals_.contains(name)) names_in_order_.push_back(name);
      Total& total = totals_[name];
      total.seconds += run.real_accumulated_time;
      total.iterations += static_cast<double>(run.iterations);
    }
  }

  // One line a case, ours beside plain, which bench/run gathers into its summary.
  void print_ratios() const {
    std::FILE* out = stdout;
    for (const std::string& name : names_in_order_) {
      const std::string_view case_name = without_suffix(name, "/ours");
      const auto plain = totals_.find(std::string(case_name) + "/plain");
      if (case_name.size() == name.size() || plain == totals_.end()) continue;
      const double ours = totals_.at(name).per_iteration();
      const double floor = plain->second.per_iteration();
      const double target = ratio_target(case_name);
      std::fprintf(out, "ratio %.*s ours/plain %.2f (ours %s, floor %s, target %g, %s)\n",
                   static_cast<int>(case_name.size()), case_name.data(), ours / floor,
                   duration(ours).c_str(), duration(floor).c_str(), target,
                   ours <= target * floor ? "met" : "MISSED");
    }
    std::fflush(out);
  }

 private:
  struct Total {
    double seconds = 0;
    double iterations = 0;
    double per_iteration() const { return seconds / iterations; }
  };

  static std::string_view without_suffix(std::string_view name, std::string_view suffix) {
    if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
      name.remove_suffix(suffix.size());
    }
    return name;
  }

  static std::string duration(double seconds) {
    char text[32];
    if (seconds >= 1e-3) {
      std::snprintf(text, sizeof text, "%.1f ms", seconds * 1e3);
    } else {
      std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
    }
    return text;
  }

  std::map<std::string, Total> totals_;
  std::vector<std::string> names_in_order_;
};

void register_cases() {
  const auto whole_directory = [](benchmark::internal::Benchmark* bench) {
    bench->Unit(benchmark::kMillisecond)->UseRealTime();
  };
  for (const auto& [name, stored] :
       {std::pair{"write", &entries}, std::pair{"write_new_names", &entries_of_new_names}}) {
    const std::string prefix = name;
    whole_directory(benchmark::RegisterBenchmark((prefix + "/ours").c_str(), write_ours, stored));
    whole_directory(benchmark::RegisterBenchmark((prefix + "/plain").c_str(), write_plain, stored));
  }
  for (const auto& [name, order] : {std::pair{"scan_by_number", ScanOrder::record_number},
                                    std::pair{"scan_by_name", ScanOrder::last_name}}) {
    const std::string prefix = name;
    whole_directory(benchmark::RegisterBenchmark((prefix + "/ours").c_str(), scan_ours, order));
    whole_directory(benchmark::RegisterBenchmark((prefix + "/plain").c_str(), scan_plain, order));
  }
  for (const auto& [name, ours, plain] : {std::tuple{"lookup", &lookup_ours, &lookup_plain},
                                          std::tuple{"open", &open_ours, &open_plain}}) {
    const std::string prefix = name;
    benchmark::RegisterBenchmark((prefix + "/ours").c_str(), ours)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((prefix + "/plain").c_str(), plain)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_cases();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  lookup_keys();  // makes the entries too, before any clock runs
  entries_of_new_names();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
}
