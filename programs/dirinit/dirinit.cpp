// dirinit: creates a new, empty directory, replacing any phone.dat in the current
// directory. It writes nothing and reads nothing.
#include "dirseed.h"
#include "keyed_file.h"
#include "run.h"

using namespace dircore;

namespace {

PhoneRecord buffer;
DirectoryFile phone_file(buffer);

void create_empty_file() {
  phone_file.open(OpenMode::output);
  phone_file.close();
}

}  // namespace

int main() {
  begin_program("DIRINIT");
  create_empty_file();
  dirseed();
}
