/*
 * Runs dirinit as a separate process in a fresh folder and checks what it leaves in the directory
 * file. A run that succeeds leaves just the seed record, whatever the file held before, and an
 * identity that differs from the last one. A run that is refused exits with 99, names a file
 * status on standard error and leaves the earlier bytes, or no file, behind. Tests that need an
 * earlier directory make it first and then compare its contents after the run.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "dircore/keyed_file.h"
#include "process.h"
#include "store_fixture.h"

using namespace test_support;
using dircore::PhoneRecord;

namespace {

class DirinitTest : public FreshFolderTest {
 protected:
  ProcessResult run_dirinit() { return run_program(program_path("dirinit"), dir_.path(), ""); }
};

const std::vector<PhoneRecord> kSeedOnly{dircore::seed_record()};

TEST_F(DirinitTest, NewDirectoryHoldsOnlyTheSeedAndNothingIsWritten) {
  const ProcessResult result = run_dirinit();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(stored_records(phone_dat()), kSeedOnly);
  EXPECT_TRUE(integrity_ok(phone_dat()));
  EXPECT_FALSE(std::filesystem::exists(phone_dat() + "-journal"));
}

TEST_F(DirinitTest, ReplacesADirectoryWithEntriesAndGivesTheSameFileEachTime) {
  make_directory(phone_dat(), {entry("00001", "JONES"), entry("00002", "SMITH")});
  ASSERT_EQ(run_dirinit().exit_code, 0);
  EXPECT_EQ(stored_records(phone_dat()), kSeedOnly);
  // The second run starts from a file that already holds just the seed, where the first started
  // from two entries.
  ASSERT_EQ(run_dirinit().exit_code, 0);
  EXPECT_EQ(stored_records(phone_dat()), kSeedOnly);
}

// Each directory made gets an identity of its own, which lasts as it is used.
TEST_F(DirinitTest, GivesEachDirectoryItMakesAnIdentityOfItsOwn) {
  // Opens and closes the file on each call, so the value comes from what is stored and no reader
  // is left open: dirinit would meet status 97 in the next run.
  const auto identity = [&] {
    PhoneRecord buffer;
    dircore::DirectoryFile file(buffer, phone_dat());
    file.open(dircore::OpenMode::input);
    const std::uint64_t stored = file.identity();
    file.close();
    return stored;
  };
  ASSERT_EQ(run_dirinit().exit_code, 0);
  const std::uint64_t first = identity();
  EXPECT_EQ(identity(), first);
  ASSERT_EQ(run_dirinit().exit_code, 0);
  EXPECT_NE(identity(), first);
}

TEST_F(DirinitTest, ReplacesAFileThatIsNoDirectory) {
  write_file(phone_dat(), "not a directory\n");
  ASSERT_EQ(run_dirinit().exit_code, 0);
  EXPECT_EQ(stored_records(phone_dat()), kSeedOnly);
}

// Runs dirinit as an ordinary user (root may write anything) and tells whether it
// reported status 37 as it should.
bool reports_access_denied_as_user(const std::filesystem::path& folder) {
  RunOptions as_user;
  as_user.as_user = true;
  const ProcessResult result = run_program(program_path("dirinit"), folder, "", as_user);
  return result.exit_code == 99 &&
         result.err.starts_with("DEX0002: File status 37 on C:PHONE.DAT\r\n") &&
         result.err.ends_with("of program DIRINIT \r\n");
}

TEST_F(DirinitTest, ReadOnlyDirectoryFileIsLeftAsItWas) {
  make_directory(phone_dat(), {entry("00001", "JONES")});
  // The folder is open to every user, so the refusal can come only from the mode of the file
  // itself.
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
  std::filesystem::permissions(phone_dat(), std::filesystem::perms::owner_read |
                                                std::filesystem::perms::others_read);
  const std::string before = read_file(phone_dat());
  EXPECT_TRUE(reports_access_denied_as_user(dir_.path()));
  EXPECT_EQ(read_file(phone_dat()), before);
}

TEST_F(DirinitTest, FolderItMayNotWriteInIsAccessDenied) {
  // Read and search without write: the user can look into the folder but cannot create a file
  // there.
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_read |
                                                std::filesystem::perms::owner_exec |
                                                std::filesystem::perms::others_read |
                                                std::filesystem::perms::others_exec);
  EXPECT_TRUE(reports_access_denied_as_user(dir_.path()));
  EXPECT_FALSE(std::filesystem::exists(phone_dat()));
}

TEST_F(DirinitTest, DirectoryInUseIsLeftAsItWas) {
  make_directory(phone_dat(), {entry("00001", "JONES")});
  const std::string before = read_file(phone_dat());
  PhoneRecord buffer;
  dircore::DirectoryFile in_use(buffer, phone_dat());
  // This process keeps its reader open while dirinit runs, which gives status 97 and not the 37 of
  // a permission refusal.
  in_use.open(dircore::OpenMode::input);
  const ProcessResult result = run_dirinit();
  EXPECT_EQ(result.exit_code, 99);
  EXPECT_TRUE(result.err.starts_with("DEX0002: File status 97 on C:PHONE.DAT\r\n")) << result.err;
  in_use.close();
  EXPECT_EQ(read_file(phone_dat()), before);
}

}  // namespace
