// Inside the store: the files open now, which the run makes durable before each
// wait for input and closes at its end.
#pragma once

#include "keyed_file_impl.h"

namespace dircore::store {

// Adds `file` to the open files; the first time, hooks the store into the run.
void remember_open_file(OpenFile* file);
void forget_open_file(OpenFile* file);

}  // namespace dircore::store
