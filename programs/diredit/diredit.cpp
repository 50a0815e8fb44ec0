// diredit: finds an entry by last name and changes any of its eight fields,
// storing the entry after every change.
#include <algorithm>
#include <array>
#include <string_view>

#include "dircore/console.h"
#include "dircore/entry_display.h"
#include "dircore/entry_lookup.h"
#include "dircore/keyed_file.h"
#include "dircore/program_arguments.h"
#include "dircore/run.h"

using namespace dircore;

namespace {

constexpr ExitCodeMeaning kInputEnded[] = {
    {1, "the input ended while a last name was still required"},
};
// The steps of the field-number menu, in the order of the numbers 1 to 8 on
// the entry block. `state` and `area_code` are not cleared first, so what is
// typed overwrites only their first characters.
struct FieldStep {
  std::string_view prompt;
  FieldSpec field;
  bool cleared_first;
};

constexpr std::array<FieldStep, 8> kFieldSteps{{
    {"ENTER NEW LAST NAME", fields::last_name, true},
    {"ENTER NEW FIRST NAME", fields::first_name, true},
    {"ENTER NEW STREET ADDRESS", fields::street_address, true},
    {"ENTER NEW CITY", fields::city, true},
    {"ENTER NEW STATE", fields::state, false},
    {"ENTER NEW ZIP CODE", fields::zip_code, true},
    {"ENTER NEW PHONE AREA CODE", fields::area_code, false},
    {"ENTER NEW TELEPHONE NUMBER", fields::telephone_number, true},
}};
const FieldStep& kLastNameStep = kFieldSteps[0];

PhoneRecord buffer;
DirectoryFile phone_file(buffer);
EntryLookup lookup(phone_file, buffer);
char change_answer = '\0';
char see_next_answer = '\0';
char field_choice = '\0';

// Stores the buffer under its record number. When nothing was found the
// buffer's record number is blank, no entry carries it and the save fails.
void save_entry() {
  if (phone_file.rewrite().is_invalid_key()) {
    show_text("ERROR REWRITING PHONE RECORD", LineEnd::yes);
  }
}

void ask_field_number() {
  field_choice = '0';  // Enter alone quits
  show_text(" ", LineEnd::yes);
  show_text("ENTER THE NUMBER OF THE FIELD", LineEnd::yes);
  show_text(" TO CHANGE (1-8) ZERO QUITS.", LineEnd::yes);
  accept_digits(Field(&field_choice, 1), 1);
}

void enter_field(const FieldStep& step) {
  const Field field = buffer.field(step.field);
  if (step.cleared_first) std::fill(field.begin(), field.end(), ' ');
  show_text(step.prompt, LineEnd::yes);
  accept_text(field);
}

// Asks for the last name again for as long as it is left blank. True when it
// had to ask again at least once.
bool refused_blank_last_name() {
  bool refused = false;
  while (is_blank(buffer.last_name())) {
    // With the input ended every further answer would be blank too.
    if (input_exhausted()) end_for_lack_of_input();
    show_text("LAST NAME MUST BE ENTERED!", LineEnd::yes);
    enter_field(kLastNameStep);
    refused = true;
  }
  return refused;
}

// What the field-number menu leads to.
enum class MenuEnd {
  saved,            // field 0: the entry is stored, and the dialogue finishes
  change_question,  // a blank last name was refused: the change question comes again
};

// The field-number menu. Field 0 stores the entry; after a refused blank last
// name the entry is shown again and the change question comes back.
MenuEnd change_entry() {
  for (;;) {
    ask_field_number();
    if (field_choice == '9') {
      show_text("INVALID ENTRY", LineEnd::yes);
      continue;
    }
    if (field_choice == '0') {
      save_entry();
      return MenuEnd::saved;
    }
    const FieldStep& step = kFieldSteps[field_choice - '1'];
    enter_field(step);
    const bool back_to_question = field_choice == '1' && refused_blank_last_name();
    save_entry();
    show_entry(buffer);
    if (back_to_question) return MenuEnd::change_question;
  }
}

void ask_to_change() {
  show_text(" ", LineEnd::yes);
  ask_yes_no("CHANGE THIS RECORD (Y/N)?", change_answer);
}

// Asks what to do with the entry shown: a yes runs the menu, a no asks whether
// to see the next one. A change answer that is neither acts on the see-next
// answer kept from before.
NextStep offer_entry() {
  ask_to_change();
  while (is_yes(change_answer)) {
    if (change_entry() == MenuEnd::saved) return NextStep::finish;
    ask_to_change();
  }
  return see_next_record(is_no(change_answer), see_next_answer);
}

}  // namespace

int main(int argc, char* argv[]) {
  read_arguments(argc, argv,
                 {.name = "diredit",
                  .purpose = "Finds an entry by last name and changes any of its fields.\n",
                  .other_exit_codes = kInputEnded});
  begin_program("DIREDIT");
  phone_file.open(OpenMode::input_output);
  lookup.run("ENTER PHONE LAST NAME TO MODIFY", offer_entry);
  end_program();
}
