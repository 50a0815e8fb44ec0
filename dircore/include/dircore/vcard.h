// Entries as vCards (RFC 6350, and RFC 2426 for version 3.0): one card per entry,
// written as version 4.0 or 3.0 with FN, N, ADR, TEL and UID; read from versions
// 2.1, 3.0 and 4.0 as phones and mail programs write them.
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
inline constexpr std::string_view kUidScheme = "urn:uuid:";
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

// Reads entries from cards of versions 2.1, 3.0 and 4.0, and cards without a
// VERSION, as phones and mail programs write them: folded lines, escaped values,
// quoted-printable values and their soft line breaks, values in other character
// sets, parameters with or without TYPE=, groups, names in any case, and any
// properties beside the ones read, whatever their length.
//
// The last and first name come from N (family and given name); without a family
// name the whole of FN is the last name (unless FN is only an e-mail address),
// else N's given name, else the organisation. The telephone is the preferred TEL,
// else a mobile or voice one, else home, then work, then any other; a fax, pager
// or video number only when there is nothing else. The address is the preferred
// ADR, else home, else work, else the first; its street is the street part and
// the extended part joined by ", ", line breaks inside them too. The UID is the
// entry's record key. What the card holds that no field keeps (more telephones
// and addresses, e-mail, a note, the country, the organisation, ...) is named in
// the entry's left_out.
class VcardEntryReader {
 public:
  explicit VcardEntryReader(LineReader& lines) : lines_(lines) {}

  // The next card's entry; false at the end. Every problem met on the way (a
  // malformed line or card, a version not read, a value not of its character
  // set, a line read that is too long) is added to `problems`; a card with such
  // a problem is passed over. What the input says that the reader does not act
  // on goes to `warnings`.
  bool next(EntryText& entry, std::vector<InputProblem>& problems,
            std::vector<InputProblem>& warnings);

 private:
  // One content line, unfolded; when too long, its first kMaxLineLength bytes.
  struct ContentLine {
    std::size_t number = 0;
    std::string text;
    bool too_long = false;
  };

  bool next_content_line(ContentLine& line);
  // The value's text into `out`, still escaped: quoted-printable decoded, then
  // turned from `charset` (none: UTF-8) into UTF-8; else the problem.
  std::optional<std::string> decode(std::string_view value, bool quoted_printable,
                                    std::string_view charset, std::string& out);

  LineReader& lines_;
  LineReader::Line pending_;  // the physical line read ahead, when has_pending_
  bool has_pending_ = false;
  ContentLine line_;
  std::string quoted_printable_;  // a value between its two decodings
};

}  // namespace dircore
