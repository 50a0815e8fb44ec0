// Unnamed temporary files, for what a program holds outside its memory for a
// while: the console's spool of output held back, dirimport's checked entries.
#pragma once

#include <string>

namespace dircore {

// The folder for temporary files: $TMPDIR when it is set and not empty, else /tmp.
std::string temporary_folder();

// A new empty file in temporary_folder(), open for reading and writing, that has
// no name: no other program can open it, and it goes when it is closed or the
// process ends, even when it is killed. On a file system that cannot make
// unnamed files, a named one is made and its name removed at once. -1, with errno
// set, when none can be made there.
int open_unnamed_temporary_file();

}  // namespace dircore
