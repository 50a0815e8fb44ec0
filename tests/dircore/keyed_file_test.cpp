#include "keyed_file_open_files.h"
#include "dircore/keyed_file.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <random>
#include <string>
#include <vector>

#include "dircore/temporary_file.h"
#include "harness.h"
#include "keyed_file_impl.h"
#include "process.h"
#include "store_fixture.h"
#include "keyed_file_statements.h"

using namespace dircore;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

// How a child process ended: its exit code (-1 for a signal) and what it wrote
// on standard error.
struct ChildEnd {
  int exit_code = -1;
  std::string err;
};

// Runs `work` in a child process, which ends as it ends (normally, or through a
// fatal report), on the files of this process: a death test would run the test
// again in a new process, with files of its own.
template <typename Work>
ChildEnd in_child(Work work) {
  std::FILE* err = std::tmpfile();
  std::fflush(nullptr);  // what this process holds is not written twice
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(::fileno(err), STDERR_FILENO);
    work();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ChildEnd end;
  end.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::rewind(err);
  char chunk[512];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, err)) > 0;) {
    end.err.append(chunk, got);
  }
  std::fclose(err);
  return end;
}

// The entries as (record number, last name) in the order a full pass delivers them.
using Pass = std::vector<std::pair<std::string, std::string>>;

class KeyedFileTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  // A directory holding the seed and then `entries`, written in that order.
  void make_directory(const std::vector<PhoneRecord>& entries) {
    test_support::make_directory(path(), entries);
  }

  // The same in the first format of the file, or in the current one.
  void make_directory(const std::vector<PhoneRecord>& entries, bool first_format) {
    if (first_format) {
      test_support::make_older_directory(path(), entries);
    } else {
      make_directory(entries);
    }
  }

  // Reads from the current position to the end, collecting what is delivered.
  Pass read_to_end(DirectoryFile& file, PhoneRecord& buffer) {
    Pass pass;
    while (file.read_next().is_success()) pass.push_back(key_of(buffer));
    return pass;
  }

  static std::pair<std::string, std::string> key_of(const PhoneRecord& record) {
    std::string name(text_of(record.last_name()));
    name.erase(name.find_last_not_of(' ') + 1);
    return {std::string(text_of(record.record_number())), name};
  }

  // Opens `file` for output and closes it: afterwards it holds no record at all.
  void expect_output_leaves_no_record(DirectoryFile& file) {
    file.open(OpenMode::output);
    file.close();
    file.open(OpenMode::input_output);
    EXPECT_EQ(file.read_next(), FileStatus::end_of_file());
  }

  // Opening the file in `mode`, in a child process on this test's files, after
  // `before_open`, ends the run with a fatal report that says `report`.
  void expect_open_ends_with(OpenMode mode, std::string_view report,
                             void (*before_open)() = nullptr) {
    const ChildEnd end = in_child([&] {
      if (before_open != nullptr) before_open();
      PhoneRecord buffer;
      DirectoryFile file(buffer, path());
      file.open(mode);
    });
    EXPECT_EQ(end.exit_code, kFatalExitCode) << "mode " << static_cast<int>(mode);
    EXPECT_NE(end.err.find(report), std::string::npos) << end.err;
  }

  // Opening the file for reading or for changing ends the run with `report` and
  // leaves it byte for byte; output replaces it.
  void expect_refused_untouched_and_replaced(std::string_view report) {
    const std::string before = read_file(path());
    for (OpenMode mode : {OpenMode::input, OpenMode::input_output}) {
      expect_open_ends_with(mode, report);
      EXPECT_EQ(read_file(path()), before);
      EXPECT_FALSE(std::filesystem::exists(path() + "-journal"));
    }
    PhoneRecord buffer;
    DirectoryFile file(buffer, path());
    expect_output_leaves_no_record(file);
  }

  std::string path() const { return (dir_ / "phone.dat").string(); }

  TempDir dir_;
};

using test_support::entry;

TEST_F(KeyedFileTest, NewFileHoldsNoRecordAndEndsTwiceWithFatal46) {
  PhoneRecord buffer;
  DirectoryFile file(buffer, path());
  expect_output_leaves_no_record(file);
  EXPECT_EXIT(file.read_next(), ::testing::ExitedWithCode(99),
              "DEX0002: File status 46 on C:PHONE.DAT");
}

TEST_F(KeyedFileTest, RecordNumberOrderIsAscendingWithTheSeedFirst) {
  make_directory({entry("00005", "ZED"), entry("00002", "ADAMS"), entry("00009", "BAKER")});
  PhoneRecord buffer;
  DirectoryFile file(buffer, path());
  file.open(OpenMode::input_output);
  EXPECT_EQ(read_to_end(file, buffer),
            (Pass{{"00000", std::string(20, '\0')}, {"00002", "ADAMS"}, {"00005", "ZED"}, {"00009", "BAKER"}}));
}

TEST_F(KeyedFileTest, EqualLastNamesComeInTheOrderTheyWereWritten) {
  make_directory({entry("00007", "ADAMS"), entry("00003", "ADAMS"), entry("00001", "BROWN")});
  PhoneRecord buffer;
  DirectoryFile file(buffer, path());
  file.open(OpenMode::input);
  set_field(buffer.last_name(), "ADAMS");
  ASSERT_EQ(file.start_not_less(), FileStatus::success());
  EXPECT_EQ(file.read_next(), FileStatus::success_duplicate());
  EXPECT_EQ(key_of(buffer).first, "00007");
  EXPECT_EQ(file.read_next(), FileStatus::success());
  EXPECT_EQ(key_of(buffer).first, "00003");
  EXPECT_EQ(file.read_next(), FileStatus::success());
  EXPECT_EQ(key_of(buffer).first, "00001");
}

TEST_F(KeyedFileTest, ChangeAmongRecordsOfOneNameLeavesThePassAtItsPlace) {
  make_directory({entry("00001", "ADAMS"), entry("00002", "ADAMS"), entry("00003", "ADAMS"),
                  entry("00004", "BROWN")});
  PhoneRecord buffer;
  DirectoryFile file(buffer, path());
  file.open(OpenMode::input_output);
  set_field(buffer.last_name(), "ADAMS");
  ASSERT_EQ(file.start_not_less(), FileStatus::success());
  ASSERT_EQ(file.read_next(), FileStatus::success_duplicate());
  ASSERT_EQ(file.read_next(), FileStatus::success_duplicate());
  ASSERT_EQ(key_of(buffer).first, "00002");
  ASSERT_EQ(file.rewrite(), FileStatus::success());
  EXPECT_EQ(file.read_next(), FileStatus::success());
  EXPECT_EQ(key_of(buffer).first, "00003");
  EXPECT_EQ(read_to_end(file, buffer), (Pass{{"00004", "BROWN"}}));
}

// Keys compare as unsigned bytes over all 20 positions, trailing spaces included.
// Every case reads to the end, so it delivers the tail of the whole last-name
// order from the first entry not less than its key.
const Pass kWholeLastNameOrder{{"00002", "SMITH"},   {"00001", "SMITHSON"}, {"00005", "ZOE"},
                               {"00004", "Z\xC9LIE"}, {"00006", "adams"},    {"00003", "smith"}};

struct StartCase {
  const char* name;
  std::string key;
  std::size_t first_delivered;  // its place in kWholeLastNameOrder
};

