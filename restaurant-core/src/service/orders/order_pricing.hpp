#pragma once

// The pricing commands and steps of the restaurant service: the menu price
// list of a channel, the pricing of an order event before it is submitted,
// and moving an order to another channel with its lines repriced.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/platform/clock.hpp"
#include "restaurant-core/src/bills/order_pricing.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/src/service/service_seams.hpp"

namespace restaurant {

// The action a manager's PIN is checked for when prices change.
inline constexpr std::string_view kApprovePriceChanges = "approve price changes";

// ---- Database jobs ----

Result<pos::JsonValue> menu_prices_task(pos::Connection& db, const pos::Clock& clock, std::string_view order_type,
                                        std::optional<std::string> provider);
Result<pos::JsonValue> price_order_event_task(pos::Connection& db, const pos::Clock& clock, std::string_view operation,
                                              pos::JsonValue payload);
Result<std::optional<pos::JsonValue>> reprice_order_task(pos::Connection& db, const pos::Clock& clock,
                                                         const std::optional<std::string>& acting_user,
                                                         const RepriceRequest& request);

// ---- Service steps and commands ----

// Arguments "orderType" (one of the four, exactly) and "provider" (text or
// null; blank is none). The order type is checked before anything is read.
Result<pos::JsonValue> menu_prices(const RestaurantService& service, const pos::JsonValue& args);

// The event payload with the prices the price lists give filled in.
Result<pos::JsonValue> price_order_event(const RestaurantService& service, std::string_view operation,
                                         pos::JsonValue payload);

// Arguments "localId", "orderType", "provider", "approvedBy" and, off a
// terminal, the approver's "pin". The order after the change, or as loaded
// when nothing changes. An approver is proven before anything is submitted:
// by the PIN on this till, on a terminal by the kept hub approval, which the
// hub spends with the change.
Result<OrderRecord> order_set_pricing(const RestaurantService& service, const pos::JsonValue& args);

}  // namespace restaurant
