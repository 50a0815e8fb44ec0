// The console as users meet it, through the test dialogue console_probe: typed
// at a pseudo-terminal (echo, editing, keys, the terminal's settings), and read
// from pipes and files (no echo, line ends, end of input, programs chained on
// one input).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <tuple>

#include "child_process.h"
#include "process.h"
#include "pty_session.h"

namespace test_support {
void PrintTo(InputKind kind, std::ostream* out) {
  *out << (kind == InputKind::pipe ? "pipe" : "file");
}
}  // namespace test_support

namespace {

using namespace test_support;
using namespace std::string_literals;

const std::filesystem::path kProbe = CONSOLE_PROBE_PATH;

// Widths count bytes, as the probe's fields do: padded("JOITH", 20) adds 15 spaces, and so does an
// e acute followed by "ITH", which is five bytes as well. A text longer than the width would be
// cut to it.
std::string padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string hex(std::string_view bytes) {
  std::string digits;
  for (char c : bytes) {
    // Two digits and the terminating zero. The cast keeps a high byte such as E9 from being
    // widened with its sign where char is signed, which would print FFFFFFE9 cut to FF.
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(c));
    digits += pair;
  }
  return digits;
}

// The probe's questions, in order, with what each field holds before it is asked.
struct ProbeField {
  std::string_view prompt;
  std::string initial;
};
// Has to agree with the order of the probe's questions and with what its main puts in the fields:
// the expected outputs are built from this table, not read from the probe.
const std::array<ProbeField, 5> kFields{{
    {"NAME", padded("SMITH", 20)},
    {"INITIAL", "Q"},
    {"STATE", "NY"},
    {"CHOICE", "5"},
    {"AMOUNT", "0042"},
}};
constexpr std::size_t kName = 0, kInitial = 1, kState = 2, kChoice = 3, kAmount = 4;

using Stored = std::array<std::string, 5>;  // what the fields hold after their answers
// Initialized after kFields because it is defined after it in the same source file, so the strings
// are there to copy.
const Stored kUnchanged{kFields[0].initial, kFields[1].initial, kFields[2].initial,
                        kFields[3].initial, kFields[4].initial};

Stored with(std::size_t field, std::string value) {
  Stored stored = kUnchanged;
  stored[field] = std::move(value);
  return stored;
}

// With no echo the result follows the question at once: shown("INITIAL", "X") is
// "?INITIAL\r\n=58;\r\n".
std::string shown(std::string_view prompt, std::string_view stored) {
  return "?"s.append(prompt) + "\r\n=" + hex(stored) + ";\r\n";
}

// The probe's whole output on a redirected standard input: no echo at all. A run
// that completes got "Y" to its confirmation; one that runs out of input asked it once.
std::string redirected_dialogue(const Stored& stored, bool completes) {
  std::string out;
  for (std::size_t i = 0; i < kFields.size(); ++i) out += shown(kFields[i].prompt, stored[i]);
  // Kept apart from the table because the probe sets this field to a space before asking, so a run
  // out of input shows 20 here.
  out += shown("CONFIRM", completes ? "Y" : " ");
  if (completes) out += "DONE\r\n";
  return out;
}

// Canonical mode and the driver's echo are off, so keys come singly and the program does the
// echoing, while ISIG stays on so that Ctrl-C and Ctrl-Z still raise their signals.
bool in_keys_mode(const termios& t) {
  return (t.c_lflag & (ICANON | ECHO)) == 0 && (t.c_lflag & ISIG) != 0;
}

PtyOptions in_locale(std::string locale, std::filesystem::path directory = ".") {
  PtyOptions options;
  options.directory = std::move(directory);
  // LC_ALL overrides LANG and the other LC_ variables, so the locale of whoever runs the tests has
  // no say.
  options.environment = {{"LC_ALL", std::move(locale)}};
  return options;
}

// ---------------------------------------------------------------------------
// At a terminal: echo and editing.

struct Answered {
  std::string echo;    // what the terminal got between the question and the result
  std::string stored;  // the field afterwards, as hex
};

// Waits for the question `prompt`, types `keys` and reads what came of them.
Answered answer(PtySession& session, std::string_view prompt, std::string_view keys) {
  // Keys go out after the question has been seen, so what the terminal gets from here to the
  // result belongs to this answer. Text once read is used up: the next search starts after it.
  if (!session.read_until("?"s.append(prompt) + "\r\n")) {
    ADD_FAILURE() << "no question " << prompt << "; the terminal got:\n" << session.transcript();
    return {};
  }
  session.send(keys);
  const std::optional<std::string> reply = session.read_until(";\r\n");
  if (!reply) {
    ADD_FAILURE() << "no answer to " << prompt << "; the terminal got:\n" << session.transcript();
    return {};
  }
  // Searched from the end because the hexadecimal digits after the last '=' can hold no other,
  // while the echo before it could.
  const std::size_t equals = reply->rfind('=');
  // The 4 stands for the '=' and the three bytes ";\r\n". For "7\r\n=37;\r\n", nine bytes with '='
  // at 3, the echo is "7\r\n" and the stored part has 9 - 3 - 4 = 2 digits, "37".
  return {reply->substr(0, equals), reply->substr(equals + 1, reply->size() - equals - 4)};
}

