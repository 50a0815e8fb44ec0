#include "dircore/vcard.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "dircore/charset.h"
#include "dircore/text.h"

namespace dircore {
namespace {

// ---- properties ----

struct Property {
  std::string_view name;        // without a group
  std::string_view parameters;  // after the name's ';', or empty
  std::string_view value;
};

// The index of the first `wanted` outside double quotes, or npos.
std::size_t find_outside_quotes(std::string_view text, char wanted) {
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (text[i] == wanted && !quoted) return i;
  }
  return std::string_view::npos;
}

// "[group.]name[;parameters]:value"; nullopt when there is no colon or no name.
std::optional<Property> parse_property(std::string_view line) {
  const std::size_t colon = find_outside_quotes(line, ':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view head = line.substr(0, colon);
  const std::size_t semicolon = std::min(head.find(';'), head.size());
  std::string_view name = head.substr(0, semicolon);
  if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) {
    name.remove_prefix(dot + 1);
  }
  if (name.empty()) return std::nullopt;
  return Property{name,
                  semicolon < head.size() ? head.substr(semicolon + 1) : std::string_view{},
                  line.substr(colon + 1)};
}

// What a property is to the reader. Any property not listed (X-..., PRODID,
// REV, LABEL and the like) is passed over whatever its length.
enum class Use {
  kPassedOver,
  kBegin,
  kEnd,
  kVersion,
  kName,
  kFullName,
  kOrganisation,
  kTelephone,
  kAddress,
  kUid,
  kLeftOut,        // named in left_out when its value holds text
  kLeftOutByName,  // named in left_out by its name alone: pictures, sounds, keys
};

struct PropertyUse {
  std::string_view name;
  Use use;
  std::string_view left_out = {};
};

// In the order their phrases come in left_out.
constexpr std::array kPropertyUses{
    PropertyUse{"BEGIN", Use::kBegin},
    PropertyUse{"END", Use::kEnd},
    PropertyUse{"VERSION", Use::kVersion},
    PropertyUse{"N", Use::kName},
    PropertyUse{"FN", Use::kFullName},
    PropertyUse{"ORG", Use::kOrganisation},
    PropertyUse{"TEL", Use::kTelephone},
    PropertyUse{"ADR", Use::kAddress},
    PropertyUse{"UID", Use::kUid},
    PropertyUse{"EMAIL", Use::kLeftOut, "e-mail"},
    PropertyUse{"IMPP", Use::kLeftOut, "instant messaging"},
    PropertyUse{"URL", Use::kLeftOut, "a web page"},
    PropertyUse{"NOTE", Use::kLeftOut, "a note"},
    PropertyUse{"NICKNAME", Use::kLeftOut, "a nickname"},
    PropertyUse{"TITLE", Use::kLeftOut, "a title"},
    PropertyUse{"ROLE", Use::kLeftOut, "a role"},
    PropertyUse{"BDAY", Use::kLeftOut, "the birthday"},
    PropertyUse{"ANNIVERSARY", Use::kLeftOut, "an anniversary"},
    PropertyUse{"GENDER", Use::kLeftOut, "the gender"},
    PropertyUse{"RELATED", Use::kLeftOut, "a related person"},
    PropertyUse{"CATEGORIES", Use::kLeftOut, "categories"},
    PropertyUse{"GEO", Use::kLeftOut, "a position"},
    PropertyUse{"TZ", Use::kLeftOut, "a time zone"},
    PropertyUse{"PHOTO", Use::kLeftOutByName, "a photo"},
    PropertyUse{"LOGO", Use::kLeftOutByName, "a logo"},
    PropertyUse{"SOUND", Use::kLeftOutByName, "a sound"},
    PropertyUse{"KEY", Use::kLeftOutByName, "a key"},
    PropertyUse{"AGENT", Use::kLeftOutByName, "an agent"},
};
static_assert(kPropertyUses.size() <= 64, "a bit for each in Card::left_out");

// Where the property stands in kPropertyUses, or npos when it is passed over.
std::size_t use_of(std::string_view name) {
  const char first = ascii_upper(name[0]);  // which tells most names apart at once
  for (std::size_t i = 0; i < kPropertyUses.size(); ++i) {
    const std::string_view listed = kPropertyUses[i].name;
    if (listed[0] == first && listed.size() == name.size() && equal_ignoring_case(name, listed)) {
      return i;
    }
  }
  return std::string_view::npos;
}

// True when the property at `use` in kPropertyUses (npos: none) is read for its
// value, so that its line must be whole.
bool is_read(std::size_t use) {
  return use != std::string_view::npos && kPropertyUses[use].use != Use::kLeftOutByName;
}

// ---- parameters ----

// The types a TEL or ADR parameter gives, as bits.
enum TypeBits : unsigned {
  kPreferred = 1u << 0,
  kMobileOrVoice = 1u << 1,
  kHome = 1u << 2,
  kWork = 1u << 3,
  kFaxPagerOrVideo = 1u << 4,
};

// The preference of a value not marked preferred; 1 is the most preferred.
constexpr unsigned kNotPreferred = 101;

struct Parameters {
  unsigned types = 0;
  unsigned preference = kNotPreferred;
  bool quoted_printable = false;
  std::string_view charset;                     // empty when not given
  std::optional<std::size_t> area_code_length;  // X-AREA-CODE-LENGTH
};

std::string_view without_quotes(std::string_view text) {
  return text.size() >= 2 && text.front() == '"' && text.back() == '"'
             ? text.substr(1, text.size() - 2)
             : text;
}

// Splits `text` at each `separator` outside double quotes and calls `each` on the
// parts.
template <typename Each>
void split_outside_quotes(std::string_view text, char separator, Each each) {
  while (true) {
    const std::size_t end = find_outside_quotes(text, separator);
    each(text.substr(0, end));
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

std::optional<std::size_t> number_in(std::string_view text) {
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return number;
}

void take_type(std::string_view type, Parameters& parameters) {
  const auto is = [&](std::string_view name) { return equal_ignoring_case(type, name); };
  if (is("pref")) {
    parameters.types |= kPreferred;
    parameters.preference = 1;
  } else if (is("cell") || is("mobile") || is("voice")) {
    parameters.types |= kMobileOrVoice;
  } else if (is("home")) {
    parameters.types |= kHome;
  } else if (is("work")) {
    parameters.types |= kWork;
  } else if (is("fax") || is("pager") || is("video")) {
    parameters.types |= kFaxPagerOrVideo;
  } else if (is("quoted-printable")) {
    parameters.quoted_printable = true;  // a bare encoding, as version 2.1 writes it
  }
}

// TYPE=a,b, TYPE="a,b", several TYPE parameters, bare types as version 2.1
// writes them, PREF and PREF=N, ENCODING, CHARSET and X-AREA-CODE-LENGTH; the
// others are passed over.
Parameters parse_parameters(std::string_view text) {
  Parameters parameters;
  if (text.empty()) return parameters;
  split_outside_quotes(text, ';', [&](std::string_view parameter) {
    const std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos) return take_type(parameter, parameters);
    const std::string_view name = parameter.substr(0, equals);
    const std::string_view value = without_quotes(parameter.substr(equals + 1));
    if (equal_ignoring_case(name, "TYPE")) {
      split_outside_quotes(value, ',', [&](std::string_view type) { take_type(type, parameters); });
    } else if (equal_ignoring_case(name, "PREF")) {
      parameters.types |= kPreferred;
      const auto preference = std::clamp<std::size_t>(number_in(value).value_or(1), 1, 100);
      parameters.preference = std::min(parameters.preference, static_cast<unsigned>(preference));
    } else if (equal_ignoring_case(name, "ENCODING")) {
      parameters.quoted_printable = equal_ignoring_case(value, "QUOTED-PRINTABLE");
    } else if (equal_ignoring_case(name, "CHARSET")) {
      parameters.charset = value;
    } else if (equal_ignoring_case(name, "X-AREA-CODE-LENGTH")) {
      parameters.area_code_length = number_in(value);
    }
  });
  return parameters;
}

// True when the head of the content line begun in `text` (before its first
// colon) marks its value quoted-printable.
bool is_quoted_printable(std::string_view text) {
  return contains_ignoring_case(text.substr(0, find_outside_quotes(text, ':')),
                                "QUOTED-PRINTABLE");
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char upper = ascii_upper(c);
  return upper >= 'A' && upper <= 'F' ? upper - 'A' + 10 : -1;
}

// Appends the bytes a quoted-printable value stands for: "=XX" is the byte XX; an
// "=" that starts no such pair is kept, but for one at the very end (a soft line
// break with nothing after it).
void append_quoted_printable_decoded(std::string& out, std::string_view value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '=') {
      out += value[i];
      continue;
    }
    if (i + 1 == value.size()) break;
    const int high = hex_digit(value[i + 1]);
    const int low = i + 2 < value.size() ? hex_digit(value[i + 2]) : -1;
    if (high < 0 || low < 0) {
      out += '=';
      continue;
    }
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
}

// ---- values ----

// How a backslash in a value reads: version 2.1 escapes only ";" (a backslash
// before anything else is itself); the others escape any character, and \n and
// \N are line breaks.
enum class Escapes { kSemicolonOnly, kAny };

// The length of the escape at value[at], a backslash: 2, or 1 for a backslash
// that escapes nothing.
std::size_t escape_length(std::string_view value, std::size_t at, Escapes escapes) {
  if (at + 1 == value.size()) return 1;
  return escapes == Escapes::kAny || value[at + 1] == ';' ? 2 : 1;
}

std::string unescaped(std::string_view value, Escapes escapes) {
  std::string text;
  text.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || escape_length(value, i, escapes) == 1) {
      text += value[i];
      continue;
    }
    const char next = value[++i];
    text += next == 'n' || next == 'N' ? '\n' : next;
  }
  return text;
}

