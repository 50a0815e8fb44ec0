// dirinit: creates a new, empty directory, replacing any phone.dat in the current
// directory. It writes nothing and reads nothing.
#include "dirseed.h"
#include "dircore/keyed_file.h"
#include "dircore/program_arguments.h"
#include "dircore/run.h"

using namespace dircore;

namespace {

PhoneRecord buffer;
DirectoryFile phone_file(buffer);

void create_empty_file() {
  phone_file.open(OpenMode::output);
  phone_file.close();
}

}  // namespace

int main(int argc, char* argv[]) {
  read_arguments(
      argc, argv,
      {.name = "dirinit",
       .purpose = "Creates a new, empty directory, replacing any phone.dat that is there.\n"});
  begin_program("DIRINIT");
  create_empty_file();
  dirseed();
}
