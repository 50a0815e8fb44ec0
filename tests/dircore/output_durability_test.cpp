// What the console shows follows what is stored: a program killed once output
// has left it has stored every change that the output acknowledges, however the
// output left (a full buffer, a wait for input).
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "dialogue_text.h"
#include "process.h"
#include "store_fixture.h"

namespace {

using namespace test_support;

// diradd's answers for `count` entries, each followed by Y but the last.
std::string entries_to_add(int count) {
  std::string answers;
  for (int i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    answers += "NAME" + n + "\nFIRST\n" + n + " MAIN STREET\nSPRINGFIELD\nIL\n62701\n217\n555-" +
               n + "\n" + (i < count ? "Y\n" : "N\n");
  }
  return answers;
}

std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

// Each "ADD ANOTHER RECORD" question follows the entry just stored.
void expect_every_acknowledged_entry_stored(const TempDir& dir, const std::string& out) {
  const std::size_t acknowledged = count_of(out, line("ADD ANOTHER RECORD (Y/N)?"));
  EXPECT_GT(acknowledged, 0u) << "nothing was shown before the kill";
  const std::size_t stored = stored_records((dir / "phone.dat").string()).size() - 1;
  EXPECT_GE(stored, acknowledged) << "entries shown as added but lost";
}

// Loading from a file never waits: output leaves only when the buffer is full.
TEST(OutputDurability, DiraddLoadingAFileKilledOnceQuestionsShowed) {
  TempDir dir;
  make_directory((dir / "phone.dat").string(), {});
  write_file(dir / "answers", entries_to_add(5000));
  RunOptions options;
  options.input_kind = InputKind::file;
  options.input_file = dir / "answers";
  RunningProgram diradd(program_path("diradd"), dir.path(), options);
  ASSERT_TRUE(diradd.read_until(line("ADD ANOTHER RECORD (Y/N)?"))) << "no entry acknowledged";
  diradd.kill();
  EXPECT_EQ(diradd.wait_exit().term_signal, SIGKILL);
  expect_every_acknowledged_entry_stored(dir, diradd.out());
}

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

}  // namespace
