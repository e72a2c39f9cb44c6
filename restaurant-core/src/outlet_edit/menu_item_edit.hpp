#pragma once

// A menu item edited on the till, applied to the till's own item tables as if
// the back office had sent it: the item, its base price, its channel prices,
// its sizes and the marker that its code waits for the back office. Runs in
// the caller's transaction and opens none of its own.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "restaurant-core/src/bills/menu_prices.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/setup/setup_sections.hpp"

namespace restaurant {

// 1 to 64 bytes, each an ASCII letter, a digit or "-".
bool is_editable_code(std::string_view code);

// A whole number as outlet edits carry it: a boolean 0 or 1, an integer, or
// a text of an optional sign and digits within 64 bits; else none.
std::optional<std::int64_t> edit_whole_number(const pos::JsonValue* value);

// "provisional:{code}": "pending" until the back office answers the edit.
std::string provisional_marker_key(std::string_view item_code);

// A sales channel: "dine_in", "takeaway", "delivery" or "providers.{name}",
// with the price list it sells from.
struct PriceChannel {
  std::string key;
  std::optional<std::string> price_list;

  bool operator==(const PriceChannel&) const = default;
};

inline constexpr std::string_view kProviderChannelPrefix = "providers.";

// The three order types with their lists, then each provider in the order
// given with its own list (none when blank).
std::vector<PriceChannel> price_channels(const std::optional<PricingSettings>& pricing,
                                         std::span<const ServiceProvider> providers);

// A cached "channel_price" record is the undated price of the item on the list.
bool channel_price_matches(const pos::JsonValue& record, std::string_view item_code, std::string_view price_list);

// The first matching record unchanged, else a new "LOCAL-{code}-{list}" record.
pos::JsonValue new_channel_price_record(const pos::JsonValue* first_match, std::string_view item_code,
                                        std::string_view price_list, std::string_view currency);

// The item's base price row: enabled and undated, of the unit, else of no
// unit; of several, the unit's first, then the back office's before one this
// till made, then by name. The item form shows it and an item save writes it.
struct BasePriceRow {
  std::string name;
  std::int64_t rate_minor = 0;

  bool operator==(const BasePriceRow&) const = default;
};
Result<std::optional<BasePriceRow>> find_base_price_row(pos::Connection& db, std::string_view item_code,
                                                        std::string_view uom);

// The outlet's service providers and its cached "channel_price" records:
// what an item edit prices its channels from, read once for the edit.
struct ChannelPriceSources {
  std::vector<ServiceProvider> providers;
  std::vector<pos::JsonValue> records;
};
Result<ChannelPriceSources> load_channel_price_sources(pos::Connection& db);

// Applies the menu-item edit payload at `time`: validation "local_id is
// required" without a code, "price" for a base price that is no decimal.
Result<void> upsert_outlet_item(pos::Connection& db, const pos::Bootstrap& profile, const pos::JsonValue& settings,
                                const pos::JsonValue& payload, pos::Instant time, const ChannelPriceSources& sources);

}  // namespace restaurant
