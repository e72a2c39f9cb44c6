#pragma once

// Settling one part of an order's bill: the order, the part and every tender
// checked, the part reserved for this till, shared lines split on the order,
// then either a paid equal share kept in the bill progress or the sale
// recorded by the core with the restaurant's side in its transaction; the
// order reloaded and announced, the receipt printed or the drawer opened.
// Settlements run one at a time on a till (the service's settle lock).

#include <optional>
#include <string>

#include "restaurant-core/src/bills/settle_payments.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/bills/bill_request.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

// One job: service_provider_payment_mode.
Result<std::optional<std::string>> service_provider_mode_name(const RestaurantService& service);

// Every refusal comes before the sale or the share is written, apart from
// the part the split no longer has (after the reservation and the order's
// split lines) and a part another till paid while this one reserved it (the
// reservation given back, before the split lines). Once the share or the sale is recorded the settlement
// answers its success: a later failure (the order's reload, the print
// options, the print) is logged, and the receipt outcome tells the print's.
Result<SettleResult> settle_bill(const RestaurantService& service, const SettleInput& input);

}  // namespace restaurant
