#pragma once

// The restaurant layer's state shared between the restaurant service, the
// sync's pull handlers and the hub: the orders changed outside the user
// interface, the charge problems, the hold-override memory and the devices'
// queue reports. Each member
// has its own lock or is atomic.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "restaurant-core/src/engine/device_reports.hpp"
#include "restaurant-core/src/engine/hold_override.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"

namespace restaurant {

// Order local ids that one task appends and another takes.
class OrderIdList {
 public:
  void append(std::span<const std::string> ids);
  // Unless the list holds the id already.
  void add_once(std::string_view id);
  // The ids in the order they came, leaving the list empty.
  std::vector<std::string> take();

 private:
  std::mutex mutex_;
  std::vector<std::string> ids_;
};

// Event ids that one task marks while it records them and others ask about,
// each with the orders its recording left, so that the task answers with
// them instead of reading them back.
class EventIdSet {
 public:
  void insert(std::string_view id);
  // The orders kept for the event, which leaves the set.
  std::vector<OrderRecord> erase(std::string_view id);
  bool contains(std::string_view id) const;
  // For a marked event only: the orders as its recording wrote them.
  void keep_orders(std::string_view id, std::vector<OrderRecord> orders);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<OrderRecord>, std::less<>> events_;
};

// The QR feed's version of its last answer, held in memory only.
class QrFeedVersion {
 public:
  std::optional<std::int64_t> get() const {
    const std::lock_guard lock(mutex_);
    return version_;
  }
  void set(std::optional<std::int64_t> version) {
    const std::lock_guard lock(mutex_);
    version_ = version;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::int64_t> version_;
};

struct RestaurantSharedState {
  // Orders changed outside the user interface: written or deleted by the
  // sync, settled by a paired till through the hub.
  OrderIdList changed_orders;
  // Charge checks in state gap, replaced whole.
  std::atomic<std::int64_t> charge_problems{0};
  // Orders the back office sent while this till is paired with a hub, which
  // the till fetches from the hub instead.
  OrderIdList sent_to_terminal;
  // Stored QR requests changed; the service announces and clears it.
  std::atomic<bool> qr_changed{false};
  QrFeedVersion qr_feed_version;
  HoldOverrideMemory hold_overrides;
  // On the hub: each paired device's latest queue report.
  DeviceReportMemory device_reports;
  // On the hub: events its live order path is recording, already checked,
  // with the orders the hub's intake applied them to.
  EventIdSet live_path_event_ids;
  // On a terminal: orders whose change the outlet hub refused.
  OrderIdList refused_orders;
};

}  // namespace restaurant
