#pragma once

// The follow-up work of status changes, as the shell hands it to the
// restaurant service: the hub link's refresh of listed orders, the expenses'
// bill photos and the business day's Day Open reconcile.

#include "restaurant-core/src/service/sync/status_listener.hpp"

namespace tovira {

class ServiceStatusFollowUps final : public restaurant::StatusFollowUps {
 public:
  void refresh_hub_orders(const restaurant::RestaurantService& service) override;
  void upload_bill_photos(const restaurant::RestaurantService& service) override;
  void reconcile_day_open(const restaurant::RestaurantService& service) override;
};

}  // namespace tovira
