// Entries as vCards (RFC 6350, and RFC 2426 for version 3.0): one card per entry,
// written as version 4.0 or 3.0 with FN, N, ADR, TEL and UID; read from versions
// 3.0 and 4.0 as phones and mail programs write them.
//
// The telephone is one TEL value: "(AREA) NUMBER", or the number alone when the
// area code is empty and the number starts with neither "(" nor "tel:". Reading
// drops a leading "tel:" (a TEL given as a URI) and splits a value that starts
// with "(" at its first ")", dropping one space after it. An area code that
// holds ")" is written with the parameter X-AREA-CODE-LENGTH, its length in
// bytes, which the reader takes instead of the first ")".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dircore/entry_text.h"
#include "dircore/line_reader.h"
#include "dircore/record.h"

namespace dircore {

// The scheme of a TEL given as a URI.
inline constexpr std::string_view kTelephoneUri = "tel:";

// The UID of an entry's card: a URN of a UUID made of the directory's identity
// (a random number that no other directory shares) and the entry's record
// number, "urn:uuid:IIIIIIII-IIII-8III-8I00-0000000NNNNN", so that it lasts as
// long as the entry and differs between directories.
std::string entry_uid(std::uint64_t directory_identity, std::string_view record_number);

// What entry_uid made a UID of, read back (case ignored); nullopt for a UID made
// otherwise.
struct EntryUid {
  std::uint64_t directory_identity;
  std::string record_number;
};
std::optional<EntryUid> parse_entry_uid(std::string_view uid);

// The parameter of a TEL whose area code holds ")": the area code's length.
inline constexpr std::string_view kAreaCodeLengthParameter = "X-AREA-CODE-LENGTH";

enum class VcardVersion { v3_0, v4_0 };

// How append_vcard writes a card.
struct CardForm {
  VcardVersion version = VcardVersion::v4_0;
  // The identity of the directory the entry is in: the card's UID is made of it
  // (entry_uid). A card without it has no UID.
  std::optional<std::uint64_t> directory_identity = std::nullopt;
};

// The entry's card: CR LF line ends, values escaped, lines longer than 75 bytes
// folded between whole characters. ADR and TEL are left out when empty. Both
// versions carry the same properties, written the same way but for VERSION.
void append_vcard(std::string& out, const PhoneRecord& record, const CardForm& form = {});

// True when the input's first bytes (as LineReader::peek_start gives them) start a
// card, blank lines aside.
bool looks_like_vcard(std::string_view start);

// Reads entries from cards: folded lines, escaped values, parameters, any
// properties beside the ones read. The last and first name come from N (family
// and given name), or, when N is missing or has no family name, the last name
// is the whole of FN; the address from the first ADR of type home, else the first
// ADR (street, locality, region and postal code); the telephone from the first TEL
// of type voice or home, else the first TEL.
class VcardEntryReader {
 public:
  explicit VcardEntryReader(LineReader& lines) : lines_(lines) {}

  // The next card's entry; false at the end. Every problem met on the way (a
  // malformed line or card, a version not read) is added to `problems`; a card
  // with such a problem is passed over. What the input says that the reader
  // does not act on goes to `warnings`.
  bool next(EntryText& entry, std::vector<InputProblem>& problems,
            std::vector<InputProblem>& warnings);

 private:
  // One content line, unfolded.
  struct ContentLine {
    std::size_t number = 0;
    std::string text;
    bool too_long = false;
  };

  bool next_content_line(ContentLine& line);

  LineReader& lines_;
  LineReader::Line pending_;  // the physical line read ahead, when has_pending_
  bool has_pending_ = false;
  ContentLine line_;
};

}  // namespace dircore
