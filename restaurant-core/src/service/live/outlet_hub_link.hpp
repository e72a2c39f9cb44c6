#pragma once

// This device's link to its outlet hub as the restaurant service reaches it:
// the device role kept in memory, the core's hub channel under it, queued
// changes pushed document by document, hub orders refreshed through the
// service, and, on the hub, the restaurant's push events published.

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pos-core/src/app.hpp"
#include "pos-core/src/hub/client/offline.hpp"
#include "restaurant-core/src/service/service_seams.hpp"
#include "restaurant-core/src/service/sync/status_listener.hpp"

namespace restaurant {

class RestaurantService;

class LiveOutletHub final : public OutletHubSeam, public HubEventPublisher {
 public:
  // The core opens after the seams are handed out, the service after the
  // core; both are held weakly. Attaching the core reads the role.
  void attach_core(const std::shared_ptr<pos::PosApp>& app);
  void attach_service(std::weak_ptr<const RestaurantService> service);

  // The role read afresh from the core's device row and kept; the kept one
  // when the read fails. Standalone before the core is attached.
  pos::DeviceRole reload_device_role() override;
  // Keeps a role the core reported.
  void note_role(pos::DeviceRole role);

  pos::DeviceRole device_role() override;
  // A terminal whose last request reached its hub.
  bool hub_link_connected() override;
  Result<HubReply> call_outlet_hub(std::string_view request, const pos::JsonValue& arguments) override;
  // not_configured "This till is not paired with a branch master" before the
  // core is attached.
  pos::Result<pos::JsonValue> call_hub_extension(std::string_view extension, std::string_view request,
                                                 const pos::JsonValue& arguments) override;
  Result<QueuedChangesSent> send_queued_changes(std::span<const ChainEntry> documents,
                                                const std::optional<ChainEntry>& next) override;
  pos::Result<pos::JsonValue> hub_events(const pos::JsonValue& params) override;
  void refresh_orders_from_hub(std::span<const std::string> local_ids) override;

  // Only while the kept role is hub: stored in the push journal and
  // announced to the waiting readers once committed.
  pos::Result<void> publish_hub_event(std::string_view event, std::span<const std::string> topics,
                                      const pos::JsonValue& data) override;

 private:
  std::shared_ptr<pos::PosApp> core() const;

  mutable std::mutex mutex_;
  std::weak_ptr<pos::PosApp> app_;
  std::weak_ptr<const RestaurantService> service_;
  pos::DeviceRole role_ = pos::DeviceRole::standalone;
};

}  // namespace restaurant
