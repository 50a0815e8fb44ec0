// Key decoding on scripted bytes: which keys a run of bytes makes at a terminal
// and from redirected input, in the C locale and in a UTF-8 one, "no byte in
// time" included.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "console_keys.h"
#include "scripted_key_bytes.h"

namespace {

using namespace dircore;

// A script from pieces of bytes, with a pause after each piece but the last.
std::vector<int> script(std::initializer_list<std::string_view> pieces) {
  // Ints rather than chars, so that kPause can stand among the bytes: script({"A\x1b", "[C"})
  // gives 41 1B, the pause, then 5B 43.
  std::vector<int> bytes;
  for (std::string_view piece : pieces) {
    if (!bytes.empty()) bytes.push_back(ScriptedKeyBytes::kPause);
    // Without the cast a byte such as E9 would go in as a negative number where char is signed.
    for (char c : piece) bytes.push_back(static_cast<unsigned char>(c));
  }
  return bytes;
}

// Each key as a word: the bytes of a character (with its columns when not 1),
// or the name of the key in angle brackets; ignored bytes leave nothing.
std::string described(const Key& key) {
  // There is no default branch, so a compiler can warn about a kind left out; a value outside the
  // list falls through to the question mark.
  switch (key.kind) {
    case KeyKind::character:
      return key.character.columns == 1
                 ? key.character.bytes
                 : key.character.bytes + "/" + std::to_string(key.character.columns);
    case KeyKind::enter: return "<enter>";
    case KeyKind::tab: return "<tab>";
    case KeyKind::escape: return "<esc>";
    case KeyKind::backspace: return "<bs>";
    case KeyKind::left_arrow: return "<left>";
    case KeyKind::right_arrow: return "<right>";
    case KeyKind::other_extended: return "<key>";
    case KeyKind::ignored: return "";
    case KeyKind::end_of_input: return "<end>";
  }
  return "?";
}

enum class Source { terminal, stream };

struct DecodingCase {
  std::string name;
  Source source;
  // A name other than "C" must be that of a UTF-8 locale, which the test asserts.
  const char* locale;
  std::vector<int> bytes;
  std::string keys;  // the keys made, each followed by a space, up to the end of input
};

void PrintTo(const DecodingCase& decoding_case, std::ostream* out) { *out << decoding_case.name; }

class KeyDecoding : public testing::TestWithParam<DecodingCase> {};

TEST_P(KeyDecoding, MakesTheKeys) {
  const DecodingCase& decoding_case = GetParam();
  const CharacterSet characters(decoding_case.locale);
  // A missing UTF-8 locale stops the case here, before its keys are compared, so the report names
  // the locale instead of a puzzling difference in keys.
  ASSERT_EQ(characters.is_utf8(), std::string_view(decoding_case.locale) != "C")
      << decoding_case.locale << " is not available";
  ScriptedKeyBytes bytes(decoding_case.bytes, decoding_case.source == Source::terminal);
  TerminalKeys terminal(characters);
  StreamKeys stream(characters);
  std::string keys;
  // The bound keeps a decoder that goes on without reporting the end from hanging the test; the
  // scripts make far fewer than 100 keys.
  for (int count = 0; count < 100; ++count) {
    const Key key =
        decoding_case.source == Source::terminal ? terminal.next(bytes) : stream.next(bytes);
    if (key.kind == KeyKind::end_of_input) break;
    // Skipped before the space is added, so a control byte between A and B leaves "A B ", with one
    // space between them.
    if (key.kind != KeyKind::ignored) keys += described(key) + " ";
  }
  EXPECT_EQ(keys, decoding_case.keys);
}

// In the C locale the same two bytes still come as one key but count as two columns, hence the
// "/2" in those cases.
const std::string kEAcute = "\xc3\xa9";      // two bytes, one column
const std::string kMiddle = "\xe4\xb8\xad";  // three bytes, two columns

// Time decides what an escape byte means: 1B, a pause and "[C" make Esc and two characters, while
// the same bytes at once make a right arrow. A sequence cut short by a pause is one key, and what
// comes later stands for itself, as 5, C and A do after "\x1b[1;". A line feed is ignored here,
// since Enter sends a carriage return. In the C locale the bytes of a broken sequence stay
// characters, except that 9B, a control, is dropped; in UTF-8 they are ignored.
INSTANTIATE_TEST_SUITE_P(
    AtATerminal, KeyDecoding,
    testing::Values(
        DecodingCase{"EscAloneWhenNothingFollowsInTime", Source::terminal, "C",
                     script({"A\x1b", "[C"}), "A <esc> [ C "},
        DecodingCase{"ArrowsWhenTheSequenceComesAtOnce", Source::terminal, "C",
                     script({"\x1b[C\x1bOD\x1b[1C"}), "<right> <left> <right> "},
        DecodingCase{"ModifiedArrowIsAnotherKey", Source::terminal, "C", script({"\x1b[1;5C"}),
                     "<key> "},
        DecodingCase{"SequenceCutShortEndsWithWhatCame", Source::terminal, "C",
                     script({"\x1b[1;", "5CA"}), "<key> 5 C A "},
        DecodingCase{"ByteThatCannotBelongIsAKeyOfItsOwn", Source::terminal, "C",
                     script({"\x1b[1\rX"}), "<key> <enter> X "},
        DecodingCase{"LinuxConsoleFunctionKey", Source::terminal, "C", script({"\x1b[[AB"}),
                     "<key> B "},
        DecodingCase{"AltWithAKeyThatSendsASequence", Source::terminal, "C",
                     script({"\x1b\x1b[CZ"}), "<key> Z "},
        DecodingCase{"EscEscCutShort", Source::terminal, "C", script({"\x1b\x1b", "Z"}),
                     "<key> Z "},
        DecodingCase{"EditingAndEndingBytes", Source::terminal, "C",
                     script({"\x7f\b\t\r\n\x01"}), "<bs> <bs> <tab> <enter> "},
        DecodingCase{"LatinOneByteIsACharacterInTheC", Source::terminal, "C", script({"\xe9\r"}),
                     "\xe9 <enter> "},
        DecodingCase{"Utf8CharacterIsOneKeyInTheC", Source::terminal, "C",
                     script({kEAcute + "A"}), kEAcute + "/2 A "},
        DecodingCase{"C1ControlsIgnoredInTheC", Source::terminal, "C",
                     script({"A\x9b\x9d\xc2\x9b\xc2\x9d" "B"}), "A B "},
        DecodingCase{"BrokenSequenceInTheCKeepsItsTextBytes", Source::terminal, "C",
                     script({"\xe4\xb8Z\xe4\x9bZ"}), "\xe4 \xb8 Z \xe4 Z "},
        DecodingCase{"Utf8CharactersWithTheirColumns", Source::terminal, "C.UTF-8",
                     script({kEAcute + kMiddle}), kEAcute + " " + kMiddle + "/2 "},
        DecodingCase{"C1ControlsIgnoredInUtf8", Source::terminal, "C.UTF-8",
                     script({"A\xc2\x9b\x9b" "B"}), "A B "},
        DecodingCase{"MalformedBytesIgnoredInUtf8", Source::terminal, "C.UTF-8",
                     script({"\xff\xc3" "A\xe4\xb8", "B\xed\xa0\x80" "C"}), "A B C "},
        DecodingCase{"CharacterCutShortByTimeIgnoredInUtf8", Source::terminal, "C.UTF-8",
                     script({"\xc3", "\xa9X"}), "X "},
        DecodingCase{"AltWithACharacterTakesItWhole", Source::terminal, "C.UTF-8",
                     script({"\x1b" + kEAcute + "X"}), "<key> X "}),
    [](const testing::TestParamInfo<DecodingCase>& info) { return info.param.name; });

// Here LF, CR LF and a lone CR each make one Enter, so "B\r\nC\rD\n\n" has four, the last for an
// empty line. The byte 7F is a character, not a backspace as at a terminal, and 1A ends the input
// with B unread. Pauses do not cut anything: C3 and A9 join across one. A character left
// unfinished at the end of input, such as the last C3, makes no key in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Redirected, KeyDecoding,
    testing::Values(
        DecodingCase{"LineEnds", Source::stream, "C", script({"A\nB\r\nC\rD\n\n"}),
                     "A <enter> B <enter> C <enter> D <enter> <enter> "},
        DecodingCase{"EditingAndEndingBytes", Source::stream, "C", script({"\b\t\x1b\x7f\x01"}),
                     "<bs> <tab> <esc> \x7f "},
        DecodingCase{"SubstituteEndsInput", Source::stream, "C", script({"A\x1a" "B"}), "A "},
        DecodingCase{"PausesMeanNothing", Source::stream, "C", script({"\xc3", "\xa9", "\x1b"}),
                     kEAcute + "/2 <esc> "},
        DecodingCase{"C1ControlsIgnored", Source::stream, "C", script({"A\x9b\xc2\x9d" "B"}),
                     "A B "},
        DecodingCase{"Utf8CharactersWhole", Source::stream, "C.UTF-8",
                     script({"M" "\xc3\xbc" "ller\n"}), "M \xc3\xbc l l e r <enter> "},
        DecodingCase{"MalformedBytesIgnoredInUtf8", Source::stream, "C.UTF-8",
                     script({"A\xe9" "B\xc3"}), "A B "}),
    [](const testing::TestParamInfo<DecodingCase>& info) { return info.param.name; });

}  // namespace
