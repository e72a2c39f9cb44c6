#pragma once

// The restaurant service every restaurant command and background task
// receives: the core facade, the restaurant layer's shared state, the clock,
// the interface's event sink, and the roads it reaches through its seams.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/app.hpp"
#include "pos-core/src/app/clock.hpp"
#include "restaurant-core/src/engine/order_record.hpp"
#include "restaurant-core/src/engine/order_state.hpp"
#include "restaurant-core/src/engine/shared_state.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/hold_override.hpp"
#include "restaurant-core/src/records/status_views.hpp"
#include "restaurant-core/src/service/order_jobs.hpp"
#include "restaurant-core/src/service/service_seams.hpp"

namespace restaurant {

// The roads the service reaches through; every member is required.
struct ServiceSeams {
  std::shared_ptr<ServiceEvents> events;
  std::shared_ptr<ActingUserSeam> acting_user;
  std::shared_ptr<OrderLoadSeam> orders;
  std::shared_ptr<OrderSubmitSeam> submit;
  std::shared_ptr<ManagerApprovalSeam> approvals;
  std::shared_ptr<OrderChangePublisher> publisher;
};

// This till as its loaded context names it.
struct TillIdentity {
  std::string device_id;
  std::string device_name;  // empty when the device has none

  bool operator==(const TillIdentity&) const = default;
};

class RestaurantService {
 public:
  // The clock is the core's. Throws std::invalid_argument when the core, the
  // shared state or a seam is missing.
  RestaurantService(std::shared_ptr<pos::PosApp> app, std::shared_ptr<RestaurantSharedState> shared,
                    ServiceSeams seams);

  RestaurantService(const RestaurantService&) = delete;
  RestaurantService& operator=(const RestaurantService&) = delete;

  pos::PosApp& app() const { return *app_; }
  RestaurantSharedState& shared() const { return *shared_; }
  const pos::Clock& clock() const { return *clock_; }
  ServiceEvents& events() const { return *seams_.events; }
  // The approvals the outlet hub granted this terminal, by manager user.
  HubApprovalMemory& hub_approvals() const { return hub_approvals_; }

  // This till's device id and name; not_configured "Set up this till with an
  // outlet first" without an outlet profile, or the context's load error.
  Result<TillIdentity> require_outlet_profile() const;

  // The unexpired hold override kept for the order and this till; none also
  // when the till is not set up. Purges the expired overrides.
  std::optional<HoldOverride> hold_override_for_this_till(std::string_view order_local_id) const;

  // Tells the interface the order changed, then publishes the change with the
  // stations of its lines to the hub's devices. Never fails: an order that
  // does not load is only not published.
  void announce_order_change(std::string_view order_local_id) const;

  Result<std::optional<std::string>> acting_user() const;
  Result<OrderState> load_order(std::string_view local_id) const;
  Result<OrderRecord> order_by_local_id(std::string_view local_id) const;
  Result<std::vector<OrderRecord>> submit_order_event(const OrderEventCall& call,
                                                      const std::optional<std::string>& acting_user) const;

  // A manager's approval of `action` proven by the PIN on this till; the
  // approving manager. A blank user or a PIN that is not 1 to 32 bytes is
  // refused with validation "Choose a manager and enter the PIN" before any
  // PIN is checked; a locked till refuses first.
  Result<ManagerEntry> manager_approval(std::string_view user, std::string_view pin, std::string_view action) const;

  void publish_order_changes(std::span<const std::string> local_ids, std::span<const std::string> stations) const;

 private:
  std::shared_ptr<pos::PosApp> app_;
  std::shared_ptr<RestaurantSharedState> shared_;
  std::shared_ptr<const pos::Clock> clock_;
  ServiceSeams seams_;
  mutable HubApprovalMemory hub_approvals_;
};

// The stations named on the orders' lines, each once, in the order first met;
// lines of every status count.
std::vector<std::string> distinct_line_stations(std::span<const OrderState> orders);

}  // namespace restaurant
