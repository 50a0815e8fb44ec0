/*
 * Stores a single record, which static initialization has already put in the buffer, then ends the
 * run.
 */
#include "dirseed.h"

#include "dircore/keyed_file.h"
#include "dircore/run.h"

using namespace dircore;

namespace {

PhoneRecord buffer = seed_record();
DirectoryFile phone_file(buffer);

}  // namespace

void dirseed() {
  begin_program("DIRSEED");
  phone_file.open(OpenMode::input_output);
  phone_file.write();
  phone_file.close();
  end_program();
}
