#include "dircore/region_codes.h"

#include <algorithm>
#include <array>
#include <string>

#include "dircore/text.h"

namespace dircore {
namespace {

struct Region {
  std::string_view name;
  std::string_view code;
};

// Names as the postal services write them, and the other spellings met in
// exported address books. Kept in ASCII upper case but for the accented letters,
// which are folded apart (see folded()).
constexpr std::array kRegions = std::to_array<Region>({
    {"ALABAMA", "AL"},
    {"ALASKA", "AK"},
    {"ARIZONA", "AZ"},
    {"ARKANSAS", "AR"},
    {"CALIFORNIA", "CA"},
    {"COLORADO", "CO"},
    {"CONNECTICUT", "CT"},
    {"DELAWARE", "DE"},
    {"DISTRICT OF COLUMBIA", "DC"},
    {"WASHINGTON DC", "DC"},
    {"WASHINGTON, D.C.", "DC"},
    {"FLORIDA", "FL"},
    {"GEORGIA", "GA"},
    {"HAWAII", "HI"},
    {"IDAHO", "ID"},
    {"ILLINOIS", "IL"},
    {"INDIANA", "IN"},
    {"IOWA", "IA"},
    {"KANSAS", "KS"},
    {"KENTUCKY", "KY"},
    {"LOUISIANA", "LA"},
    {"MAINE", "ME"},
    {"MARYLAND", "MD"},
    {"MASSACHUSETTS", "MA"},
    {"MICHIGAN", "MI"},
    {"MINNESOTA", "MN"},
    {"MISSISSIPPI", "MS"},
    {"MISSOURI", "MO"},
    {"MONTANA", "MT"},
    {"NEBRASKA", "NE"},
    {"NEVADA", "NV"},
    {"NEW HAMPSHIRE", "NH"},
    {"NEW JERSEY", "NJ"},
    {"NEW MEXICO", "NM"},
    {"NEW YORK", "NY"},
    {"NORTH CAROLINA", "NC"},
    {"NORTH DAKOTA", "ND"},
    {"OHIO", "OH"},
    {"OKLAHOMA", "OK"},
    {"OREGON", "OR"},
    {"PENNSYLVANIA", "PA"},
    {"RHODE ISLAND", "RI"},
    {"SOUTH CAROLINA", "SC"},
    {"SOUTH DAKOTA", "SD"},
    {"TENNESSEE", "TN"},
    {"TEXAS", "TX"},
    {"UTAH", "UT"},
    {"VERMONT", "VT"},
    {"VIRGINIA", "VA"},
    {"WASHINGTON", "WA"},
    {"WEST VIRGINIA", "WV"},
    {"WISCONSIN", "WI"},
    {"WYOMING", "WY"},
    // The territories.
    {"AMERICAN SAMOA", "AS"},
    {"GUAM", "GU"},
    {"NORTHERN MARIANA ISLANDS", "MP"},
    {"PUERTO RICO", "PR"},
    {"U.S. VIRGIN ISLANDS", "VI"},
    {"UNITED STATES VIRGIN ISLANDS", "VI"},
    {"VIRGIN ISLANDS", "VI"},
    {"UNITED STATES MINOR OUTLYING ISLANDS", "UM"},
    // Canada.
    {"ALBERTA", "AB"},
    {"BRITISH COLUMBIA", "BC"},
    {"MANITOBA", "MB"},
    {"NEW BRUNSWICK", "NB"},
    {"NEWFOUNDLAND AND LABRADOR", "NL"},
    {"NEWFOUNDLAND & LABRADOR", "NL"},
    {"NEWFOUNDLAND", "NL"},
    {"NOVA SCOTIA", "NS"},
    {"ONTARIO", "ON"},
    {"PRINCE EDWARD ISLAND", "PE"},
    {"QUEBEC", "QC"},
    {"QU\xC3\xA9"
     "BEC",
     "QC"},
    {"SASKATCHEWAN", "SK"},
    {"NORTHWEST TERRITORIES", "NT"},
    {"NUNAVUT", "NU"},
    {"YUKON", "YT"},
    {"YUKON TERRITORY", "YT"},
});

// The longest name, so that longer text is passed over without a copy.
constexpr std::size_t kLongestName =
    std::ranges::max(kRegions, {}, [](const Region& r) { return r.name.size(); }).name.size();

// `text` with ASCII letters in upper case and "É" (C3 89) written as "é" (C3 A9),
// the one letter outside ASCII the names hold.
std::string folded(std::string_view text) {
  std::string upper;
  upper.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\xC3' && i + 1 < text.size() && text[i + 1] == '\x89') {
      upper += "\xC3\xA9";
      ++i;
    } else {
      upper += ascii_upper(text[i]);
    }
  }
  return upper;
}

}  // namespace

std::optional<std::string_view> region_code(std::string_view name) {
  if (name.size() > kLongestName) return std::nullopt;
  const std::string key = folded(name);
  const auto found = std::ranges::find(kRegions, key, &Region::name);
  if (found == kRegions.end()) return std::nullopt;
  return found->code;
}

}  // namespace dircore