// The components of a structured value, unescaped; missing ones are empty.
template <std::size_t N>
std::array<std::string, N> components(std::string_view value, Escapes escapes) {
  std::array<std::string, N> parts;
  std::size_t start = 0;
  for (std::size_t part = 0; part < N && start <= value.size(); ++part) {
    std::size_t end = start;  // the next semicolon that no backslash escapes
    while (end < value.size() && value[end] != ';') {
      end += value[end] == '\\' ? escape_length(value, end, escapes) : 1;
    }
    end = std::min(end, value.size());
    parts[part] = unescaped(value.substr(start, end - start), escapes);
    start = end + 1;
  }
  return parts;
}

// True for text such as "ann@example.org" alone, which names no one.
bool is_only_an_email_address(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  text = without_trailing_spaces(text.substr(first));
  const std::size_t at = text.find('@');
  return at != std::string_view::npos && at > 0 && at + 1 < text.size() &&
         text.find_first_of(" \t@", at + 1) == std::string_view::npos &&
         text.find_first_of(" \t") == std::string_view::npos;
}

// The lines of `text` joined by ", ": the spaces around each line break and
// the blank lines are dropped, the spaces at the start and the end are kept.
std::string joined_lines(std::string_view text) {
  constexpr std::string_view kBreaks = "\r\n", kSpaces = " \t";
  if (std::ranges::none_of(text, [](char c) { return c == '\r' || c == '\n'; })) {
    return std::string(text);
  }
  std::string joined;
  bool first = true;
  while (true) {
    const std::size_t end = text.find_first_of(kBreaks);
    const bool last = end == std::string_view::npos;
    std::string_view line = text.substr(0, end);
    if (!first) line.remove_prefix(std::min(line.find_first_not_of(kSpaces), line.size()));
    if (!last) line = line.substr(0, line.find_last_not_of(kSpaces) + 1);
    if (holds_text(line)) {
      if (!joined.empty()) joined += ", ";
      joined += line;
    }
    if (last) return joined;
    text.remove_prefix(end + 1);
    first = false;
  }
}

