/*
 * Walks the entries once in order, so a later duplicate overwrites the earlier name, unless the
 * later one has no Arabic name.
 */
#include "restaurant-core/src/gateway/item_text_map.hpp"

namespace restaurant {

std::unordered_map<std::string, std::string> text_map_from_records(std::span<const ItemCatalogEntry> entries) {
  std::unordered_map<std::string, std::string> names;
  for (const ItemCatalogEntry& entry : entries) {
    if (entry.item_name_ar) names.insert_or_assign(entry.item_code, *entry.item_name_ar);
  }
  return names;
}

}  // namespace restaurant
