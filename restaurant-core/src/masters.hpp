#pragma once

// The outlet's cached master data as the restaurant reads it: pulled master
// records, the item group tree and the enabled cashiers. Reads only, on the
// caller's connection.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// One group of the item group tree, in nested-set numbering.
struct ItemGroup {
  std::string name;
  std::optional<std::string> parent_item_group;
  std::int64_t lft = 0;
  std::int64_t rgt = 0;
  std::optional<std::string> name_ar;  // none when blank

  bool operator==(const ItemGroup&) const = default;
};

// The cached records of one entity of `rest_master`, by sort order, then name.
Result<std::vector<pos::JsonValue>> load_master_records(pos::Connection& db, std::string_view entity);

// The core's item groups by lft, then name.
Result<std::vector<ItemGroup>> load_item_group_tree(pos::Connection& db);

// Each enabled cashier's user with the names of its roles.
Result<std::map<std::string, std::vector<std::string>>> cashier_names(pos::Connection& db);

}  // namespace restaurant