// The area code and the number of a TEL's text, a leading "tel:" dropped.
std::pair<std::string, std::string> tel_parts(std::string text,
                                              std::optional<std::size_t> area_code_length) {
  if (starts_ignoring_case(text, kTelephoneUri)) text.erase(0, kTelephoneUri.size());
  return telephone_parts(std::move(text), area_code_length);
}

// ---- a card ----

// Of the TELs or ADRs that hold text: how many, and the best of them as the
// choice rules rank it (lower is better; the first of equals).
struct Choice {
  static constexpr unsigned kNoRank = ~0u;

  std::string value;  // decoded, still escaped
  std::size_t line = 0;
  unsigned rank = kNoRank;
  unsigned preference = kNotPreferred;
  std::optional<std::size_t> area_code_length;
  std::size_t count = 0;

  bool chosen() const { return rank != kNoRank; }
  bool beaten_by(unsigned other_rank, unsigned other_preference) const {
    return other_rank < rank || (other_rank == rank && other_preference < preference);
  }
};

// A fax, pager or video number that is no mobile or voice one comes last.
unsigned telephone_rank(unsigned types) {
  if ((types & kFaxPagerOrVideo) && !(types & kMobileOrVoice)) return 5;
  if (types & kPreferred) return 0;
  if (types & kMobileOrVoice) return 1;
  if (types & kHome) return 2;
  if (types & kWork) return 3;
  return 4;
}

