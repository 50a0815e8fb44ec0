/*
 * Builds the input typed into the dialogues and the text expected back, as plain strings.
 */
#include "dialogue_text.h"

#include <algorithm>

namespace test_support {

std::string line(std::string_view text) { return std::string(text) + "\r\n"; }

std::string answers(std::initializer_list<std::string_view> typed) {
  std::string bytes;
  for (std::string_view answer : typed) bytes += std::string(answer) + "\n";
  return bytes;
}

std::string entries_to_add(int count, std::string_view last_answer) {
  std::string answers;
  for (int i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    answers += "NAME" + n + "\nFIRST\n" + n + " MAIN STREET\nSPRINGFIELD\nIL\n62701\n217\n555-" +
               n + "\n" + std::string(i < count ? "Y" : last_answer) + "\n";
  }
  return answers;
}

std::string number_text(int number) {
  const std::string digits = std::to_string(number);
  // 42 gets three zeros and becomes "00042". The min keeps the unsigned subtraction from wrapping,
  // so a longer number stays whole.
  return std::string(5 - std::min<std::size_t>(digits.size(), 5), '0') + digits;
}

}  // namespace test_support
