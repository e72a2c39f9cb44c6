#pragma once

// The one name the restaurant goes by in the core: its migration module, its
// member of a sales invoice's "extensions", its invoice hooks and its hub
// extension.

#include <string_view>

namespace restaurant {

inline constexpr std::string_view kRestaurantExtensionName = "tovira_restaurant";

}  // namespace restaurant
