// diradd on a file system that fills up: the run ends with the file-status
// report for "24" and exit 99, and once space is freed the file opens cleanly
// and holds every entry made durable before the disk filled. dirimport ends the
// same way, with nothing added: the file is as before and no journal is left.
//
// A small tmpfs is mounted for it, so the suite needs root; without, it is skipped.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fault_support.h"
#include "lookup_fixture.h"
#include "store_fixture.h"

using namespace fault_test;
using namespace test_support;
using lookup_test::fixture_entries;
using lookup_test::fixture_stored;

namespace {

// Room the filler leaves for the run: some hundreds of entries.
constexpr std::uintmax_t kRoomLeft = 48 * 1024;
// More entries than the room can take; a run that stores them all failed to fill it.
constexpr int kMostEntries = 5000;

enum class Feeding {
  entry_by_entry,  // a pipe fed one entry at a time: each is durable at the next prompt
  all_at_once,     // a redirected file: nothing waits, nothing is committed before the end
};

struct DiskFullCase {
  std::string name;
  Feeding feeding;
};

class DiskFull : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    std::filesystem::create_directory(mount_point_);
    if (::mount("tmpfs", mount_point_.c_str(), "tmpfs", 0, "size=256k") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    }
    mounted_ = true;
    make_directory(phone_dat(), fixture_entries());
    struct statvfs space {};
    ASSERT_EQ(::statvfs(mount_point_.c_str(), &space), 0);
    const std::uintmax_t free_bytes = std::uintmax_t{space.f_bavail} * space.f_frsize;
    ASSERT_GT(free_bytes, kRoomLeft);
    write_file(filler(), std::string(free_bytes - kRoomLeft, 'F'));
  }

  void TearDown() override {
    if (mounted_) ::umount2(mount_point_.c_str(), MNT_DETACH);
  }

  std::string phone_dat() const { return (mount_point_ / "phone.dat").string(); }
  std::filesystem::path filler() const { return mount_point_ / "filler"; }

  TempDir dir_;
  std::filesystem::path mount_point_ = dir_ / "small";
  bool mounted_ = false;
};

// What a run that filled the disk left: its end, the entries known durable
// (the fixture's, then each entry of the run whose next prompt showed), and the
// entries of the run that may have been stored after them.
struct FilledRun {
  ProcessResult result;
  std::vector<PhoneRecord> durable = fixture_stored();
  std::vector<PhoneRecord> may_follow;
};

FilledRun fill_with_diradd(Feeding feeding, const std::filesystem::path& directory,
                           const std::filesystem::path& input_file) {
  std::mt19937 random(seed_or(2001));
  const int first_number = static_cast<int>(fixture_stored().size());
  std::vector<TypedEntry> entries;
  for (int i = 0; i < kMostEntries; ++i) {
    entries.push_back(random_entry(first_number + i, random, i + 1 < kMostEntries ? "Y" : "N"));
  }
  FilledRun run;
  if (feeding == Feeding::entry_by_entry) {
    RunningProgram diradd(program_path("diradd"), directory);
    EXPECT_TRUE(diradd.read_until(kLastNamePrompt)) << diradd.out();
    for (const TypedEntry& entry : entries) {
      diradd.send(entry.input);
      if (!diradd.read_until(kLastNamePrompt)) {
        run.may_follow.push_back(entry.stored);
        break;
      }
      run.durable.push_back(entry.stored);
    }
    run.result = diradd.wait_exit();
  } else {
    std::string input;
    for (const TypedEntry& entry : entries) {
      input += entry.input;
      run.may_follow.push_back(entry.stored);
    }
    write_file(input_file, input);
    RunningProgram diradd(program_path("diradd"), directory, input_from(input_file));
    run.result = diradd.wait_exit();
  }
  return run;
}

class DiskFullCases : public DiskFull, public ::testing::WithParamInterface<DiskFullCase> {};

