// dirdrop: finds an entry by last name and deletes it. One run deletes one
// entry at the most.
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
char delete_answer = '\0';
char see_next_answer = '\0';

// Deletes the entry shown. When the lookup found nothing the buffer holds no
// stored entry, so nothing is deleted; the seed record is never found by a lookup.
void delete_entry() {
  if (lookup.at_end() || phone_file.delete_record().is_invalid_key()) {
    show_text("ERROR DELETING RECORD", LineEnd::yes);
  }
}

// Asks what to do with the entry shown: a yes deletes it and finishes, a no
// asks whether to see the next one. A delete answer that is neither acts on the
// see-next answer kept from before.
NextStep offer_entry() {
  show_text(" ", LineEnd::yes);
  ask_yes_no("DELETE THIS RECORD (Y/N)?", delete_answer);
  if (is_yes(delete_answer)) {
    delete_entry();
    return NextStep::finish;
  }
  return see_next_record(is_no(delete_answer), see_next_answer);
}

}  // namespace

int main(int argc, char* argv[]) {
  read_arguments(argc, argv,
                 {.name = "dirdrop", .purpose = "Finds an entry by last name and deletes it.\n"});
  begin_program("DIRDROP");
  phone_file.open(OpenMode::input_output);
  lookup.run("ENTER PHONE LAST NAME TO DELETE", offer_entry);
  end_program();
}