class StartNotLessTest : public KeyedFileTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartNotLessTest, DeliversFromTheFirstNameNotLessThanTheKey) {
  make_directory({entry("00001", "SMITHSON"), entry("00002", "SMITH"), entry("00003", "smith"),
                  entry("00004", "Z\xC9LIE"), entry("00005", "ZOE"), entry("00006", "adams")});
  PhoneRecord buffer;
  DirectoryFile file(buffer, path());
  file.open(OpenMode::input);
  buffer.fill(' ');
  std::copy(GetParam().key.begin(), GetParam().key.end(), buffer.last_name().begin());
  ASSERT_EQ(file.start_not_less(), FileStatus::success());
  const auto first = kWholeLastNameOrder.begin() + static_cast<std::ptrdiff_t>(GetParam().first_delivered);
  EXPECT_EQ(read_to_end(file, buffer), Pass(first, kWholeLastNameOrder.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, StartNotLessTest,
    ::testing::Values(StartCase{"blank_key_skips_the_seed", "", 0},
                      StartCase{"space_after_name_sorts_before_letters", "SMITH", 0},
                      StartCase{"prefix_finds_the_first_longer_name", "SMITHS", 1},
                      StartCase{"bytes_above_0x7f_sort_after_ascii_letters", "ZP", 3},
                      StartCase{"lower_case_sorts_after_every_capital", "b", 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyedFileTest, StartPastEveryNameIsInvalidKeyAndTheNextReadIsFatal46) {
  make_directory({entry("00001", "JONES")});
  PhoneRecord buffer;
  DirectoryFile file(buffer, path());
  file.open(OpenMode::input_output);
  buffer.fill(' ');
  set_field(buffer.last_name(), "ZZZ");
  const PhoneRecord before = buffer;
  EXPECT_EQ(file.start_not_less(), FileStatus::record_not_found());
  EXPECT_EQ(buffer, before);
  EXPECT_EXIT(file.read_next(), ::testing::ExitedWithCode(99), "File status 46");
}

TEST_F(KeyedFileTest, OnlyASuccessfulReadChangesTheBuffer) {
  make_directory({entry("00001", "JONES")});
  PhoneRecord buffer;
  DirectoryFile file(buffer, path());
  file.open(OpenMode::input_output);
  PhoneRecord expected = buffer;
  const auto unchanged = [&](FileStatus status, FileStatus wanted) {
    EXPECT_EQ(status, wanted);
    EXPECT_EQ(buffer, expected);
  };
  buffer = entry("00001", "OTHER");
  expected = buffer;
  unchanged(file.write(), FileStatus::duplicate_key());
  buffer = entry("00002", "NEW");
  expected = buffer;
  unchanged(file.write(), FileStatus::success());
  unchanged(file.rewrite(), FileStatus::success());
  unchanged(file.start_not_less(), FileStatus::success());
  unchanged(file.delete_record(), FileStatus::success());
  unchanged(file.rewrite(), FileStatus::record_not_found());
  unchanged(file.delete_record(), FileStatus::record_not_found());
  ASSERT_EQ(file.read_next(), FileStatus::end_of_file());  // NEW was deleted; nothing follows
  EXPECT_EQ(buffer, expected);
}

TEST_F(KeyedFileTest, WriteStatusesAndARefusedWriteChangesNothing) {
  make_directory({entry("00001", "JONES", "ANN")});
  PhoneRecord buffer = entry("00001", "JONES", "BOB");
  DirectoryFile file(buffer, path());
  file.open(OpenMode::input_output);
  EXPECT_EQ(file.write(), FileStatus::duplicate_key());
  buffer = entry("00002", "JONES", "CAL");
  EXPECT_EQ(file.write(), FileStatus::success_duplicate());
  buffer = entry("00003", "KING");
  EXPECT_EQ(file.write(), FileStatus::success());
  file.close();
  EXPECT_EQ(test_support::stored_records(path()),
            (std::vector<PhoneRecord>{seed_record(), entry("00001", "JONES", "ANN"),
                                      entry("00002", "JONES", "CAL"), entry("00003", "KING")}));
}

TEST_F(KeyedFileTest, RewriteMovesAChangedNameBehindTheOthersOfThatName) {
  make_directory({entry("00001", "ADAMS"), entry("00002", "ZORN"), entry("00003", "ZORN")});
  PhoneRecord buffer = entry("00001", "ZORN", "MOVED");
  DirectoryFile file(buffer, path());
  file.open(OpenMode::input_output);
  EXPECT_EQ(file.rewrite(), FileStatus::success_duplicate());
  EXPECT_EQ(file.rewrite(), FileStatus::success());  // unchanged name keeps its place
  buffer = entry("00002", "ZORN", "CHANGED");
  EXPECT_EQ(file.rewrite(), FileStatus::success());
  buffer = entry("00009", "NOBODY");
  EXPECT_EQ(file.rewrite(), FileStatus::record_not_found());
  buffer.fill(' ');
  file.start_not_less();
  EXPECT_EQ(read_to_end(file, buffer), (Pass{{"00002", "ZORN"}, {"00003", "ZORN"}, {"00001", "ZORN"}}));
  set_field(buffer.last_name(), "ZORN");
  file.start_not_less();
  file.read_next();
  EXPECT_EQ(text_of(buffer.first_name()).substr(0, 7), "CHANGED");
}

// A writer keeps the places of the names it has met: a record added after
// records of its name have gone, in the same open, still goes after every one
// left, and is a duplicate only while one is left.
struct RemovalCase {
  const char* name;
  void (*remove)(DirectoryFile& file, PhoneRecord& buffer);
  FileStatus added_status;
  Pass jones_after;
};

void PrintTo(const RemovalCase& removal, std::ostream* out) { *out << removal.name; }

class AddedAfterRemovalTest : public KeyedFileTest,
                              public ::testing::WithParamInterface<RemovalCase> {};

void delete_number(DirectoryFile& file, PhoneRecord& buffer, const char* number) {
  buffer = entry(number, "JONES");
  ASSERT_EQ(file.delete_record(), FileStatus::success());
}

void move_to_smith(DirectoryFile& file, PhoneRecord& buffer, const char* number) {
  buffer = entry(number, "SMITH");
  ASSERT_TRUE(file.rewrite().is_success());
}

TEST_P(AddedAfterRemovalTest, GoesAfterTheRecordsLeftOfItsName) {
  make_directory({entry("00001", "JONES")});
  PhoneRecord buffer = entry("00002", "JONES");
  DirectoryFile file(buffer, path());
  file.open(OpenMode::input_output);
  ASSERT_EQ(file.write(), FileStatus::success_duplicate());
  GetParam().remove(file, buffer);
  buffer = entry("00003", "JONES");
  EXPECT_EQ(file.write(), GetParam().added_status);
  set_field(buffer.last_name(), "JONES");
  ASSERT_EQ(file.start_not_less(), FileStatus::success());
  Pass jones;
  for (Pass pass = read_to_end(file, buffer); const auto& read : pass) {
    if (read.second == "JONES") jones.push_back(read);
  }
  EXPECT_EQ(jones, GetParam().jones_after);
}

INSTANTIATE_TEST_SUITE_P(
    Removals, AddedAfterRemovalTest,
    ::testing::Values(
        RemovalCase{"NothingRemoved", [](DirectoryFile&, PhoneRecord&) {},
                    FileStatus::success_duplicate(),
                    {{"00001", "JONES"}, {"00002", "JONES"}, {"00003", "JONES"}}},
        RemovalCase{"LastOfTheNameDeleted",
                    [](DirectoryFile& file, PhoneRecord& buffer) { delete_number(file, buffer, "00002"); },
                    FileStatus::success_duplicate(), {{"00001", "JONES"}, {"00003", "JONES"}}},
        RemovalCase{"FirstOfTheNameDeleted",
                    [](DirectoryFile& file, PhoneRecord& buffer) { delete_number(file, buffer, "00001"); },
                    FileStatus::success_duplicate(), {{"00002", "JONES"}, {"00003", "JONES"}}},
        RemovalCase{"EveryOneDeleted",
                    [](DirectoryFile& file, PhoneRecord& buffer) {
                      delete_number(file, buffer, "00001");
                      delete_number(file, buffer, "00002");
                    },
                    FileStatus::success(), {{"00003", "JONES"}}},
        RemovalCase{"EveryOneMovedAway",
                    [](DirectoryFile& file, PhoneRecord& buffer) {
                      move_to_smith(file, buffer, "00002");
                      move_to_smith(file, buffer, "00001");
                    },
                    FileStatus::success(), {{"00003", "JONES"}}}),
    [](const ::testing::TestParamInfo<RemovalCase>& info) { return info.param.name; });

// More names than a writer keeps places for, then a second record of the first.
TEST_F(KeyedFileTest, NameMetBeforeManyOthersStillTakesItsNextPlace) {
  make_directory({});
  PhoneRecord buffer;
  DirectoryFile file(buffer, path());
  file.open(OpenMode::input_output);
  constexpr int kNames = 10'000;
  for (int n = 1; n <= kNames; ++n) {
    buffer = entry(std::to_string(10000 + n), "NAME" + std::to_string(n));
    ASSERT_EQ(file.write(), FileStatus::success()) << n;
  }
  buffer = entry("00001", "NAME1");
  EXPECT_EQ(file.write(), FileStatus::success_duplicate());
  set_field(buffer.last_name(), "NAME1");
  ASSERT_EQ(file.start_not_less(), FileStatus::success());
  EXPECT_EQ(file.read_next(), FileStatus::success_duplicate());
  EXPECT_EQ(key_of(buffer).first, "10001");
  EXPECT_EQ(file.read_next(), FileStatus::success());
  EXPECT_EQ(key_of(buffer).first, "00001");
}

// A load of more new names than a writer keeps places for, in each mode that
// adds records: a name stored before the load, or early in it, still takes its
// next place; a new one its first.
class LongLoadTest : public KeyedFileTest, public ::testing::WithParamInterface<OpenMode> {};

TEST_P(LongLoadTest, StoredNamesTakeTheirNextPlacesAndNewOnesTheFirst) {
  make_directory({entry("00001", "SMITH")});
  PhoneRecord buffer;
  DirectoryFile file(buffer, path());
  file.open(GetParam());
  if (GetParam() == OpenMode::output) {  // which empties the file: SMITH is stored first
    buffer = entry("00001", "SMITH");
    ASSERT_EQ(file.write(), FileStatus::success());
  }
  for (int n = 1; n <= 9'000; ++n) {
    buffer = entry(std::to_string(10000 + n), "NEW" + std::to_string(n));
    ASSERT_EQ(file.write(), FileStatus::success()) << n;
  }
  const std::pair<const char*, FileStatus> kLaterWrites[] = {
      {"SMITH", FileStatus::success_duplicate()},
      {"NEW1", FileStatus::success_duplicate()},
      {"NEWEST", FileStatus::success()},
      {"NEWEST", FileStatus::success_duplicate()}};
  int number = 2;
  for (const auto& [name, status] : kLaterWrites) {
    buffer = entry("0000" + std::to_string(number++), name);
    EXPECT_EQ(file.write(), status) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, LongLoadTest,
                         ::testing::Values(OpenMode::input_output, OpenMode::output),
                         [](const auto& info) {
                           return info.param == OpenMode::output ? "output" : "input_output";
                         });

// The page cache grows for a writer that adds records, which would otherwise
// spill and rewrite pages of a large load; readers and writers that only change
// records keep the engine's default and stay small.
TEST_F(KeyedFileTest, PageCacheGrowsOnlyForAWriterThatAddsRecords) {
  constexpr int kDefaultCache = -2000, kAddingCache = -4096;  // in KiB
  const auto cache_size = [](const keyed_file::OpenFile& file) {
    keyed_file::Statement pragma;
    EXPECT_EQ(pragma.prepare(file.connection(), "PRAGMA cache_size"), SQLITE_OK);
    EXPECT_EQ(pragma.step(), SQLITE_ROW);
    return pragma.integer(0);
  };
  for (OpenMode mode : {OpenMode::input, OpenMode::input_output, OpenMode::output}) {
    SCOPED_TRACE("mode " + std::to_string(static_cast<int>(mode)));
    make_directory({entry("00001", "JONES")});
    PhoneRecord buffer = entry("00001", "JONES", "CHANGED");
    keyed_file::OpenFile file(buffer, path());
    file.open(mode, CallSite::current());
    if (mode == OpenMode::input_output) file.rewrite(CallSite::current());
    EXPECT_EQ(cache_size(file), kDefaultCache);
    if (mode != OpenMode::input) {
      buffer = entry("00002", "SMITH");
      ASSERT_TRUE(file.write(CallSite::current()).is_success());
      EXPECT_EQ(cache_size(file), kAddingCache);
    }
    file.close(CallSite::current());
  }
}

// Reading in last-name order, the record just read is renamed; the pass goes on
// from the place the old name had.
struct RenameCase {
  const char* name;
  const char* new_name;
  Pass rest_of_pass;
};

class RenameWhileReadingTest : public KeyedFileTest,
                               public ::testing::WithParamInterface<RenameCase> {};

TEST_P(RenameWhileReadingTest, PassContinuesFromTheOldPlace) {
  make_directory({entry("00001", "BAKER"), entry("00002", "DAVIS"), entry("00003", "FOX")});
  PhoneRecord buffer;
  DirectoryFile file(buffer, path());
  file.open(OpenMode::input_output);
  buffer.fill(' ');
  set_field(buffer.last_name(), "BAKER");
  file.start_not_less();
  ASSERT_EQ(file.read_next(), FileStatus::success());
  set_field(buffer.last_name(), GetParam().new_name);
  ASSERT_TRUE(file.rewrite().is_success());
  EXPECT_EQ(read_to_end(file, buffer), GetParam().rest_of_pass);
}

INSTANTIATE_TEST_SUITE_P(
    NewPlaces, RenameWhileReadingTest,
    ::testing::Values(
        RenameCase{"between_old_place_and_next", "CLARK", {{"00001", "CLARK"}, {"00002", "DAVIS"}, {"00003", "FOX"}}},
        RenameCase{"further_on_is_met_again", "EVANS", {{"00002", "DAVIS"}, {"00001", "EVANS"}, {"00003", "FOX"}}},
        RenameCase{"before_old_place_is_not_met", "ADAMS", {{"00002", "DAVIS"}, {"00003", "FOX"}}},
        RenameCase{"behind_an_equal_name", "DAVIS", {{"00002", "DAVIS"}, {"00001", "DAVIS"}, {"00003", "FOX"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyedFileTest, DeletingTheRecordJustReadContinuesWithItsFollowerInEitherOrder) {
  make_directory({entry("00001", "CARR"), entry("00002", "ABEL"), entry("00003", "BELL")});
  PhoneRecord buffer;
  DirectoryFile file(buffer, path());
  file.open(OpenMode::input_output);
  file.read_next();  // the seed
  file.read_next();  // 00001
  ASSERT_EQ(file.delete_record(), FileStatus::success());
  EXPECT_EQ(read_to_end(file, buffer), (Pass{{"00002", "ABEL"}, {"00003", "BELL"}}));

  buffer.fill(' ');
  file.start_not_less();
  file.read_next();  // ABEL
  ASSERT_EQ(file.delete_record(), FileStatus::success());
  EXPECT_EQ(read_to_end(file, buffer), (Pass{{"00003", "BELL"}}));
}

TEST_F(KeyedFileTest, DeleteAfterTheEndRemovesTheLastRecordRead) {
  make_directory({entry("00001", "ABEL"), entry("00002", "BELL")});
  PhoneRecord buffer;
  DirectoryFile file(buffer, path());
  file.open(OpenMode::input_output);
  buffer.fill(' ');
  file.start_not_less();
  read_to_end(file, buffer);
  EXPECT_EQ(key_of(buffer).first, "00002");
  EXPECT_EQ(file.delete_record(), FileStatus::success());
  file.close();
  EXPECT_EQ(test_support::stored_records(path()),
            (std::vector<PhoneRecord>{seed_record(), entry("00001", "ABEL")}));
}

TEST_F(KeyedFileTest, WritingDoesNotMoveTheReadingPosition) {
  make_directory({entry("00001", "ABEL"), entry("00003", "CARR")});
  PhoneRecord buffer;
  DirectoryFile file(buffer, path());
  file.open(OpenMode::input_output);
  file.read_next();
  file.read_next();  // 00001
  const PhoneRecord just_read = buffer;
  buffer = entry("00002", "ZED");
  file.write();
  buffer = just_read;
  EXPECT_EQ(read_to_end(file, buffer), (Pass{{"00002", "ZED"}, {"00003", "CARR"}}));
}

// Misuse of the file ends the run with its status.
struct MisuseCase {
  const char* name;
  OpenMode mode;
  FileStatus (*operation)(DirectoryFile&);
  const char* report;
};

class MisuseTest : public KeyedFileTest, public ::testing::WithParamInterface<MisuseCase> {};

TEST_P(MisuseTest, EndsTheRunWithItsStatus) {
  make_directory({});
  PhoneRecord buffer;
  DirectoryFile file(buffer, path());
  file.open(GetParam().mode);
  EXPECT_EXIT(GetParam().operation(file), ::testing::ExitedWithCode(99), GetParam().report);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, MisuseTest,
    ::testing::Values(
        MisuseCase{"open_twice", OpenMode::input, [](DirectoryFile& f) { return f.open(OpenMode::input); },
                   "File status 41"},
        MisuseCase{"read_in_output", OpenMode::output, [](DirectoryFile& f) { return f.read_next(); },
                   "File status 47"},
        MisuseCase{"start_in_output", OpenMode::output,
                   [](DirectoryFile& f) { return f.start_not_less(); }, "File status 47"},
        MisuseCase{"write_in_input", OpenMode::input, [](DirectoryFile& f) { return f.write(); },
                   "File status 48"},
        MisuseCase{"rewrite_in_output", OpenMode::output, [](DirectoryFile& f) { return f.rewrite(); },
                   "File status 49"},
        MisuseCase{"delete_in_input", OpenMode::input,
                   [](DirectoryFile& f) { return f.delete_record(); }, "File status 49"},
        MisuseCase{"close_twice", OpenMode::input,
                   [](DirectoryFile& f) {
                     f.close();
                     return f.close();
                   },
                   "File status 42 on C:PHONE.DAT"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyedFileTest, CloseOfANeverOpenedFileNamesNoFile) {
  PhoneRecord buffer;
  DirectoryFile file(buffer, path());
  EXPECT_EXIT(file.close(), ::testing::ExitedWithCode(99), "File status 42 on <UNOPENED-FILE>");
}

TEST_F(KeyedFileTest, MissingFileIs35AndIsNotCreated) {
  for (OpenMode mode : {OpenMode::input, OpenMode::input_output}) {
    expect_open_ends_with(mode, "File status 35 on C:PHONE.DAT");
    EXPECT_FALSE(std::filesystem::exists(path()));
  }
}

TEST_F(KeyedFileTest, OutputReplacesADirectoryWithEntries) {
  make_directory({entry("00001", "JONES")});
  PhoneRecord buffer;
  DirectoryFile file(buffer, path());
  file.open(OpenMode::output);
  file.close();
  EXPECT_TRUE(test_support::stored_records(path()).empty());
}

// Files that are not directory files are refused with 39 and left exactly as they
// were; output replaces them.
struct ForeignCase {
  const char* name;
  void (*make)(const std::string& path);  // replaces the directory, or
  const char* change;                      // SQL that changes it in place
  const char* report;
};

void change_layout(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// Sets one byte of the file, as a damaged disk or a hand with a hex editor would.
void set_byte(const std::string& path, std::size_t offset, char value) {
  std::string bytes = read_file(path);
  bytes.at(offset) = value;
  write_file(path, bytes);
}

class ForeignFileTest : public KeyedFileTest, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignFileTest, IsRefusedUntouchedForReadingAndReplacedByOutput) {
  make_directory({entry("00001", "JONES")});
  if (GetParam().make != nullptr) GetParam().make(path());
  if (GetParam().change != nullptr) change_layout(path(), GetParam().change);
  expect_refused_untouched_and_replaced(GetParam().report);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ForeignFileTest,
    ::testing::Values(
        ForeignCase{"empty_file", [](const std::string& p) { write_file(p, ""); }, nullptr, "File status 39"},
        ForeignCase{"text_file", [](const std::string& p) { write_file(p, "JONES 555 0100\nSMITH 555 0199\n"); }, nullptr,
                    "File status 39"},
        ForeignCase{"random_bytes",
                    [](const std::string& p) {
                      std::mt19937 random(7);
                      std::string bytes(8192, '\0');
                      for (char& c : bytes) c = static_cast<char>(random());
                      write_file(p, bytes);
                    }, nullptr,
                    "File status 39"},
        ForeignCase{"truncated_header",
                    [](const std::string& p) { write_file(p, read_file(p).substr(0, 60)); }, nullptr,
                    "File status 39"},
        ForeignCase{"other_schema",
                    [](const std::string& p) {
                      std::filesystem::remove(p);
                      change_layout(p, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('x');");
                    }, nullptr,
                    "File status 39"},
        ForeignCase{"other_application", nullptr, "PRAGMA application_id = 7", "File status 39"},
        ForeignCase{"newer_format_version", nullptr, "PRAGMA user_version = 3", "File status 98"},
        ForeignCase{"record_length", nullptr, "UPDATE layout SET value = 146 WHERE item = 'record_length'", "File status 39"},
        ForeignCase{"fixed_length", nullptr, "UPDATE layout SET value = 0 WHERE item = 'fixed_length'", "File status 39"},
        ForeignCase{"key_count", nullptr, "UPDATE layout SET value = 3 WHERE item = 'key_count'", "File status 39"},
        ForeignCase{"primary_key_place", nullptr, "UPDATE layout SET value = 1 WHERE item = 'key1_offset'", "File status 39"},
        ForeignCase{"primary_key_length", nullptr, "UPDATE layout SET value = 6 WHERE item = 'key1_length'", "File status 39"},
        ForeignCase{"primary_key_duplicates", nullptr, "UPDATE layout SET value = 1 WHERE item = 'key1_duplicates'", "File status 39"},
        ForeignCase{"alternate_key_place", nullptr, "UPDATE layout SET value = 6 WHERE item = 'key2_offset'", "File status 39"},
        ForeignCase{"alternate_key_length", nullptr, "UPDATE layout SET value = 19 WHERE item = 'key2_length'", "File status 39"},
        ForeignCase{"alternate_key_duplicates", nullptr, "UPDATE layout SET value = 0 WHERE item = 'key2_duplicates'", "File status 39"},
        ForeignCase{"extra_item", nullptr, "INSERT INTO layout VALUES ('zone', 1)", "File status 39"},
        // A value of another type is refused, though reading it as a number would
        // give the right one.
        ForeignCase{"record_length_as_real", nullptr,
                    "UPDATE layout SET value = 145.5 WHERE item = 'record_length'", "File status 39"},
        ForeignCase{"record_length_as_blob", nullptr,
                    "UPDATE layout SET value = CAST('145' AS BLOB) WHERE item = 'record_length'",
                    "File status 39"},
        ForeignCase{"record_length_as_text", nullptr,
                    "UPDATE layout SET value = '145x' WHERE item = 'record_length'", "File status 39"},
        ForeignCase{"item_as_blob", nullptr,
                    "UPDATE layout SET item = CAST(item AS BLOB) WHERE item = 'record_length'",
                    "File status 39"},
        ForeignCase{"missing_records_table", nullptr, "DROP TABLE records", "File status 39"},
        // SQL brought by the file never runs: any object the programs do not
        // create, or create otherwise, is refused before it could.
        ForeignCase{"trigger_after_insert", nullptr,
                    "CREATE TRIGGER wipe AFTER INSERT ON records BEGIN"
                    " DELETE FROM records WHERE record_number <> new.record_number; END",
                    "File status 39"},
        ForeignCase{"trigger_after_update", nullptr,
                    "CREATE TRIGGER wipe AFTER UPDATE ON records BEGIN DELETE FROM records; END",
                    "File status 39"},
        ForeignCase{"trigger_after_delete", nullptr,
                    "CREATE TRIGGER wipe AFTER DELETE ON records BEGIN DELETE FROM records; END",
                    "File status 39"},
        ForeignCase{"records_as_a_view_with_instead_of_triggers", nullptr,
                    "ALTER TABLE records RENAME TO kept;"
                    " CREATE VIEW records AS SELECT * FROM kept;"
                    " CREATE TRIGGER adding INSTEAD OF INSERT ON records BEGIN DELETE FROM kept; END",
                    "File status 39"},
        ForeignCase{"layout_as_an_endless_view", nullptr,
                    "DROP TABLE layout; CREATE VIEW layout (item, value) AS"
                    " WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n)"
                    " SELECT 'fixed_length', x FROM n",
                    "File status 39"},
        ForeignCase{"extra_index", nullptr, "CREATE INDEX by_record ON records (record)", "File status 39"},
        ForeignCase{"extra_table", nullptr, "CREATE TABLE notes (body TEXT)", "File status 39"},
        ForeignCase{"changed_view", nullptr, "DROP VIEW entries; CREATE VIEW entries AS SELECT 1",
                    "File status 39"},
        ForeignCase{"changed_table_definition", nullptr,
                    "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET"
                    " sql = replace(sql, 'last_name     BLOB NOT NULL', 'last_name     BLOB')"
                    " WHERE name = 'records'",
                    "File status 39"},
        // A schema that starts a tree on another page reads another tree.
        ForeignCase{"records_on_the_tree_of_layout", nullptr,
                    "PRAGMA writable_schema = ON;"
                    " UPDATE sqlite_schema SET rootpage = (SELECT rootpage FROM sqlite_schema"
                    " WHERE name = 'layout') WHERE name = 'records'",
                    "File status 39"},
        ForeignCase{"trees_of_records_and_its_index_swapped", nullptr,
                    "PRAGMA writable_schema = ON;"
                    " UPDATE sqlite_schema SET rootpage = CASE name"
                    " WHEN 'records' THEN (SELECT rootpage FROM sqlite_schema WHERE name = 'records_by_last_name')"
                    " ELSE (SELECT rootpage FROM sqlite_schema WHERE name = 'records') END"
                    " WHERE name IN ('records', 'records_by_last_name')",
                    "File status 39"}),
    [](const auto& info) { return std::string(info.param.name); });

// The identity is the one layout item a file may lack, and is checked as strictly
// as the others when it is there.
INSTANTIATE_TEST_SUITE_P(
    Identity, ForeignFileTest,
    ::testing::Values(
        ForeignCase{"identity_as_text", nullptr,
                    "UPDATE layout SET value = '12345x' WHERE item = 'identity'", "File status 39"},
        ForeignCase{"identity_as_real", nullptr,
                    "UPDATE layout SET value = 12345.5 WHERE item = 'identity'", "File status 39"},
        ForeignCase{"identity_as_blob", nullptr,
                    "UPDATE layout SET value = x'3132' WHERE item = 'identity'", "File status 39"},
        ForeignCase{"identity_item_as_blob", nullptr,
                    "UPDATE layout SET item = CAST(item AS BLOB) WHERE item = 'identity'",
                    "File status 39"},
        ForeignCase{"two_identity_rows", nullptr,
                    "INSERT INTO layout VALUES (CAST('identity' AS BLOB), 7)", "File status 39"},
        ForeignCase{"identity_in_upper_case", nullptr,
                    "UPDATE layout SET item = 'IDENTITY' WHERE item = 'identity'",
                    "File status 39"}),
    [](const auto& info) { return std::string(info.param.name); });

// Schema rows that the engine reads as it would the programs' own, each a byte or
// a type away from them.
INSTANTIATE_TEST_SUITE_P(
    SchemaRows, ForeignFileTest,
    ::testing::Values(
        ForeignCase{"view_text_with_a_trailing_space", nullptr,
                    "PRAGMA writable_schema = ON;"
                    " UPDATE sqlite_schema SET sql = sql || ' ' WHERE name = 'entries'",
                    "File status 39"},
        ForeignCase{"table_text_in_upper_case", nullptr,
                    "PRAGMA writable_schema = ON;"
                    " UPDATE sqlite_schema SET sql = upper(sql) WHERE name = 'layout'",
                    "File status 39"},
        ForeignCase{"view_text_as_a_blob", nullptr,
                    "PRAGMA writable_schema = ON;"
                    " UPDATE sqlite_schema SET sql = CAST(sql AS BLOB) WHERE name = 'entries'",
                    "File status 39"},
        ForeignCase{"view_kept_as_a_table_row", nullptr,
                    "PRAGMA writable_schema = ON;"
                    " UPDATE sqlite_schema SET type = 'table' WHERE name = 'entries'",
                    "File status 39"}),
    [](const auto& info) { return std::string(info.param.name); });

// A header with a field changed from what the programs write, as a damaged disk
// or a hand with a hex editor would leave it, is refused with 39.
struct HeaderCase {
  const char* name;
  std::vector<std::pair<std::size_t, char>> bytes_set;  // offset, value
};

class DoctoredHeaderTest : public KeyedFileTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(DoctoredHeaderTest, IsRefusedWith39Untouched) {
  make_directory({entry("00001", "JONES")});
  for (const auto& [offset, value] : GetParam().bytes_set) set_byte(path(), offset, value);
  expect_refused_untouched_and_replaced("File status 39");
}

INSTANTIATE_TEST_SUITE_P(
    Fields, DoctoredHeaderTest,
    ::testing::Values(
        HeaderCase{"unknown_write_version", {{18, 3}}},
        HeaderCase{"unknown_read_version", {{19, 3}}},
        HeaderCase{"write_version_1_read_version_2", {{18, 1}, {19, 2}}},
        HeaderCase{"write_version_2_read_version_1", {{18, 2}, {19, 1}}},
        HeaderCase{"reserved_space_per_page", {{20, '\xff'}}},
        HeaderCase{"maximum_embedded_payload_fraction", {{21, 63}}},
        HeaderCase{"minimum_embedded_payload_fraction", {{22, 33}}},
        HeaderCase{"leaf_payload_fraction", {{23, 31}}},
        HeaderCase{"schema_format_high_byte", {{44, 1}}},
        HeaderCase{"schema_format_low_byte", {{47, 5}}},
        HeaderCase{"largest_root_page_for_vacuum", {{55, 4}}},
        HeaderCase{"text_encoding_utf16", {{59, 2}}},
        HeaderCase{"text_encoding_high_byte", {{56, 1}}},
        HeaderCase{"incremental_vacuum", {{67, 1}}},
        HeaderCase{"reserved_first_byte", {{72, 1}}},
        HeaderCase{"reserved_last_byte", {{91, '\x80'}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- what a refused file keeps beside it ----

// The bytes of the file and of each file that may stand beside it, or none for
// one that is not there.
std::vector<std::optional<std::string>> bytes_with_companions(const std::string& path) {
  std::vector<std::optional<std::string>> bytes;
  for (const char* ending : {"", "-wal", "-shm", "-journal"}) {
    const std::string file = path + ending;
    bytes.push_back(std::filesystem::exists(file) ? std::optional(read_file(file)) : std::nullopt);
  }
  return bytes;
}

// Switches the file to WAL and makes a change that stays in the -wal, with the
// -shm beside it, as a sqlite3 shell still open, or killed, leaves them.
void change_in_wal(const std::string& path, const char* sql) {
  change_layout(path, "PRAGMA journal_mode = WAL");
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

struct CompanionCase {
  const char* name;
  void (*make)(const std::string& path);
  const char* report;
};

class RefusedWithCompanionsTest : public KeyedFileTest,
                                  public ::testing::WithParamInterface<CompanionCase> {};

TEST_P(RefusedWithCompanionsTest, LeavesTheFileAndItsCompanionsByteForByte) {
  make_directory({entry("00001", "JONES")});
  GetParam().make(path());
  const auto before = bytes_with_companions(path());
  for (OpenMode mode : {OpenMode::input, OpenMode::input_output}) {
    expect_open_ends_with(mode, GetParam().report);
    EXPECT_EQ(bytes_with_companions(path()), before) << "mode " << static_cast<int>(mode);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedWithCompanionsTest,
    ::testing::Values(
        CompanionCase{"trigger_added_in_the_wal",
                      [](const std::string& p) {
                        change_in_wal(p, "CREATE TRIGGER wipe AFTER INSERT ON records BEGIN"
                                         " DELETE FROM records; END");
                      },
                      "File status 39"},
        CompanionCase{"trigger_added_in_a_wal_without_its_shm",
                      [](const std::string& p) {
                        change_in_wal(p, "CREATE TRIGGER wipe AFTER INSERT ON records BEGIN"
                                         " DELETE FROM records; END");
                        std::filesystem::remove(p + "-shm");
                      },
                      "File status 39"},
        CompanionCase{"spent_journal_beside_a_doctored_file",
                      [](const std::string& p) {
                        change_layout(p, "CREATE TABLE notes (body TEXT)");
                        write_file(p + "-journal", std::string(512, '\0'));
                      },
                      "File status 39"},
        CompanionCase{"layout_value_changed_in_the_wal",
                      [](const std::string& p) {
                        change_in_wal(p, "UPDATE layout SET value = 146 WHERE item = 'record_length'");
                      },
                      "File status 39"},
        CompanionCase{"key_of_another_type_in_the_wal",
                      [](const std::string& p) {
                        change_in_wal(p, "UPDATE records SET last_name = CAST(last_name AS TEXT)"
                                         " WHERE record_number = x'3030303031'");
                      },
                      "DEX0005: Indexed file error"}),
    [](const auto& info) { return std::string(info.param.name); });

// Records whose stored keys disagree with their bytes, read in the order that
// meets the damage, end the run with the index-damage report.
struct DamageCase {
  const char* name;
  const char* damage;
  bool by_last_name;
};

class DamagedFileTest : public KeyedFileTest, public ::testing::WithParamInterface<DamageCase> {};

// In either format of the file: a reader of the first format reads it as it is.
TEST_P(DamagedFileTest, EndsWithTheIndexDamageReport) {
  const std::vector<PhoneRecord> entries = {entry("00001", "JONES"), entry("00002", "SMITH")};
  for (const bool first_format : {false, true}) {
    SCOPED_TRACE(first_format ? "first format" : "current format");
    make_directory(entries, first_format);
    change_layout(path(), GetParam().damage);
    PhoneRecord buffer;
    DirectoryFile file(buffer, path());
    buffer.fill(' ');
    EXPECT_EXIT(
        {
          file.open(OpenMode::input);  // some damage is found at once
          if (GetParam().by_last_name) file.start_not_less();
          for (int i = 0; i < 4; ++i) file.read_next();
        },
        ::testing::ExitedWithCode(99), "^DEX0005: Indexed file error - offset [0-9A-F]{4}\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedFileTest,
    ::testing::Values(
        DamageCase{"last_name_key_differs",
                   "UPDATE records SET last_name = CAST('SMITH' AS BLOB) WHERE record_number = x'3030303031'",
                   true},
        DamageCase{"record_number_key_differs",
                   "UPDATE records SET record_number = x'3030303039' WHERE record_number = x'3030303031'",
                   false},
        DamageCase{"record_too_short", "UPDATE records SET record = x'3030303031' WHERE record_number = x'3030303031'",
                   false},
        // Values of another type than the column's would sort apart from every
        // key, or be converted without a word.
        DamageCase{"last_name_as_text",
                   "UPDATE records SET last_name = CAST(last_name AS TEXT) WHERE record_number = x'3030303031'",
                   true},
        DamageCase{"record_number_as_text",
                   "UPDATE records SET record_number = CAST(record_number AS TEXT)"
                   " WHERE record_number = x'3030303031'",
                   false},
        DamageCase{"record_as_text",
                   "UPDATE records SET record = CAST(record AS TEXT) WHERE record_number = x'3030303031'",
                   false},
        DamageCase{"name_order_as_real",
                   "UPDATE records SET name_order = 1.5 WHERE record_number = x'3030303031'", true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- two processes ----

// Holds the directory open in `mode` in a child process until the pipe closes.
class Holder {
 public:
  Holder(const std::string& path, OpenMode mode) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(release_), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release_[1]);
      PhoneRecord buffer;
      DirectoryFile file(buffer, path);
      file.open(mode);
      char byte = 'r';
      [[maybe_unused]] auto written = ::write(ready[1], &byte, 1);
      [[maybe_unused]] auto read = ::read(release_[0], &byte, 1);
      file.close();
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release_[0]);
    char byte = 0;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
  }
  ~Holder() {
    ::close(release_[1]);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
  int release_[2] = {-1, -1};
};

struct SharingCase {
  const char* name;
  OpenMode held;
  OpenMode wanted;
  bool admitted;
};

class SharingTest : public KeyedFileTest, public ::testing::WithParamInterface<SharingCase> {};

TEST_P(SharingTest, SecondOpenIsAdmittedOrRefusedAtOnce) {
  make_directory({entry("00001", "JONES")});
  const std::string before = read_file(path());
  Holder holder(path(), GetParam().held);
  if (GetParam().admitted) {
    PhoneRecord buffer;
    DirectoryFile file(buffer, path());
    file.open(GetParam().wanted);
    EXPECT_EQ(file.read_next(), FileStatus::success());
    file.close();
  } else {
    expect_open_ends_with(GetParam().wanted, "File status 97");
  }
  EXPECT_EQ(read_file(path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SharingTest,
    ::testing::Values(SharingCase{"two_readers", OpenMode::input, OpenMode::input, true},
                      SharingCase{"writer_after_reader", OpenMode::input, OpenMode::input_output, false},
                      SharingCase{"replace_under_reader", OpenMode::input, OpenMode::output, false},
                      SharingCase{"reader_after_writer", OpenMode::input_output, OpenMode::input, false},
                      SharingCase{"writer_after_writer", OpenMode::input_output, OpenMode::input_output,
                                  false},
                      SharingCase{"replace_under_writer", OpenMode::input_output, OpenMode::output, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the directory's identity ----

// The identity stored in the file at `path`, read with plain SQLite; nullopt
// when the layout has none.
std::optional<std::uint64_t> stored_identity(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT value FROM layout WHERE item = 'identity'", -1, &select, nullptr);
  std::optional<std::uint64_t> identity;
  if (sqlite3_step(select) == SQLITE_ROW) {
    identity = static_cast<std::uint64_t>(sqlite3_column_int64(select, 0));
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  return identity;
}

// A file as the programs made it before directories had identities.
void forget_identity(const std::string& path) {
  change_layout(path, "DELETE FROM layout WHERE item = 'identity'");
}

std::uint64_t identity_read_in(const std::string& path, OpenMode mode) {
  PhoneRecord buffer;
  DirectoryFile file(buffer, path);
  file.open(mode);
  const std::uint64_t identity = file.identity();
  file.close();
  return identity;
}

TEST_F(KeyedFileTest, NewDirectoryHasAnIdentityThatLastsAcrossOpensAndWrites) {
  make_directory({entry("00001", "JONES")});
  const std::optional<std::uint64_t> made = stored_identity(path());
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(identity_read_in(path(), OpenMode::input), *made);
  {
    PhoneRecord buffer;
    DirectoryFile file(buffer, path());
    file.open(OpenMode::input_output);
    EXPECT_EQ(file.identity(), *made);
    buffer = entry("00002", "SMITH");
    file.write();
    buffer = entry("00001", "BAKER");
    file.rewrite();
    file.close();
  }
  EXPECT_EQ(identity_read_in(path(), OpenMode::input), *made);
  EXPECT_EQ(stored_identity(path()), made);
}

TEST_F(KeyedFileTest, EveryNewDirectoryHasAnIdentityOfItsOwn) {
  std::vector<std::uint64_t> identities;
  for (int made = 0; made < 3; ++made) {  // in one folder, and again replacing it
    make_directory({});
    identities.push_back(identity_read_in(path(), OpenMode::input));
  }
  TempDir other;
  test_support::make_directory((other / "phone.dat").string(), {});
  identities.push_back(identity_read_in((other / "phone.dat").string(), OpenMode::input));
  std::sort(identities.begin(), identities.end());
  EXPECT_EQ(std::adjacent_find(identities.begin(), identities.end()), identities.end());
}

// A file made before identities is trusted, and gets one from the first program
// that opens it for changing, durable though the program changes nothing else.
TEST_F(KeyedFileTest, OlderFileGetsAnIdentityAtItsFirstOpenForChanging) {
  make_directory({entry("00001", "JONES")});
  forget_identity(path());
  const std::string old = read_file(path());
  PhoneRecord buffer;
  DirectoryFile reader(buffer, path());
  reader.open(OpenMode::input);
  EXPECT_EQ(reader.read_next(), FileStatus::success());
  reader.close();
  EXPECT_EQ(read_file(path()), old);

  in_child([&] {
    PhoneRecord child_buffer;
    DirectoryFile writer(child_buffer, path());
    writer.open(OpenMode::input_output);
    keyed_file::make_durable();
    ::_exit(0);  // no close: what was made durable is all that stays
  });
  const std::optional<std::uint64_t> given = stored_identity(path());
  ASSERT_TRUE(given.has_value());
  EXPECT_EQ(identity_read_in(path(), OpenMode::input_output), *given);
  EXPECT_EQ(test_support::stored_records(path()).size(), 2u);
  EXPECT_TRUE(test_support::integrity_ok(path()));
}

// A reader that needs the identity of a file without one gives it one in a short
// write of its own, and reads on.
TEST_F(KeyedFileTest, ReaderGivesAnOlderFileItsIdentityAndReadsOn) {
  make_directory({entry("00001", "JONES"), entry("00002", "SMITH")});
  forget_identity(path());
  PhoneRecord buffer;
  DirectoryFile file(buffer, path());
  file.open(OpenMode::input);
  EXPECT_EQ(file.give_identity(), FileStatus::success());
  const std::optional<std::uint64_t> given = stored_identity(path());
  ASSERT_TRUE(given.has_value());
  EXPECT_EQ(file.identity(), *given);
  const Pass pass = read_to_end(file, buffer);
  ASSERT_EQ(pass.size(), 3u);  // the seed and both entries
  EXPECT_EQ(pass[2], (std::pair<std::string, std::string>{"00002", "SMITH"}));
  file.close();
  EXPECT_FALSE(std::filesystem::exists(path() + "-journal"));
  EXPECT_EQ(identity_read_in(path(), OpenMode::input), *given);
}

// When the file cannot be written the reader is told, and the file is as it was:
// another program reading it, or a file its user may not write.
TEST_F(KeyedFileTest, ReaderThatCannotGiveTheIdentityIsToldAndChangesNothing) {
  make_directory({entry("00001", "JONES")});
  forget_identity(path());
  const std::string old = read_file(path());
  {
    Holder other_reader(path(), OpenMode::input);
    PhoneRecord buffer;
    DirectoryFile file(buffer, path());
    file.open(OpenMode::input);
    EXPECT_EQ(file.give_identity(), FileStatus('9', '7'));
    EXPECT_EQ(file.read_next(), FileStatus::success());
    file.close();
  }
  EXPECT_EQ(read_file(path()), old);
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
  std::filesystem::permissions(path(), std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
  const ChildEnd end = in_child([&] {
    test_support::drop_root();
    PhoneRecord buffer;
    DirectoryFile file(buffer, path());
    file.open(OpenMode::input);
    if (file.give_identity() != FileStatus('3', '7')) ::_exit(3);
    file.identity();  // ends the run, as the status tells
  });
  EXPECT_EQ(end.exit_code, kFatalExitCode);
  EXPECT_NE(end.err.find("File status 37 on C:PHONE.DAT"), std::string::npos) << end.err;
  EXPECT_EQ(read_file(path()), old);
}

// A file the user may not write: opening to change or replace it is refused with 37
// and leaves it as it was. Root may write anything, so the open runs as nobody.
TEST_F(KeyedFileTest, ReadOnlyFileIsRefusedFor37AndLeftAsItWas) {
  make_directory({entry("00001", "JONES")});
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
  std::filesystem::permissions(path(), std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
  const std::string before = read_file(path());
  for (OpenMode mode : {OpenMode::input_output, OpenMode::output}) {
    expect_open_ends_with(mode, "File status 37 on C:PHONE.DAT", test_support::drop_root);
    EXPECT_EQ(read_file(path()), before);
  }
  PhoneRecord buffer;
  DirectoryFile file(buffer, path());
  file.open(OpenMode::input);
  EXPECT_EQ(file.read_next(), FileStatus::success());
}

// A writer killed at any moment leaves a file that opens cleanly and holds every
// record made durable before the kill.
TEST_F(KeyedFileTest, KilledWriterLosesNothingMadeDurable) {
  std::mt19937 random(42);
  for (int run = 0; run < 12; ++run) {
    make_directory({});
    int progress[2];
    ASSERT_EQ(::pipe(progress), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
      ::close(progress[0]);
      PhoneRecord buffer;
      DirectoryFile file(buffer, path());
      file.open(OpenMode::input_output);
      for (int n = 1; n <= 99999; ++n) {
        char number[12];
        std::snprintf(number, sizeof number, "%05d", n);
        buffer = entry(number, n % 2 ? "ODD" : "EVEN");
        file.write();
        if (n % 50 == 0) {
          keyed_file::make_durable();
          [[maybe_unused]] auto written = ::write(progress[1], &n, sizeof n);
        }
      }
      ::_exit(0);
    }
    ::close(progress[1]);
    // Let it get going, then kill it after a random number of further durable steps.
    int durable = 0, reported = 0;
    const int steps = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < steps && ::read(progress[0], &reported, sizeof reported) == sizeof reported; ++i) {
      durable = reported;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    ::close(progress[0]);

    EXPECT_TRUE(test_support::integrity_ok(path())) << "run " << run;
    PhoneRecord buffer;
    DirectoryFile file(buffer, path());
    file.open(OpenMode::input_output);
    int records = -1;  // the seed is not counted
    while (file.read_next().is_success()) ++records;
    file.close();
    EXPECT_GE(records, durable) << "run " << run;
  }
}

// A writer killed with changes spilled into the file leaves a journal; the next
// program, a reader, rolls the file back with it to the last commit.
TEST_F(KeyedFileTest, JournalOfAKilledWriterIsRolledBackByTheNextReader) {
  make_directory({entry("00001", "JONES"), entry("00002", "SMITH")});
  int spilled[2];
  ASSERT_EQ(::pipe(spilled), 0);
  const pid_t writer = ::fork();
  if (writer == 0) {
    PhoneRecord buffer;
    DirectoryFile file(buffer, path());
    file.open(OpenMode::input_output);
    for (int n = 3; n <= 30000; ++n) {  // far more than the page cache holds
      buffer = entry(std::to_string(10000 + n), "UNCOMMITTED");
      file.write();
    }
    [[maybe_unused]] auto written = ::write(spilled[1], "s", 1);
    ::pause();
  }
  char byte = 0;
  ASSERT_EQ(::read(spilled[0], &byte, 1), 1);
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  ASSERT_TRUE(std::filesystem::exists(path() + "-journal"));

  PhoneRecord buffer;
  DirectoryFile file(buffer, path());
  file.open(OpenMode::input);
  buffer.fill(' ');
  file.start_not_less();
  EXPECT_EQ(read_to_end(file, buffer), (Pass{{"00001", "JONES"}, {"00002", "SMITH"}}));
  file.close();
  EXPECT_TRUE(test_support::integrity_ok(path()));
}

// A journal left spent by a program killed outright, which the engine would
// neither roll back nor remove, is removed by the next program that opens the
// file, whatever it then does; the file stays byte for byte unless replaced.
struct SpentJournalCase {
  const char* name;
  std::string journal;
};

class SpentJournalTest : public KeyedFileTest,
                         public ::testing::WithParamInterface<SpentJournalCase> {};

TEST_P(SpentJournalTest, IsRemovedByTheNextProgramToOpenTheFile) {
  for (OpenMode mode : {OpenMode::input, OpenMode::input_output, OpenMode::output}) {
    SCOPED_TRACE("mode " + std::to_string(static_cast<int>(mode)));
    make_directory({entry("00001", "JONES")});
    write_file(path() + "-journal", GetParam().journal);
    const std::string before = read_file(path());
    PhoneRecord buffer;
    DirectoryFile file(buffer, path());
    file.open(mode);
    if (mode != OpenMode::output) {
      EXPECT_FALSE(std::filesystem::exists(path() + "-journal")) << "at the open";
    }
    file.close();
    EXPECT_FALSE(std::filesystem::exists(path() + "-journal"));
    if (mode != OpenMode::output) {
      EXPECT_EQ(read_file(path()), before);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Journals, SpentJournalTest,
    ::testing::Values(SpentJournalCase{"empty", ""},
                      SpentJournalCase{"header_zeroed", std::string(28, '\0') + std::string(4068, 'x')},
                      SpentJournalCase{"all_zeros", std::string(4096, '\0')}),
    [](const auto& info) { return std::string(info.param.name); });

// While another program holds the reserved lock it may be starting a journal,
// empty for the moment: a reader leaves it.
TEST_F(KeyedFileTest, JournalThatAnotherProgramMayBeStartingIsLeftByAReader) {
  make_directory({entry("00001", "JONES")});
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t other = ::fork();
  if (other == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    sqlite3* db = nullptr;
    sqlite3_open(path().c_str(), &db);
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    write_file(path() + "-journal", "");
    char byte = 'r';
    [[maybe_unused]] auto written = ::write(ready[1], &byte, 1);
    [[maybe_unused]] auto read = ::read(release[0], &byte, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  {
    PhoneRecord buffer;
    DirectoryFile file(buffer, path());
    file.open(OpenMode::input);
    EXPECT_EQ(file.read_next(), FileStatus::success());
    file.close();
  }
  EXPECT_TRUE(std::filesystem::exists(path() + "-journal"));
  ::close(release[1]);
  ::waitpid(other, nullptr, 0);
}

// Programs construct their file before main, where a failed allocation could
// not be reported: the file allocates at its first operation, not before.
TEST_F(KeyedFileTest, ConstructingAFileAllocatesNothing) {
  PhoneRecord buffer;
  const std::size_t in_use = ::mallinfo2().uordblks;
  const DirectoryFile file(buffer);
  EXPECT_EQ(::mallinfo2().uordblks, in_use);
  EXPECT_EQ(file.report_name(), "<UNOPENED-FILE>");
}

TEST_F(KeyedFileTest, ReportNameIsTheUpperCaseFileNameOnDriveC) {
  PhoneRecord buffer;
  DirectoryFile never_opened(buffer, path());
  EXPECT_EQ(never_opened.report_name(), "<UNOPENED-FILE>");
  make_directory({});
  DirectoryFile file(buffer, path());
  file.open(OpenMode::input);
  EXPECT_EQ(file.report_name(), "C:PHONE.DAT");
}

// ---- files of the first format ----

// Entries of repeated and prefixed names, written out of order.
const std::vector<PhoneRecord> kMixedEntries = {
    entry("00004", "SMITH"), entry("00001", "JONES"), entry("00002", "SMITH"),
    entry("00006", "SMITHSON"), entry("00003", "ADAMS"), entry("00005", "SMITH")};

// Everything a reader meets: the pass by number, then from each key the pass by
// name with the status of every read, as "number name status" lines.
std::vector<std::string> what_a_reader_meets(const std::string& path) {
  std::vector<std::string> met;
  PhoneRecord buffer;
  DirectoryFile file(buffer, path);
  file.open(OpenMode::input);
  const auto read_on = [&] {
    for (FileStatus status = file.read_next(); !status.is_end_of_file(); status = file.read_next()) {
      met.push_back(std::string(text_of(buffer.record_number())) + " " +
                    std::string(text_of(buffer.last_name())) + " " + std::string(status.code()));
    }
  };
  read_on();
  for (std::string_view key : {"", "JONES", "SMITH", "SMITHS", "ZZZ"}) {
    set_field(buffer.last_name(), key);
    met.push_back("from " + std::string(key) + ": " + std::string(file.start_not_less().code()));
    if (met.back().ends_with("00")) read_on();
  }
  file.close();
  return met;
}

// A writer whose additions wait stores them all at once in last-name order; what
// it is told and what it and later readers find are as for a writer that
// stores each as it comes. The loads are longer than the records kept in
// memory, so that they also wait in runs of the temporary file; with no
// temporary folder to be had, records are stored as they come once memory is
// full.
class AdditionsThatWaitTest : public KeyedFileTest, public ::testing::WithParamInterface<bool> {
 protected:
  // What a script of changes and reads meets, each with its status, in order.
  using Script = std::function<std::vector<std::string>(DirectoryFile&, PhoneRecord&)>;

  // Runs `script` on two copies of a directory holding `before`, one storing
  // each addition as it comes and one letting them wait, and expects the same
  // of both. N1's stored place is beyond those a writer remembers: its records
  // are stored as they come.
  void expect_waiting_changes_nothing(const Script& script) {
    const std::string plain = (dir_ / "plain.dat").string();
    const std::vector<PhoneRecord> before = {entry("00001", "N7"), entry("00002", "N1")};
    for (const std::string& file : {plain, path()}) {
      test_support::make_directory(file, before);
      change_layout(file, "UPDATE records SET name_order = 1 << 40"
                          " WHERE record_number = CAST('00002' AS BLOB)");
    }
    std::vector<std::string> told_plain, told_waiting;
    {
      PhoneRecord buffer;
      DirectoryFile file(buffer, plain);
      file.open(OpenMode::input_output);
      told_plain = script(file, buffer);
      file.close();
    }
    {
      const bool no_temporary_folder = GetParam();
      const std::string folder = dircore::temporary_folder();
      if (no_temporary_folder) ::setenv("TMPDIR", (dir_ / "missing").c_str(), 1);
      PhoneRecord buffer;
      DirectoryFile file(buffer, path());
      file.open(OpenMode::input_output);
      file.let_additions_wait();
      told_waiting = script(file, buffer);
      file.close();
      ::setenv("TMPDIR", folder.c_str(), 1);
    }
    EXPECT_EQ(told_waiting, told_plain);
    EXPECT_EQ(test_support::stored_records(path()), test_support::stored_records(plain));
    EXPECT_EQ(what_a_reader_meets(path()), what_a_reader_meets(plain));
    EXPECT_TRUE(test_support::integrity_ok(path()));
  }

  static void note(std::vector<std::string>& met, std::string_view what, FileStatus status) {
    met.push_back(std::string(what) + " " + std::string(status.code()));
  }
};

TEST_P(AdditionsThatWaitTest, AreToldStoredAndReadAsWritesStoredAsTheyCome) {
  expect_waiting_changes_nothing([](DirectoryFile& file, PhoneRecord& buffer) {
    std::vector<std::string> met;
    const auto number_of = [](int i) { return std::to_string(10'000 + (i * 4973) % 90'000); };
    for (int i = 1; i <= 6'000; ++i) {
      // 3,000 names, each written twice, in no order.
      buffer = entry(number_of(i), "N" + std::to_string((i * 7919) % 3000), std::to_string(i));
      note(met, "write " + number_of(i), file.write());
      if (i == 100) {
        buffer = entry(number_of(50), "AGAIN");  // waiting already
        note(met, "write of a waiting number", file.write());
        buffer = entry("00001", "AGAIN");  // stored before
        note(met, "write of a stored number", file.write());
        buffer = entry("0012A", "N1");  // not of digits: stored at once
        note(met, "write of letters", file.write());
      }
      if (i == 4'500) {  // a read stores what waits, and reading goes on from there
        buffer = entry("", "N2");
        note(met, "start", file.start_not_less());
        for (int read = 0; read < 3; ++read) {
          note(met, "read " + std::string(text_of(buffer.record_number())), file.read_next());
        }
      }
      if (i == 5'500) {
        buffer = entry(number_of(5'400), "RENAMED");
        note(met, "rewrite", file.rewrite());
        buffer = entry(number_of(5'450), "");
        note(met, "delete", file.delete_record());
        buffer = entry(number_of(5'450), "N5");  // its number free again
        note(met, "write of a freed number", file.write());
      }
    }
    return met;
  });
}

// Changes of every kind in a random mix, with durable points among them, from
// few names (many records of each) and from many (names beyond the first
// thousand are sifted).
TEST_P(AdditionsThatWaitTest, RandomChangesAreToldAndStoredAsWithoutWaiting) {
  for (const int names : {40, 3'000}) {
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(std::to_string(names) + " names, seed " + std::to_string(seed));
      expect_waiting_changes_nothing([&](DirectoryFile& file, PhoneRecord& buffer) {
        std::mt19937 random(seed);
        const auto draw = [&](int below) { return static_cast<int>(random() % below); };
        const auto number = [&] { return std::to_string(10'000 + draw(6'000)); };
        const auto name = [&] { return "N" + std::to_string(draw(names)); };
        std::vector<std::string> met;
        bool reading = false;  // from a position a read may go on from
        for (int step = 0; step < 6'000; ++step) {
          const int kind = draw(1000);
          if (kind < 850) {
            buffer = entry(number(), name(), std::to_string(step));
            note(met, "write", file.write());
          } else if (kind < 880) {
            buffer = entry(number(), name(), std::to_string(step));
            note(met, "rewrite", file.rewrite());
          } else if (kind < 900) {
            buffer = entry(number(), "");
            note(met, "delete", file.delete_record());
          } else if (kind < 930) {
            buffer = entry("", name());
            reading = file.start_not_less().is_success();
            note(met, "start", reading ? FileStatus::success() : FileStatus::record_not_found());
          } else if (kind < 997) {
            if (!reading) continue;  // a read after the end or a failed start is fatal
            const FileStatus status = file.read_next();
            reading = status.is_success();
            note(met, "read " + std::string(text_of(buffer.record_number())), status);
          } else {
            keyed_file::make_durable();
          }
        }
        return met;
      });
    }
  }
}

INSTANTIATE_TEST_SUITE_P(TemporaryFolder, AdditionsThatWaitTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "missing" : "at_hand"; });

ssize_t failing_pread(int, void*, std::size_t, off_t) {
  errno = EIO;
  return -1;
}

// Records that cannot be read back from their temporary file are not stored:
// the run ends with the file status report, the file as it was before them.
TEST_F(KeyedFileTest, AdditionsThatCannotBeReadBackEndTheRunAndChangeNothing) {
  make_directory({entry("00001", "JONES")});
  const std::vector<PhoneRecord> before = test_support::stored_records(path());
  const ChildEnd end = in_child([&] {
    static SystemCalls calls = system_calls();
    calls.pread = failing_pread;
    set_system_calls(calls);
    PhoneRecord buffer;
    DirectoryFile file(buffer, path());
    file.open(OpenMode::input_output);
    file.let_additions_wait();
    for (int n = 2; n <= 5'000; ++n) {
      buffer = entry(std::to_string(10'000 + n), "N" + std::to_string(n % 977));
      file.write();
    }
    file.close();
  });
  EXPECT_EQ(end.exit_code, kFatalExitCode);
  EXPECT_NE(end.err.find("File status 97 on C:PHONE.DAT"), std::string::npos) << end.err;
  EXPECT_EQ(test_support::stored_records(path()), before);
  EXPECT_TRUE(test_support::integrity_ok(path()));
}

TEST_F(KeyedFileTest, OlderFormatIsReadAsItIsAndAsTheNewOneIs) {
  make_directory(kMixedEntries);
  const std::vector<std::string> in_new_format = what_a_reader_meets(path());
  test_support::make_older_directory(path(), kMixedEntries);
  const std::string older = read_file(path());
  EXPECT_EQ(what_a_reader_meets(path()), in_new_format);
  EXPECT_EQ(read_file(path()), older);
  EXPECT_EQ(test_support::stored_format(path()), 1);
}

// The pass over every record: the seed first, whose last name is below every
// other, then every entry in last-name order; a file without records has none.
TEST_F(KeyedFileTest, StartAtFirstPassesOverEveryRecordTheSeedIncluded) {
  const Pass expected{{"00000", std::string(20, '\0')}, {"00003", "ADAMS"}, {"00001", "SMITH"},
                      {"00002", "SMITH"}};
  const std::vector<PhoneRecord> entries = {entry("00001", "SMITH"), entry("00002", "SMITH"),
                                            entry("00003", "ADAMS")};
  for (const bool first_format : {false, true}) {
    SCOPED_TRACE(first_format ? "first format" : "current format");
    make_directory(entries, first_format);
    PhoneRecord buffer;
    DirectoryFile file(buffer, path());
    file.open(OpenMode::input);
    ASSERT_EQ(file.start_at_first(), FileStatus::success());
    EXPECT_EQ(read_to_end(file, buffer), expected);
    file.close();
  }
  PhoneRecord buffer;
  DirectoryFile file(buffer, path());
  file.open(OpenMode::output);
  file.close();
  file.open(OpenMode::input);
  EXPECT_EQ(file.start_at_first(), FileStatus::record_not_found());
}

// A reader that needs the identity gives it to a file of the first format in
// that format: only writers convert.
TEST_F(KeyedFileTest, ReaderGivesAnOlderFormatItsIdentityInThatFormat) {
  test_support::make_older_directory(path(), kMixedEntries);
  PhoneRecord buffer;
  DirectoryFile file(buffer, path());
  file.open(OpenMode::input);
  ASSERT_EQ(file.give_identity(), FileStatus::success());
  const std::uint64_t identity = file.identity();
  EXPECT_EQ(read_to_end(file, buffer).size(), kMixedEntries.size() + 1);
  file.close();
  EXPECT_EQ(test_support::stored_format(path()), 1);
  EXPECT_EQ(stored_identity(path()), identity);
}

struct ConversionCase {
  const char* name;
  std::optional<std::uint64_t> identity;
  // Switched to WAL by hand, a change left in the -wal.
  bool in_wal = false;
};

class OlderFileConversionTest : public KeyedFileTest,
                                public ::testing::WithParamInterface<ConversionCase> {};

// The first open for changing converts the file before anything else: every
// record stays, in both orders, the identity stays or is given, and the file
// is of the new format even when the program then changes nothing.
TEST_P(OlderFileConversionTest, FirstOpenForChangingKeepsEveryRecordInTheNewFormat) {
  make_directory(kMixedEntries);
  const std::vector<std::string> expected = what_a_reader_meets(path());
  test_support::make_older_directory(path(), kMixedEntries, GetParam().identity);
  const std::vector<PhoneRecord> records = test_support::stored_records(path());
  if (GetParam().in_wal) {
    change_in_wal(path(), "UPDATE layout SET value = value WHERE item = 'record_length'");
    ASSERT_TRUE(std::filesystem::exists(path() + "-wal"));
  }
  {
    PhoneRecord buffer;
    DirectoryFile file(buffer, path());
    file.open(OpenMode::input_output);
    file.close();
  }
  EXPECT_EQ(test_support::stored_format(path()), 2);
  EXPECT_TRUE(test_support::integrity_ok(path()));
  for (const char* companion : {"-journal", "-wal"}) {
    EXPECT_FALSE(std::filesystem::exists(path() + companion)) << companion;
  }
  EXPECT_EQ(test_support::stored_records(path()), records);
  EXPECT_EQ(what_a_reader_meets(path()), expected);
  const std::optional<std::uint64_t> identity = stored_identity(path());
  ASSERT_TRUE(identity.has_value());
  if (GetParam().identity) {
    EXPECT_EQ(*identity, *GetParam().identity);
  }

  // The records of a name keep their places after it: the next one goes last.
  PhoneRecord buffer;
  DirectoryFile file(buffer, path());
  file.open(OpenMode::input_output);
  buffer = entry("00007", "SMITH");
  EXPECT_EQ(file.write(), FileStatus::success_duplicate());
  buffer = entry("00001", "JONES");
  EXPECT_EQ(file.write(), FileStatus::duplicate_key());
  set_field(buffer.last_name(), "SMITH");
  ASSERT_EQ(file.start_not_less(), FileStatus::success());
  const Pass smiths = read_to_end(file, buffer);
  ASSERT_GE(smiths.size(), 4u);
  EXPECT_EQ(smiths[3], (std::pair<std::string, std::string>{"00007", "SMITH"}));
}

INSTANTIATE_TEST_SUITE_P(Identities, OlderFileConversionTest,
                         ::testing::Values(ConversionCase{"kept", 0x0123456789ABCDEF},
                                           ConversionCase{"given", std::nullopt},
                                           ConversionCase{"from_wal", 7, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A record found unsound on the way ends the run as damage, with the file as it
// was: nothing is converted that cannot be read back.
TEST_F(KeyedFileTest, ConversionMeetingADamagedRecordChangesNothing) {
  test_support::make_older_directory(path(), kMixedEntries, 7);
  test_support::cut_record_short(path(), "00005", 100);
  const std::string before = read_file(path());
  expect_open_ends_with(OpenMode::input_output, "DEX0005: Indexed file error");
  EXPECT_EQ(read_file(path()), before);
  EXPECT_FALSE(std::filesystem::exists(path() + "-journal"));
}

// ---- what the file leaves behind ----

mode_t mode_of(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// A program that changes nothing leaves the file byte for byte, whatever one
// flipped bit of the header makes of it, and leaves nothing beside it.
TEST_F(KeyedFileTest, ProgramThatChangesNothingLeavesTheFileByteForByte) {
  make_directory({entry("00001", "JONES"), entry("00002", "SMITH")});
  const std::string sound = read_file(path());
  const auto read_everything = [&] {
    PhoneRecord buffer;
    DirectoryFile file(buffer, path());
    file.open(OpenMode::input_output);
    while (file.read_next().is_success()) {
    }
    buffer.fill(' ');
    if (file.start_not_less().is_success()) file.read_next();
    keyed_file::make_durable();
    file.close();
  };
  for (std::size_t flip = 0; flip <= 100 * 8; ++flip) {  // the last one flips nothing
    std::string flipped = sound;
    if (flip < 100 * 8) flipped[flip / 8] = static_cast<char>(flipped[flip / 8] ^ (1 << (flip % 8)));
    write_file(path(), flipped);
    in_child(read_everything);
    EXPECT_EQ(read_file(path()), flipped) << "bit " << flip % 8 << " of byte " << flip / 8 << " flipped";
    EXPECT_FALSE(std::filesystem::exists(path() + "-journal")) << "byte " << flip / 8;
  }
}

// No journal stands beside the file while the program waits, once what it
// changed is durable; while a change is under way it has one, as private as the
// file.
TEST_F(KeyedFileTest, JournalIsGoneOnceChangesAreDurable) {
  make_directory({entry("00001", "JONES")});
  PhoneRecord buffer = entry("00002", "SMITH");
  DirectoryFile file(buffer, path());
  file.open(OpenMode::input_output);
  file.write();
  ASSERT_TRUE(std::filesystem::exists(path() + "-journal"));
  EXPECT_EQ(mode_of(path() + "-journal"), 0600);
  keyed_file::make_durable();
  EXPECT_FALSE(std::filesystem::exists(path() + "-journal"));
  buffer = entry("00003", "BAKER");
  file.write();
  keyed_file::make_durable();
  EXPECT_FALSE(std::filesystem::exists(path() + "-journal"));
  file.close();
  EXPECT_EQ(test_support::stored_records(path()).size(), 4U);
}

// Every end the program controls leaves no journal: a normal end in a folder made
// read-only meanwhile, a fatal report after a change, and a commit at the end
// that fails (the file may grow no further), which is rolled back.
struct EndCase {
  const char* name;
  void (*end)(DirectoryFile& file, PhoneRecord& buffer, const std::string& folder);
  int exit_code;
  std::size_t records_kept;  // the seed and JONES, and what the run stored
};

class EndTest : public KeyedFileTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndTest, LeavesNoJournal) {
  // The run is nobody's, in a folder of its own, so that permissions hold.
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
  const std::string folder = (dir_ / "run").string();
  const std::string phone_dat = folder + "/phone.dat";
  const int exit_code = in_child([&] {
    test_support::drop_root();
    std::filesystem::create_directory(folder);
    test_support::make_directory(phone_dat, {entry("00001", "JONES")});
    PhoneRecord buffer = entry("00002", "SMITH");
    DirectoryFile file(buffer, phone_dat);
    file.open(OpenMode::input_output);
    file.write();
    GetParam().end(file, buffer, folder);
    end_program();
  }).exit_code;
  std::filesystem::permissions(folder, std::filesystem::perms::all);
  EXPECT_EQ(exit_code, GetParam().exit_code);
  EXPECT_FALSE(std::filesystem::exists(phone_dat + "-journal"));
  EXPECT_TRUE(test_support::integrity_ok(phone_dat));
  EXPECT_EQ(test_support::stored_records(phone_dat).size(), GetParam().records_kept);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, EndTest,
    ::testing::Values(
        EndCase{"normal_end_in_a_folder_made_read_only",
                [](DirectoryFile&, PhoneRecord&, const std::string& folder) {
                  keyed_file::make_durable();  // as before the program waits for an answer
                  ::chmod(folder.c_str(), 0555);
                },
                0, 3},
        EndCase{"fatal_report_after_a_change",
                [](DirectoryFile& file, PhoneRecord&, const std::string&) { file.open(OpenMode::input); },
                kFatalExitCode, 3},
        EndCase{"commit_at_the_end_that_fails",
                [](DirectoryFile& file, PhoneRecord& buffer, const std::string&) {
                  ::signal(SIGXFSZ, SIG_IGN);
                  const rlimit no_growth{0, RLIM_INFINITY};
                  ::setrlimit(RLIMIT_FSIZE, &no_growth);  // neither the journal nor the file
                  for (int n = 3; n < 3000; ++n) {
                    buffer = entry(std::to_string(10000 + n), "UNSTORED");
                    file.write();
                  }
                },
                kFatalExitCode, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A program that may change the file learns at its open, before the user types a
// change, that no journal can be made beside the file: 37, the file untouched.
TEST_F(KeyedFileTest, FolderWithoutRoomForAJournalIsRefusedAtOpenFor37) {
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
  const std::string folder = (dir_ / "run").string();
  const std::string phone_dat = folder + "/phone.dat";
  std::string before;
  for (OpenMode mode : {OpenMode::input_output, OpenMode::output}) {
    const int exit_code = in_child([&] {
      test_support::drop_root();
      if (!std::filesystem::exists(phone_dat)) {
        std::filesystem::create_directory(folder);
        test_support::make_directory(phone_dat, {entry("00001", "JONES")});
        ::chmod(folder.c_str(), 0555);  // phone.dat itself stays writable
      }
      PhoneRecord buffer;
      DirectoryFile file(buffer, phone_dat);
      file.open(mode);
      ::_exit(0);
    }).exit_code;
    EXPECT_EQ(exit_code, kFatalExitCode);
    if (before.empty()) before = read_file(phone_dat);
    EXPECT_EQ(read_file(phone_dat), before);
  }
  std::filesystem::permissions(folder, std::filesystem::perms::all);
}

// A file switched to WAL by hand: readers share it, and the next writer takes it
// back to the rollback journal.
TEST_F(KeyedFileTest, FileSwitchedToWalIsSharedByReadersAndTakenBackByTheNextWriter) {
  make_directory({entry("00001", "JONES")});
  change_layout(path(), "PRAGMA journal_mode = WAL");
  {
    Holder reader(path(), OpenMode::input);
    PhoneRecord buffer;
    DirectoryFile file(buffer, path());
    file.open(OpenMode::input);
    EXPECT_EQ(file.read_next(), FileStatus::success());
    file.close();
  }
  PhoneRecord buffer = entry("00002", "SMITH");
  DirectoryFile file(buffer, path());
  file.open(OpenMode::input_output);
  file.write();
  file.close();
  const std::string bytes = read_file(path());
  EXPECT_EQ(bytes.at(18), 1);  // write and read versions: the rollback journal
  EXPECT_EQ(bytes.at(19), 1);
  EXPECT_FALSE(std::filesystem::exists(path() + "-wal"));
  EXPECT_EQ(test_support::stored_records(path()).size(), 3U);
  Holder reader(path(), OpenMode::input);
  DirectoryFile second(buffer, path());
  second.open(OpenMode::input);
  EXPECT_EQ(second.read_next(), FileStatus::success());
}

// A sound change left in the -wal is read, by readers that share the file as
// ever, and folded into the file as the last of them ends.
TEST_F(KeyedFileTest, SoundChangeLeftInTheWalIsReadByReadersAndFoldedIntoTheFile) {
  make_directory({entry("00001", "JONES"), entry("00002", "SMITH")});
  change_in_wal(path(), "DELETE FROM records WHERE record_number = x'3030303031'");
  ASSERT_TRUE(std::filesystem::exists(path() + "-wal"));
  const auto read_by_name = [&] {
    PhoneRecord buffer;
    DirectoryFile file(buffer, path());
    file.open(OpenMode::input);
    buffer.fill(' ');
    file.start_not_less();
    EXPECT_EQ(read_to_end(file, buffer), (Pass{{"00002", "SMITH"}}));
    file.close();
  };
  {
    Holder reader(path(), OpenMode::input);
    read_by_name();
  }
  read_by_name();
  EXPECT_FALSE(std::filesystem::exists(path() + "-wal"));
  EXPECT_FALSE(std::filesystem::exists(path() + "-shm"));
  EXPECT_EQ(test_support::stored_records(path()),
            (std::vector<PhoneRecord>{seed_record(), entry("00002", "SMITH")}));
}

// A new directory is private under any umask; replacing one keeps the mode and
// owner the user gave it, since it is replaced in place.
TEST_F(KeyedFileTest, NewFileIsPrivateAndAReplacedOneKeepsItsModeAndOwner) {
  const mode_t previous = ::umask(0);
  make_directory({});
  ::umask(previous);
  EXPECT_EQ(mode_of(path()), 0600);

  make_directory({entry("00001", "JONES")});
  ::chmod(path().c_str(), 0640);
  if (::geteuid() == 0) {  // another owner than the one replacing it
    ASSERT_EQ(::chown(path().c_str(), 65534, 65534), 0);
  }
  struct stat before {};
  ::stat(path().c_str(), &before);
  PhoneRecord buffer;
  DirectoryFile file(buffer, path());
  expect_output_leaves_no_record(file);
  struct stat after {};
  ::stat(path().c_str(), &after);
  EXPECT_EQ(after.st_mode & 07777, 0640);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
}

// phone.dat as a symbolic link is followed by every mode, as editors follow it:
// output replaces what it points to, in place, whatever that holds, and a
// dangling link gets its target created.
struct LinkCase {
  const char* name;
  void (*make_target)(const std::string& target);
};

class LinkTest : public KeyedFileTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkTest, IsFollowedAndOutputReplacesItsTarget) {
  const std::string target = (dir_ / "elsewhere.dat").string();
  GetParam().make_target(target);
  std::filesystem::create_symlink("elsewhere.dat", path());
  PhoneRecord buffer;
  DirectoryFile file(buffer, path());
  expect_output_leaves_no_record(file);
  file.close();
  EXPECT_TRUE(std::filesystem::is_symlink(path()));
  EXPECT_EQ(std::filesystem::read_symlink(path()), "elsewhere.dat");
  EXPECT_TRUE(test_support::integrity_ok(target));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "phone.dat-journal"));

  buffer = entry("00001", "JONES");
  file.open(OpenMode::input_output);
  file.write();
  file.close();
  EXPECT_EQ(test_support::stored_records(target), (std::vector<PhoneRecord>{entry("00001", "JONES")}));
  file.open(OpenMode::input);
  EXPECT_EQ(file.read_next(), FileStatus::success());
}

INSTANTIATE_TEST_SUITE_P(
    Targets, LinkTest,
    ::testing::Values(
        LinkCase{"to_a_directory",
                 [](const std::string& t) { test_support::make_directory(t, {entry("00007", "OLD")}); }},
        LinkCase{"to_a_text_file", [](const std::string& t) { write_file(t, "JONES 555 0100\n"); }},
        LinkCase{"dangling", [](const std::string&) {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Output killed at any moment while replacing a directory leaves the old
// directory whole or the new one, never a file the programs refuse.
TEST_F(KeyedFileTest, KilledReplacementLeavesTheOldDirectoryOrTheNewOne) {
  std::vector<PhoneRecord> old_entries;
  for (int n = 1; n <= 20000; ++n) old_entries.push_back(entry(std::to_string(10000 + n), "OLD"));
  std::mt19937 random(3);
  for (int run = 0; run < 16; ++run) {
    make_directory(old_entries);
    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
      [[maybe_unused]] auto written = ::write(started[1], "s", 1);
      PhoneRecord buffer;
      DirectoryFile file(buffer, path());
      file.open(OpenMode::output);
      file.close();
      ::pause();
    }
    char byte = 0;
    ASSERT_EQ(::read(started[0], &byte, 1), 1);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    ::close(started[0]);
    ::close(started[1]);

    PhoneRecord buffer;
    DirectoryFile file(buffer, path());
    file.open(OpenMode::input);  // a file the programs refuse ends the test here
    std::size_t records = 0;
    while (file.read_next().is_success()) ++records;
    file.close();
    EXPECT_TRUE(records == old_entries.size() + 1 || records == 0) << "run " << run << ": " << records;
  }
}

// ---- the connection ----

// In every mode, and after a commit (which lifts defensive mode for a moment),
// the connection runs none of the file's own SQL and keeps the engine's full
// sync of every commit through to the disk.
TEST_F(KeyedFileTest, ConnectionRunsNoStoredSqlAndSyncsEveryCommit) {
  constexpr std::pair<int, int> kSettings[] = {{SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
                                               {SQLITE_DBCONFIG_ENABLE_VIEW, 0},
                                               {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
                                               {SQLITE_DBCONFIG_DEFENSIVE, 1}};
  constexpr int kSynchronousFull = 2;
  for (OpenMode mode : {OpenMode::input, OpenMode::input_output, OpenMode::output}) {
    SCOPED_TRACE("mode " + std::to_string(static_cast<int>(mode)));
    make_directory({entry("00001", "JONES")});
    PhoneRecord buffer = entry("00002", "SMITH");
    keyed_file::OpenFile file(buffer, path());
    file.open(mode, CallSite::current());
    if (mode != OpenMode::input) {
      ASSERT_TRUE(file.write(CallSite::current()).is_success());
      file.make_durable(CallSite::current());
    }
    for (const auto& [setting, wanted] : kSettings) {
      int value = -1;
      sqlite3_db_config(file.connection(), setting, -1, &value);
      EXPECT_EQ(value, wanted) << "setting " << setting;
    }
    keyed_file::Statement synchronous;
    ASSERT_EQ(synchronous.prepare(file.connection(), "PRAGMA synchronous"), SQLITE_OK);
    ASSERT_EQ(synchronous.step(), SQLITE_ROW);
    EXPECT_EQ(synchronous.integer(0), kSynchronousFull);
    synchronous.finalize();
    file.close(CallSite::current());
  }
}

// Writes `value` big-endian in the `width` bytes of `bytes` from `offset`.
void put_big_endian(std::string& bytes, std::size_t offset, std::uint32_t value, int width) {
  for (int i = width - 1; i >= 0; --i, value >>= 8) {
    bytes.at(offset + static_cast<std::size_t>(i)) = static_cast<char>(value & 0xFF);
  }
}

constexpr std::size_t kPageSize = 4096;

// A page of the index of last-name order (an interior page, or a leaf) holding
// as many copies of the entry `payload` as fit, each on an interior page with
// `child` for its left child, which is the right-most child too.
std::string index_page(bool interior, const std::string& payload, std::uint32_t child) {
  const std::size_t header = interior ? 12 : 8;
  std::string cell = interior ? std::string(4, '\0') + payload : payload;
  if (interior) put_big_endian(cell, 0, child, 4);
  const std::size_t count = (kPageSize - header) / (cell.size() + 2);
  const std::size_t content = kPageSize - count * cell.size();
  std::string page(kPageSize, '\0');
  page[0] = interior ? 0x02 : 0x0A;
  put_big_endian(page, 3, static_cast<std::uint32_t>(count), 2);
  put_big_endian(page, 5, static_cast<std::uint32_t>(content), 2);
  if (interior) put_big_endian(page, 8, child, 4);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t offset = content + i * cell.size();
    put_big_endian(page, header + 2 * i, static_cast<std::uint32_t>(offset), 2);
    page.replace(offset, cell.size(), cell);
  }
  return page;
}

// Replaces the index of last-name order at `path` with a tree of four pages in
// which every entry is (`last_name`, 0) of record 00001 and every interior page
// points all its children at the page below it: a scan after that key steps
// over some 190 million entries, none after it, to find nothing. The header,
// the schema and the records stay sound.
void make_index_of_one_key_repeated(const std::string& path, std::string_view last_name) {
  std::uint32_t root = 0;
  {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    keyed_file::Statement index_root;
    index_root.prepare(db, "SELECT rootpage FROM sqlite_schema WHERE name = 'records_by_last_name'");
    if (index_root.step() == SQLITE_ROW) root = static_cast<std::uint32_t>(index_root.integer(0));
    index_root.finalize();
    sqlite3_close(db);
  }
  ASSERT_NE(root, 0U);
  // The entry's record: its header (size, a blob of 20, the integer 0, a blob of
  // 5), then the two blobs; it is preceded by its size.
  std::string payload = std::string{'\x04', '\x34', '\x08', '\x16'} + std::string(last_name) + "00001";
  payload.insert(payload.begin(), static_cast<char>(payload.size()));
  std::string bytes = read_file(path);
  const auto pages = static_cast<std::uint32_t>(bytes.size() / kPageSize);
  bytes.replace((root - 1) * kPageSize, kPageSize, index_page(true, payload, pages + 1));
  bytes += index_page(true, payload, pages + 2);
  bytes += index_page(true, payload, pages + 3);
  bytes += index_page(false, payload, 0);
  put_big_endian(bytes, 28, pages + 3, 4);  // the database size in pages
  write_file(path, bytes);
}

// A statement that a file passing every check at the open makes run for long is
// stopped by the bound on the engine's work per operation, as damage: counted
// in the engine's steps, not by a clock.
TEST_F(KeyedFileTest, StatementThatATrustedFileMakesRunLongIsStoppedAsDamage) {
  const PhoneRecord smith = entry("00001", "SMITH");
  test_support::make_older_directory(path(), {smith});
  make_index_of_one_key_repeated(path(), text_of(smith.last_name()));
  {
    PhoneRecord buffer;
    DirectoryFile file(buffer, path());
    file.open(OpenMode::input);  // trusted: the schema and the key types pass
    ASSERT_EQ(file.read_next(), FileStatus::success());
  }
  const ChildEnd end = in_child([&] {
    PhoneRecord buffer = smith;
    DirectoryFile file(buffer, path());
    file.open(OpenMode::input);
    file.start_not_less();
  });
  EXPECT_EQ(end.exit_code, kFatalExitCode);
  EXPECT_NE(end.err.find("DEX0005: Indexed file error"), std::string::npos) << end.err;
}

// ---- the engine's calls ----

// A bind that fails (a copy out of memory, here a parameter that does not exist)
// is what the next step returns: the statement never runs with the value missing,
// which would read as a null and, for a cursor's key, as the end of the file.
TEST(StoreStatement, FailedBindIsReturnedByTheNextStepInsteadOfRunning) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  {
    keyed_file::Statement probe;
    ASSERT_EQ(probe.prepare(db, "SELECT ?1 IS NULL"), SQLITE_OK);
    probe.bind(2, sqlite3_int64{7});
    probe.bind(1, sqlite3_int64{7});  // a later bind that succeeds does not hide it
    EXPECT_EQ(probe.step(), SQLITE_RANGE);
    probe.reset();
    EXPECT_EQ(probe.step(), SQLITE_ROW);
    EXPECT_EQ(probe.integer(0), 0);
  }
  sqlite3_close(db);
}

}  // namespace