unsigned address_rank(unsigned types) {
  if (types & kPreferred) return 0;
  if (types & kHome) return 1;
  if (types & kWork) return 2;
  return 3;
}

// A value of which the first is kept.
struct FirstValue {
  std::optional<std::string> value;  // decoded, still escaped
  std::size_t line = 0;
};

// What one card gives for the entry.
struct Card {
  std::size_t begin_line = 0;
  bool malformed = false;
  Escapes escapes = Escapes::kAny;
  FirstValue name, full_name, organisation, uid;
  Choice telephone, address;
  std::uint64_t left_out = 0;  // a bit for each of kPropertyUses to name in left_out

  std::optional<std::string> take_version(std::string_view value);
  void fill(EntryText& entry) const;

 private:
  void fill_name(EntryText& entry, const std::string& organisation_name) const;
  void fill_telephone(EntryText& entry) const;
  void fill_address(EntryText& entry) const;
};

void set(EntryText& entry, TextField field, std::string_view value, std::size_t line) {
  entry.values[field] = value;
  entry.value_lines[field] = line;
}

std::optional<std::string> Card::take_version(std::string_view value) {
  const std::string_view version = without_trailing_spaces(value);
  if (version == "2.1") {
    escapes = Escapes::kSemicolonOnly;
  } else if (version == "3.0" || version == "4.0") {
    escapes = Escapes::kAny;
  } else {
    return "version " + quoted_for_message(version) + " is not read (2.1, 3.0 and 4.0 are)";
  }
  return std::nullopt;
}

void Card::fill(EntryText& entry) const {
  // The entry's storage is used again: most cards leave out as much as the one before.
  entry.line = begin_line;
  for (std::string& value : entry.values) value.clear();
  entry.value_lines.fill(0);
  entry.record_key.clear();
  entry.record_key_line = 0;
  entry.left_out.clear();
  const std::string organisation_name =
      organisation.value ? components<1>(*organisation.value, escapes)[0] : std::string();
  fill_name(entry, organisation_name);
  fill_telephone(entry);
  fill_address(entry);
  // A company's card gives its name in FN and ORG alike.
  if (holds_text(organisation_name) && organisation_name != entry.values[kLastName]) {
    entry.left_out.emplace_back("the organisation");
  }
  for (std::size_t i = 0; i < kPropertyUses.size(); ++i) {
    if (left_out & (std::uint64_t{1} << i)) entry.left_out.emplace_back(kPropertyUses[i].left_out);
  }
  if (uid.value) {
    entry.record_key = unescaped(*uid.value, escapes);
    entry.record_key_line = uid.line;
  }
}

// The family and given name; without a family name the display name whole,
// unless it is only an e-mail address; else the given name; else the
// organisation.
void Card::fill_name(EntryText& entry, const std::string& organisation_name) const {
  const auto n = name.value ? components<2>(*name.value, escapes) : std::array<std::string, 2>{};
  if (holds_text(n[0])) {
    set(entry, kLastName, n[0], name.line);
    set(entry, kFirstName, n[1], name.line);
    return;
  }
  if (full_name.value) {
    std::string text = unescaped(*full_name.value, escapes);
    if (holds_text(text) && !is_only_an_email_address(text)) {
      set(entry, kLastName, text, full_name.line);
      return;
    }
  }
  if (holds_text(n[1])) {
    set(entry, kLastName, n[1], name.line);
    return;
  }
  if (holds_text(organisation_name)) set(entry, kLastName, organisation_name, organisation.line);
}

void Card::fill_telephone(EntryText& entry) const {
  if (!telephone.chosen()) return;
  auto [area, number] =
      tel_parts(unescaped(telephone.value, escapes), telephone.area_code_length);
  set(entry, kAreaCode, area, telephone.line);
  set(entry, kTelephoneNumber, number, telephone.line);
  note_more_left_out(entry, telephone.count - 1, "telephone", "telephones");
}

