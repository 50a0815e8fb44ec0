// What the console shows follows what is stored: a program killed once output
// has left it has stored every change that the output acknowledges, however the
// output left (a full buffer, the spool, a wait for input).
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "dialogue_text.h"
#include "process.h"
#include "pty_session.h"
#include "store_fixture.h"

namespace {

using namespace test_support;
using dircore::PhoneRecord;

std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

// Each "ADD ANOTHER RECORD" question follows the entry just stored. What the
// killed program left unfinished is rolled back first.
void expect_every_acknowledged_entry_stored(const TempDir& dir, const std::string& out) {
  const std::size_t acknowledged = count_of(out, line("ADD ANOTHER RECORD (Y/N)?"));
  EXPECT_GT(acknowledged, 0u) << "nothing was shown before the kill";
  const std::string phone_dat = (dir / "phone.dat").string();
  ASSERT_TRUE(integrity_ok(phone_dat));
  const std::vector<PhoneRecord> stored = stored_records(phone_dat);
  ASSERT_FALSE(stored.empty()) << "not even the seed";
  EXPECT_GE(stored.size() - 1, acknowledged) << "entries shown as added but lost";
}

struct PipedLoad {
  std::string name;
  bool spool;  // a folder for temporary files to hold output back in
};

class PipedLoads : public ::testing::TestWithParam<PipedLoad> {};

// A load that the pipe holds whole when the program starts: diradd never waits
// until it has taken all of it, so a full buffer goes to the spool while changes
// wait and the output leaves at that wait, once all is stored; without a spool it
// leaves when the buffer is full, each time after a commit. The last entry asks
// for another and the pipe stays open, so diradd is still running when it is
// killed.
TEST_P(PipedLoads, DiraddKilledOnceQuestionsShowed) {
  constexpr int kEntries = 12000;  // their output is many times the buffer's size
  TempDir dir;
  make_directory((dir / "phone.dat").string(), {});
  RunOptions options;
  options.prefilled_input = entries_to_add(kEntries, "Y");
  if (!GetParam().spool) options.environment = {{"TMPDIR", (dir / "no-such-folder").string()}};
  RunningProgram diradd(program_path("diradd"), dir.path(), options);
  ASSERT_TRUE(diradd.read_until(line("ADD ANOTHER RECORD (Y/N)?"))) << "no entry acknowledged";
  diradd.kill();
  EXPECT_EQ(diradd.wait_exit().term_signal, SIGKILL);
  expect_every_acknowledged_entry_stored(dir, diradd.out());
}

// The spool only holds output back: what a load shows is the same bytes, in the
// same order, with it and without it.
TEST(OutputDurability, DiraddLoadingAFileShowsTheSameWithAndWithoutASpool) {
  TempDir dir;
  const std::string answers = entries_to_add(5000);
  RunOptions options;
  options.input_kind = InputKind::file;
  make_directory((dir / "phone.dat").string(), {});
  const ProcessResult spooled = run_program(program_path("diradd"), dir.path(), answers, options);
  make_directory((dir / "phone.dat").string(), {});
  options.environment = {{"TMPDIR", (dir / "no-such-folder").string()}};
  const ProcessResult direct = run_program(program_path("diradd"), dir.path(), answers, options);
  EXPECT_EQ(spooled.exit_code, 0);
  EXPECT_EQ(count_of(spooled.out, line("ADD ANOTHER RECORD (Y/N)?")), 5000u);
  EXPECT_TRUE(spooled.out == direct.out) << spooled.out.size() << " bytes against " << direct.out.size();
}

INSTANTIATE_TEST_SUITE_P(Spools, PipedLoads,
                         ::testing::Values(PipedLoad{"WithTheSpool", true},
                                           PipedLoad{"WithoutASpool", false}),
                         [](const ::testing::TestParamInfo<PipedLoad>& info) {
                           return info.param.name;
                         });

// On a pipe fed in pieces, diradd waits between them, and output leaves then.
TEST(OutputDurability, DiraddOnAPipeKilledOnceQuestionsShowed) {
  TempDir dir;
  make_directory((dir / "phone.dat").string(), {});
  RunningProgram diradd(program_path("diradd"), dir.path());
  const std::string answers = entries_to_add(40);
  diradd.send(std::string_view(answers).substr(0, answers.size() / 2));
  ASSERT_TRUE(diradd.read_until(line("ADD ANOTHER RECORD (Y/N)?"))) << "no entry acknowledged";
  diradd.kill();
  EXPECT_EQ(diradd.wait_exit().term_signal, SIGKILL);
  expect_every_acknowledged_entry_stored(dir, diradd.out());
}

// Entries pasted at a terminal are typed ahead: the output of several leaves
// together, at the next wait, and not before they are stored.
TEST(OutputDurability, DiraddAtATerminalKilledOnceQuestionsShowed) {
  TempDir dir;
  make_directory((dir / "phone.dat").string(), {});
  PtyOptions options;
  options.directory = dir.path();
  PtySession diradd(program_path("diradd"), options);
  ASSERT_TRUE(diradd.read_until(line("ENTER LAST NAME")));
  std::string pasted = entries_to_add(40);
  for (char& c : pasted) {
    if (c == '\n') c = '\r';  // Enter at a terminal
  }
  diradd.send(pasted);
  for (int shown = 0; shown < 5; ++shown) {
    ASSERT_TRUE(diradd.read_until(line("ADD ANOTHER RECORD (Y/N)?"))) << diradd.transcript();
  }
  ::kill(diradd.pid(), SIGKILL);  // unless it has added all forty already
  diradd.wait_exit();
  expect_every_acknowledged_entry_stored(dir, diradd.transcript());
}

}  // namespace