struct KeyCase {
  std::string name;
  std::size_t field;
  std::string keys;
  std::string echo;
  std::string stored;
};

void PrintTo(const KeyCase& key_case, std::ostream* out) { *out << key_case.name; }

// Runs the probe, answering `key_case.field` with its keys and every other
// question with Enter (the confirmation with Y), and checks that run as a whole.
Answered run_key_case(const KeyCase& key_case, const std::string& locale) {
  PtySession session(kProbe, in_locale(locale));
  Answered result;
  // The probe asks in a fixed order, so the other questions need an answer too; an Enter leaves
  // their fields alone.
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (i == key_case.field) {
      result = answer(session, kFields[i].prompt, key_case.keys);
    } else {
      answer(session, kFields[i].prompt, "\r");
    }
  }
  // Without the Y the probe would ask again and not end by itself.
  answer(session, "CONFIRM", "Y\r");
  const PtyExit exit = session.wait_exit();
  EXPECT_EQ(exit.exit_code, 0) << session.transcript();
  EXPECT_TRUE(same_settings(session.settings(), session.initial_settings()));
  return result;
}

std::string case_name(const testing::TestParamInfo<KeyCase>& info) { return info.param.name; }

class SingleByteKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(SingleByteKeys, EchoAndStoredField) {
  const Answered answered = run_key_case(GetParam(), "C");
  EXPECT_EQ(answered.echo, GetParam().echo);
  EXPECT_EQ(answered.stored, hex(GetParam().stored));
}

// Erases one column on a terminal: back onto the character, a space over it, and back again.
const std::string kBackOne = "\b \b";

// The expected text field is the answer laid over what was there: "JO" over SMITH leaves JOITH. In
// RightArrowStopsAtTheFurthest two left arrows remove the typed AB, two right arrows bring it
// back, the third does nothing and X follows. Digit fields are replaced as a whole and filled with
// zeros on the left, so 7 in four bytes becomes 0007, and 1234 rings the bell on its fourth digit
// and stores 0123. Enter with no digit typed keeps the field and writes no line end.
INSTANTIATE_TEST_SUITE_P(
    Editing, SingleByteKeys,
    testing::Values(
        KeyCase{"JonesOverSmith", kName, "JONES\r", "JONES\r\n", padded("JONES", 20)},
        KeyCase{"ShortAnswerKeepsTheRest", kName, "JO\r", "JO\r\n", padded("JOITH", 20)},
        KeyCase{"EnterAloneKeepsTheField", kName, "\r", "\r\n", padded("SMITH", 20)},
        KeyCase{"LowerCaseStaysLowerCase", kName, "y\r", "y\r\n", padded("yMITH", 20)},
        KeyCase{"BackspacesThenRightArrowsBringBack", kName, "ABC\x7f\x7f\x1b[C\x1b[C\r",
                "ABC" + kBackOne + kBackOne + "BC\r\n", padded("ABCTH", 20)},
        KeyCase{"ControlHAndKeypadArrows", kName, "ABC\b\b\x1bOC\x1bOC\r",
                "ABC" + kBackOne + kBackOne + "BC\r\n", padded("ABCTH", 20)},
        KeyCase{"TypingAfterBackspacesReplaces", kName, "ABC\x7f\x7fX\r",
                "ABC" + kBackOne + kBackOne + "X\r\n", padded("AXITH", 20)},
        KeyCase{"LeftArrowRemoves", kName, "AB\x1b[D\r", "AB" + kBackOne + "\r\n",
                padded("AMITH", 20)},
        KeyCase{"BackspaceAtStartIgnored", kName, "\x7f\x1b[DJ\r", "J\r\n", padded("JMITH", 20)},
        KeyCase{"RightArrowAtFurthestIgnored", kName, "A\x1b[C\r", "A\r\n", padded("AMITH", 20)},
        KeyCase{"RightArrowStopsAtTheFurthest", kName, "AB\x1b[D\x1b[D\x1b[C\x1b[C\x1b[CX\r",
                "AB" + kBackOne + kBackOne + "ABX\r\n", padded("ABXTH", 20)},
        KeyCase{"ControlCharactersIgnored", kName, "J\x01\n\x04O\r", "JO\r\n", padded("JOITH", 20)},
        KeyCase{"HighByteIsOneCharacter", kName, "\xe9\r", "\xe9\r\n", padded("\xe9MITH", 20)},
        KeyCase{"C1ControlsIgnored", kName, "J\x9bO\xc2\x9dN\r", "JON\r\n", padded("JONTH", 20)},
        KeyCase{"FullFieldRefusesWithBell", kInitial, "AB\r", "A\a\r\n", "A"},
        KeyCase{"RoomAgainAfterBackspace", kInitial,
                "AB\x7f"
                "C\r",
                "A\a" + kBackOne + "C\r\n", "C"},
        KeyCase{"TwoWideFieldKeepsSecond", kState, "C\r", "C\r\n", "CY"},
        KeyCase{"DigitStored", kChoice, "7\r", "7\r\n", "7"},
        KeyCase{"DigitFieldRefusesOthers", kChoice, "A-.+ 78\r", "\a\a\a\a\a7\a\r\n", "7"},
        KeyCase{"NoDigitNoEchoNoLineEnd", kChoice, "\r", "", "5"},
        KeyCase{"RefusedOnlyStillNoLineEnd", kChoice, "A\r", "\a", "5"},
        KeyCase{"RemovedDigitGivenBack", kChoice,
                "7\x7f"
                "8\r",
                "7" + kBackOne + "8\r\n", "8"},
        KeyCase{"DigitTakenAgain", kChoice, "7\x7f\x1b[C\r", "7" + kBackOne + "7\r\n", "7"},
        KeyCase{"DigitEndedByTab", kChoice, "7\t", "7", "7"},
        KeyCase{"WideDigitFieldPaddedWithZeros", kAmount, "7\r", "7\r\n", "0007"},
        KeyCase{"DigitsUpToTheirNumber", kAmount, "1234\r", "123\a\r\n", "0123"}),
    case_name);

