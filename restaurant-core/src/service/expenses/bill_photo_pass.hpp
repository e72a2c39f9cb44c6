#pragma once

// The bill photo pass: pending photos of booked expenses sent to the back
// office (a terminal through its outlet hub's "expense_photo"), at most 10 a
// pass, then the photo folder cleaned. No failure reaches anyone: it ends in
// the expense's photo columns and the log.

#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

void send_bill_photos(const RestaurantService& service);

}  // namespace restaurant
