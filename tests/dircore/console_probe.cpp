// A test dialogue for the console: asks for answers into fields of known widths
// and contents and shows what each field holds afterwards, in hexadecimal, so a
// test sees both the echo and the stored bytes.
//
// For each field: the line "?NAME", the answer, then "=<hex of the field>;" and
// a line end. Fields, in order:
//   NAME     text, 20 wide, holding "SMITH" and spaces
//   INITIAL  text, 1 wide, holding "Q"
//   STATE    text, 2 wide, holding "NY"
//   CHOICE   digits, 1 wide, 1 digit, holding "5"
//   AMOUNT   digits, 4 wide, up to 3 digits, holding "0042"
//   CONFIRM  text, 1 wide, set to a space before each question, asked until it
//            holds "Y"; when input has run out the run ends for lack of input
// then the line "DONE".
#include <cstdio>
#include <string>

#include "dircore/console.h"
#include "dircore/record.h"
#include "dircore/run.h"

using namespace dircore;

namespace {

void show_field(ConstField field) {
  std::string hex = "=";
  for (char c : field) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(c));
    hex += digits;
  }
  show_text(hex + ";", LineEnd::yes);
}

void ask_text(std::string_view name, Field field) {
  show_text(std::string("?").append(name), LineEnd::yes);
  accept_text(field);
  show_field(field);
}

}  // namespace

int main() {
  begin_program("PROBE");
  char name[20], initial[1], state[2], choice[1], amount[4], confirm[1];
  set_field(name, "SMITH");
  set_field(initial, "Q");
  set_field(state, "NY");
  set_field(choice, "5");
  set_field(amount, "0042");

  ask_text("NAME", name);
  ask_text("INITIAL", initial);
  ask_text("STATE", state);
  show_text("?CHOICE", LineEnd::yes);
  accept_digits(choice, 1);
  show_field(choice);
  show_text("?AMOUNT", LineEnd::yes);
  accept_digits(amount, 3);
  show_field(amount);
  for (;;) {
    set_field(confirm, " ");
    ask_text("CONFIRM", confirm);
    if (confirm[0] == 'Y') break;
    if (input_exhausted()) end_for_lack_of_input();
  }
  show_text("DONE", LineEnd::yes);
  end_program();
}
