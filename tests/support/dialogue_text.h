// The bytes of the programs' dialogues as tests build them: lines, answers and
// record numbers, and the eight fields in the order the dialogues ask for them.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include "dircore/record.h"

namespace test_support {

// The bytes of a line as the programs write it: the text, then CR LF.
std::string line(std::string_view text);

// Redirected answers: each followed by LF, which the console takes as Enter.
std::string answers(std::initializer_list<std::string_view> typed);

// diradd's answers for `count` entries, NAME1 upward, each followed by Y but the
// last, which is followed by `last_answer`.
std::string entries_to_add(int count, std::string_view last_answer = "N");

// A record number as stored: five digits with leading zeros.
std::string number_text(int number);

// The fields an entry's dialogue asks for (and the entry block shows), in order.
inline constexpr std::array<dircore::FieldSpec, 8> kAnswerFields{
    dircore::fields::last_name,      dircore::fields::first_name,
    dircore::fields::street_address, dircore::fields::city,
    dircore::fields::state,          dircore::fields::zip_code,
    dircore::fields::area_code,      dircore::fields::telephone_number,
};

}  // namespace test_support
