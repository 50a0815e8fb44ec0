// direxport --vdir under faults (fault_shim.cpp): a sync folder holding some of the
// directory's cards, one of them out of date, the card of an entry gone, another
// program's file and a temporary name a stopped run left, is brought up to date
// again and again, each time with one call failing at the next point, until a run
// meets none. After every fault the run ended with exit 0 and the folder up to
// date, or with its own failure (exit 1) or a fatal report (exit 99); every file
// holds what it held before or its new card, whole; no temporary name is left
// but the one that was there; the other program's file is untouched, phone.dat
// is byte for byte as it was, and a run without faults brings the folder up to
// date. An ending signal caught while a card is written ends the run before the
// next one, with no card changed.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dircore/keyed_file.h"
#include "dircore/vcard.h"
#include "fault_layer.h"
#include "lookup_fixture.h"
#include "process.h"
#include "store_fixture.h"

using namespace test_support;

namespace {

const std::filesystem::path kInjectedPrograms = DIRECTORY_INJECTED_DIR;
constexpr long kMostPoints = 400;  // of one kind in a run: far more than it makes

struct Fault {
  std::string call;
  std::string error;
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.call << ":" << fault.error; }

using Files = std::map<std::string, std::string>;

Files files_in(const std::filesystem::path& folder) {
  Files files;
  for (const auto& file : std::filesystem::directory_iterator(folder)) {
    files[file.path().filename().string()] = read_file(file.path());
  }
  return files;
}

class SyncFolderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    make_directory(phone_dat(), lookup_test::fixture_entries());
    directory_ = read_file(phone_dat());
    ASSERT_EQ(export_cards("").exit_code, 0);
    ASSERT_EQ(export_cards("").exit_code, 0);  // what a run brings it to, the second one too
    up_to_date_ = files_in(folder());
    ASSERT_EQ(up_to_date_.size(), 4u);
    before_ = up_to_date_;
    dircore::PhoneRecord buffer;
    dircore::DirectoryFile file(buffer, phone_dat());
    file.open(dircore::OpenMode::input);
    const std::string identity_tail = dircore::entry_uid(file.identity(), "00000").substr(9, 24);
    file.close();
    before_.erase(identity_tail + "000000000001.vcf");              // a card not yet written
    before_[identity_tail + "000000000002.vcf"] = "an older card";  // one out of date
    before_[identity_tail + "000000000099.vcf"] = "an entry gone";
    before_["notes.txt"] = up_to_date_["notes.txt"] = "another program's";
    left_behind_ = ".direxport-" + identity_tail + "000000000003.tmp";
    before_[left_behind_] = "half a card";
  }

  // Runs the injected direxport on the folder under `plan`; a plan that stops it
  // gets `signal_number` while it is stopped.
  ProcessResult export_cards(const std::string& plan, int signal_number = 0) {
    std::filesystem::remove(log_file());
    RunOptions options;
    options.arguments = {"--vdir", "cards"};
    options.environment = {{fault_layer::kPlanVariable, plan},
                           {fault_layer::kLogVariable, log_file().string()}};
    RunningProgram direxport(kInjectedPrograms / "direxport", dir_.path(), options);
    if (signal_number != 0 && direxport.wait_until_stopped()) {
      ::kill(direxport.pid(), signal_number);
      ::kill(direxport.pid(), SIGCONT);
    }
    return direxport.wait_exit();
  }

  void put_folder_before() {
    std::filesystem::remove_all(folder());
    std::filesystem::create_directory(folder());
    for (const auto& [name, contents] : before_) write_file(folder() / name, contents);
  }

  // Everything wrong with the folder after a run that ended as `result` tells.
  std::string problems(const ProcessResult& result) const {
    std::string found;
    const auto add = [&](const std::string& problem) { found += (found.empty() ? "" : "; ") + problem; };
    const bool own_failure = result.exit_code == 1 && result.err.starts_with("direxport: ");
    const bool report = result.exit_code == 99 && result.err.starts_with("DEX00");
    if (result.exit_code != 0 && !own_failure && !report) {
      add("ended with exit code " + std::to_string(result.exit_code) + ", signal " +
          std::to_string(result.term_signal) + ": " + result.err);
    }
    if (!result.out.empty()) add("wrote on the output: " + result.out);
    const Files now = files_in(folder());
    if (result.exit_code == 0 && now != up_to_date_) add("ended normally, the folder not up to date");
    for (const auto& [name, contents] : now) {
      const auto old = before_.find(name);
      const auto fresh = up_to_date_.find(name);
      const bool was = old != before_.end() && old->second == contents;
      const bool is_new = fresh != up_to_date_.end() && fresh->second == contents;
      if (!was && !is_new) add("left " + name + " holding what no run gives it");
    }
    if (!now.contains("notes.txt")) add("removed another program's file");
    if (read_file(phone_dat()) != directory_) add("changed phone.dat");
    return found;
  }

  std::filesystem::path folder() const { return dir_ / "cards"; }
  std::string phone_dat() const { return (dir_ / "phone.dat").string(); }
  std::filesystem::path log_file() const { return dir_ / "inject.log"; }

  TempDir dir_;
  std::string directory_;
  Files up_to_date_;
  Files before_;
  std::string left_behind_;
};

