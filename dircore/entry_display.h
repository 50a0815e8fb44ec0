// The display block of one directory entry: a line of one space, then the eight
// numbered field lines "1." to "8." that diredit's change menu refers to.
#pragma once

#include <source_location>

#include "record.h"

namespace dircore {

void show_entry(const PhoneRecord& record,
                std::source_location where = std::source_location::current());

}  // namespace dircore
