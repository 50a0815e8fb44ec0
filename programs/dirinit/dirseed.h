// dirseed: the unit that dirinit calls to put the seed record into a new directory.
#pragma once

// Writes the seed record into phone.dat and ends the run.
[[noreturn]] void dirseed();
