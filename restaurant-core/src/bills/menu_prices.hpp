#pragma once

// Menu prices by sales channel: the outlet's price-list settings, the cached
// channel prices, and the one rule that prices an item for an order type and
// an optional service provider. Reads only, on the connection the price
// context holds; the context belongs to the one database job that built it.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/bills/service_providers.hpp"
#include "restaurant-core/src/engine/state/outlet_env.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/setup/setup_sections.hpp"

namespace restaurant {

// The order types pricing knows, in the order messages list them.
inline constexpr std::array<std::string_view, 4> kPricedOrderTypes{"dine_in", "takeaway", "delivery", "quick_sale"};

bool is_priced_order_type(std::string_view order_type);
// validation "order type must be one of dine_in, takeaway, delivery, quick_sale".
RestaurantError order_type_refusal();

struct PricingSettings {
  std::string default_price_list;
  std::vector<std::string> price_lists;  // trimmed, sorted by bytes, each once
  // Exactly "delivery", "dine_in" and "takeaway"; none where no list is set.
  PriceListMap order_type_price_lists;

  bool operator==(const PricingSettings&) const = default;
};

// The settings' "pricing" object; none when it is not an object. A default
// price list that is absent, blank or not text is `fallback_default`.
std::optional<PricingSettings> parse_pricing_settings(const pos::JsonValue& settings,
                                                      std::string_view fallback_default);

// One cached "channel_price" master record.
struct ChannelPrice {
  std::string name;
  std::string price_list;
  std::string item_code;
  std::optional<std::string> uom;
  std::optional<std::string> currency;
  std::optional<std::string> valid_from;  // "%Y-%m-%d"
  std::optional<std::string> valid_upto;
  pos::Decimal rate;

  bool operator==(const ChannelPrice&) const = default;
};

// None when a required text is missing or blank, or the rate is not a
// decimal (a JSON number or a text). Blank optional texts count as absent.
std::optional<ChannelPrice> parse_channel_price(const pos::JsonValue& record);

struct MenuPrices {
  std::optional<PricingSettings> pricing;
  // By item code, each list in stored order; empty without pricing settings.
  std::unordered_map<std::string, std::vector<ChannelPrice>> channel_prices;
  std::vector<ServiceProvider> providers;  // empty without pricing settings
  std::string currency;
  std::string date;             // "%Y-%m-%d", the outlet's today
  std::uint32_t precision = 2;  // the currency's decimals, 0..6
  pos::Connection* db = nullptr;
};

// The context of one database job: the settings (the POS profile's price
// list as default), and with them the channel prices and providers.
Result<MenuPrices> build_menu_prices(pos::Connection& db, const OutletEnv& env, const pos::JsonValue& settings,
                                     std::string_view today);

// The item's price for the channel at the context's precision (12.5 at 3
// places is 12.500); none for an unknown item or when no list prices it. A
// blank or absent unit means the item's stock unit. Fails only on reads.
Result<std::optional<pos::Decimal>> resolve_menu_price(const MenuPrices& context, std::string_view item_code,
                                                       std::optional<std::string_view> unit,
                                                       std::string_view order_type,
                                                       std::optional<std::string_view> provider);

// The rate of the best of one item's rows on `price_list` for the unit,
// rounded to the context's precision; none when no row applies.
std::optional<pos::Decimal> best_channel_price(std::span<const ChannelPrice> rows, std::string_view price_list,
                                               const MenuPrices& context, std::string_view unit,
                                               bool unit_is_stock_unit);

// Every enabled item's price for the channel by item code, as a decimal text
// at the currency's places or null. `order_type` must be one of the four.
Result<pos::JsonValue> menu_price_list(const MenuPrices& context, std::string_view order_type,
                                       std::optional<std::string_view> provider);

// ---- Defaults the item editing screens show ----

// The stock unit of the most enabled items among the known units; ties go to
// the name first in byte order.
Result<std::optional<std::string>> most_used_stock_uom(pos::Connection& db);

// The most used stock unit, else "Nos" when the outlet has that unit.
std::optional<std::string> default_item_uom(const std::optional<std::string>& most_used,
                                            std::span<const std::string> outlet_uoms);

// The settings' default list, else the POS profile's price list.
std::string effective_default_price_list(const std::optional<PricingSettings>& pricing, const OutletEnv& env);

// The list the settings give the order type; none without settings or entry.
std::optional<std::string> order_type_price_list(const std::optional<PricingSettings>& pricing,
                                                 std::string_view order_type);

// The "pricing" section of the outlet snapshot: none without settings.
std::optional<OutletPricing> outlet_pricing(const std::optional<PricingSettings>& pricing);
// The "priceLists" section of the administration data.
OrderTypePriceLists order_type_price_lists(const std::optional<PricingSettings>& pricing, const OutletEnv& env);

}  // namespace restaurant
