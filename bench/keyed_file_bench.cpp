// The directory store (DirectoryFile) beside the same work done with plain
// prepared SQLite statements on a table of the same schema, opened with the same
// pragmas: the floor the store stands on. Each case runs the two sides in turn, a
// round of each at a time, and the run ends with a line a case giving the median
// of the rounds' ratios ours/plain, which is the figure to watch, against its
// target: timed in turn, a ratio holds while a shared machine's speed drifts.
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
//   lookup          start_not_less on a random last name, then one read_next,
//                   a thousand a round
//   open            open for reading, read the first record, close, fifty a
//                   round; the plain
//                   side opens the file and selects one record, which reads
//                   the schema, where the store checks the whole layout too
// Both sides of the scans and lookups read the same file, written by the store.
// The plain side selects the record column alone and checks nothing, its lookup
// does not look at the entry after the one it reads, and it numbers the records
// of one last name in memory as it inserts them. The store does more of the
// same kind: it reads the keys it keeps its place by and checks them and each
// column's type against the record, and a lookup tells whether the next entry
// carries the same last name.
// bench/run builds and runs this; arguments are Google Benchmark's own, and
// KEYED_FILE_BENCH_PAIRS sets the number of rounds of each side for every case.
// Everything lives in a folder under the temporary directory, removed at exit.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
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

// The whole number from 1 to `most` that the environment variable `name` holds,
// or `unset` when it is not set.
int setting(const char* name, int unset, int most) {
  const char* value = std::getenv(name);
  if (value == nullptr) return unset;
  const std::string_view text(value);
  int number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc{} || end != text.data() + text.size() || number < 1 || number > most) {
    give_up(std::string(name) + " must be a whole number from 1 to " + std::to_string(most));
  }
  return number;
}

// KEYED_FILE_BENCH_ENTRIES, or all of them when it is not set.
int entry_count() {
  static const int count = setting("KEYED_FILE_BENCH_ENTRIES", kMostEntries, kMostEntries);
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
  // The folder `name` inside, made if it is not there yet.
  std::string folder(std::string_view name) const {
    std::filesystem::create_directories(path_ / name);
    return (path_ / name).string();
  }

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

void store_entries(DirectoryFile& file, PhoneRecord& buffer, const std::vector<PhoneRecord>& stored) {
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
    store_entries(file, buffer, entries());
    return made;
  }();
  return path;
}

enum class ScanOrder { record_number, last_name };

