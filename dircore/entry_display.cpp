#include "entry_display.h"

#include <array>
#include <string_view>

#include "console.h"

namespace dircore {
namespace {

struct EntryLine {
  std::string_view label;  // 22 characters: the colons line up in column 20
  FieldSpec field;
};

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
    show_text(text_of(record.field(line.field)), LineEnd::yes, where);
  }
}

void EntryLookup::run(std::string_view prompt, EntryQuestion ask_about_entry,
                      CallSite where) {
  while (ask_last_name(prompt, where)) {
    look_up(where);
    // The entry found, then each one paged on to, until the program stops
    // paging or the file ends.
    do {
      show_entry(buffer_, where);
    } while (ask_about_entry() && page_on(where));
  }
}

// The buffer is set to spaces first, so the typed name reaches the lookup
// padded with spaces and Enter alone leaves it blank.
bool EntryLookup::ask_last_name(std::string_view prompt, CallSite where) {
  buffer_.fill(' ');
  show_text(prompt, LineEnd::yes, where);
  accept_text(buffer_.last_name(), where);
  return !is_blank(buffer_.last_name());
}

void EntryLookup::look_up(CallSite where) {
  if (file_.start_not_less(where).is_invalid_key()) {
    at_end_ = true;  // every stored last name is less: there is nothing to read
    return;
  }
  at_end_ = file_.read_next(where).is_end_of_file();
}

bool EntryLookup::page_on(CallSite where) {
  // After an invalid key or an end of file only a new lookup may read again.
  if (at_end_) return false;
  at_end_ = file_.read_next(where).is_end_of_file();
  return !at_end_;
}

bool is_yes(char answer) { return answer == 'Y' || answer == 'y'; }

bool is_no(char answer) { return answer == 'N' || answer == 'n'; }

void ask_yes_no(std::string_view question, char& answer, CallSite where) {
  show_text(question, LineEnd::yes, where);
  accept_text(Field(&answer, 1), where);
}

}  // namespace dircore