// Every key that ends an answer without a line end: "JO" then the key stores JO
// over SMITH, and no byte of the key reaches the field or the screen.
std::vector<KeyCase> ending_key_cases() {
  // Plain left and right arrows are absent because they edit the answer; with Ctrl, Shift or Alt
  // the same arrows end it, which CtrlRight, ShiftLeft and AltRight check.
  const std::pair<const char*, std::string> keys[] = {
      {"Esc", "\x1b"},
      {"Tab", "\t"},
      {"Up", "\x1b[A"},
      {"Down", "\x1b[B"},
      {"UpKeypad", "\x1bOA"},
      {"HomeCsi", "\x1b[H"},
      {"HomeSs3", "\x1bOH"},
      {"HomeTilde1", "\x1b[1~"},
      {"HomeTilde7", "\x1b[7~"},
      {"EndCsi", "\x1b[F"},
      {"EndSs3", "\x1bOF"},
      {"EndTilde4", "\x1b[4~"},
      {"EndTilde8", "\x1b[8~"},
      {"Insert", "\x1b[2~"},
      {"Delete", "\x1b[3~"},
      {"PageUp", "\x1b[5~"},
      {"PageDown", "\x1b[6~"},
      {"F1Ss3", "\x1bOP"},
      {"F4Ss3", "\x1bOS"},
      {"F1Tilde", "\x1b[11~"},
      {"F5", "\x1b[15~"},
      {"F12", "\x1b[24~"},
      {"F1LinuxConsole", "\x1b[[A"},
      {"CtrlRight", "\x1b[1;5C"},
      {"ShiftLeft", "\x1b[1;2D"},
      {"ShiftF3", "\x1b[1;2R"},
      {"UnknownCsi", "\x1b[99;9z"},
      {"CsiWithIntermediate", "\x1b[2 q"},
      {"AltLetter", "\x1bx"},
      {"AltRight", "\x1b\x1b[C"},
  };
  std::vector<KeyCase> cases;
  for (const auto& [name, key] : keys) {
    // The helper answer() sends nothing more until the result has come, so for Esc the lone byte
    // 1B has to be recognised by the silence after it.
    cases.push_back({name, kName, "JO" + key, "JO", padded("JOITH", 20)});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EndingKeys, SingleByteKeys, testing::ValuesIn(ending_key_cases()),
                         case_name);

class Utf8Keys : public testing::TestWithParam<KeyCase> {};

TEST_P(Utf8Keys, EchoAndStoredField) {
  const Answered answered = run_key_case(GetParam(), "C.UTF-8");
  EXPECT_EQ(answered.echo, GetParam().echo);
  EXPECT_EQ(answered.stored, hex(GetParam().stored));
}

const std::string kEAcute = "\xc3\xa9";      // two bytes, one column
const std::string kMiddle = "\xe4\xb8\xad";  // three bytes, two columns

// Room is counted in bytes, erasing in columns. An e acute laid over SMITH covers S and M and
// leaves ITH; in the two-byte STATE field it fits alone but not after an a, which leaves one byte:
// the bell rings and the field ends as aY. The wide character of three bytes is erased with two
// backspaces, two spaces and two backspaces. A character refused by a digit field rings once, not
// once for each of its bytes.
INSTANTIATE_TEST_SUITE_P(
    WholeCharacters, Utf8Keys,
    testing::Values(
        KeyCase{"TakenWhole", kName, kEAcute + "\r", kEAcute + "\r\n", padded(kEAcute + "ITH", 20)},
        KeyCase{"ErasedWhole", kName, kEAcute + "a\x7f\x7f\r",
                kEAcute + "a" + kBackOne + kBackOne + "\r\n", padded("SMITH", 20)},
        KeyCase{"TakenAgainWhole", kName, kEAcute + "\x7f\x1b[C\r",
                kEAcute + kBackOne + kEAcute + "\r\n", padded(kEAcute + "ITH", 20)},
        KeyCase{"WideCharacterErasedOverTwoColumns", kName, kMiddle + "\x7f\r",
                kMiddle + "\b\b  \b\b\r\n", padded("SMITH", 20)},
        KeyCase{"RefusedWhenNoRoom", kInitial, kEAcute + "\r", "\a\r\n", "Q"},
        KeyCase{"RefusedWhenTooLittleRoomLeft", kState, "a" + kEAcute + "\r", "a\a\r\n", "aY"},
        KeyCase{"FillsFieldExactly", kState, kEAcute + "\r", kEAcute + "\r\n", kEAcute},
        KeyCase{"TakingAgainRefusedWhenNoLongerFits", kState, "ab\x7f\x7f" + kEAcute + "\x1b[C\r",
                "ab" + kBackOne + kBackOne + kEAcute + "\a\r\n", kEAcute},
        KeyCase{"C1ControlsIgnored", kName, "J\xc2\x9bO\x9d\r", "JO\r\n", padded("JOITH", 20)},
        KeyCase{"MalformedBytesIgnored", kName,
                "\xff\xc3"
                "A\r",
                "A\r\n", padded("AMITH", 20)},
        KeyCase{"AltWithCharacterEndsAnswer", kName, "JO\x1b" + kEAcute, "JO", padded("JOITH", 20)},
        KeyCase{"DigitFieldRefusesWholeCharacter", kChoice, kEAcute + "\r", "\a", "5"}),
    case_name);

// Keys typed ahead while the program is busy are echoed once, when they are read.
TEST(Terminal, TypeAheadEchoedOnce) {
  PtySession session(kProbe, in_locale("C"));
  ASSERT_TRUE(session.read_until("?NAME\r\n"));
  // The six answers go out in one block, ahead of the later questions. Had the terminal driver
  // echoed them too, they would stand twice in the transcript. The 12 is stored as 0012, hence
  // 30303132.
  session.send("JONES\rX\rCA\r7\r12\rY\r");
  const PtyExit exit = session.wait_exit();
  EXPECT_EQ(exit.exit_code, 0);
  EXPECT_EQ(session.transcript(), "?NAME\r\nJONES\r\n=" + hex(padded("JONES", 20)) +
                                      ";\r\n?INITIAL\r\nX\r\n=58;\r\n?STATE\r\nCA\r\n=4341;\r\n"
                                      "?CHOICE\r\n7\r\n=37;\r\n?AMOUNT\r\n12\r\n=30303132;\r\n"
                                      "?CONFIRM\r\nY\r\n=59;\r\nDONE\r\n");
}

// ---------------------------------------------------------------------------
// At a terminal: its settings are ours while answers are read, and as they were
// found however the program ends.

struct EndingCase {
  std::string name;
  std::function<void(PtySession&)> end;
  // -1 when a signal ended the program; term_signal is 0 when it exited by itself.
  int exit_code;
  int term_signal;
};

void PrintTo(const EndingCase& ending, std::ostream* out) { *out << ending.name; }

class TerminalLeftAsFound : public testing::TestWithParam<EndingCase> {};

TEST_P(TerminalLeftAsFound, AfterTheProgramEnds) {
  PtySession session(kProbe, in_locale("C"));
  ASSERT_TRUE(session.read_until("?NAME\r\n"));
  // Without this wait a signal could arrive before the program had changed the settings, and
  // finding them unchanged afterwards would prove nothing.
  ASSERT_TRUE(session.wait_for_settings(in_keys_mode)) << "keys are not read one at a time";
  GetParam().end(session);
  const PtyExit exit = session.wait_exit();
  EXPECT_FALSE(exit.timed_out);
  EXPECT_EQ(exit.exit_code, GetParam().exit_code);
  EXPECT_EQ(exit.term_signal, GetParam().term_signal);
  EXPECT_TRUE(same_settings(session.settings(), session.initial_settings()));
}

// Ctrl-C goes in as the byte 03 and is turned into SIGINT by the terminal driver, whereas SIGTERM
// and SIGHUP are sent straight to the process. The expected signal numbers require that the
// program still dies of the signal, and does not exit with a code, after putting the settings
// back.
INSTANTIATE_TEST_SUITE_P(
    Endings, TerminalLeftAsFound,
    testing::Values(
        EndingCase{"NormalEnd", [](PtySession& s) { s.send("\r\r\r\r\rY\r"); }, 0, 0},
        EndingCase{"CtrlC", [](PtySession& s) { s.send("\x03"); }, -1, SIGINT},
        EndingCase{"CtrlCInMidAnswer", [](PtySession& s) { s.send("JON\x03"); }, -1, SIGINT},
        EndingCase{"Terminated", [](PtySession& s) { ::kill(s.pid(), SIGTERM); }, -1, SIGTERM},
        EndingCase{"HungUp", [](PtySession& s) { ::kill(s.pid(), SIGHUP); }, -1, SIGHUP}),
    [](const testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

// The scheduler state letter of a process ('T' while stopped), or '?'.
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The name in parentheses may itself hold spaces or parentheses, so the last ')' is sought; the
  // state stands two places after it, as in "123 (probe) T". For a process that is gone the line
  // is empty, and '?' comes back.
  const std::size_t end_of_name = line.rfind(')');
  return end_of_name == std::string::npos || end_of_name + 2 >= line.size() ? '?'
                                                                            : line[end_of_name + 2];
}

bool wait_for_state(pid_t pid, char state) {
  // 2000 tries 10 ms apart, about 20 seconds in all.
  for (int tries = 0; tries < 2000; ++tries) {
    if (process_state(pid) == state) return true;
    ::usleep(10000);
  }
  return false;
}

TEST(Terminal, SuspendedWithFoundSettingsAndResumedWithKeys) {
  PtyOptions options = in_locale("C");
  options.job_control = true;
  PtySession session(kProbe, options);
  ASSERT_TRUE(session.read_until("?NAME\r\n"));
  ASSERT_TRUE(session.wait_for_settings(in_keys_mode));
  // Taken before the stop, while the program is in the foreground. It serves below both as a
  // process id to look up and, negated, as the group to signal, which needs the program to lead
  // its own group.
  const pid_t program = session.foreground_group();

  session.send("\x1a");  // Ctrl-Z
  // SIGCONT must not be sent before the stop has taken effect, or it would come to nothing and the
  // program would stay stopped.
  ASSERT_TRUE(wait_for_state(program, 'T')) << "Ctrl-Z did not stop the program";
  EXPECT_TRUE(same_settings(session.settings(), session.initial_settings()));

  ASSERT_EQ(::kill(-program, SIGCONT), 0);
  ASSERT_TRUE(session.wait_for_settings(in_keys_mode)) << "keys mode not taken up again";
  session.send("JONES\r");
  EXPECT_EQ(session.read_until(";\r\n"),
            "?NAME\r\nJONES\r\n=" + hex(padded("JONES", 20)) + ";\r\n");  // asked again
  session.send("\r\r\r\rY\r");
  const PtyExit exit = session.wait_exit();
  EXPECT_EQ(exit.exit_code, 0) << session.transcript();
  EXPECT_TRUE(same_settings(session.settings(), session.initial_settings()));
}

// After fg, the shell's own output stands where the dialogue was: the question
// and the answer typed so far are shown again, and typing goes on after it.
TEST(Terminal, ResumedAfterCtrlZShowsTheQuestionAndTheAnswerAgain) {
  PtyOptions options = in_locale("C");
  options.job_control = true;
  PtySession session(kProbe, options);
  ASSERT_TRUE(session.read_until("?NAME\r\n"));
  // The X is erased before the stop, so the answer to be shown again is JO, without it.
  session.send("JOX\x7f");
  ASSERT_TRUE(session.read_until("JOX" + kBackOne));
  const pid_t program = session.foreground_group();

  session.send("\x1a");  // Ctrl-Z
  ASSERT_TRUE(wait_for_state(program, 'T')) << "Ctrl-Z did not stop the program";
  ASSERT_EQ(::kill(-program, SIGCONT), 0);
  // The whole text read is compared, not merely searched: nothing may come before the repeated
  // question.
  EXPECT_EQ(session.read_until("?NAME\r\nJO"), "?NAME\r\nJO") << session.transcript();
  session.send("NES\r");
  EXPECT_EQ(session.read_until(";\r\n"), "NES\r\n=" + hex(padded("JONES", 20)) + ";\r\n");
  session.send("\r\r\r\rY\r");
  const PtyExit exit = session.wait_exit();
  EXPECT_EQ(exit.exit_code, 0) << session.transcript();
  EXPECT_TRUE(same_settings(session.settings(), session.initial_settings()));
}

// Stopped and continued by signals alone, with no shell to tell of it: the
// cursor stands after the answer typed, so the question is shown again from the
// next line, not after the answer.
TEST(Terminal, ResumedAfterAStopNobodyToldOfShowsTheQuestionOnANewLine) {
  PtySession session(kProbe, in_locale("C"));
  ASSERT_TRUE(session.read_until("?NAME\r\n"));
  session.send("JO");
  ASSERT_TRUE(session.read_until("JO"));
  // SIGSTOP cannot be caught, so the program gets no chance to put the terminal back or to note
  // the stop beforehand.
  ASSERT_EQ(::kill(session.pid(), SIGSTOP), 0);
  ASSERT_TRUE(wait_for_state(session.pid(), 'T')) << "SIGSTOP did not stop the program";
  ASSERT_EQ(::kill(session.pid(), SIGCONT), 0);
  // The leading "\r\n" is the difference from the Ctrl-Z case, which expects none.
  EXPECT_EQ(session.read_until("?NAME\r\nJO"), "\r\n?NAME\r\nJO") << session.transcript();
  session.send("NES\r");
  EXPECT_EQ(session.read_until(";\r\n"), "NES\r\n=" + hex(padded("JONES", 20)) + ";\r\n");
  session.send("\r\r\r\rY\r");
  EXPECT_EQ(session.wait_exit().exit_code, 0) << session.transcript();
}

// ---------------------------------------------------------------------------
// Standard input redirected, standard error on a terminal: when the input runs
// out, the next answer ends at once and later answers are typed at the terminal.
TEST(Terminal, TakesOverWhenRedirectedInputRunsOut) {
  TempDir dir;
  // Answers NAME and INITIAL; STATE is the question that meets the end and keeps NY, and CHOICE is
  // the first to be answered at the terminal.
  write_file(dir / "answers.txt", "JONES\nX\n");
  PtyOptions options = in_locale("C", dir.path());
  // The probe's path reaches the shell as $0, which saves quoting it inside the command, and exec
  // puts the probe in the shell's place, so that the exit code is the probe's own.
  options.arguments = {"-c", "exec \"$0\" < answers.txt", kProbe.string()};
  PtySession session("/bin/sh", options);
  const std::optional<std::string> before = session.read_until("?CHOICE\r\n");
  ASSERT_TRUE(before) << session.transcript();
  EXPECT_EQ(*before, shown("NAME", padded("JONES", 20)) + shown("INITIAL", "X") +
                         shown("STATE", "NY") + "?CHOICE\r\n");
  session.send("A7\r");
  EXPECT_EQ(session.read_until("?AMOUNT\r\n"), "\a7\r\n=37;\r\n?AMOUNT\r\n");
  session.send("\r");
  // Enter without a digit in AMOUNT echoes nothing, so the result 0042 follows directly.
  EXPECT_EQ(session.read_until("?CONFIRM\r\n"), "=30303432;\r\n?CONFIRM\r\n");
  session.send("Y\r");
  EXPECT_EQ(session.wait_exit().exit_code, 0) << session.transcript();
  EXPECT_TRUE(same_settings(session.settings(), session.initial_settings()));
}

// Keys typed at the terminal with standard output redirected: the echo goes where
// the output goes, and the terminal shows nothing.
TEST(Terminal, EchoFollowsRedirectedOutput) {
  TempDir dir;
  PtyOptions options = in_locale("C", dir.path());
  options.arguments = {"-c", "exec \"$0\" > out.txt", kProbe.string()};
  PtySession session("/bin/sh", options);
  // The question goes into the file and cannot be waited for here, so the change of settings tells
  // that the probe is reading keys.
  ASSERT_TRUE(session.wait_for_settings(in_keys_mode));
  session.send("JO\rX\r\rA7\r3\rY\r");
  EXPECT_EQ(session.wait_exit().exit_code, 0);
  // Even the bell for the refused A belongs in the file.
  EXPECT_EQ(session.transcript(), "");
  EXPECT_EQ(read_file(dir / "out.txt"),
            "?NAME\r\nJO\r\n=" + hex(padded("JOITH", 20)) +
                ";\r\n?INITIAL\r\nX\r\n=58;\r\n?STATE\r\n\r\n=4E59;\r\n?CHOICE\r\n\a7\r\n=37;\r\n"
                "?AMOUNT\r\n3\r\n=30303033;\r\n?CONFIRM\r\nY\r\n=59;\r\nDONE\r\n");
}

// ---------------------------------------------------------------------------
// Redirected standard input, no terminal at all.

struct StreamCase {
  std::string name;
  std::string input;
  Stored stored;
  bool completes;  // the confirmation got its Y; otherwise the input ran out
};

void PrintTo(const StreamCase& stream_case, std::ostream* out) { *out << stream_case.name; }

const std::string kCompleteLf = "JONES\nX\nCA\n7\n12\nY\n";
const Stored kCompleteStored{padded("JONES", 20), "X", "CA", "7", "0012"};

// Each case runs from a pipe and from a file, since bytes not needed are given up differently: a
// pipe is looked into before taking, a file can be positioned back.
class RedirectedInput : public testing::TestWithParam<std::tuple<StreamCase, InputKind>> {};

TEST_P(RedirectedInput, StoresWithoutEcho) {
  const auto& [stream_case, kind] = GetParam();
  TempDir dir;
  RunOptions options;
  options.input_kind = kind;
  const ProcessResult result = run_program(kProbe, dir.path(), stream_case.input, options);
  ASSERT_FALSE(result.timed_out) << "the probe hung or spun";
  EXPECT_EQ(result.out, redirected_dialogue(stream_case.stored, stream_case.completes));
  if (stream_case.completes) {
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
  } else {
    // Once the input has run out, the probe still goes through its remaining questions, whose
    // fields keep what they hold, and ends at the confirmation, which can no longer get its Y.
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "INPUT ENDED BEFORE THE DIALOGUE WAS COMPLETE\r\n");
  }
}

// MixedLineEnds holds JO, an empty line, CA, two empty lines and Y, so INITIAL, CHOICE and AMOUNT
// keep what they held. In EditingBytes, ABC less two characters plus X is AX over SMITH, the B
// does not fit in INITIAL, CHOICE refuses "-A", and the erased 1 leaves 23, stored as 0023; none
// of the refusals puts a bell in the output. The byte 1A ends the input wherever it stands, and
// what was typed before it is kept.
INSTANTIATE_TEST_SUITE_P(
    Streams, RedirectedInput,
    testing::Combine(
        testing::Values(
            StreamCase{"LineFeedLines", kCompleteLf, kCompleteStored, true},
            StreamCase{"CrLfLines", "JONES\r\nX\r\nCA\r\n7\r\n12\r\nY\r\n", kCompleteStored, true},
            StreamCase{"CarriageReturnLines", "JONES\rX\rCA\r7\r12\rY\r", kCompleteStored, true},
            StreamCase{"EmptyLinesKeepFields", "\n\n\n\n\nY\n", kUnchanged, true},
            StreamCase{"EmptyCrLfLinesKeepFields", "\r\n\r\n\r\n\r\n\r\nY\r\n", kUnchanged, true},
            StreamCase{"MixedLineEnds",
                       "JO\n\r\nCA\r\n\n\r\nY\n",
                       {padded("JOITH", 20), "Q", "CA", "5", "0042"},
                       true},
            StreamCase{"EditingBytes",
                       "ABC\b\bX\x01\nAB\nC\n-A7\n1\b23\nY\n",
                       {padded("AXITH", 20), "A", "CY", "7", "0023"},
                       true},
            StreamCase{"C1ControlsIgnored", "JO\x9b\xc2\x9dNES\nX\nCA\n7\n12\nY\n",
                       kCompleteStored, true},
            StreamCase{"RuboutIsACharacter", "A\x7f\n\n\n\n\nY\n",
                       with(kName, padded("A\x7fITH", 20)), true},
            StreamCase{"TabAndEscEndAnswers",
                       "JO\tX\x1b"
                       "CA\n7\n5\x1bY\n",
                       {padded("JOITH", 20), "X", "CA", "7", "0005"},
                       true},
            StreamCase{"RunsOutAfterFirstAnswer", "JONES\n", with(kName, padded("JONES", 20)),
                       false},
            StreamCase{"RunsOutInsideAnswer", "JONES", with(kName, padded("JONES", 20)), false},
            StreamCase{"NothingAtAll", "", kUnchanged, false},
            StreamCase{"SubstituteEndsInput", "JONES\n\x1aX\nCA\n7\nY\n",
                       with(kName, padded("JONES", 20)), false},
            StreamCase{"SubstituteInsideAnswer", "JO\x1aX\n", with(kName, padded("JOITH", 20)),
                       false}),
        testing::Values(InputKind::pipe, InputKind::file)),
    [](const testing::TestParamInfo<std::tuple<StreamCase, InputKind>>& info) {
      return std::get<0>(info.param).name +
             (std::get<1>(info.param) == InputKind::pipe ? "FromPipe" : "FromFile");
    });

// An ending signal while the probe is held writing to a full pipe: the run ends,
// and what it read ahead from the file of answers and did not use is given back
// for the next program on that file.
TEST(SignalledEnd, GivesBackTheUnusedInputOfAFile) {
  TempDir dir;
  // 17 bytes before the confirmations, so that no block read ahead ends between
  // two lines; every N is asked again, until the output fills the pipe.
  std::string input = "JONES\nX\nCA\n7\n123\n";
  // Each N brings 16 bytes of output, "?CONFIRM\r\n=4E;\r\n", so 100,000 of them make 1.6 million,
  // well beyond the usual 65,536 bytes of a Linux pipe.
  for (int i = 0; i < 100000; ++i) input += "N\n";
  input += "Y\n";
  write_file(dir / "answers.txt", input);
  // The child's standard input is a duplicate of this descriptor and shares its file position, so
  // the position the probe leaves behind can be read here after its end.
  const int answers = ::open((dir / "answers.txt").c_str(), O_RDONLY | O_CLOEXEC);
  int output[2];
  // Close-on-exec keeps the read end out of the probe; the duplicates made on its standard input
  // and output do not carry the flag.
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, answers, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string probe = kProbe.string();
  char* arguments[] = {const_cast<char*>(probe.c_str()), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, probe.c_str(), &actions, nullptr, arguments, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);

  const int capacity = ::fcntl(output[0], F_GETPIPE_SZ);
  int held = 0;
  // The test does not read the pipe, so the count of waiting bytes rises until the pipe is full
  // and the probe is held in its next write. The deadline ends the wait if that does not happen.
  for (const Deadline deadline(kPatience); held < capacity && !deadline.passed();
       ::usleep(10000)) {
    ::ioctl(output[0], FIONREAD, &held);
  }
  EXPECT_EQ(held, capacity) << "the probe never filled the pipe";
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;

  const off_t used = ::lseek(answers, 0, SEEK_CUR);
  ASSERT_GT(used, 17);
  ASSERT_LT(static_cast<std::size_t>(used), input.size());
  // Lines of two bytes that begin at offset 17 end at odd positions: 19, 21 and so on. A position
  // left at the end of a block read ahead, such as 4096, would be even, with an N before it
  // instead of a line feed.
  EXPECT_EQ(input[static_cast<std::size_t>(used) - 1], '\n') << "given back from " << used;
  ::close(answers);
  ::close(output[0]);
}

// Programs chained on one input each take their own answers and nothing more.
class ChainedPrograms : public testing::TestWithParam<std::tuple<std::string, InputKind>> {};

TEST_P(ChainedPrograms, EachTakesItsOwnAnswers) {
  const auto& [line_end, kind] = GetParam();
  TempDir dir;
  RunOptions options;
  options.input_kind = kind;
  // The next program starts if the one before it exited with 0; cat then prints whatever the two
  // probes left over, which must be the REST line.
  options.arguments = {"-c", "\"$0\" && \"$0\" && exec cat", kProbe.string()};
  auto lines = [&line_end](std::initializer_list<std::string_view> answers) {
    std::string text;
    for (std::string_view a : answers) text.append(a).append(line_end);
    return text;
  };
  // With "\r\n" the first probe must also take the line feed after its last carriage return; left
  // behind, it would answer the second one's NAME with an empty line and shift the rest. The
  // second probe gets an empty AMOUNT and one N before its Y.
  const std::string input = lines({"JONES", "X", "CA", "7", "12", "Y"}) +
                            lines({"BROWN", "Z", "TX", "3", "", "N", "Y"}) + lines({"REST"});
  const ProcessResult result = run_program("/bin/sh", dir.path(), input, options);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::string second = redirected_dialogue({padded("BROWN", 20), "Z", "TX", "3", "0042"}, true);
  // redirected_dialogue() describes a run with one confirmation, so the round answered with N is
  // put in just before its "?CONFIRM". The last line comes back from cat with the line end it had
  // in the input.
  EXPECT_EQ(result.out, redirected_dialogue(kCompleteStored, true) +
                            second.substr(0, second.find("?CONFIRM")) + shown("CONFIRM", "N") +
                            second.substr(second.find("?CONFIRM")) + "REST" + line_end);
}

INSTANTIATE_TEST_SUITE_P(
    LineEnds, ChainedPrograms,
    testing::Combine(testing::Values("\n"s, "\r\n"s),
                     testing::Values(InputKind::pipe, InputKind::file)),
    [](const testing::TestParamInfo<std::tuple<std::string, InputKind>>& info) {
      return std::string(std::get<0>(info.param) == "\n" ? "Lf" : "CrLf") +
             (std::get<1>(info.param) == InputKind::pipe ? "FromPipe" : "FromFile");
    });

}  // namespace
