#pragma once

// The items' Arabic names by item code, for slips that name sample items.

#include <span>
#include <string>
#include <unordered_map>

#include "restaurant-core/src/gateway/item_catalog.hpp"

namespace restaurant {

// Item code -> Arabic name of the entries that have one; of two entries with
// the same code the later one wins.
std::unordered_map<std::string, std::string> text_map_from_records(std::span<const ItemCatalogEntry> entries);

}  // namespace restaurant