class SyncFolderInjection : public SyncFolderFixture,
                            public ::testing::WithParamInterface<Fault> {};

TEST_P(SyncFolderInjection, EveryFileHoldsItsOldCardOrItsNewOneWhole) {
  const Fault& fault = GetParam();
  long point = 1;
  for (; point <= kMostPoints; ++point) {
    const std::string plan = fault.call + ":" + std::to_string(point) + ":" + fault.error;
    put_folder_before();
    const ProcessResult result = export_cards(plan);
    if (!read_file(log_file()).starts_with("fired ")) break;
    EXPECT_EQ(problems(result), "") << plan;
    put_folder_before();
    const ProcessResult again = export_cards("");
    EXPECT_EQ(again.exit_code, 0) << plan << ": " << again.err;
    EXPECT_EQ(files_in(folder()), up_to_date_) << "a run after " << plan;
  }
  EXPECT_LE(point, kMostPoints);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SyncFolderInjection,
    ::testing::Values(Fault{"sys-open", "EIO"}, Fault{"sys-open", "ENOSPC"},
                      Fault{"sys-close", "EIO"}, Fault{"sys-read", "EIO"},
                      Fault{"sys-read", "EINTR"}, Fault{"sys-write", "EIO"},
                      Fault{"sys-write", "ENOSPC"}, Fault{"sys-write", "short"},
                      Fault{"sys-write", "EINTR"}, Fault{"sys-fstat", "EIO"},
                      Fault{"sys-stat", "EIO"}, Fault{"sys-mkdir", "EIO"},
                      Fault{"sys-opendir", "EIO"}, Fault{"sys-readdir", "EIO"},
                      Fault{"sys-closedir", "EIO"}, Fault{"sys-unlink", "EIO"},
                      Fault{"sys-linkat", "EIO"}, Fault{"sys-rename", "EIO"},
                      Fault{"sys-rename", "ENOSPC"}, Fault{"sys-fsync", "EIO"},
                      Fault{"sys-syncfs", "EIO"}, Fault{"open", "EIO"}, Fault{"read", "EIO"},
                      Fault{"lock", "EIO"}),
    [](const auto& info) {
      std::string name = info.param.call + "_" + info.param.error;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

struct SignalCase {
  std::string name;
  int signal_number;
};

void PrintTo(const SignalCase& signal_case, std::ostream* out) { *out << signal_case.name; }

class SignalledSyncFolder : public SyncFolderFixture,
                            public ::testing::WithParamInterface<SignalCase> {};

// The process stops itself as it writes the second card of the run, with the
// first waiting: the signal ends the run before the next card, and neither is
// put in place.
TEST_P(SignalledSyncFolder, EndsBeforeTheNextCardWithNoCardChanged) {
  put_folder_before();
  const int signal_number = GetParam().signal_number;
  const ProcessResult result = export_cards("sys-write:2:stop", signal_number);
  EXPECT_EQ(result.term_signal, signal_number) << "exit code " << result.exit_code << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  Files expected = before_;
  expected.erase(left_behind_);  // removed as the run began
  EXPECT_EQ(files_in(folder()), expected);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalledSyncFolder,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT},
                                           SignalCase{"Termination", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