void scan_ours(DirectoryFile& file, PhoneRecord& buffer, ScanOrder order) {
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

// The store holding the directory open, looking up one key after another.
class LookupsOfOurs {
 public:
  LookupsOfOurs() : file_(buffer_, directory_path()) { file_.open(OpenMode::input); }
  ~LookupsOfOurs() { file_.close(); }
  LookupsOfOurs(const LookupsOfOurs&) = delete;
  LookupsOfOurs& operator=(const LookupsOfOurs&) = delete;

  void look_up(int count) {
    for (int i = 0; i < count; ++i) {
      set_field(buffer_.last_name(), lookup_keys()[next_key_++ % kLookupKeyCount]);
      if (file_.start_not_less().is_success()) file_.read_next();
    }
  }

 private:
  PhoneRecord buffer_;
  DirectoryFile file_;
  std::size_t next_key_ = 0;
};

void open_ours(PhoneRecord& buffer, int count) {
  DirectoryFile file(buffer, directory_path());
  for (int i = 0; i < count; ++i) {
    file.open(OpenMode::input);
    file.read_next();
    file.close();
  }
}

// ---- plain SQLite ----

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

void write_plain(const std::string& path, const std::vector<PhoneRecord>& stored) {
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
    for (const PhoneRecord& entry : stored) {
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

void scan_plain(ScanOrder order) {
  const std::string blank_name(dircore::fields::last_name.width, ' ');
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

// A connection holding the directory in one read transaction, looking up one
// key after another.
class PlainLookups {
 public:
  PlainLookups()
      : connection_(directory_path()),
        find_(connection_, (std::string(kSelectFromName) + " LIMIT 1").c_str()) {
    connection_.run("BEGIN");
  }
  ~PlainLookups() {
    find_.reset();
    sqlite3_exec(connection_.handle(), "COMMIT", nullptr, nullptr, nullptr);
  }
  PlainLookups(const PlainLookups&) = delete;
  PlainLookups& operator=(const PlainLookups&) = delete;

  void look_up(int count) {
    for (int i = 0; i < count; ++i) {
      find_.bind(1, lookup_keys()[next_key_++ % kLookupKeyCount]);
      if (find_.step()) find_.copy_record(0, buffer_);
      find_.reset();
    }
    benchmark::DoNotOptimize(buffer_);
  }

 private:
  PlainConnection connection_;
  PlainStatement find_;
  PhoneRecord buffer_;
  std::size_t next_key_ = 0;
};

void open_plain(int count) {
  for (int i = 0; i < count; ++i) {
    PlainConnection connection(directory_path());
    PlainStatement first(connection, "SELECT record FROM records LIMIT 1");
    PhoneRecord buffer;
    if (first.step()) first.copy_record(0, buffer);
    benchmark::DoNotOptimize(buffer);
  }
}

// ---- the two sides in turn ----

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A round of one side's work, and what must be done untimed before each round.
struct Side {
  std::function<void()> before_round = [] {};
  std::function<void()> round;
};

double timed_round(const Side& side) {
  side.before_round();
  const auto start = std::chrono::steady_clock::now();
  side.round();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration runs a round of ours and a round of plain, the first of the two
// changing every time, so that neither side always meets what the other left (a
// warm cache, a disk still writing) and a drift of the machine's speed falls on
// both rounds of a pair alike. The counters give each side's median time per
// operation and the median of the pairs' ratios, which the summary reports.
void run_in_turn(benchmark::State& state, const Side& ours, const Side& plain,
                 int operations_per_round) {
  std::vector<double> ratios, ours_times, plain_times;
  bool ours_first = true;
  for (auto _ : state) {
    double ours_time = 0;
    double plain_time = 0;
    if (ours_first) {
      ours_time = timed_round(ours);
      plain_time = timed_round(plain);
    } else {
      plain_time = timed_round(plain);
      ours_time = timed_round(ours);
    }
    ours_first = !ours_first;
    state.SetIterationTime(ours_time + plain_time);
    ours_times.push_back(ours_time);
    plain_times.push_back(plain_time);
    ratios.push_back(ours_time / plain_time);
  }
  state.counters["ours"] = median(ours_times) / operations_per_round;
  state.counters["plain"] = median(plain_times) / operations_per_round;
  state.counters["ratio"] = median(ratios);
}

constexpr int kLookupsPerRound = 1000;
constexpr int kOpensPerRound = 50;

void write_case(benchmark::State& state, const std::vector<PhoneRecord>& (*stored)()) {
  // A folder a side, so that a trace can tell the system calls of one from the other's.
  const std::string ours_path = scratch().folder("ours") + "/write.dat";
  const std::string plain_path = scratch().folder("plain") + "/write.dat";
  PhoneRecord buffer;
  DirectoryFile file(buffer, ours_path);
  // Each round starts with nothing of the last one still on its way to the disk.
  const auto start_afresh = [](const std::string& path) {
    remove_database(path);
    ::sync();
  };
  run_in_turn(state,
              {.before_round = [&] { start_afresh(ours_path); },
               .round = [&] { store_entries(file, buffer, stored()); }},
              {.before_round = [&] { start_afresh(plain_path); },
               .round = [&] { write_plain(plain_path, stored()); }},
              1);
}

void scan_case(benchmark::State& state, ScanOrder order) {
  PhoneRecord buffer;
  DirectoryFile file(buffer, directory_path());
  run_in_turn(state, {.round = [&] { scan_ours(file, buffer, order); }},
              {.round = [&] { scan_plain(order); }}, 1);
}

void lookup_case(benchmark::State& state) {
  LookupsOfOurs ours;
  PlainLookups plain;
  run_in_turn(state, {.round = [&] { ours.look_up(kLookupsPerRound); }},
              {.round = [&] { plain.look_up(kLookupsPerRound); }}, kLookupsPerRound);
}

void open_case(benchmark::State& state) {
  PhoneRecord buffer;
  run_in_turn(state, {.round = [&] { open_ours(buffer, kOpensPerRound); }},
              {.round = [&] { open_plain(kOpensPerRound); }}, kOpensPerRound);
}

// ---- the ratios ----

// Each case may take at most this many times what plain SQLite takes; an open
// checks the whole layout, which a plain open leaves to the first query.
double ratio_target(std::string_view case_name) { return case_name == "open" ? 1.2 : 1.05; }

// Prints what the console reporter prints, then a line a case: its ratio (the
// median of its runs' when it is repeated), each side's time per operation, and
// the target.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string& name = run.run_name.function_name;
      if (!cases_.contains(name)) names_in_order_.push_back(name);
      Case& measured = cases_[name];
      measured.ratios.push_back(run.counters.at("ratio"));
      measured.ours.push_back(run.counters.at("ours"));
      measured.plain.push_back(run.counters.at("plain"));
    }
  }

  void print_ratios() const {
    std::FILE* out = stdout;
    for (const std::string& name : names_in_order_) {
      const Case& measured = cases_.at(name);
      const double ratio = median(measured.ratios);
      const double target = ratio_target(name);
      std::fprintf(out, "ratio %s ours/plain %.2f (ours %s, floor %s, target %g, %s)\n",
                   name.c_str(), ratio, duration(median(measured.ours)).c_str(),
                   duration(median(measured.plain)).c_str(), target,
                   ratio <= target ? "met" : "MISSED");
    }
    std::fflush(out);
  }

 private:
  struct Case {
    std::vector<double> ratios, ours, plain;
  };

  static std::string duration(double seconds) {
    char text[32];
    if (seconds >= 1e-3) {
      std::snprintf(text, sizeof text, "%.1f ms", seconds * 1e3);
    } else {
      std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
    }
    return text;
  }

  std::map<std::string, Case> cases_;
  std::vector<std::string> names_in_order_;
};

// The pairs a case runs: enough that the median stands on several, few enough
// for the whole run to take about a minute at the largest size. KEYED_FILE_BENCH_PAIRS
// sets another number for every case.
void register_cases() {
  const auto in_turn = [](benchmark::internal::Benchmark* bench, int pairs, benchmark::TimeUnit unit) {
    bench->UseManualTime()->Iterations(setting("KEYED_FILE_BENCH_PAIRS", pairs, 1000))->Unit(unit);
  };
  for (const auto& [name, stored] :
       {std::pair{"write", &entries}, std::pair{"write_new_names", &entries_of_new_names}}) {
    in_turn(benchmark::RegisterBenchmark(name, write_case, stored), 9, benchmark::kMillisecond);
  }
  for (const auto& [name, order] : {std::pair{"scan_by_number", ScanOrder::record_number},
                                    std::pair{"scan_by_name", ScanOrder::last_name}}) {
    in_turn(benchmark::RegisterBenchmark(name, scan_case, order), 21, benchmark::kMillisecond);
  }
  in_turn(benchmark::RegisterBenchmark("lookup", lookup_case), 201, benchmark::kMillisecond);
  in_turn(benchmark::RegisterBenchmark("open", open_case), 201, benchmark::kMillisecond);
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
