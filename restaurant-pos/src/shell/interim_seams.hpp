#pragma once

// What the shell hands the restaurant service for the roads whose own
// subsystems this build does not carry yet: no link to an outlet hub beyond
// the core's hub channel, and no hub server beyond its push journal.

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/app.hpp"
#include "restaurant-core/src/service/service_seams.hpp"
#include "restaurant-core/src/service/sync/status_listener.hpp"

namespace tovira {

// This till works on its own as far as the restaurant's hub roads go; once
// the core is attached, extension commands go over the core's hub channel and
// a device that is the branch master publishes into its push journal.
class NoOutletHub final : public restaurant::OutletHubSeam, public restaurant::HubEventPublisher {
 public:
  // The core opens after the seams are handed out; until then, and once it
  // is gone, nothing is published or sent.
  void attach_core(const std::shared_ptr<pos::PosApp>& app);

  pos::DeviceRole device_role() override { return pos::DeviceRole::standalone; }
  bool hub_link_connected() override { return false; }
  restaurant::Result<restaurant::HubReply> call_outlet_hub(std::string_view request,
                                                           const pos::JsonValue& arguments) override;
  pos::Result<pos::JsonValue> call_hub_extension(std::string_view extension, std::string_view request,
                                                 const pos::JsonValue& arguments) override;
  restaurant::Result<restaurant::QueuedChangesSent> send_queued_changes(
      std::span<const restaurant::ChainEntry> documents, const std::optional<restaurant::ChainEntry>& next) override;
  void refresh_orders_from_hub(std::span<const std::string> local_ids) override;

  pos::Result<void> publish_hub_event(std::string_view event, std::span<const std::string> topics,
                                      const pos::JsonValue& data) override;

 private:
  std::shared_ptr<pos::PosApp> core() const;

  mutable std::mutex mutex_;
  std::weak_ptr<pos::PosApp> app_;
};

// The follow-up work of the hub link and the expenses, neither of which this
// build carries, and the business day's Day Open reconcile.
class NoStatusFollowUps final : public restaurant::StatusFollowUps {
 public:
  void refresh_hub_orders(const restaurant::RestaurantService& service) override;
  void upload_bill_photos(const restaurant::RestaurantService& service) override;
  void reconcile_day_open(const restaurant::RestaurantService& service) override;
};

}  // namespace tovira
