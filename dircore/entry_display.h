// The display block of one directory entry: a line of one space, then the eight
// numbered field lines "1." to "8." that diredit's change menu refers to; and
// the lookup dialogue around it that diredit, dirdrop and dirfind share.
#pragma once

#include <string_view>

#include "keyed_file.h"
#include "record.h"
#include "run.h"

namespace dircore {

void show_entry(const PhoneRecord& record,
                CallSite where = CallSite::current());

// The lookup dialogue of diredit, dirdrop and dirfind, bound to the program's
// file and buffer: a last name is asked for, the first entry whose last name
// is not less than it is read into the buffer and shown, and paging reads and
// shows the following entries in last-name order, through every later last
// name until the end of the file.
class EntryLookup {
 public:
  // The program's question about the entry just shown. True to page on;
  // false to ask for a last name again.
  using EntryQuestion = bool (*)();

  EntryLookup(DirectoryFile& file, PhoneRecord& buffer) : file_(file), buffer_(buffer) {}

  // Asks for last names with `prompt`, and shows the entries found one after
  // another, each followed by `ask_about_entry`, for as long as it pages on;
  // after the last entry of the file the last-name question comes again. When
  // nothing is found the block shows the typed name alone. Returns when a
  // last name is blank.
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
void ask_yes_no(std::string_view question, char& answer,
                CallSite where = CallSite::current());

}  // namespace dircore
