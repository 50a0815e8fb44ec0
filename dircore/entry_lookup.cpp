#include "dircore/entry_lookup.h"

#include "dircore/console.h"
#include "dircore/entry_display.h"

namespace dircore {

void EntryLookup::run(std::string_view prompt, EntryQuestion ask_about_entry, CallSite where) {
  while (ask_last_name(prompt, where)) {
    look_up(where);
    // The entry found, then each one paged on to, until the program stops
    // paging or the file ends.
    NextStep next;
    do {
      show_entry(buffer_, where);
      next = ask_about_entry();
    } while (next == NextStep::page_on && page_on(where));
    if (next == NextStep::finish) return;
  }
}

// The buffer is set to spaces first, so the typed name reaches the lookup
// padded with spaces and Enter alone leaves it blank.
bool EntryLookup::ask_last_name(std::string_view prompt, CallSite where) {
  buffer_.fill(' ');
  show_text(prompt, LineEnd::yes, where);
  accept_text(buffer_.last_name(), where);
  return !is_blank(buffer_.last_name());
}

void EntryLookup::look_up(CallSite where) {
  if (file_.start_not_less(where).is_invalid_key()) {
    at_end_ = true;  // every stored last name is less: there is nothing to read
    return;
  }
  at_end_ = file_.read_next(where).is_end_of_file();
}

bool EntryLookup::page_on(CallSite where) {
  // After an invalid key or an end of file only a new lookup may read again.
  if (at_end_) return false;
  at_end_ = file_.read_next(where).is_end_of_file();
  return !at_end_;
}

bool is_yes(char answer) { return answer == 'Y' || answer == 'y'; }

bool is_no(char answer) { return answer == 'N' || answer == 'n'; }

void ask_yes_no(std::string_view question, char& answer, CallSite where) {
  show_text(question, LineEnd::yes, where);
  accept_text(Field(&answer, 1), where);
}

NextStep see_next_record(bool declined, char& see_next_answer, CallSite where) {
  if (declined) ask_yes_no("SEE NEXT RECORD (Y/N)?", see_next_answer, where);
  if (is_no(see_next_answer)) return NextStep::finish;
  return is_yes(see_next_answer) ? NextStep::page_on : NextStep::ask_new_name;
}

}  // namespace dircore