TEST_P(DiskFullCases, EndsWithStatus24AndKeepsTheEntriesStoredBefore) {
  FilledRun run = fill_with_diradd(GetParam().feeding, mount_point_, dir_ / "answers.txt");
  EXPECT_EQ(run.result.exit_code, 99);
  EXPECT_TRUE(run.result.err.starts_with(status_report_line("24"))) << run.result.err;

  // The prompt after the last entry can show although its commit failed (see
  // APromptIsShownOnlyForAStoredEntry), so that entry counts as maybe stored.
  if (run.durable.size() > fixture_stored().size()) {
    run.may_follow.insert(run.may_follow.begin(), run.durable.back());
    run.durable.pop_back();
  }
  std::filesystem::remove(filler());
  expect_opens_cleanly(mount_point_);
  const std::vector<PhoneRecord> stored = stored_records(phone_dat());
  EXPECT_TRUE(is_prefix_extension(stored, run.durable, run.may_follow))
      << stored.size() << " records stored, " << run.durable.size() << " known durable";
}

TEST_F(DiskFull, APromptIsShownOnlyForAStoredEntry) {
  const FilledRun run = fill_with_diradd(Feeding::entry_by_entry, mount_point_, {});
  std::filesystem::remove(filler());
  EXPECT_EQ(stored_records(phone_dat()).size(), run.durable.size());
}

// A short load from a file is committed once, at the end, with all of its
// output still held: when that commit finds the disk full, none of the questions
// that acknowledge the entries it lost may show.
TEST_F(DiskFull, AFailedCommitAtTheEndShowsNothingThatFollowedTheLostEntries) {
  constexpr int kEntries = 400;  // more than the room takes, few enough to be held
  std::mt19937 random(seed_or(2002));
  std::string input;
  for (int i = 0; i < kEntries; ++i) {
    const int number = static_cast<int>(fixture_stored().size()) + i;
    input += random_entry(number, random, i + 1 < kEntries ? "Y" : "N").input;
  }
  write_file(dir_ / "answers.txt", input);
  RunningProgram diradd(program_path("diradd"), mount_point_, input_from(dir_ / "answers.txt"));
  const ProcessResult result = diradd.wait_exit();
  EXPECT_EQ(result.exit_code, 99);
  EXPECT_TRUE(result.err.starts_with(status_report_line("24"))) << result.err;

  std::filesystem::remove(filler());
  const std::size_t added = stored_records(phone_dat()).size() - fixture_stored().size();
  std::size_t acknowledged = 0;
  const std::string question = line("ADD ANOTHER RECORD (Y/N)?");
  for (std::size_t at = result.out.find(question); at != std::string::npos;
       at = result.out.find(question, at + question.size())) {
    ++acknowledged;
  }
  EXPECT_LE(acknowledged, added) << "entries shown as added but lost";
}

// An import larger than the room fills the disk either at its commit or, when it
// is larger than the engine's page cache, while it writes pages out mid-import.
class DiskFullImports : public DiskFull, public ::testing::WithParamInterface<int> {};

TEST_P(DiskFullImports, EndWithStatus24AndAddNothing) {
  std::string input = "last_name,first_name,city\n";
  for (int i = 0; i < GetParam(); ++i) {
    input += "NAME" + std::to_string(i) + ",FIRST" + std::to_string(i) + ",SPRINGFIELD\n";
  }
  write_file(dir_ / "entries.csv", input);
  const std::string before = read_file(phone_dat());
  RunOptions options;
  options.arguments = {(dir_ / "entries.csv").string()};
  const ProcessResult result =
      run_program(program_path("dirimport"), mount_point_, "", options);
  EXPECT_EQ(result.exit_code, 99);
  EXPECT_TRUE(result.err.starts_with(status_report_line("24"))) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_FALSE(std::filesystem::exists(phone_dat() + "-journal"));
  EXPECT_TRUE(read_file(phone_dat()) == before) << "phone.dat changed";
  std::filesystem::remove(filler());
  expect_opens_cleanly(mount_point_);
}

INSTANTIATE_TEST_SUITE_P(Entries, DiskFullImports, ::testing::Values(400, 20000),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param < 1000 ? "FullAtTheCommit" : "FullMidImport";
                         });

INSTANTIATE_TEST_SUITE_P(
    Feedings, DiskFullCases,
    ::testing::Values(DiskFullCase{"EntryByEntryThroughAPipe", Feeding::entry_by_entry},
                      DiskFullCase{"AllAtOnceFromAFile", Feeding::all_at_once}),
    [](const ::testing::TestParamInfo<DiskFullCase>& info) { return info.param.name; });

}  // namespace
