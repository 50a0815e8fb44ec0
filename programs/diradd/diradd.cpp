// diradd: adds new entries to the directory, one after another, each under the
// record number after the highest one in the file.
//
// Numbers run from 00001 to 99999; 00000 is the seed's. Once the count has passed
// 99999, each entry takes the lowest free number above the one given last, so
// numbers freed by deleting entries are used again (record_numbering.h); an entry
// that finds no free number, or whose number is refused, is not stored and the
// user is told so.
#include <array>
#include <optional>
#include <string_view>

#include "dircore/console.h"
#include "dircore/keyed_file.h"
#include "dircore/program_arguments.h"
#include "dircore/record.h"
#include "dircore/record_numbering.h"
#include "dircore/run.h"

using namespace dircore;

namespace {

PhoneRecord buffer;
DirectoryFile phone_file(buffer);

RecordNumbering numbering;
// Never cleared, so Enter alone repeats the previous answer.
std::array<char, 1> add_another{'\0'};
constexpr int kClearingLines = 25;

struct Question {
  std::string_view prompt;
  FieldSpec answer;
};

// Asked after the last name, in this order.
constexpr std::array<Question, 7> kOtherFields{{
    {"ENTER FIRST NAME", fields::first_name},
    {"ENTER STREET ADDRESS", fields::street_address},
    {"ENTER CITY NAME", fields::city},
    {"ENTER STATE NAME", fields::state},
    {"ENTER STATE ZIP CODE", fields::zip_code},
    {"ENTER PHONE AREA CODE", fields::area_code},
    {"ENTER PHONE NUMBER", fields::telephone_number},
}};

// Every record is read, in the order the file keeps them, which is the cheapest:
// the numbering takes its numbers in any order.
void note_stored_numbers() {
  phone_file.open(OpenMode::input_output);
  if (phone_file.start_at_first().is_invalid_key()) return;
  while (!phone_file.read_next().is_end_of_file()) numbering.note_stored(buffer.record_number());
}

// Entries typed at a terminal are stored one by one as the dialogue goes on; a
// script's many answers are stored together in the file's order.
void open_directory() {
  note_stored_numbers();
  phone_file.let_additions_wait();
}

void ask(std::string_view prompt, Field answer) {
  show_text(prompt, LineEnd::yes);
  accept_text(answer);
}

void ask_other_fields() {
  for (const Question& question : kOtherFields) ask(question.prompt, buffer.field(question.answer));
}

void clear_screen() {
  for (int line = 0; line < kClearingLines; ++line) show_text(" ", LineEnd::yes);
}

// Below 99999 the number given is above every number in the file, so a refusal
// means something else wrote to the file; past 99999 it sends the search for a
// free number on.
void store_entry() {
  while (const std::optional<int> number = numbering.next()) {
    set_field(buffer.record_number(), record_number_text(*number));
    if (!phone_file.write().is_invalid_key()) return;
    if (!numbering.gives_free_numbers()) {
      show_text("RECORD NUMBER ALREADY IN USE - RECORD NOT ADDED", LineEnd::yes);
      return;
    }
  }
  show_text("DIRECTORY FULL - RECORD NOT ADDED", LineEnd::yes);
}

bool wants_another() {
  show_text(" ", LineEnd::yes);
  ask("ADD ANOTHER RECORD (Y/N)?", add_another);
  show_text(" ", LineEnd::yes);
  return add_another[0] == 'Y' || add_another[0] == 'y';
}

// False when the last name is left blank: the dialogue ends before anything of
// the entry is stored.
bool add_entry() {
  buffer.fill(' ');
  ask("ENTER LAST NAME", buffer.last_name());
  if (is_blank(buffer.last_name())) return false;
  ask_other_fields();
  clear_screen();
  store_entry();
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  read_arguments(
      argc, argv,
      {.name = "diradd",
       .purpose = "Adds entries to the directory, asking for each of their eight fields.\n"});
  begin_program("DIRADD");
  open_directory();
  while (add_entry() && wants_another()) {
  }
  end_program();
}
