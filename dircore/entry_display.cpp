/*
 * Shows a record by walking one table that pairs each label with its field, so the table alone
 * sets the order of the lines. The record is only read, and all output goes through the console
 * calls.
 */
#include "dircore/entry_display.h"

#include <array>
#include <string_view>

#include "dircore/console.h"

namespace dircore {
namespace {

struct EntryLine {
  std::string_view label;  // 22 characters: the colons line up in column 20
  FieldSpec field;
};

// The numbers are part of the label text, so moving a row means renumbering the labels too.
constexpr std::array<EntryLine, 8> kEntryLabels{{
    {"1.        LAST NAME:  ", fields::last_name},
    {"2.       FIRST NAME:  ", fields::first_name},
    {"3.   STREET ADDRESS:  ", fields::street_address},
    {"4.             CITY:  ", fields::city},
    {"5.            STATE:  ", fields::state},
    {"6.         ZIP CODE:  ", fields::zip_code},
    {"7.        AREA CODE:  ", fields::area_code},
    {"8. TELEPHONE NUMBER:  ", fields::telephone_number},
}};

}  // namespace

void show_entry(const PhoneRecord& record, CallSite where) {
  show_text(" ", LineEnd::yes, where);
  for (const EntryLine& line : kEntryLabels) {
    show_text(line.label, LineEnd::no, where);
    const ConstField field = record.field(line.field);
    show_field(field, field.size(), LineEnd::yes, where);
  }
}

}  // namespace dircore
