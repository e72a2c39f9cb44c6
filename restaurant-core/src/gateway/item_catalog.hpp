#pragma once

// The menu, item groups and staff of the outlet snapshot, read from the
// till's database. Reads only, on the caller's connection (the snapshot's
// job) unless one says otherwise; none opens a transaction.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/app.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/records/setup/status_views.hpp"

namespace restaurant {

// One enabled item of the menu.
struct ItemCatalogEntry {
  std::string item_code{};
  std::string item_name{};
  std::optional<std::string> item_name_ar{};
  std::string item_group{};  // empty when the item has none
  std::string uom{};
  bool uom_whole_number = false;
  std::optional<std::string> rate{};  // at the currency's precision; none without a usable price
  std::optional<std::string> item_tax_template{};
  std::optional<std::string> code{};  // the first barcode in byte order
  bool sold_out = false;
  std::optional<std::string> image_version{};

  bool operator==(const ItemCatalogEntry&) const = default;
};

pos::JsonValue item_catalog_entry_json(const ItemCatalogEntry& entry);

// The enabled items by name without regard to case, then by code, priced for
// `date` ("%Y-%m-%d") in the profile's currency at its precision held to
// 0..6. Any failing read fails the whole list.
Result<std::vector<ItemCatalogEntry>> load_item_catalog(pos::Connection& db, const pos::Bootstrap& profile,
                                                        std::string_view date);

// The item group tree as load_item_group_tree reads it.
Result<std::vector<ItemGroup>> list_item_groups(pos::Connection& db);

// "name", "itemGroupNameAr", "parentItemGroup", "lft", "rgt".
pos::JsonValue item_group_json(const ItemGroup& group);

// The staff entry of a user: the full name (the user when blank), the user's
// roles from `roles` and the restaurant role they give.
StaffEntry restaurant_staff_entry(std::string_view user, std::string_view full_name, bool has_pin,
                                  const std::map<std::string, std::vector<std::string>>& roles);

// The enabled cashiers in their list order, each with a PIN flag for a
// usable stored PIN hash.
Result<std::vector<StaffEntry>> load_staff_entries(pos::Connection& db);

// The user's entry as load_staff_entries gives it; none for a user it does not list.
Result<std::optional<StaffEntry>> load_staff_entry(pos::Connection& db, std::string_view user);

// The same, read in a database job of its own.
Result<std::optional<StaffEntry>> load_staff_entry(pos::PosApp& app, std::string_view user);

}  // namespace restaurant
