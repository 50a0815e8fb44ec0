// The display block of one directory entry: a line of one space, then the eight
// numbered field lines "1." to "8." that diredit's change menu refers to.
#pragma once

#include "dircore/record.h"
#include "dircore/run.h"

namespace dircore {

void show_entry(const PhoneRecord& record, CallSite where = CallSite::current());

}  // namespace dircore
