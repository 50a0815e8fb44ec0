// Test program: opens phone.dat for reading as the unit DIRVIEW would, and ends
// normally after one read. With the argument --where it prints the place (four hex
// digits) its open reports, so tests can build the exact report.
#include <cstdio>
#include <cstring>

#include "dircore/keyed_file.h"
#include "dircore/run.h"

using namespace dircore;

int main(int argc, char** argv) {
  constexpr unsigned kOpenLine = __LINE__ + 8;
  if (argc > 1 && std::strcmp(argv[1], "--where") == 0) {
    std::printf("%04X", kOpenLine);
    return 0;
  }
  begin_program("DIRVIEW");
  static PhoneRecord buffer;
  static DirectoryFile file(buffer);
  file.open(OpenMode::input);
  file.read_next();
  end_program();
}