// Street, locality as city, region as state, postal code; the street part and
// the extended part make the street.
void Card::fill_address(EntryText& entry) const {
  if (!address.chosen()) return;
  enum { kPostOfficeBox, kExtended, kStreet, kLocality, kRegion, kPostalCode, kCountry };
  auto parts = components<7>(address.value, escapes);
  std::string street = joined_lines(parts[kStreet]);
  const std::string extended = joined_lines(parts[kExtended]);
  if (!holds_text(street)) {
    street = extended;
  } else if (holds_text(extended)) {
    street += ", " + extended;
  }
  set(entry, kStreetAddress, street, address.line);
  set(entry, kCity, parts[kLocality], address.line);
  set(entry, kState, parts[kRegion], address.line);
  set(entry, kZipCode, parts[kPostalCode], address.line);
  note_more_left_out(entry, address.count - 1, "address", "addresses");
  if (holds_text(parts[kCountry])) entry.left_out.emplace_back("the country");
  if (holds_text(parts[kPostOfficeBox])) entry.left_out.emplace_back("the PO box");
}

// A value that holds text: not only spaces, semicolons and commas (an empty
// structured value).
bool holds_values(std::string_view value) {
  return value.find_first_not_of(" \t;,") != std::string_view::npos;
}

// The first of a property kept, decoded by `decode`.
template <typename Decode>
std::optional<std::string> keep_first(FirstValue& kept, const Property& property,
                                      std::size_t line, Decode& decode) {
  if (kept.value) return std::nullopt;
  kept.line = line;
  return decode(property.value, parse_parameters(property.parameters), kept.value.emplace());
}

// A TEL or ADR counted, and kept, decoded by `decode`, when it is the best so far.
template <typename Decode>
std::optional<std::string> offer(Choice& choice, unsigned (*rank_of)(unsigned types),
                                 const Property& property, std::size_t line, Decode& decode) {
  if (!holds_values(property.value)) return std::nullopt;
  ++choice.count;
  const Parameters parameters = parse_parameters(property.parameters);
  const unsigned rank = rank_of(parameters.types);
  if (!choice.beaten_by(rank, parameters.preference)) return std::nullopt;
  choice.rank = rank;
  choice.preference = parameters.preference;
  choice.line = line;
  choice.area_code_length = parameters.area_code_length;
  return decode(property.value, parameters, choice.value);
}

// Takes what a property on `line` gives the card, `use` its place in
// kPropertyUses; the problem it makes, if any.
template <typename Decode>
std::optional<std::string> take(const Property& property, std::size_t use, std::size_t line,
                                Card& card, Decode& decode) {
  switch (kPropertyUses[use].use) {
    case Use::kVersion:
      return card.take_version(property.value);
    case Use::kName:
      return keep_first(card.name, property, line, decode);
    case Use::kFullName:
      return keep_first(card.full_name, property, line, decode);
    case Use::kOrganisation:
      return keep_first(card.organisation, property, line, decode);
    case Use::kUid:
      return keep_first(card.uid, property, line, decode);
    case Use::kTelephone:
      return offer(card.telephone, telephone_rank, property, line, decode);
    case Use::kAddress:
      return offer(card.address, address_rank, property, line, decode);
    case Use::kLeftOut:
      if (!holds_values(property.value)) break;
      [[fallthrough]];
    case Use::kLeftOutByName:
      card.left_out |= std::uint64_t{1} << use;
      break;
    default:
      break;
  }
  return std::nullopt;
}

// A line of base64 characters alone, which has no colon and so starts no property.
bool is_base64_line(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '+' || c == '/' || c == '=';
  });
}

// True when the head of the content line begun in `text` marks its value base64.
bool is_base64_value(std::string_view text) {
  const std::string_view head = text.substr(0, find_outside_quotes(text, ':'));
  return contains_ignoring_case(head, "BASE64") || contains_ignoring_case(head, "ENCODING=B");
}

bool is_blank_line(std::string_view text) { return !holds_text(text); }

bool names_a_card(std::string_view value) {
  return equal_ignoring_case(without_trailing_spaces(value), "VCARD");
}

}  // namespace

