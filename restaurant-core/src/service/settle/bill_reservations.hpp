#pragma once

// Reserving the part a settlement pays, together with the order's stored bill
// as it is once the part is reserved.

#include <optional>
#include <string_view>

#include "restaurant-core/src/bills/bill_hold_steps.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/bills/bill_request.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

struct ReservedToSettle {
  BillPartReservation reservation;
  // Read after the reservation: another till may have paid the part while
  // this one checked and reserved it.
  std::optional<StoredBill> stored;
};

// What `reserve_bill_part` does and answers, not started. `checked` is the
// stored bill the settlement was checked against under the settle permit. A
// till on its own reserves nothing, and nothing adds a paid part there outside
// that permit, so `checked` names the part and is the bill handed back; any
// other till reads the bill again once the part is reserved.
Result<ReservedToSettle> reserve_bill_part_to_settle(const RestaurantService& service, const BillRequest& request,
                                                     std::string_view part_id,
                                                     const std::optional<StoredBill>& checked);

}  // namespace restaurant
