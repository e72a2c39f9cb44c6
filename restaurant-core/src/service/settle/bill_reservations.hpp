#pragma once

// Reserving the part a settlement pays, together with the order's stored bill
// as it is once the part is reserved.

#include <optional>
#include <string_view>

#include "restaurant-core/src/bills/bill_hold_steps.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/bill_request.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

struct ReservedToSettle {
  BillPartReservation reservation;
  // Read after the reservation: another till may have paid the part while
  // this one checked and reserved it.
  std::optional<StoredBill> stored;
};

// What `reserve_bill_part` does and answers, not started. A till on its own
// reserves nothing, so the stored bill it reads to name the part is the one
// handed back.
Result<ReservedToSettle> reserve_bill_part_to_settle(const RestaurantService& service, const BillRequest& request,
                                                     std::string_view part_id);

}  // namespace restaurant
