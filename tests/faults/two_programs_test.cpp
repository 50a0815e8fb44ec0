// Two programs on one directory at once, for every pair of the six: while the
// first holds the file open and waits at its first prompt, the second either
// works beside it (two readers) or ends at once with a sharing refusal, status
// 37 or 97, and changes nothing; then the first finishes its job normally.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fault_support.h"
#include "keyed_file_open_files.h"
#include "dircore/keyed_file.h"
#include "lookup_fixture.h"
#include "store_fixture.h"

using namespace fault_test;
using namespace test_support;
using lookup_test::with_field;

namespace {

using std::chrono::seconds;

// Entries after the classic four, enough that dirview stops at a page prompt
// with the file still open.
std::vector<PhoneRecord> more_entries() {
  std::vector<PhoneRecord> entries;
  for (int number = 5; number <= 20; ++number) {
    entries.push_back(entry(number_text(number), "WALKER"));
  }
  return entries;
}

// `records` followed by more_entries() and then `added`.
std::vector<PhoneRecord> with_more(std::vector<PhoneRecord> records,
                                   const std::vector<PhoneRecord>& added = {}) {
  for (const PhoneRecord& record : more_entries()) records.push_back(record);
  records.insert(records.end(), added.begin(), added.end());
  return records;
}

// One program's job on the directory: the answers that do it, and the file after.
struct ProgramJob {
  std::string program;
  std::string first_prompt;  // shown once it waits with the file open; empty for dirinit
  std::string input;
  std::vector<PhoneRecord> after;
};

const std::array<ProgramJob, 6> kJobs{{
    {"dirinit", "", "", {dircore::seed_record()}},
    {"diradd", kLastNamePrompt, "KING\n\n\n\n\n\n\n\nN\n",
     with_more(lookup_test::fixture_stored(), {entry("00021", "KING")})},
    {"diredit", line("ENTER PHONE LAST NAME TO MODIFY"),
     lookup_test::answers({"SMITH", "Y", "1", "ZORN", "0"}),
     with_more(lookup_test::fixture_stored_with(
         with_field(lookup_test::smith_ann(), dircore::fields::last_name, "ZORN")))},
    {"dirdrop", line("ENTER PHONE LAST NAME TO DELETE"),
     lookup_test::answers({"JONES", "Y"}), with_more(lookup_test::fixture_stored_without("00001"))},
    {"dirfind", line("ENTER PHONE LAST NAME"), lookup_test::answers({"JONES", "N"}),
     with_more(lookup_test::fixture_stored())},
    {"dirview", "PRESS ENTER TO CONTINUE", "\n\n", with_more(lookup_test::fixture_stored())},
}};

// The first program of a pair, holding the file open until it finishes its job.
class FirstProgram {
 public:
  virtual ~FirstProgram() = default;
  // Does the rest of the job; returns the exit code.
  virtual int finish() = 0;
};

// A program waiting at its first prompt.
class WaitingProgram : public FirstProgram {
 public:
  WaitingProgram(const ProgramJob& job, const std::filesystem::path& directory)
      : program_(program_path(job.program), directory), input_(job.input) {
    EXPECT_TRUE(program_.read_until(job.first_prompt)) << program_.out();
  }
  int finish() override {
    program_.send(input_);
    program_.close_input();
    return program_.wait_exit().exit_code;
  }

 private:
  RunningProgram program_;
  std::string input_;
};

// dirinit waits for nothing, so a child process does its work with a pause in
// the middle: the file opened for output, the seed written, and then a wait.
class PausedInitialisation : public FirstProgram {
 public:
  explicit PausedInitialisation(const std::filesystem::path& directory) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe failed");
    child_ = ::fork();
    if (child_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      PhoneRecord buffer;
      dircore::DirectoryFile file(buffer, (directory / "phone.dat").string());
      file.open(dircore::OpenMode::output);
      buffer = dircore::seed_record();
      file.write();
      dircore::keyed_file::make_durable();
      char byte = 'r';
      if (::write(ready[1], &byte, 1) != 1 || ::read(release[0], &byte, 1) != 1) ::_exit(2);
      file.close();
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    pollfd waiting{ready[0], POLLIN, 0};
    char byte = 0;
    EXPECT_TRUE(::poll(&waiting, 1, static_cast<int>(kPatience.count())) == 1 &&
                ::read(ready[0], &byte, 1) == 1)
        << "the file was not opened for output";
    ::close(ready[0]);
  }
  ~PausedInitialisation() override {
    if (release_ >= 0) finish();
  }
  int finish() override {
    const char byte = 'f';
    const bool released = ::write(release_, &byte, 1) == 1;
    ::close(release_);
    release_ = -1;
    int status = 0;
    ::waitpid(child_, &status, 0);
    return released && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t child_ = -1;
  int release_ = -1;
};

std::unique_ptr<FirstProgram> start_first(const ProgramJob& job,
                                          const std::filesystem::path& directory) {
  if (job.first_prompt.empty()) return std::make_unique<PausedInitialisation>(directory);
  return std::make_unique<WaitingProgram>(job, directory);
}

bool both_only_read(const ProgramJob& first, const ProgramJob& second) {
  return first.program == "dirview" && second.program == "dirview";
}

class TwoPrograms : public FreshFolderTest,
                    public ::testing::WithParamInterface<std::tuple<std::size_t, std::size_t>> {};

TEST_P(TwoPrograms, TheSecondWorksBesideTheFirstOrIsRefusedAtOnce) {
  const ProgramJob& first_job = kJobs[std::get<0>(GetParam())];
  const ProgramJob& second_job = kJobs[std::get<1>(GetParam())];
  make_directory(phone_dat(), with_more(lookup_test::fixture_entries()));
  const std::unique_ptr<FirstProgram> first = start_first(first_job, dir_.path());
  ASSERT_FALSE(HasFailure());

  RunOptions options;
  options.time_limit = seconds(10);
  const auto started = std::chrono::steady_clock::now();
  const ProcessResult second =
      run_program(program_path(second_job.program), dir_.path(), second_job.input, options);
  const auto took = std::chrono::steady_clock::now() - started;
  if (both_only_read(first_job, second_job)) {
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(second.err, "");
  } else {
    EXPECT_EQ(second.exit_code, 99) << second.out;
    EXPECT_TRUE(second.err.starts_with(status_report_line("37")) ||
                second.err.starts_with(status_report_line("97")))
        << second.err;
    EXPECT_LT(took, seconds(5)) << "the refusal waited";
  }

  EXPECT_EQ(first->finish(), 0);
  expect_opens_cleanly(dir_.path());
  EXPECT_EQ(stored_records(phone_dat()), first_job.after);
}

std::string pair_name(const ::testing::TestParamInfo<std::tuple<std::size_t, std::size_t>>& info) {
  return kJobs[std::get<0>(info.param)].program + "_then_" + kJobs[std::get<1>(info.param)].program;
}

INSTANTIATE_TEST_SUITE_P(EveryPair, TwoPrograms,
                         ::testing::Combine(::testing::Range<std::size_t>(0, kJobs.size()),
                                            ::testing::Range<std::size_t>(0, kJobs.size())),
                         pair_name);

}  // namespace
