// Programs killed with SIGKILL at random moments: the next program opens the
// file cleanly, the engine finds it intact, everything made durable before the
// last wait for input is there, and nothing is there half done.
//
// DIRECTORY_FAULT_ROUNDS sets the number of kills of each test (12 unless set);
// DIRECTORY_FAULT_SEED replaces the fixed seeds.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fault_support.h"
#include "lookup_fixture.h"
#include "pty_session.h"
#include "store_fixture.h"

using namespace fault_test;
using namespace test_support;
using lookup_test::fixture_entries;
using lookup_test::fixture_stored;

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

int kill_rounds() { return rounds_from_environment("DIRECTORY_FAULT_ROUNDS", 12); }

std::string seed_trace(std::uint32_t seed) {
  return "seed " + std::to_string(seed) + " (DIRECTORY_FAULT_SEED repeats it)";
}

class CrashTest : public FreshFolderTest {
 protected:
  CrashTest() { make_directory(phone_dat(), fixture_entries()); }
};

// ---------------------------------------------------------------------------
// diradd fed through a pipe in pieces, so that it waits, and commits, between
// entries. Each round starts diradd on what the previous rounds left, completes
// a few entries (each durable once the next last-name prompt shows), maybe sends
// part of one more, and kills it.

TEST_F(CrashTest, DiraddKilledBetweenAndInsideEntriesKeepsEveryDurableEntry) {
  const std::uint32_t seed = seed_or(1001);
  SCOPED_TRACE(seed_trace(seed));
  std::mt19937 random(seed);
  std::vector<PhoneRecord> durable = fixture_stored();
  for (int round = 0; round < kill_rounds(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    RunningProgram diradd(program_path("diradd"), dir_.path());
    ASSERT_TRUE(diradd.read_until(kLastNamePrompt)) << diradd.out();
    for (int completed = draw(random, 0, 4); completed > 0; --completed) {
      const TypedEntry entry = random_entry(static_cast<int>(durable.size()), random);
      diradd.send(entry.input);
      ASSERT_TRUE(diradd.read_until(kLastNamePrompt)) << diradd.out();
      durable.push_back(entry.stored);
    }
    std::optional<PhoneRecord> in_flight;
    if (draw(random, 0, 2) != 0) {
      const TypedEntry entry = random_entry(static_cast<int>(durable.size()), random);
      const auto sent =
          static_cast<std::size_t>(draw(random, 0, static_cast<int>(entry.input.size())));
      diradd.send(std::string_view(entry.input).substr(0, sent));
      if (sent >= entry.answers_length) in_flight = entry.stored;
      diradd.run_for(microseconds(draw(random, 0, 3000)));
    }
    diradd.kill();
    EXPECT_EQ(diradd.wait_exit().term_signal, SIGKILL);

    expect_opens_cleanly(dir_.path());
    const std::vector<PhoneRecord> stored = stored_records(phone_dat());
    if (in_flight && stored.size() == durable.size() + 1) durable.push_back(*in_flight);
    ASSERT_EQ(stored, durable) << "durable entries lost, or a half-made entry kept";
  }
}

// ---------------------------------------------------------------------------
// diradd on a redirected file never waits, so it commits only at its end: a kill
// leaves none of the run, or (should the store ever commit sooner) entries
// 1..k of it, each complete.

TEST_F(CrashTest, DiraddOnARedirectedFileKilledLeavesNothingOrAPrefixOfTheRun) {
  constexpr int kEntries = 5000;
  const std::uint32_t seed = seed_or(1002);
  SCOPED_TRACE(seed_trace(seed));
  std::mt19937 random(seed);
  const int first_number = static_cast<int>(fixture_stored().size());
  std::vector<PhoneRecord> added;
  std::string input;
  for (int i = 0; i < kEntries; ++i) {
    const TypedEntry entry = random_entry(first_number + i, random, i + 1 < kEntries ? "Y" : "N");
    input += entry.input;
    added.push_back(entry.stored);
  }
  const auto input_file = dir_ / "answers.txt";
  write_file(input_file, input);
  const std::string pristine = read_file(phone_dat());

  // An uninterrupted run first: it must store everything, and it tells how long
  // a run lasts, so that the kills fall all over it.
  const auto started = std::chrono::steady_clock::now();
  {
    RunningProgram diradd(program_path("diradd"), dir_.path(), input_from(input_file));
    ASSERT_EQ(diradd.wait_exit(std::chrono::minutes(2)).exit_code, 0);
  }
  const auto run_length =
      std::chrono::duration_cast<microseconds>(std::chrono::steady_clock::now() - started);
  std::vector<PhoneRecord> complete = fixture_stored();
  complete.insert(complete.end(), added.begin(), added.end());
  ASSERT_EQ(stored_records(phone_dat()), complete);

  const int kills = std::max(3, kill_rounds() / 4);
  for (int round = 0; round < kills; ++round) {
    const auto moment = microseconds(draw(random, 0, static_cast<int>(run_length.count())));
    SCOPED_TRACE("round " + std::to_string(round) + ", killed after " +
                 std::to_string(moment.count()) + " us of " + std::to_string(run_length.count()));
    write_file(phone_dat(), pristine);
    RunningProgram diradd(program_path("diradd"), dir_.path(), input_from(input_file));
    diradd.run_for(moment);
    diradd.kill();
    diradd.wait_exit();

    expect_opens_cleanly(dir_.path());
    const std::vector<PhoneRecord> stored = stored_records(phone_dat());
    EXPECT_TRUE(is_prefix_extension(stored, fixture_stored(), added))
        << stored.size() << " records stored";
  }
}

// ---------------------------------------------------------------------------
// diradd on a file of the first format converts it before its first prompt, in
// one transaction: a kill at any moment of that leaves the old file whole or the
// new one, every entry in it either way.

TEST_F(CrashTest, KilledWhileConvertingAnOlderFileLeavesItWholeInOneFormatOrTheOther) {
  constexpr int kEntries = 20000;
  const std::uint32_t seed = seed_or(1004);
  SCOPED_TRACE(seed_trace(seed));
  std::mt19937 random(seed);
  std::vector<PhoneRecord> entries;
  for (int i = 1; i <= kEntries; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "%05d", i);
    entries.push_back(entry(number, "NAME" + std::to_string(draw(random, 0, kEntries / 4)),
                            "FIRST" + std::to_string(i)));
  }
  make_older_directory(phone_dat(), entries);
  const std::string older = read_file(phone_dat());
  const std::vector<PhoneRecord> stored_before = stored_records(phone_dat());

  // An uninterrupted conversion first: it tells how long one lasts, so that the
  // kills fall all over it.
  const auto started = std::chrono::steady_clock::now();
  {
    RunningProgram diradd(program_path("diradd"), dir_.path());
    ASSERT_TRUE(diradd.read_until(kLastNamePrompt, std::chrono::minutes(2))) << diradd.out();
  }
  const auto conversion_length =
      std::chrono::duration_cast<microseconds>(std::chrono::steady_clock::now() - started);
  ASSERT_EQ(stored_format(phone_dat()), 2);

  for (int round = 0; round < kill_rounds(); ++round) {
    const auto moment = microseconds(draw(random, 0, static_cast<int>(conversion_length.count())));
    SCOPED_TRACE("round " + std::to_string(round) + ", killed after " +
                 std::to_string(moment.count()) + " us of " +
                 std::to_string(conversion_length.count()));
    write_file(phone_dat(), older);
    RunningProgram diradd(program_path("diradd"), dir_.path());
    diradd.run_for(moment);
    diradd.kill();
    diradd.wait_exit();

    expect_opens_cleanly(dir_.path());
    const int format = stored_format(phone_dat());
    EXPECT_TRUE(format == 1 || format == 2) << "format " << format;
    ASSERT_EQ(stored_records(phone_dat()), stored_before) << "format " << format;
  }
}

