/*
 * Checks how a run of a program ends: normally, by a fatal report with exit status 99, or by a
 * signal. The reports are checked on separate test programs, one of them at a pseudo-terminal, and
 * on death tests that call the report function directly. The signal tests use death tests too: the
 * child sets up the handling, raises a signal on itself and turns what it saw into an exit status
 * or lets the signal end it. The parent then matches that status and the child's stderr, where an
 * empty pattern such as ^$ also proves that nothing was printed.
 */
#include "run_frame.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "run_signals.h"

#include "process.h"
#include "pty_session.h"
#include "store_fixture.h"

using namespace test_support;

namespace {

// Asks the same program for the place of its open, so that the expected report hard-codes no
// offset. The run gets a directory of its own and leaves the one under test untouched.
std::string place_of_open() {
  TempDir dir;
  RunOptions options;
  options.arguments = {"--where"};
  return run_program(FATAL_OPEN_PATH, dir.path(), "", options).out;
}

TEST(FatalReport, MissingFileGivesTheTwoReportLinesAndExit99) {
  TempDir dir;
  const ProcessResult result = run_program(FATAL_OPEN_PATH, dir.path(), "");
  EXPECT_EQ(result.exit_code, 99);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "DEX0002: File status 35 on C:PHONE.DAT\r\n"
                        "         Error detected at offset " +
                            place_of_open() + " in segment 00 of program DIRVIEW \r\n");
  // A failed open must not create the file, or a later run would find one where there was none.
  EXPECT_FALSE(std::filesystem::exists(dir / "phone.dat"));
}

