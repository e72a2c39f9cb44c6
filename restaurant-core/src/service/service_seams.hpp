#pragma once

// The narrow interfaces the restaurant service reaches its other roads
// through: who acts, order loads and submission, manager approval, the
// interface's event sink and the hub's publication of order changes. Each is
// implemented once by the road that owns it; tests script them.

#include <chrono>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pos-core/src/base/timestamp.hpp"
#include "restaurant-core/src/engine/order_record.hpp"
#include "restaurant-core/src/engine/order_state.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/status_views.hpp"
#include "restaurant-core/src/service/order_jobs.hpp"

namespace restaurant {

// What the service tells the user interface.
class ServiceEvents {
 public:
  virtual ~ServiceEvents() = default;

  // These orders changed; the shell emits "orders://changed" with their ids.
  virtual void orders_changed(std::span<const std::string> local_ids) = 0;
};

// The user a command acts as.
class ActingUserSeam {
 public:
  virtual ~ActingUserSeam() = default;

  // The signed-in cashier, else the device's user; fails with locked "The
  // till is locked. Enter your PIN to continue." while a cashier must sign in.
  virtual Result<std::optional<std::string>> acting_user() = 0;
};

// Orders as this device stores them.
class OrderLoadSeam {
 public:
  virtual ~OrderLoadSeam() = default;

  // Both fail with not_found "Order {} not found" and not_configured "Set up
  // this till with an outlet first".
  virtual Result<OrderState> load_order(std::string_view local_id) = 0;
  // The record form the order commands answer with.
  virtual Result<OrderRecord> order_by_local_id(std::string_view local_id) = 0;
};

// The one road every order change of a command takes (to the outlet hub on a
// terminal, on this till otherwise).
class OrderSubmitSeam {
 public:
  virtual ~OrderSubmitSeam() = default;

  // The changed orders, or the refusal of the engine, the hub or the database.
  // Nothing is stored on failure. A name in the event's `approved_by` counts
  // only with the matching proof in `call.proof`.
  virtual Result<std::vector<OrderRecord>> submit_order_event(const OrderEventCall& call,
                                                              const std::optional<std::string>& acting_user) = 0;
};

// A manager's PIN checked on this till for one action.
class ManagerApprovalSeam {
 public:
  virtual ~ManagerApprovalSeam() = default;

  // Called with a trimmed, non-empty user and a PIN of 1 to 32 bytes. Checks
  // the PIN with its attempt limits and the manager's role for `action`
  // ("approve price changes", ...); the approving manager, or the refusal.
  virtual Result<ManagerEntry> check_manager_pin(std::string_view user, std::string_view pin,
                                                 std::string_view action) = 0;
};

// The outlet hub's publication of order changes to its devices.
class OrderChangePublisher {
 public:
  virtual ~OrderChangePublisher() = default;

  // On the hub, publishes "orders://changed" for the ids to the point-of-sale
  // devices and the named stations, in the background; elsewhere nothing.
  virtual void publish_order_changes(std::span<const std::string> local_ids, std::span<const std::string> stations) = 0;
};

// A manager's approval the outlet hub granted this terminal: the token the
// hub spends when a change names that manager.
struct HubApproval {
  std::string token;
  std::string user;
  std::string full_name;

  bool operator==(const HubApproval&) const = default;
};

// A kept approval is usable this long after it was granted.
inline constexpr std::chrono::seconds kKeptHubApprovalLifetime{300};

// The terminal's kept hub approvals, one per manager user; the lock is held
// for the map work only.
class HubApprovalMemory {
 public:
  // Keeps the approval until now + 300 s, replacing the manager's earlier one.
  void keep(const HubApproval& approval, pos::Instant now);
  // Drops every approval whose expiry has been reached, then a copy of the
  // one kept for the user, or none.
  std::optional<HubApproval> peek(std::string_view user, pos::Instant now);
  // Removes and returns the one kept for the user.
  std::optional<HubApproval> take(std::string_view user);

 private:
  struct Entry {
    HubApproval approval;
    pos::Instant expires_at;
  };

  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace restaurant