// ---------------------------------------------------------------------------
// diredit and dirdrop at a terminal, killed anywhere in a dialogue that changes
// or deletes one entry: the entry is changed completely or not at all, and the
// rest of the file is as it was.

// What the file may hold at a moment of the dialogue.
enum class FileState { as_before, as_after };

// Keys typed, then what the program writes in reply once it has acted on them
// (empty: the program ends); `reached` is the file's state once the reply shows.
struct DialogueStep {
  std::string keys;
  std::string reply;
  FileState reached;
};

struct KilledDialogue {
  std::string name;
  std::string program;
  std::vector<DialogueStep> steps;
  std::vector<PhoneRecord> after;  // the file once the change is made
};

void PrintTo(const KilledDialogue& dialogue, std::ostream* out) { *out << dialogue.name; }

const std::string kMenu = line(" ") + line("ENTER THE NUMBER OF THE FIELD") +
                          line(" TO CHANGE (1-8) ZERO QUITS.");

const PhoneRecord kAnnRenamed =
    lookup_test::with_field(lookup_test::smith_ann(), dircore::fields::last_name, "ZORN");

class KilledAtATerminal : public CrashTest, public ::testing::WithParamInterface<KilledDialogue> {
 protected:
  std::vector<PhoneRecord> stored_for(FileState state) const {
    return state == FileState::as_before ? fixture_stored() : GetParam().after;
  }

