/*
 * Stands in for an outlet hub by answering the service's hub calls at once, with the hub reported
 * as away. Two roads do reach the core, extension calls and event publishing, and both first turn
 * the weak reference set by attach_core into a strong one. The status follow-ups hand their work
 * to the restaurant layer's own functions, except the hub order refresh, which does nothing.
 */
#include "restaurant-pos/src/shell/interim_seams.hpp"

#include <string>

#include "pos-core/src/hub/extension_channel.hpp"
#include "pos-core/src/repo/device.hpp"
#include "restaurant-core/src/gateway/hub_extension.hpp"
#include "restaurant-core/src/service/day/day_open_reconcile.hpp"
#include "restaurant-core/src/service/expenses/bill_photo_pass.hpp"

namespace tovira {

namespace {

pos::CoreError no_hub_here() { return pos::CoreError::not_configured("This till runs no outlet hub"); }

}  // namespace

void NoOutletHub::attach_core(const std::shared_ptr<pos::PosApp>& app) {
  const std::lock_guard lock(mutex_);
  // Kept weak, so this seam does not prolong the core's life.
  app_ = app;
}

// The strong reference returned keeps the core alive for the caller's whole operation, while the
// mutex is held just for the copy.
std::shared_ptr<pos::PosApp> NoOutletHub::core() const {
  const std::lock_guard lock(mutex_);
  return app_.lock();
}

restaurant::Result<restaurant::HubReply> NoOutletHub::call_outlet_hub(std::string_view /*request*/,
                                                                      const pos::JsonValue& /*arguments*/) {
  return restaurant::HubReply::away();
}

pos::Result<pos::JsonValue> NoOutletHub::call_hub_extension(std::string_view extension, std::string_view request,
                                                            const pos::JsonValue& arguments) {
  const auto app = core();
  if (!app) return std::unexpected(pos::CoreError::not_configured("This till is not paired with a branch master"));
  return pos::call_hub_extension(*app, extension, request, arguments);
}

restaurant::Result<restaurant::QueuedChangesSent> NoOutletHub::send_queued_changes(
    std::span<const restaurant::ChainEntry> /*documents*/, const std::optional<restaurant::ChainEntry>& /*next*/) {
  // Reported as a normal result, not an error: the documents were not sent.
  return restaurant::QueuedChangesSent::hub_away;
}

void NoOutletHub::refresh_orders_from_hub(std::span<const std::string> /*local_ids*/) {}

pos::Result<void> NoOutletHub::publish_hub_event(std::string_view event, std::span<const std::string> topics,
                                                 const pos::JsonValue& data) {
  const auto app = core();
  if (!app) return std::unexpected(no_hub_here());
  // The stored role decides here, read afresh for each event; device_role() answers standalone
  // whatever the database says.
  const auto role = app->db_task([](pos::Connection& connection) { return pos::load_device_role(connection); });
  if (!role) return std::unexpected(role.error());
  // A device with any other role gets the same not-configured error as one whose core is absent.
  if (*role != pos::DeviceRole::hub) return std::unexpected(no_hub_here());
  // Stored, then announced to the waiting screens once committed.
  const auto seq = pos::publish_hub_event(
      *app, {.extension = restaurant::kRestaurantExtensionName, .kind = event, .topics = topics, .data = data});
  if (!seq) return std::unexpected(seq.error());
  return {};
}

void NoStatusFollowUps::refresh_hub_orders(const restaurant::RestaurantService& /*service*/) {}
void NoStatusFollowUps::upload_bill_photos(const restaurant::RestaurantService& service) {
  restaurant::send_bill_photos(service);
}
void NoStatusFollowUps::reconcile_day_open(const restaurant::RestaurantService& service) {
  restaurant::day_open_reconcile(service);
}

}  // namespace tovira
