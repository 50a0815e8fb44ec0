/*
 * Checks the byte layout of a phone record, then what fresh and seed records hold, and how fields
 * are filled and tested for blanks.
 */
#include "dircore/record.h"

#include <gtest/gtest.h>

#include <string>

using namespace dircore;

namespace {

// The fields follow each other without a gap and fill the record exactly.
TEST(PhoneRecord, FieldsTileTheWholeRecordInOrder) {
  const FieldSpec in_order[] = {fields::record_number, fields::last_name,  fields::first_name,
                                fields::street_address, fields::city,     fields::state,
                                fields::zip_code,       fields::area_code, fields::telephone_number};
  // The offset expected of the next field, which is the sum of the widths so far; a gap, an
  // overlap or a swapped pair breaks the equality.
  std::size_t next = 0;
  for (const FieldSpec& field : in_order) {
    EXPECT_EQ(field.offset, next);
    next += field.width;
  }
  EXPECT_EQ(next, PhoneRecord::kLength);
}

TEST(PhoneRecord, StartsAsZeroBytesAndTheSeedCarriesOnlyItsNumber) {
  // Built by count, since a literal of zero bytes would end at the first one.
  EXPECT_EQ(text_of(PhoneRecord().bytes()), std::string(145, '\0'));
  EXPECT_EQ(text_of(seed_record().bytes()), "00000" + std::string(140, '\0'));
}

TEST(PhoneRecord, SetFieldCutsAtTheWidthAndPadsWithSpaces) {
  PhoneRecord record;
  set_field(record.state(), "NEW YORK");
  EXPECT_EQ(text_of(record.state()), "NE");
  set_field(record.last_name(), "LEE");
  EXPECT_EQ(text_of(record.last_name()), "LEE                 ");
  EXPECT_EQ(record.bytes()[fields::first_name.offset], '\0');  // the next field is untouched
}

TEST(PhoneRecord, OnlyAllSpacesIsBlank) {
  PhoneRecord record;
  EXPECT_FALSE(is_blank(record.last_name()));  // zero bytes are not spaces
  record.fill(' ');
  EXPECT_TRUE(is_blank(record.last_name()));
  // Only the last byte changes, so a check that stops early would still call the field blank.
  record.last_name().back() = 'X';
  EXPECT_FALSE(is_blank(record.last_name()));
}

}  // namespace
