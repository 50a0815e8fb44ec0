// Fuzzes key decoding, answer editing and the showing of text, in process: each
// input is a run of bytes typed at a terminal or redirected, decoded into keys
// that edit answers of the widths the programs use, in the C locale or a UTF-8
// one. Besides crashes, hangs and sanitizer reports, it fails when an answer
// takes more than its field holds, when anything typed would reach the screen as
// a control, or when showing a text or a field lets a control through.
//
// The first byte chooses the setting (bit 0: terminal, bit 1: UTF-8). In the
// rest, 0xFF 0xFF is the byte 0xFF and 0xFF followed by any other byte is a
// pause (no byte in time at a terminal) before that byte.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console_answer.h"
#include "console_keys.h"
#include "console_text.h"
#include "dircore/text.h"
#include "scripted_key_bytes.h"

using namespace dircore;

namespace {

// The key bytes of the input after its first byte.
ScriptedKeyBytes fuzzed_bytes(const std::uint8_t* data, std::size_t size, bool at_terminal) {
  std::vector<int> bytes;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF && i + 1 < size) {
      if (data[++i] != 0xFF) bytes.push_back(ScriptedKeyBytes::kPause);
    }
    bytes.push_back(data[i]);
  }
  return ScriptedKeyBytes(std::move(bytes), at_terminal);
}

const CharacterSet& characters(bool utf8) {
  static const CharacterSet c_locale("C");
  static const CharacterSet utf8_locale("C.UTF-8");
  if (!utf8_locale.is_utf8()) std::abort();
  return utf8 ? utf8_locale : c_locale;
}

// `shown` holds no control: no C0 or DEL, no C1 in UTF-8 form, no byte
// 0x80-0x9F outside a UTF-8 character, and in a UTF-8 locale only UTF-8.
void check_no_controls(std::string shown, const CharacterSet& set) {
  while (!shown.empty()) {
    const auto byte = static_cast<unsigned char>(shown[0]);
    const std::size_t length = utf8_character_at(shown);
    if (byte < 0x20 || byte == 0x7F || is_c1_control(shown.substr(0, length))) std::abort();
    if (length == 0 && (set.is_utf8() || byte <= 0x9F)) std::abort();
    shown.erase(0, length == 0 ? 1 : length);
  }
}

// Any bytes, shown as a text and as a field of the widest kind.
void check_shown(std::string_view text, const CharacterSet& set) {
  std::string shown;
  set.append_shown(text, shown);
  check_no_controls(shown, set);
  const std::string_view field = text.substr(0, 33);
  std::string in_columns;
  set.append_in_columns(field, field.size(), in_columns);
  check_no_controls(in_columns, set);
  if (!set.is_utf8() && in_columns.size() != field.size()) std::abort();
}

// Edits answers with the keys as the console does, until the input ends.
void answer_questions(KeyBytes& bytes, bool at_terminal, const CharacterSet& set) {
  constexpr std::size_t kWidths[] = {20, 1, 30, 2, 10, 5, 33, 20};
  TerminalKeys terminal(set);
  StreamKeys stream(set);
  for (int question = 0;; ++question) {
    const bool digits = question % 5 == 4;
    const std::size_t limit = digits ? 3 : kWidths[question % 8];
    Answer answer = digits ? Answer::digits(limit) : Answer::text(limit);
    for (bool answering = true; answering;) {
      const Key key = at_terminal ? terminal.next(bytes) : stream.next(bytes);
      switch (key.kind) {
        case KeyKind::character: answer.type(key.character); break;
        case KeyKind::right_arrow: answer.retake(); break;
        case KeyKind::backspace:
        case KeyKind::left_arrow: answer.erase(); break;
        case KeyKind::ignored: break;
        case KeyKind::end_of_input: return;
        default: answering = false;
      }
    }
    std::string typed = answer.typed();
    if (typed.size() > limit) std::abort();
    if (!at_terminal) std::erase(typed, '\x7f');  // redirected, DEL is stored as typed
    std::string shown;
    set.append_shown(typed, shown);
    if (shown != typed) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return -1;
  const bool at_terminal = (data[0] & 1) != 0;
  const CharacterSet& set = characters((data[0] & 2) != 0);
  check_shown(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), set);
  ScriptedKeyBytes bytes = fuzzed_bytes(data + 1, size - 1, at_terminal);
  answer_questions(bytes, at_terminal, set);
  return 0;
}
