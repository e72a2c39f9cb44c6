#pragma once

// Prices on orders: the items an order event adds, and the update event that
// moves an open order to another sales channel and reprices its lines. Reads
// only, inside the caller's database job; the event is submitted by the caller.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/bills/menu_prices.hpp"
#include "restaurant-core/src/engine/state/outlet_env.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// Sets the item's "rate" to its menu price as text at the currency's places
// when one is found; an item without a usable "item_code" is left alone.
Result<void> price_item_json(const MenuPrices& context, pos::JsonValue& item, std::string_view order_type,
                             std::optional<std::string_view> provider);

// The payload of a "create" or "update" with the items it adds priced for the
// order's channel as it stands at each item; unchanged without pricing
// settings, for other operations, and for an update of an unknown order.
Result<pos::JsonValue> price_order_event_lines(pos::Connection& db, const OutletEnv& env, std::string_view operation,
                                               pos::JsonValue payload);

// What becomes of the order's service provider.
struct ProviderChoice {
  enum class Kind { keep, remove, name };
  Kind kind = Kind::keep;
  std::string name;  // trimmed, for Kind::name

  bool operator==(const ProviderChoice&) const = default;
};

struct RepriceRequest {
  std::string local_id;
  std::optional<std::string> order_type;  // trimmed, not blank
  std::optional<std::string> approver;    // trimmed, not blank
  ProviderChoice provider;
};

// The "update" payload that sets the new channel and the lines' new prices;
// none when nothing would change. Refuses orders that are not open or billed,
// orders with money against them, and, on a billed order, an approver missing
// or without a role that may approve voids (`env` is built for the acting user).
Result<std::optional<pos::JsonValue>> reprice_order(pos::Connection& db, const OutletEnv& env,
                                                    const RepriceRequest& request);

}  // namespace restaurant