bool looks_like_vcard(std::string_view start) {
  const std::size_t first = start.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos &&
         starts_ignoring_case(start.substr(first), "BEGIN:VCARD");
}

// A physical line that starts with a space or a tab goes on the one before it;
// after a quoted-printable value's physical line that ends in "=" (a soft line
// break) the next one goes on it whole, and so does a line of base64 alone
// after a base64 value (some phones write version 2.1 pictures so).
bool VcardEntryReader::next_content_line(ContentLine& line) {
  LineReader::Line physical;
  if (has_pending_) {
    physical = pending_;
    has_pending_ = false;
  } else if (!lines_.next(physical)) {
    return false;
  }
  line.number = physical.number;
  line.text.assign(physical.text);
  line.too_long = physical.too_long;
  const auto soft_break = [&](const LineReader::Line& last) {
    return !last.too_long && last.text.ends_with('=') && is_quoted_printable(line.text);
  };
  bool broken = soft_break(physical);
  while (lines_.next(pending_)) {
    std::string_view more = pending_.text;
    if (broken) {
      if (!line.too_long) line.text.pop_back();
    } else if (more.starts_with(' ') || more.starts_with('\t')) {
      more.remove_prefix(1);
    } else if (!is_base64_line(more) || !is_base64_value(line.text)) {
      has_pending_ = true;
      break;
    }
    // Past the bound only the start is kept, which tells the property's name.
    const std::size_t room = LineReader::kMaxLineLength - line.text.size();
    if (pending_.too_long || more.size() > room) line.too_long = true;
    line.text.append(more.substr(0, room));
    broken = soft_break(pending_);
  }
  return true;
}

std::optional<std::string> VcardEntryReader::decode(std::string_view value, bool quoted_printable,
                                                    std::string_view charset, std::string& out) {
  if (quoted_printable) {
    quoted_printable_.clear();
    append_quoted_printable_decoded(quoted_printable_, value);
    value = quoted_printable_;
  }
  if (charset.empty() || equal_ignoring_case(charset, "UTF-8")) {
    out.assign(value);
    return std::nullopt;
  }
  CharsetDecoder decoder(charset);
  if (!decoder.known()) return "character set " + quoted_for_message(charset) + " is not known";
  out.clear();
  if (decoder.decode(value, out, true)) return std::nullopt;
  return "a value not in character set " + quoted_for_message(charset);
}

bool VcardEntryReader::next(EntryText& entry, std::vector<InputProblem>& problems,
                            std::vector<InputProblem>& /*warnings*/) {
  std::optional<Card> card;
  const auto problem = [&](std::size_t line, std::string what) {
    problems.push_back({line, "card", std::move(what)});
    if (card) card->malformed = true;
  };
  auto decode = [this](std::string_view value, const Parameters& parameters, std::string& out) {
    return this->decode(value, parameters.quoted_printable, parameters.charset, out);
  };
  while (next_content_line(line_)) {
    if (!line_.too_long && is_blank_line(line_.text)) continue;
    const std::optional<Property> property = parse_property(line_.text);
    const std::size_t use = property ? use_of(property->name) : std::string_view::npos;
    if (line_.too_long && (!property || is_read(use))) {
      problem(line_.number,
              "line longer than " + std::to_string(LineReader::kMaxLineLength) + " bytes");
      continue;
    }
    if (!property) {
      problem(line_.number, "malformed line: no property name and colon");
      continue;
    }
    const Use kind = use == std::string_view::npos ? Use::kPassedOver : kPropertyUses[use].use;
    if (kind == Use::kBegin && names_a_card(property->value)) {
      if (card)
        problem(card->begin_line, "END:VCARD missing before line " + std::to_string(line_.number));
      card.emplace();
      card->begin_line = line_.number;
    } else if (!card) {
      problem(line_.number, "a line outside a card");
    } else if (kind == Use::kEnd && names_a_card(property->value)) {
      const bool usable = !card->malformed;
      if (usable) card->fill(entry);
      card.reset();
      if (usable) return true;
    } else if (kind != Use::kPassedOver) {
      if (auto what = take(*property, use, line_.number, *card, decode)) {
        problem(line_.number, std::move(*what));
      }
    }
  }
  if (card) problem(card->begin_line, "END:VCARD missing at the end of the input");
  return false;
}

}  // namespace dircore
