/*
 * Builds the restaurant service from its core, shared state and seams, and provides basics that
 * commands stand on: till identity, acting user, order loading, change announcements and cash
 * drawer pulses. Reads go through the core's db_task; a failure is returned as a restaurant error,
 * except where a method treats it as nothing found. Pulses pass from send_drawer_pulse through a
 * locked queue to one background thread, started on the first pulse and joined when the service
 * ends.
 */
#include "restaurant-core/src/service/restaurant_service.hpp"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/repo/device.hpp"
#include "restaurant-core/src/engine/hold_override.hpp"
#include "restaurant-core/src/gateway/item_catalog.hpp"

namespace restaurant {

namespace {

constexpr std::string_view kNotConfigured = "Set up this till with an outlet first";

}  // namespace

RestaurantService::RestaurantService(std::shared_ptr<pos::PosApp> app, std::shared_ptr<RestaurantSharedState> shared,
                                     ServiceSeams seams, SetupLinks links)
    : app_(std::move(app)), shared_(std::move(shared)), seams_(std::move(seams)), links_(std::move(links)) {
  // The parameters have been moved from by now, so the checks look at the members. They must come
  // before the printers are wrapped and app_ is dereferenced below.
  if (!app_ || !shared_) throw std::invalid_argument("restaurant service: core and shared state are required");
  if (!seams_.events || !seams_.session || !seams_.publisher || !seams_.hub || !seams_.printers) {
    throw std::invalid_argument("restaurant service: every seam is required");
  }
  // One job or question at a time per printer, for every road that prints.
  seams_.printers = std::make_shared<GuardedPrinterPort>(std::move(seams_.printers));
  clock_ = app_->config().clock;
}

Result<TillIdentity> RestaurantService::require_outlet_profile() const {
  // The device row and the cached profile, in one job: the rest of the core's
  // context (the session, the profile's view, the hub's status) is not needed.
  auto till = app_->db_task([](pos::Connection& db) -> pos::Result<std::optional<TillIdentity>> {
    TRY_ASSIGN(const std::optional<pos::DeviceProfile> device, pos::load_device_profile(db));
    if (!device) return std::nullopt;
    TRY_ASSIGN(const std::optional<pos::Bootstrap> bootstrap, pos::Bootstrap::load_cached(db));
    if (!bootstrap) return std::nullopt;
    return TillIdentity{.device_id = device->device_id, .device_name = device->device_name.value_or("")};
  });
  // Two layers are unwrapped: the outer result fails when the job did, the inner optional is empty
  // when the device row or the cached profile is missing. Only the second is reported as not
  // configured.
  if (!till) return std::unexpected(RestaurantError::from_core(till.error()));
  if (!*till) return std::unexpected(RestaurantError(ErrorCode::not_configured, kNotConfigured));
  return std::move(**till);
}

std::optional<HoldOverride> RestaurantService::hold_override_for_this_till(std::string_view order_local_id) const {
  // No override kept at all: the till's identity need not be read.
  if (!keeps_any_hold_override(shared_->hold_overrides)) return std::nullopt;
  // A failed read counts as no override, just as an unconfigured till does; the error is not
  // passed on.
  const auto till = require_outlet_profile();
  if (!till) return std::nullopt;
  return find_hold_override(shared_->hold_overrides, order_local_id, till->device_id, clock_->now());
}

void RestaurantService::announce_order_change(std::string_view order_local_id) const {
  const std::vector<std::string> ids{std::string(order_local_id)};
  // Comes before the load, so the interface is told even when the order cannot be read; only the
  // publisher needs the order, for its stations.
  seams_.events->orders_changed(ids);
  const auto order = load_order(order_local_id);
  if (!order) return;
  seams_.publisher->publish_order_changes(ids, distinct_line_stations(std::span(&*order, 1)));
}

Result<std::optional<std::string>> RestaurantService::acting_user() const {
  TRY_ASSIGN(auto signed_in, from_core(seams_.session->require_unlocked(true)));
  return from_core(seams_.session->acting_user_name(std::move(signed_in)));
}

Result<std::optional<std::string>> RestaurantService::acting_user_after_idle_check() const {
  // Must come first: a till left idle too long is locked here, so that the check below refuses it.
  seams_.session->apply_idle_lock();
  TRY_ASSIGN(auto signed_in, from_core(seams_.session->require_unlocked(false)));
  return from_core(seams_.session->acting_user_name(std::move(signed_in)));
}

Result<std::vector<StaffEntry>> RestaurantService::staff_list() const {
  return job_result(app_->db_task([](pos::Connection& db) { return load_staff_entries(db); }));
}

Result<OrderState> RestaurantService::load_order(std::string_view local_id) const {
  return job_result(app_->db_task([&](pos::Connection& db) { return load_order_state(db, local_id); }));
}

std::vector<OrderState> RestaurantService::load_orders(std::span<const std::string> local_ids) const {
  auto loaded = app_->db_task(
      [&](pos::Connection& db) -> pos::Result<std::vector<OrderState>> { return load_order_states(db, local_ids); });
  return loaded ? std::move(*loaded) : std::vector<OrderState>{};
}

Result<OrderRecord> RestaurantService::order_by_local_id(std::string_view local_id) const {
  const std::string id(local_id);
  // Asked before the read, so that a fresh copy can be what gets loaded. No outcome is looked at:
  // the read goes ahead with whatever is stored.
  seams_.hub->refresh_orders_from_hub(std::span(&id, 1));
  return job_result(app_->db_task([&](pos::Connection& db) { return load_order_state_record(db, id); }));
}

void RestaurantService::send_drawer_pulse(std::function<void()> pulse) const {
  {
    const std::lock_guard lock(drawer_pulse_lock_);
    // Holds for the first pulse, and again after a failed start, so a later pulse tries to start
    // the thread anew.
    if (!drawer_pulse_.joinable()) {
      try {
        // The new thread blocks on drawer_pulse_lock_ until this scope ends, and by then the first
        // pulse is queued.
        drawer_pulse_ = std::jthread([this](std::stop_token stop) { send_drawer_pulses(stop); });
      } catch (const std::system_error& error) {
        // The sale before it is recorded: a pulse with no thread to go on is
        // sent here rather than answered as a failure.
        pos::log_warn(fmt::format("cash drawer pulse sent in place: {}", error.what()));
      }
    }
    if (drawer_pulse_.joinable()) {
      drawer_pulses_.push_back(std::move(pulse));
      drawer_pulse_wakeup_.notify_one();
      return;
    }
  }
  pulse();
}

void RestaurantService::send_drawer_pulses(std::stop_token stop) const {
  // The pulses' printer work runs here, in place.
  const pos::BlockingThread may_block;
  std::unique_lock lock(drawer_pulse_lock_);
  while (true) {
    // The wait ends on a queued pulse or a stop request, and the queue alone decides what follows.
    // With two pulses left at the stop, the loop sends both, then finds the queue empty and
    // returns.
    drawer_pulse_wakeup_.wait(lock, stop, [&] { return !drawer_pulses_.empty(); });
    if (drawer_pulses_.empty()) return;
    std::function<void()> pulse = std::move(drawer_pulses_.front());
    drawer_pulses_.pop_front();
    // Released while the pulse is sent, so callers can queue more without waiting for the printer.
    lock.unlock();
    try {
      pulse();
    } catch (const std::exception& error) {
      // One pulse's failure neither ends the pulses after it nor the till.
      pos::log_warn(fmt::format("cash drawer pulse failed: {}", error.what()));
    }
    lock.lock();
  }
}

pos::DeviceRole RestaurantService::device_role() const { return seams_.hub->device_role(); }

void RestaurantService::publish_order_changes(std::span<const std::string> local_ids,
                                              std::span<const std::string> stations) const {
  seams_.publisher->publish_order_changes(local_ids, stations);
}

}  // namespace restaurant
