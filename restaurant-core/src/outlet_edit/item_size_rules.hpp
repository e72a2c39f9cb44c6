#pragma once

// The sizes of a menu item as an edit sets them and as the item form shows
// them: the checks a size list passes before an edit is accepted (over the
// engine's size check) and the stored size group read back. Reads only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/menu/item_sizes.hpp"

namespace restaurant {

// The sizes for the edit payload ({"name","name_ar","price","is_default"},
// prices with exactly the currency's decimals, the default 1 or 0), or the
// validation error of the first problem; no size may cost less than zero on
// the cheapest of `channel_prices`. An empty list passes as an empty array.
Result<pos::JsonValue> check_item_sizes(std::span<const SizeInput> sizes, const pos::JsonValue* prices,
                                        std::span<const std::string> channel_prices, std::uint32_t precision);

// The sum of two prices of the currency with exactly its decimals; none when
// either is no price or the sum overflows.
std::optional<std::string> add_price_texts(std::string_view first, std::string_view second, std::uint32_t precision);

// One size as the item form shows it.
struct ItemSizeView {
  std::string name;
  std::optional<std::string> name_ar;
  std::string price;
  std::string price_delta;
  bool is_default = false;

  bool operator==(const ItemSizeView&) const = default;
};

struct ItemSizesView {
  std::vector<ItemSizeView> sizes;
  std::optional<std::string> group_name;  // none when no sizes are shown

  bool operator==(const ItemSizesView&) const = default;
};

// The item's enabled size group when the item is linked to it and has a
// default price; an unreadable option delta shows no sizes (logged).
Result<ItemSizesView> load_item_sizes(pos::Connection& db, std::string_view item_code, bool has_default_price,
                                      std::int64_t default_price_minor, std::uint32_t precision);

}  // namespace restaurant
