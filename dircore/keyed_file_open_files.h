// Inside the store: the files open now, which the run makes durable before each
// wait for input and closes at its end.
#pragma once

#include "keyed_file_impl.h"

namespace dircore::keyed_file {

// Adds `file` to the open files; the first time, hooks the store into the run.
void remember_open_file(OpenFile* file);
void forget_open_file(OpenFile* file);

// Makes everything stored so far in every open file durable, as happens before
// output leaves the program.
void make_durable(CallSite where = CallSite::current());

}  // namespace dircore::keyed_file
