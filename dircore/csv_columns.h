// What a column of a CSV header gives, told by its name: the columns of the
// header direxport writes, and those that webmail and desktop address books
// export. Names match ignoring case, spaces, hyphens and underscores, so that
// "Last Name" is last_name.
#pragma once

#include <string>
#include <string_view>

#include "dircore/csv.h"

namespace dircore::csv_columns {

struct Column {
  Use use = Use::unknown;
  std::size_t field = 0;  // Use::field: where the field stands in kTextFields
  // Use::telephone..address_type: the telephone or address the column is a
  // part of ("home", "phone1"), the same for all its columns.
  std::string group = {};
  Rank rank = Rank::other;  // of a telephone or address without a type column
  AddressPart part = AddressPart::street;
  LeftOut left_out = LeftOut::by_name;  // Use::left_out: what its values are called
};

// `name` lower-cased, without spaces, hyphens and underscores.
std::string normalised(std::string_view name);

// What the column of the normalised name gives.
Column column_named(std::string_view name);

// The rank of a telephone or an address of the type written in a type column
// ("* Mobile", "Home Fax", "Work"): a leading "*" marks the preferred one.
Rank telephone_rank(std::string_view type);
Rank address_rank(std::string_view type);

}  // namespace dircore::csv_columns
