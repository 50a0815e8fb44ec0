// The console's output: the texts of the programs, with every control shown as
// a stand-in (console_text.h), and the console's own line ends, echo and bell.
// Internal to the console.
//
// It is held in a buffer and written out before every wait for input and at the
// end of the run, each time after the changes made so far are made durable (the
// run frame's hook), so that nothing shown follows a change that is not stored.
// A full buffer is written out too, unless changes wait: then it goes to the
// spool, an unnamed file for temporary files, so that a long run of changes from
// redirected input (a load of many entries) takes one commit, not one per
// buffer. The spool holds at most kSpoolLimit; without one (none can be made,
// or it cannot take more) a full buffer is written out after a commit.
// Output written before the first change since the last durable point is
// written out at that change (the run frame's other hook), so that nothing
// shown before any change is held back: a fatal report writes out what is held
// when no change waits, and drops it when one does, as it may follow a change
// the failure lost.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "console_text.h"
#include "dircore/run.h"

namespace dircore {

// Writes everything unless an ending signal is caught meanwhile: the run ends
// then, and a reader that takes nothing must not keep it from ending.
void write_all(int fd, std::string_view bytes);

// Output held back beyond the buffer, in an unnamed temporary file
// (dircore/temporary_file.h), made when it is first to hold something.
class Spool {
 public:
  Spool() = default;
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Keeps `bytes` after what it holds; false when it cannot, holding what it did.
  bool hold(std::string_view bytes);

  // Writes out what it holds, then holds nothing.
  void write_out(int fd);

  // Forgets what it holds, giving back the room it took.
  void drop();

 private:
  bool open();

  int fd_ = -1;
  bool unusable_ = false;  // none could be made, or it could not be emptied
  off_t held_ = 0;
};

class Output {
 public:
  explicit Output(const CharacterSet& characters);

  // Text that may hold anything: each control goes out as a stand-in.
  void write_text(std::string_view text, CallSite where);

  // A field in exactly `columns` screen columns.
  void write_field(std::string_view field, std::size_t columns, CallSite where);

  // The console's own line ends, erasing and bell.
  void write_own(std::string_view bytes, CallSite where);

  // Makes the changes made so far durable, then writes out what is held. When a
  // fatal report is under way after a change that is not durable (making it
  // durable may have failed), what is held is dropped: it may follow a change
  // that is lost.
  void flush(CallSite where);

  // Writes out what is held as it stands, making nothing durable: at the first
  // change since the last durable point, all of it came before the change.
  void write_out();

 private:
  void make_room(std::size_t size, CallSite where);

  const CharacterSet& characters_;
  std::string buffer_;
  Spool spool_;
  bool held_back_ = false;  // while the changes before it are made durable
};

}  // namespace dircore
