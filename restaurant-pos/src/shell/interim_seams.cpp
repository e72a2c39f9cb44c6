#include "restaurant-pos/src/shell/interim_seams.hpp"

#include <string>

#include "restaurant-core/src/service/day/day_open_reconcile.hpp"
#include "restaurant-core/src/service/expenses/bill_photo_pass.hpp"

namespace tovira {

restaurant::Result<restaurant::HubReply> NoOutletHub::call_outlet_hub(std::string_view /*request*/,
                                                                      const pos::JsonValue& /*arguments*/) {
  return restaurant::HubReply::away();
}

pos::Result<pos::JsonValue> NoOutletHub::call_hub_extension(std::string_view /*extension*/,
                                                            std::string_view /*request*/,
                                                            const pos::JsonValue& /*arguments*/) {
  return std::unexpected(pos::CoreError::offline("This till is not paired with an outlet hub"));
}

restaurant::Result<restaurant::QueuedChangesSent> NoOutletHub::send_queued_changes(
    std::span<const restaurant::ChainEntry> /*documents*/, const std::optional<restaurant::ChainEntry>& /*next*/) {
  return restaurant::QueuedChangesSent::hub_away;
}

void NoOutletHub::refresh_orders_from_hub(std::span<const std::string> /*local_ids*/) {}

pos::Result<void> NoOutletHub::publish_hub_event(std::string_view /*event*/, std::span<const std::string> /*topics*/,
                                                 const pos::JsonValue& /*data*/) {
  return std::unexpected(pos::CoreError::not_configured("This till runs no outlet hub"));
}

void NoStatusFollowUps::refresh_hub_orders(const restaurant::RestaurantService& /*service*/) {}
void NoStatusFollowUps::upload_bill_photos(const restaurant::RestaurantService& service) {
  restaurant::send_bill_photos(service);
}
void NoStatusFollowUps::reconcile_day_open(const restaurant::RestaurantService& service) {
  restaurant::day_open_reconcile(service);
}

}  // namespace tovira
