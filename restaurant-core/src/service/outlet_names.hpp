#pragma once

// Names that the cached outlet profile and its kitchen setup give, each read
// in a database job of its own.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/error.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

// The cached outlet profile's payment terminal names in order, trimmed, blank
// ones left out; none when no profile is cached.
pos::Result<std::optional<std::vector<std::string>>> cached_payment_terminal_names(pos::PosApp& app);

// The printer names the outlet's kitchen uses, trimmed: its kitchen printers'
// and each station's "printer_name". None when the outlet has neither kitchen
// printers nor a default one, or when its environment does not load.
std::optional<std::set<std::string>> kitchen_printer_names(const RestaurantService& service);

}  // namespace restaurant
