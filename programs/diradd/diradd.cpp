// diradd: adds new entries to the directory, one after another, each under the
// record number after the highest one in the file.
//
// Numbers run from 00001 to 99999; 00000 is the seed's. Once the count has passed
// 99999, each entry takes the lowest free number above the one given last, so
// numbers freed by deleting entries are used again; an entry that finds no free
// number, or whose number is refused, is not stored and the user is told so.
#include <algorithm>
#include <array>
#include <string_view>

#include "dircore/console.h"
#include "dircore/keyed_file.h"
#include "dircore/program_arguments.h"
#include "dircore/record.h"
#include "dircore/run.h"

using namespace dircore;

namespace {

PhoneRecord buffer;
DirectoryFile phone_file(buffer);

// The record number read last from the file, then the one given to the latest entry.
std::array<char, 5> last_number{'0', '0', '0', '0', '0'};
// Never cleared, so Enter alone repeats the previous answer.
std::array<char, 1> add_another{'\0'};
// Once the count has passed 99999, numbers come from a search for a free one.
bool numbers_wrapped = false;
// Once that search has found every number from 00001 to 99999 taken.
bool directory_full = false;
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

// Adds one to the five digits; the carry out of the highest digit is dropped, so
// 99999 gives 00000.
void add_one(std::array<char, 5>& number) {
  for (auto digit = number.rbegin(); digit != number.rend(); ++digit) {
    if (*digit != '9') {
      ++*digit;
      return;
    }
    *digit = '0';
  }
}

bool is_seed_number(const std::array<char, 5>& number) { return text_of(number) == kSeedNumber; }

// The file is read in record-number order, so the number read last is the
// highest; a file without even the seed leaves the count at 00000.
void find_highest_number() {
  phone_file.open(OpenMode::input_output);
  while (!phone_file.read_next().is_end_of_file()) {
    std::ranges::copy(buffer.record_number(), last_number.begin());
  }
}

// Past 99999 the count starts again at 00001: 00000 belongs to the seed.
void count_up_record_number() {
  add_one(last_number);
  if (is_seed_number(last_number)) {
    numbers_wrapped = true;
    add_one(last_number);
  }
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

// Below 99999 the counted number is above every number in the file, so a refusal
// means something else wrote to the file.
void store_under_counted_number() {
  set_field(buffer.record_number(), text_of(last_number));
  if (phone_file.write().is_invalid_key()) {
    show_text("RECORD NUMBER ALREADY IN USE - RECORD NOT ADDED", LineEnd::yes);
  }
}

// Every number below the counted one is taken: the search goes upward from it.
void store_under_next_free_number() {
  while (!directory_full) {
    set_field(buffer.record_number(), text_of(last_number));
    if (!phone_file.write().is_invalid_key()) return;
    add_one(last_number);
    if (is_seed_number(last_number)) directory_full = true;
  }
  show_text("DIRECTORY FULL - RECORD NOT ADDED", LineEnd::yes);
}

void store_entry() {
  if (numbers_wrapped) {
    store_under_next_free_number();
  } else {
    store_under_counted_number();
  }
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
  count_up_record_number();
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
  find_highest_number();
  while (add_entry() && wants_another()) {
  }
  end_program();
}
