// dirview: lists every entry in last-name order, one line each, eighteen to a
// page, with a running count of the entries listed. It only reads the file.
#include <array>
#include <cstdio>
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

int record_count = 0;                  // entries listed so far, never reset
int line_count = 0;                    // entries listed since the last page prompt
bool at_end = false;                   // once no entry is left to list
std::array<char, 1> page_answer{' '};  // read and never looked at

// Last name, first name, area code and the first 32 characters of the telephone
// number, a space between the names and after the first name.
constexpr std::size_t kShownTelephoneWidth = 32;

constexpr int kPageLength = 18;

// Positioning on a last name of spaces passes over the seed, whose last name is
// made of zero bytes.
void open_at_first_entry() {
  phone_file.open(OpenMode::input);
  buffer.fill(' ');
  at_end = false;
  if (phone_file.start_not_less().is_invalid_key() || phone_file.read_next().is_end_of_file()) {
    at_end = true;
  }
}

void show_heading() {
  show_text("                               QUICK VIEW", LineEnd::yes);
  show_text(" ", LineEnd::yes);
  show_text("LAST NAME ", LineEnd::no);
  show_text("           FIRST NAME", LineEnd::no);
  show_text("           PHONE NUMBER(S)", LineEnd::yes);
  show_text(" ", LineEnd::yes);
}

void show_page_prompt() {
  std::array<char, 6> count_digits{};
  std::snprintf(count_digits.data(), count_digits.size(), "%05d", record_count);
  show_text(" ", LineEnd::yes);
  show_text("PRESS ENTER TO CONTINUE . . .           ", LineEnd::no);
  show_text("                RECORD COUNT: ", LineEnd::no);
  show_text(std::string_view(count_digits.data(), 5), LineEnd::yes);
  accept_text(page_answer);
  line_count = 0;
}

void show_detail_line() {
  show_field(buffer.last_name(), buffer.last_name().size(), LineEnd::no);
  show_text(" ", LineEnd::no);
  show_field(buffer.first_name(), buffer.first_name().size(), LineEnd::no);
  show_text(" ", LineEnd::no);
  show_field(buffer.area_code(), buffer.area_code().size(), LineEnd::no);
  show_field(buffer.telephone_number(), kShownTelephoneWidth, LineEnd::yes);
}

// A page prompt comes only when another entry follows a full page.
void list_entries() {
  while (!at_end) {
    if (line_count == kPageLength) show_page_prompt();
    show_detail_line();
    ++line_count;
    ++record_count;
    if (phone_file.read_next().is_end_of_file()) at_end = true;
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  read_arguments(
      argc, argv,
      {.name = "dirview", .purpose = "Lists every entry, one line each, eighteen to a page.\n"});
  begin_program("DIRVIEW");
  open_at_first_entry();
  show_heading();
  list_entries();
  phone_file.close();
  show_page_prompt();
  end_program();
}