  // Runs the dialogue on a fresh fixture through step `last_step`, and kills the
  // program once that step's reply shows, or `delay` after its keys when
  // `reply_seen` is false. Returns what the file holds then.
  std::vector<PhoneRecord> killed_at(std::size_t last_step, bool reply_seen, microseconds delay) {
    make_directory(phone_dat(), fixture_entries());
    PtyOptions options;
    options.directory = dir_.path();
    PtySession session(program_path(GetParam().program), options);
    bool ended = false;
    for (std::size_t step = 0; step <= last_step; ++step) {
      const DialogueStep& typed = GetParam().steps[step];
      session.send(typed.keys);
      if (step == last_step && !reply_seen) break;
      if (typed.reply.empty()) {
        EXPECT_EQ(session.wait_exit().exit_code, 0) << session.transcript();
        ended = true;
      } else {
        EXPECT_TRUE(session.read_until(typed.reply)) << session.transcript();
      }
    }
    if (!ended) {
      std::this_thread::sleep_for(delay);
      ::kill(session.pid(), SIGKILL);
      session.wait_exit();
    }
    expect_opens_cleanly(dir_.path());
    return stored_records(phone_dat());
  }

  // True when the keys typed through `step` may have made the change.
  bool change_typed_by(std::size_t step) const {
    const auto& steps = GetParam().steps;
    return std::any_of(
        steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(step) + 1,
        [](const DialogueStep& typed) { return typed.reached == FileState::as_after; });
  }
};

// Each round types the dialogue up to a random step and kills the program
// either after a random short delay after the step's keys or once its reply
// shows: the file holds the entry as it was, or, once the keys that change it
// have been typed, changed completely.
TEST_P(KilledAtATerminal, LeavesTheEntryChangedCompletelyOrNotAtAll) {
  const KilledDialogue& dialogue = GetParam();
  const std::uint32_t seed = seed_or(1003);
  SCOPED_TRACE(seed_trace(seed));
  std::mt19937 random(seed);
  for (int round = 0; round < kill_rounds(); ++round) {
    const auto step =
        static_cast<std::size_t>(draw(random, 0, static_cast<int>(dialogue.steps.size()) - 1));
    const bool reply_seen = draw(random, 0, 1) == 1;
    const auto delay = reply_seen ? microseconds(0) : microseconds(draw(random, 0, 3000));
    SCOPED_TRACE("round " + std::to_string(round) + ": killed at step " + std::to_string(step) +
                 (reply_seen ? " once its reply showed" : " before its reply"));
    const std::vector<PhoneRecord> stored = killed_at(step, reply_seen, delay);
    if (change_typed_by(step)) {
      EXPECT_TRUE(stored == stored_for(FileState::as_before) ||
                  stored == stored_for(FileState::as_after))
          << stored.size() << " records stored";
    } else {
      EXPECT_EQ(stored, stored_for(FileState::as_before));
    }
  }
}

// What the program shows after a change is shown only once the change is durable.
TEST_P(KilledAtATerminal, KilledOnceAReplyShowsKeepsWhatCameBefore) {
  for (int round = 0; round < kill_rounds(); ++round) {
    for (std::size_t step = 0; step < GetParam().steps.size(); ++step) {
      SCOPED_TRACE("round " + std::to_string(round) + ": killed once step " + std::to_string(step) +
                   "'s reply showed");
      EXPECT_EQ(killed_at(step, true, microseconds(0)), stored_for(GetParam().steps[step].reached));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Dialogues, KilledAtATerminal,
    ::testing::Values(
        KilledDialogue{"DireditRenamingAnEntry",
                       "diredit",
                       {{"", line("ENTER PHONE LAST NAME TO MODIFY"), FileState::as_before},
                        {"SMITH\r", line("CHANGE THIS RECORD (Y/N)?"), FileState::as_before},
                        {"Y\r", kMenu, FileState::as_before},
                        {"1\r", line("ENTER NEW LAST NAME"), FileState::as_before},
                        {"ZORN", "ZORN", FileState::as_before},
                        {"\r", lookup_test::block(kAnnRenamed) + kMenu, FileState::as_after},
                        {"0\r", "", FileState::as_after}},
                       lookup_test::fixture_stored_with(kAnnRenamed)},
        KilledDialogue{"DirdropDeletingAnEntry",
                       "dirdrop",
                       {{"", line("ENTER PHONE LAST NAME TO DELETE"), FileState::as_before},
                        {"SMITH\r", line("DELETE THIS RECORD (Y/N)?"), FileState::as_before},
                        {"Y", "Y", FileState::as_before},
                        {"\r", "", FileState::as_after}},
                       lookup_test::fixture_stored_without("00002")}),
    [](const ::testing::TestParamInfo<KilledDialogue>& info) { return info.param.name; });

}  // namespace
