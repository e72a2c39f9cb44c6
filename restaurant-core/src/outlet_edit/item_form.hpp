#pragma once

// The menu item as the item form opens it: its stored fields, its prices per
// channel in the shape the save takes back, its sizes and whether the user
// may change the prices the company shares. Reads only.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/platform/clock.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/outlet_edit/item_size_rules.hpp"
#include "restaurant-core/src/records/inputs/command_inputs.hpp"

namespace restaurant {

struct ItemForm {
  std::string item_code;
  std::string item_name;
  std::optional<std::string> item_name_ar;
  std::string item_group;  // empty when none
  std::string uom;
  std::optional<std::string> item_tax_template;
  bool disabled = false;
  AdminItemPrices prices;  // every price with exactly the currency's decimals
  ItemSizesView sizes;
  bool shared_prices_editable = false;

  bool operator==(const ItemForm&) const = default;
};

// not_found "Item {} not found" for an unknown code.
Result<ItemForm> load_item_form(pos::Connection& db, const pos::Clock& clock, std::string_view item_code,
                                std::string_view user);

// Keys in field order; sizes as {"name","nameAr","price","priceDelta","isDefault"}.
pos::JsonValue item_form_json(const ItemForm& form);

}  // namespace restaurant
