/*
 * Passes each follow-up straight to the restaurant layer's function on the calling thread; it
 * keeps no state and returns no result, so the caller just waits until the work is done.
 */
#include "restaurant-pos/src/shell/status_follow_ups.hpp"

#include "restaurant-core/src/service/day/day_open_reconcile.hpp"
#include "restaurant-core/src/service/expenses/bill_photo_pass.hpp"
#include "restaurant-core/src/service/live/hub_order_keeping.hpp"

namespace tovira {

void ServiceStatusFollowUps::refresh_hub_orders(const restaurant::RestaurantService& service) {
  restaurant::refresh_listed_orders(service);
}
void ServiceStatusFollowUps::upload_bill_photos(const restaurant::RestaurantService& service) {
  restaurant::send_bill_photos(service);
}
void ServiceStatusFollowUps::reconcile_day_open(const restaurant::RestaurantService& service) {
  restaurant::day_open_reconcile(service);
}

}  // namespace tovira