TEST(FatalReport, NormalEndWritesNothingAndExits0) {
  TempDir dir;
  // An empty list of entries is enough here, as the file has only to exist for the open to
  // succeed.
  make_directory((dir / "phone.dat").string(), {});
  const ProcessResult result = run_program(FATAL_OPEN_PATH, dir.path(), "");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

TEST(FatalReport, WithoutAnActiveUnitThePlaceIsAsterisks) {
  // No begin_program() runs in this child, so offset, segment and program are asterisks. They keep
  // the widths of the real values: 4, 2 and 8, the last being the width of "DIRVIEW" with its
  // trailing space.
  EXPECT_EXIT(dircore::fatal_report(dircore::Message::insufficient_memory),
              ::testing::ExitedWithCode(99),
              "^DEX0010: Insufficient memory\r\n {9}Error detected at offset \\*{4} in segment "
              "\\*{2} of program \\*{8}\r\n$");
}

TEST(FatalReport, IndexDamageNamesTheCheckInHex) {
  // The check number is padded to four hex digits, so 0x2A is told as 002A. The offset of the call
  // site is left open in the pattern, as it depends on where this call stands.
  EXPECT_EXIT(
      {
        dircore::begin_program("DIRFIND");
        dircore::index_damage_report(0x2A, dircore::CallSite::current());
      },
      ::testing::ExitedWithCode(99),
      "^DEX0005: Indexed file error - offset 002A\r\n {9}Error detected at offset [0-9A-F]{4} in "
      "segment 00 of program DIRFIND \r\n$");
}

// A run at a terminal that fails after showing a change it has not stored
// (failing_run.cpp): the output held since the change is dropped, while the echo
// of the answer, which came before it, is shown; the terminal is restored first,
// and the report that started is the one shown, whatever fails after it.
struct FailingRunCase {
  // Passed to the failing program as its single argument, and the source of the test's name.
  std::string way;
  // Part of a regular expression, not plain text, which is why the dot of PHONE.DAT is escaped in
  // the cases.
  std::string first_line;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type; without it a failing case is shown as raw bytes.
void PrintTo(const FailingRunCase& failing, std::ostream* out) { *out << failing.way; }

class FailingRun : public testing::TestWithParam<FailingRunCase> {};

TEST_P(FailingRun, ShowsTheFirstReportAloneOnTheTerminalAsFound) {
  TempDir dir;
  PtyOptions options;
  options.directory = dir.path();
  options.arguments = {GetParam().way};
  PtySession session(FAILING_RUN_PATH, options);
  // The changed settings show that the program now reads single keys. An Enter sent earlier would
  // be handled under the initial settings instead.
  ASSERT_TRUE(session.wait_for_settings(
      [&](const termios& now) { return !same_settings(now, session.initial_settings()); }))
      << "the answer is not read in keys mode";
  session.send("\r");
  const PtyExit exit = session.wait_exit();
  EXPECT_EQ(exit.exit_code, 99);
  // regex_match must cover the whole transcript, so a remnant of the dropped output or a second
  // report makes the test fail. The leading line break is the echo of the answer.
  EXPECT_TRUE(std::regex_match(
      session.transcript(),
      std::regex("\r\n" + GetParam().first_line +
                 "\r\n {9}Error detected at offset [0-9A-F]{4} in segment 00 of program "
                 "FAILING \r\n")))
      << session.transcript();
  EXPECT_TRUE(same_settings(session.settings(), session.initial_settings()));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FailingRun,
    testing::Values(
        FailingRunCase{"lost-change", "DEX0002: File status 24 on C:PHONE\\.DAT"},
        FailingRunCase{"file-held", "DEX0002: File status 24 on C:PHONE\\.DAT"},
        FailingRunCase{"out-of-memory", "DEX0010: Insufficient memory"}),
    [](const testing::TestParamInfo<FailingRunCase>& info) {
      // GoogleTest allows no hyphen in a test name, so "lost-change" becomes "lostchange".
      std::string name = info.param.way;
      std::erase(name, '-');
      return name;
    });

// ---------------------------------------------------------------------------
// The signals of a run, in a child process each (a death test), as a handler
// installed stays for the rest of the process. raise() acts before it returns,
// so each outcome is certain.

struct EndingSignalCase {
  std::string name;
  int signal_number;
  // False for SIGPIPE alone: its repetition leaves the process running with the signal still
  // noted.
  bool second_ends_at_once;
};

void PrintTo(const EndingSignalCase& ending, std::ostream* out) { *out << ending.name; }

constexpr dircore::SignalledWaits kBothWaits[] = {dircore::SignalledWaits::wake,
                                                  dircore::SignalledWaits::interrupted};

// Async-signal-safe, as a restore for the immediate end must be.
void tell_restored() {
  // The 8 counts the letters of the word without its terminating null. Nothing could be done about
  // a failed write here, so the result is dropped.
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, "restored", 8);
}

// The timeout of 0 makes this a look, not a wait. poll() skips a negative descriptor, so without a
// wake pipe the answer is false.
bool wake_readable() {
  pollfd wake{dircore::signal_wake_fd(), POLLIN, 0};
  return ::poll(&wake, 1, 0) == 1;
}

class CaughtSignal : public testing::TestWithParam<EndingSignalCase> {};

TEST_P(CaughtSignal, IsNotedAndEndsTheRunByItself) {
  const int signal_number = GetParam().signal_number;
  for (const dircore::SignalledWaits waits : kBothWaits) {
    // The statuses tell the failures apart: 1 means that the signal was not noted, 2 that
    // end_run_if_signalled() came back. Neither is reached when the run ends by the signal itself.
    EXPECT_EXIT(
        {
          dircore::catch_ending_signals(waits);
          ::raise(signal_number);
          if (dircore::pending_ending_signal() != signal_number) std::_Exit(1);
          dircore::end_run_if_signalled();
          std::_Exit(2);
        },
        testing::KilledBySignal(signal_number), "^$");
  }
}

TEST_P(CaughtSignal, ASecondEndsTheProcessAtOnceAfterTheRestoreButSigpipe) {
  const int signal_number = GetParam().signal_number;
  for (const dircore::SignalledWaits waits : kBothWaits) {
    const auto twice = [&] {
      dircore::catch_ending_signals(waits);
      dircore::at_immediate_end(tell_restored);
      ::raise(signal_number);
      ::raise(signal_number);
      // Reached only if the second raise() returns, which is expected for SIGPIPE; the status then
      // tells whether the signal is still noted.
      std::_Exit(dircore::pending_ending_signal() == signal_number ? 0 : 1);
    };
    if (GetParam().second_ends_at_once) {
      EXPECT_EXIT(twice(), testing::KilledBySignal(signal_number), "^restored$");
    } else {
      EXPECT_EXIT(twice(), testing::ExitedWithCode(0), "^$");
    }
  }
}

TEST_P(CaughtSignal, IgnoredWhenTheProgramStartedStaysIgnored) {
  const int signal_number = GetParam().signal_number;
  // This is the state a program started by nohup finds for SIGHUP. The exit status is the noted
  // signal itself, so 0 means none and a failure shows which one was caught.
  EXPECT_EXIT(
      {
        ::signal(signal_number, SIG_IGN);
        dircore::catch_ending_signals();
        ::raise(signal_number);
        std::_Exit(dircore::pending_ending_signal());
      },
      testing::ExitedWithCode(0), "^$");
}

INSTANTIATE_TEST_SUITE_P(
    Signals, CaughtSignal,
    testing::Values(EndingSignalCase{"HangUp", SIGHUP, true},
                    EndingSignalCase{"Interrupt", SIGINT, true},
                    EndingSignalCase{"BrokenPipe", SIGPIPE, false},
                    EndingSignalCase{"Quit", SIGQUIT, true},
                    EndingSignalCase{"Termination", SIGTERM, true}),
    [](const testing::TestParamInfo<EndingSignalCase>& info) { return info.param.name; });

TEST(RunSignals, AnAbortEndsTheProcessAfterTheRestore) {
  // catch_ending_signals() is not called, so at_immediate_end() has to arrange for the abort by
  // itself.
  EXPECT_EXIT(
      {
        dircore::at_immediate_end(tell_restored);
        std::abort();
      },
      testing::KilledBySignal(SIGABRT), "^restored$");
}

TEST(RunSignals, ASignalCaughtWakesTheWaitsUntilDrained) {
  // The descriptor must be quiet, then readable, then quiet again: a byte left after draining
  // would end later waits for no reason.
  EXPECT_EXIT(
      {
        dircore::catch_ending_signals(dircore::SignalledWaits::wake);
        const bool quiet_before = !wake_readable();
        ::raise(SIGTERM);
        const bool woken = wake_readable();
        dircore::drain_signal_wake();
        std::_Exit(quiet_before && woken && !wake_readable() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^$");
}

TEST(RunSignals, WithoutWakesNoWakePipeIsMade) {
  EXPECT_EXIT(
      {
        dircore::catch_ending_signals();
        std::_Exit(dircore::signal_wake_fd() == -1 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^$");
}

// The console's waits end by the wake, so the store's system calls go on; a
// program without it has its blocked write interrupted.
TEST(RunSignals, SystemCallsAreRestartedOnlyWhereTheWaitsWake) {
  for (const dircore::SignalledWaits waits : kBothWaits) {
    // Both sides of the comparison are reduced to this one flag, so other flags of the handler do
    // not matter. The sigaction() call with a null new action reads the handler and changes
    // nothing.
    const int restarted = waits == dircore::SignalledWaits::wake ? SA_RESTART : 0;
    EXPECT_EXIT(
        {
          dircore::catch_ending_signals(waits);
          struct sigaction caught {};
          ::sigaction(SIGINT, nullptr, &caught);
          std::_Exit((caught.sa_flags & SA_RESTART) == restarted ? 0 : 1);
        },
        testing::ExitedWithCode(0), "^$");
  }
}

// The keyboard's signals wait for the end of the hold; the others do not.
TEST(RunSignals, TheHoldKeepsTheKeyboardsSignalsUntilItEnds) {
  // The inner braces end the hold before the last check. Inside them the noted signal must still
  // be 0; afterwards the same SIGINT must appear, held back but not lost.
  EXPECT_EXIT(
      {
        dircore::catch_ending_signals();
        int held = 0;
        {
          const dircore::InterruptHold hold;
          ::raise(SIGINT);
          held = dircore::pending_ending_signal();
        }
        std::_Exit(held == 0 && dircore::pending_ending_signal() == SIGINT ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^$");
  // Here the hold is still in force at the check, so a SIGTERM that had to wait for its end would
  // give status 1.
  EXPECT_EXIT(
      {
        dircore::catch_ending_signals();
        const dircore::InterruptHold hold;
        ::raise(SIGTERM);
        std::_Exit(dircore::pending_ending_signal() == SIGTERM ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^$");
}

}  // namespace
