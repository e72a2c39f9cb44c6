#include "restaurant-core/src/service/restaurant_service.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/engine/hold_override.hpp"

namespace restaurant {

namespace {

constexpr std::string_view kNotConfigured = "Set up this till with an outlet first";
constexpr std::string_view kChooseManager = "Choose a manager and enter the PIN";
constexpr std::size_t kMaxPinBytes = 32;

}  // namespace

RestaurantService::RestaurantService(std::shared_ptr<pos::PosApp> app, std::shared_ptr<RestaurantSharedState> shared,
                                     ServiceSeams seams)
    : app_(std::move(app)), shared_(std::move(shared)), seams_(std::move(seams)) {
  if (!app_ || !shared_) throw std::invalid_argument("restaurant service: core and shared state are required");
  if (!seams_.events || !seams_.acting_user || !seams_.orders || !seams_.submit || !seams_.approvals ||
      !seams_.publisher) {
    throw std::invalid_argument("restaurant service: every seam is required");
  }
  clock_ = app_->config().clock;
}

Result<TillIdentity> RestaurantService::require_outlet_profile() const {
  auto context = app_->load_context();
  if (!context) return std::unexpected(RestaurantError::from_core(context.error()));
  if (!context->bootstrap || !context->device) {
    return std::unexpected(RestaurantError(ErrorCode::not_configured, kNotConfigured));
  }
  return TillIdentity{.device_id = context->device->device_id,
                      .device_name = context->device->device_name.value_or("")};
}

std::optional<HoldOverride> RestaurantService::hold_override_for_this_till(std::string_view order_local_id) const {
  const auto till = require_outlet_profile();
  if (!till) return std::nullopt;
  return find_hold_override(shared_->hold_overrides, order_local_id, till->device_id, clock_->now());
}

void RestaurantService::announce_order_change(std::string_view order_local_id) const {
  const std::vector<std::string> ids{std::string(order_local_id)};
  seams_.events->orders_changed(ids);
  const auto order = load_order(order_local_id);
  if (!order) return;
  seams_.publisher->publish_order_changes(ids, distinct_line_stations(std::span(&*order, 1)));
}

Result<std::optional<std::string>> RestaurantService::acting_user() const { return seams_.acting_user->acting_user(); }

Result<OrderState> RestaurantService::load_order(std::string_view local_id) const {
  return seams_.orders->load_order(local_id);
}

Result<OrderRecord> RestaurantService::order_by_local_id(std::string_view local_id) const {
  return seams_.orders->order_by_local_id(local_id);
}

Result<std::vector<OrderRecord>> RestaurantService::submit_order_event(
    const OrderEventCall& call, const std::optional<std::string>& acting_user) const {
  return seams_.submit->submit_order_event(call, acting_user);
}

Result<ManagerEntry> RestaurantService::manager_approval(std::string_view user, std::string_view pin,
                                                         std::string_view action) const {
  TRY(acting_user());
  const std::string_view manager = pos::trim(user);
  if (manager.empty() || pin.empty() || pin.size() > kMaxPinBytes) {
    return std::unexpected(RestaurantError(ErrorCode::validation, kChooseManager));
  }
  return seams_.approvals->check_manager_pin(manager, pin, action);
}

void RestaurantService::publish_order_changes(std::span<const std::string> local_ids,
                                              std::span<const std::string> stations) const {
  seams_.publisher->publish_order_changes(local_ids, stations);
}

std::vector<std::string> distinct_line_stations(std::span<const OrderState> orders) {
  std::vector<std::string> stations;
  for (const OrderState& order : orders) {
    for (const Line& line : order.lines) {
      if (line.station && std::ranges::find(stations, *line.station) == stations.end()) {
        stations.push_back(*line.station);
      }
    }
  }
  return stations;
}

}  // namespace restaurant
