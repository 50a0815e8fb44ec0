/*
 * Tells from a CSV column's name what its cells give, and from a type cell such as "* Mobile" how
 * a telephone or address ranks. column_named looks the name up in tables of whole names first,
 * then tries two pattern matchers, one for desktop address parts and one for numbered columns, and
 * answers Use::unknown when none fits. The tables hold normalised names, so a header name has to
 * go through normalised before it is looked up. Columns that describe the same telephone or
 * address are tied together by an equal group string.
 */
#include "csv_columns.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <span>

namespace dircore::csv_columns {
namespace {

// Column holds a std::string and the helpers below are not constexpr, so kNamedColumns may be
// filled only at program start. Looking a column up from another file's static initialiser could
// find it not yet built.
struct Named {
  std::string_view name;  // normalised
  Column column;
};

Column field(TextField at) { return {.use = Use::field, .field = at}; }
Column use(Use what) { return {.use = what}; }
Column left_out(LeftOut kind) { return {.use = Use::left_out, .left_out = kind}; }
// The group stays empty here, as the helper does not see the row's name; column_named fills it in.
Column telephone(Rank rank) { return {.use = Use::telephone, .rank = rank}; }

// Columns known by their whole name. Telephones each stand alone (their group
// is their name).
const Named kNamedColumns[] = {
    {"recordnumber", use(Use::record_number)},
    {"lastname", use(Use::family_name)},
    {"familyname", use(Use::family_name)},
    {"firstname", use(Use::given_name)},
    {"givenname", use(Use::given_name)},
    {"name", use(Use::display_name)},
    {"displayname", use(Use::display_name)},
    {"company", use(Use::organisation)},
    {"organization", use(Use::organisation)},
    {"organizationname", use(Use::organisation)},
    {"streetaddress", field(kStreetAddress)},
    {"city", field(kCity)},
    {"state", field(kState)},
    {"zipcode", field(kZipCode)},
    {"areacode", field(kAreaCode)},
    {"telephonenumber", field(kTelephoneNumber)},
    {"primaryphone", telephone(Rank::preferred)},
    {"mobilephone", telephone(Rank::mobile_or_voice)},
    {"mobilenumber", telephone(Rank::mobile_or_voice)},
    {"carphone", telephone(Rank::mobile_or_voice)},
    {"homephone", telephone(Rank::home)},
    {"homephone2", telephone(Rank::home)},
    {"businessphone", telephone(Rank::work)},
    {"businessphone2", telephone(Rank::work)},
    {"workphone", telephone(Rank::work)},
    {"companymainphone", telephone(Rank::work)},
    {"otherphone", telephone(Rank::other)},
    {"callback", telephone(Rank::other)},
    {"radiophone", telephone(Rank::other)},
    {"isdn", telephone(Rank::other)},
    {"assistant'sphone", telephone(Rank::other)},
    {"tty/tddphone", telephone(Rank::other)},
    {"businessfax", telephone(Rank::unwanted)},
    {"homefax", telephone(Rank::unwanted)},
    {"otherfax", telephone(Rank::unwanted)},
    {"faxnumber", telephone(Rank::unwanted)},
    {"pager", telephone(Rank::unwanted)},
    {"pagernumber", telephone(Rank::unwanted)},
    {"telex", telephone(Rank::unwanted)},
    {"emailaddress", left_out(LeftOut::email)},
    {"primaryemail", left_out(LeftOut::email)},
    {"secondaryemail", left_out(LeftOut::email)},
    {"notes", left_out(LeftOut::note)},
    {"note", left_out(LeftOut::note)},
    {"webpage", left_out(LeftOut::web_page)},
    {"webpage1", left_out(LeftOut::web_page)},
    {"webpage2", left_out(LeftOut::web_page)},
    {"birthday", left_out(LeftOut::birthday)},
    {"birthyear", left_out(LeftOut::birthday)},
    {"birthmonth", left_out(LeftOut::birthday)},
    {"nickname", left_out(LeftOut::nickname)},
    {"photo", left_out(LeftOut::photo)},
};

// Contact information no field keeps, left out by the column's name; the last
// two also as webmail numbers them ("Relation 1 - Value").
constexpr std::string_view kLeftOutByName[] = {
    "middlename", "additionalname", "maidenname", "nameprefix", "namesuffix", "title", "suffix",
    "jobtitle", "department", "organizationtitle", "organizationdepartment", "profession",
    "occupation", "officelocation", "location", "assistant'sname", "manager'sname",
    "anniversary", "spouse", "children", "hobby", "screenname",
    "custom1", "custom2", "custom3", "custom4", "user1", "user2", "user3", "user4",
    "relation", "event"};

// The file's bookkeeping, passed over without a word.
constexpr std::string_view kBookkeeping[] = {
    "emailtype", "emaildisplayname", "groupmembership", "labels", "categories", "keywords",
    "fileas", "shortname", "initials", "yominame", "givennameyomi", "additionalnameyomi",
    "familynameyomi", "phoneticfirstname", "phoneticmiddlename", "phoneticlastname",
    "priority", "sensitivity", "private", "gender", "language", "subject", "account",
    "billinginformation", "directoryserver", "mileage", "internetfreebusy",
    "governmentidnumber", "organizationalidnumber", "referredby"};

// The parts of an address as the desktop address books name them after the
// address's kind ("Home Street 2", "Work ZipCode").
struct NamedPart {
  // What is left of the normalised name once the kind or number is taken off: "street2" for "Home
  // Street 2", "postalcode" for "Address 1 - Postal Code".
  std::string_view name;
  AddressPart part;
};
constexpr NamedPart kDesktopAddressParts[] = {
    {"street", AddressPart::street},       {"street2", AddressPart::extended},
    {"street3", AddressPart::street3},     {"address", AddressPart::street},
    {"address2", AddressPart::extended},   {"addresspobox", AddressPart::po_box},
    {"city", AddressPart::city},           {"state", AddressPart::region},
    {"postalcode", AddressPart::postal_code}, {"zipcode", AddressPart::postal_code},
    {"zip", AddressPart::postal_code},        {"country/region", AddressPart::country}, {"country", AddressPart::country}};

// The parts of webmail's "Address 1 - Street" and the like.
constexpr NamedPart kNumberedAddressParts[] = {
    {"formatted", AddressPart::formatted},    {"street", AddressPart::street},
    {"extendedaddress", AddressPart::extended}, {"pobox", AddressPart::po_box},
    {"city", AddressPart::city},              {"region", AddressPart::region},
    {"postalcode", AddressPart::postal_code}, {"country", AddressPart::country}};

// The name serves both as the prefix to match and as the group. "work" and "business" share a rank
// but stay separate groups, so a file with both gives two addresses.
struct AddressKind {
  std::string_view name;
  Rank rank;
};
constexpr AddressKind kAddressKinds[] = {
    {"home", Rank::home}, {"business", Rank::work}, {"work", Rank::work}, {"other", Rank::other}};

// Whether `text` holds the lower-case `word`, case ignored; types are read
// for every row, so without a copy.
bool contains(std::string_view text, std::string_view word) {
  // Only the text's side is lowered, so a word with a capital would never match. The casts matter
  // because std::tolower is undefined for a negative char.
  const auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
  };
  return std::search(text.begin(), text.end(), word.begin(), word.end(), same) != text.end();
}

// The pointer leads into the table behind the span, not into the span itself, so it stays valid as
// long as that table; nullptr means no such part.
const NamedPart* part_named(std::span<const NamedPart> parts, std::string_view name) {
  const auto found = std::ranges::find(parts, name, &NamedPart::name);
  return found == parts.end() ? nullptr : &*found;
}

// "Home City", "Business Country/Region".
bool desktop_address_column(std::string_view name, Column& column) {
  // No kind's name starts another's, so the first prefix that fits decides. "homecity" splits into
  // "home" and "city" and gives the region's neighbour AddressPart::city in group "home"; "home"
  // alone leaves an empty part name, which is refused.
  for (const AddressKind& kind : kAddressKinds) {
    if (!name.starts_with(kind.name)) continue;
    const NamedPart* part = part_named(kDesktopAddressParts, name.substr(kind.name.size()));
    if (part == nullptr) return false;
    column = {.use = Use::address_part,
              .group = std::string(kind.name),
              .rank = kind.rank,
              .part = part->part};
    return true;
  }
  return false;
}

// Webmail's numbered columns: "Phone 1 - Value", "Address 2 - City", "E-mail 1 -
// Value", "Organization 1 - Name", and Outlook's "E-mail 2 Address".
bool numbered_column(std::string_view name, Column& column) {
  // Splits at the first run of digits: "phone12type" gives kind "phone", rest "type" and group
  // "phone12". A name without digits, or starting with one, has no kind to go by.
  const std::size_t digits = name.find_first_of("0123456789");
  if (digits == 0 || digits == std::string_view::npos) return false;
  const std::size_t after = name.find_first_not_of("0123456789", digits);
  const std::string_view kind = name.substr(0, digits);
  // With the digits at the very end `after` is npos, and substr(npos) would throw, so the rest is
  // set empty. The group's substr(0, npos) is fine and takes the whole name.
  const std::string_view rest = after == std::string_view::npos ? "" : name.substr(after);
  const std::string group(name.substr(0, after));
  const bool is_type = rest == "type" || rest == "label";
  if (kind == "phone") {
    if (!is_type && rest != "value") return false;
    // The rank keeps its default, Rank::other, since a number says nothing about the kind of
    // telephone. The type column carries the same group, which lets the two be matched.
    column = {.use = is_type ? Use::telephone_type : Use::telephone, .group = group};
  } else if (kind == "address") {
    const NamedPart* part = part_named(kNumberedAddressParts, rest);
    if (!is_type && part == nullptr) return false;
    column = {.use = is_type ? Use::address_type : Use::address_part, .group = group};
    // No part is set for a type column, as "type" and "label" are not in the parts table;
    // Column::part then keeps its default and means nothing.
    if (part != nullptr) column.part = part->part;
  } else if (kind == "email") {
    // An e-mail column never fails to match: "email1type" gives nothing rather than becoming
    // unknown.
    column = rest == "value" || rest == "address" ? left_out(LeftOut::email) : use(Use::nothing);
  } else if (kind == "website") {
    column = rest == "value" ? left_out(LeftOut::web_page) : use(Use::nothing);
  } else if (kind == "organization") {
    // Whatever is neither the name nor bookkeeping counts as lost information, so
    // "organization1title" is reported as left out.
    const bool bookkeeping = is_type || rest == "yominame" || rest == "phoneticname";
    column = rest == "name"   ? use(Use::organisation)
             : bookkeeping    ? use(Use::nothing)
                              : left_out(LeftOut::by_name);
  } else if (std::ranges::find(kLeftOutByName, kind) != std::end(kLeftOutByName) ||
             kind == "im" || kind == "customfield") {
    // The kind is cut before the first digit, so it can match "relation" or "event" but never a
    // table entry such as "custom1", which column_named finds by its whole name.
    column = rest == "value" ? left_out(LeftOut::by_name) : use(Use::nothing);
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Other punctuation stays, which is why the tables spell "assistant'sphone" and "country/region".
// A name of nothing but spaces, hyphens and underscores comes out empty.
std::string normalised(std::string_view name) {
  std::string plain;
  for (const char c : name) {
    if (c == ' ' || c == '-' || c == '_') continue;
    plain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return plain;
}

Column column_named(std::string_view name) {
  const auto named = std::ranges::find(kNamedColumns, name, &Named::name);
  if (named != std::end(kNamedColumns)) {
    Column column = named->column;
    // Keeps "homephone" and "homephone2" apart as two telephones although their rank is the same.
    if (column.use == Use::telephone) column.group = name;
    return column;
  }
  if (std::ranges::find(kLeftOutByName, name) != std::end(kLeftOutByName))
    return left_out(LeftOut::by_name);
  // A header cell without a name is passed over like bookkeeping instead of being called unknown.
  if (name.empty() || std::ranges::find(kBookkeeping, name) != std::end(kBookkeeping))
    return use(Use::nothing);
  Column column;
  // Both matchers leave `column` untouched when they return false, so the second starts from the
  // defaults.
  if (desktop_address_column(name, column) || numbered_column(name, column)) return column;
  return use(Use::unknown);
}

// The order of the tests decides mixed types: "Home Fax" is unwanted because fax is looked for
// before home, and "Work Mobile" ranks as mobile, not work.
Rank telephone_rank(std::string_view type) {
  if (type.starts_with('*')) return Rank::preferred;
  if (contains(type, "fax") || contains(type, "pager") || contains(type, "video"))
    return Rank::unwanted;
  if (contains(type, "mobile") || contains(type, "cell") || contains(type, "voice"))
    return Rank::mobile_or_voice;
  return address_rank(type);
}

// Home is tested before work, so a type naming both ranks as home. An empty or unfamiliar type
// gives Rank::other.
Rank address_rank(std::string_view type) {
  if (type.starts_with('*')) return Rank::preferred;
  if (contains(type, "home")) return Rank::home;
  if (contains(type, "work") || contains(type, "business")) return Rank::work;
  return Rank::other;
}

}  // namespace dircore::csv_columns
