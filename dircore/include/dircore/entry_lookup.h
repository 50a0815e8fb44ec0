// The lookup dialogue of diredit, dirdrop and dirfind, bound to the program's
// file and buffer: a last name is asked for, the first entry whose last name is
// not less than it is read into the buffer and shown, and paging reads and shows
// the following entries in last-name order, through every later last name until
// the end of the file.
#pragma once

#include <string_view>

#include "dircore/keyed_file.h"
#include "dircore/record.h"
#include "dircore/run.h"

namespace dircore {

// What the program's question about the entry shown leads to.
enum class NextStep {
  page_on,       // show the next entry in last-name order
  ask_new_name,  // ask for a last name again
  finish,        // end the dialogue
};

class EntryLookup {
 public:
  using EntryQuestion = NextStep (*)();

  EntryLookup(DirectoryFile& file, PhoneRecord& buffer) : file_(file), buffer_(buffer) {}

  // Asks for last names with `prompt`, and shows the entries found one after
  // another, each followed by `ask_about_entry`, for as long as it pages on;
  // after the last entry of the file the last-name question comes again. When
  // nothing is found the block shows the typed name alone. Returns when a last
  // name is blank or a question finishes the dialogue.
  void run(std::string_view prompt, EntryQuestion ask_about_entry,
           CallSite where = CallSite::current());

  // True when the lookup found no entry or paging has passed the last one.
  bool at_end() const { return at_end_; }

 private:
  bool ask_last_name(std::string_view prompt, CallSite where);
  void look_up(CallSite where);
  bool page_on(CallSite where);

  DirectoryFile& file_;
  PhoneRecord& buffer_;
  bool at_end_ = false;
};

// "Y" or "y".
bool is_yes(char answer);
// "N" or "n".
bool is_no(char answer);

// Writes `question` as a line and reads a one-character answer into `answer`.
// Enter alone leaves it as it was: the answer last given to that question.
void ask_yes_no(std::string_view question, char& answer, CallSite where = CallSite::current());

// The tail of diredit's and dirdrop's question: after a no to the program's own
// question (`declined`), "SEE NEXT RECORD (Y/N)?" is asked into `see_next_answer`;
// otherwise the answer kept from before decides. A yes pages on, a no finishes,
// anything else asks for a new last name.
NextStep see_next_record(bool declined, char& see_next_answer,
                         CallSite where = CallSite::current());

}  // namespace dircore
