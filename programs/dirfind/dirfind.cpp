// dirfind: shows the entry found for a last name and pages on through the
// directory in last-name order for as long as the user answers yes. It never
// changes the file.
#include "dircore/console.h"
#include "dircore/entry_lookup.h"
#include "dircore/keyed_file.h"
#include "dircore/program_arguments.h"
#include "dircore/run.h"

using namespace dircore;

namespace {

PhoneRecord buffer;
DirectoryFile phone_file(buffer);
EntryLookup lookup(phone_file, buffer);
char next_answer = '\0';

// Yes (Enter alone and a space among them) pages on; a no finishes. The answer
// is set to a space each time, so once the input has ended every answer is yes
// and paging runs out at the end of the file.
NextStep ask_to_display_next() {
  for (;;) {
    show_text(" ", LineEnd::yes);
    next_answer = ' ';
    ask_yes_no("DISPLAY NEXT RECORD(Y/N)? IF YES PRESS ENTER", next_answer);
    if (is_no(next_answer)) return NextStep::finish;
    if (next_answer == ' ' || is_yes(next_answer)) return NextStep::page_on;
    show_text("MUST ENTER YES OR NO", LineEnd::yes);
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  read_arguments(
      argc, argv,
      {.name = "dirfind",
       .purpose = "Shows the entry for a last name and pages on through the directory.\n"});
  begin_program("DIRFIND");
  phone_file.open(OpenMode::input_output);
  lookup.run("ENTER PHONE LAST NAME", ask_to_display_next);
  end_program();
}
