/*
 * Connects the restaurant service to the core app and, through it, to the outlet hub. App and
 * service are held weakly and may be missing, so each call first takes a strong pointer and has
 * its own answer for when there is none. The device role is remembered here and guards what only a
 * terminal or only a hub may do. One mutex covers the app, the service and the role, and is held
 * only to copy or set them, not during database or hub calls.
 */
#include "restaurant-core/src/service/live/outlet_hub_link.hpp"

#include <utility>

#include "pos-core/src/hub/client/hub_method.hpp"
#include "pos-core/src/hub/push/extension_channel.hpp"
#include "pos-core/src/repo/device.hpp"
#include "restaurant-core/src/gateway/hub_extension.hpp"
#include "restaurant-core/src/service/live/hub_calls.hpp"
#include "restaurant-core/src/service/live/hub_order_keeping.hpp"
#include "restaurant-core/src/service/live/queued_changes.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

namespace {

pos::CoreError no_hub_here() { return pos::CoreError::not_configured("This till runs no outlet hub"); }

}  // namespace

void LiveOutletHub::attach_core(const std::shared_ptr<pos::PosApp>& app) {
  {
    const std::lock_guard lock(mutex_);
    app_ = app;
  }
  reload_device_role();
}

void LiveOutletHub::attach_service(std::weak_ptr<const RestaurantService> service) {
  const std::lock_guard lock(mutex_);
  service_ = std::move(service);
}

// The strong pointer returned keeps the app alive for the rest of the caller's work, after the
// mutex is released.
std::shared_ptr<pos::PosApp> LiveOutletHub::core() const {
  const std::lock_guard lock(mutex_);
  return app_.lock();
}

pos::DeviceRole LiveOutletHub::reload_device_role() {
  const auto app = core();
  if (!app) return device_role();
  const auto role = app->db_task([](pos::Connection& db) { return pos::load_device_role(db); });
  const std::lock_guard lock(mutex_);
  // A failed read keeps the last known role, so a database error does not turn a terminal into
  // something else.
  if (role) role_ = *role;
  return role_;
}

// Sets the role without reading the database; the next successful reload replaces it with the
// stored one.
void LiveOutletHub::note_role(pos::DeviceRole role) {
  const std::lock_guard lock(mutex_);
  role_ = role;
}

pos::DeviceRole LiveOutletHub::device_role() {
  const std::lock_guard lock(mutex_);
  return role_;
}

bool LiveOutletHub::hub_link_connected() {
  if (device_role() != pos::DeviceRole::terminal) return false;
  const auto app = core();
  return app && app->sync_status().is_server_online();
}

Result<HubReply> LiveOutletHub::call_outlet_hub(std::string_view request, const pos::JsonValue& arguments) {
  // The qualified name is needed: inside the class the member of the same name hides the free
  // function.
  return restaurant::call_outlet_hub(*this, request, arguments);
}

pos::Result<pos::JsonValue> LiveOutletHub::call_hub_extension(std::string_view extension, std::string_view request,
                                                              const pos::JsonValue& arguments) {
  const auto app = core();
  if (!app) return std::unexpected(pos::CoreError::not_configured("This till is not paired with a branch master"));
  return pos::call_hub_extension(*app, extension, request, arguments);
}

pos::Result<pos::JsonValue> LiveOutletHub::hub_events(const pos::JsonValue& params) {
  const auto app = core();
  const std::optional<pos::ErpClient> link = app ? app->erp_link() : std::nullopt;
  if (!link || device_role() != pos::DeviceRole::terminal) {
    return std::unexpected(pos::CoreError::not_configured("This till is not paired with a branch master"));
  }
  return pos::call_hub_method(*app, *link, "hub.events", params);
}

Result<QueuedChangesSent> LiveOutletHub::send_queued_changes(std::span<const ChainEntry> documents,
                                                             const std::optional<ChainEntry>& next) {
  const auto app = core();
  // Without an app nothing can be sent, so this reads as an away hub with changes still waiting
  // rather than as an error; send_what_waited stops its loop on it.
  if (!app) return QueuedChangesSent{.hub_away = true, .waiting = true, .refused = std::nullopt};
  return push_queued_documents(*app, documents, next);
}

void LiveOutletHub::refresh_orders_from_hub(std::span<const std::string> local_ids) {
  std::shared_ptr<const RestaurantService> service;
  {
    // Only the pointer is taken under the mutex. The refresh works through the service, which can
    // come back to this object and need the mutex itself.
    const std::lock_guard lock(mutex_);
    service = service_.lock();
  }
  if (service) restaurant::refresh_orders_from_hub(*service, local_ids);
}

pos::Result<void> LiveOutletHub::publish_hub_event(std::string_view event, std::span<const std::string> topics,
                                                   const pos::JsonValue& data) {
  const auto app = core();
  // Only a till in the hub role publishes; elsewhere the caller gets an error and no event goes
  // out.
  if (!app || device_role() != pos::DeviceRole::hub) return std::unexpected(no_hub_here());
  const auto seq = pos::publish_hub_event(
      *app, {.extension = kRestaurantExtensionName, .kind = event, .topics = topics, .data = data});
  if (!seq) return std::unexpected(seq.error());
  return {};
}

}  // namespace restaurant
