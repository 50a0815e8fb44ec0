#include "dirseed.h"

#include "keyed_file.h"
#include "run.h"

using namespace dircore;

namespace {

// Starts as 145 zero bytes; only the record number is set.
PhoneRecord buffer;
DirectoryFile phone_file(buffer);
constexpr std::string_view seed_number = "00000";

}  // namespace

void dirseed() {
  begin_program("DIRSEED");
  phone_file.open(OpenMode::input_output);
  set_field(buffer.record_number(), seed_number);
  phone_file.write();
  phone_file.close();
  end_program();
}
