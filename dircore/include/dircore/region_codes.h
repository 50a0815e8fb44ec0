// The two-letter codes of the states, the federal district and the territories
// of the United States and of the provinces and territories of Canada, found by
// the region's name as people write it out: the state field holds two bytes, and
// files from other software often carry "New York" or "Ontario" where a code goes.
#pragma once

#include <optional>
#include <string_view>

namespace dircore {

// The code of the region `name` names ("New York" NY, "québec" QC), letters
// compared without their case; nullopt for any other text, codes themselves
// included.
std::optional<std::string_view> region_code(std::string_view name);

}  // namespace dircore
