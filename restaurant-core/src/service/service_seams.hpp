#pragma once

// The narrow interfaces the restaurant service reaches its other roads
// through: the cashier session, order loads and submission, the
// interface's event sink and the hub's publication of order changes. Each is
// implemented once by the road that owns it; tests script them.

#include <chrono>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/repo/device.hpp"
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

// The cashier session's operations the service relies on: the till lock, the
// idle lock and the checks of a manager's PIN. Failures are the session's own
// core errors; the service converts them.
class StaffSessionSeam {
 public:
  virtual ~StaffSessionSeam() = default;

  // While sign-in is required and nobody is signed in, fails with locked "The
  // till is locked. Enter your PIN to continue."; else gives the cashier
  // signed in by PIN, none while sign-in is not required. With
  // `record_activity` the idle timer starts again.
  virtual pos::Result<std::optional<std::string>> require_unlocked(bool record_activity) = 0;

  // Signs the cashier out once idle for the settings' autoLockMinutes (0 never
  // locks), auditing "cashier_locked"; never fails.
  virtual void apply_idle_lock() = 0;

  // The role names recorded for the cashier with the user; none for a user
  // who is no cashier.
  virtual pos::Result<std::vector<std::string>> cashier_roles(std::string_view user) = 0;

  // The PIN gate an approval passes first: an empty user or PIN passes;
  // refuses a locked-out user or device and a wrong PIN, counting it.
  virtual pos::Result<void> check_pin(std::string_view user, std::string_view pin) = 0;

  // Checks the cashier's PIN with its attempt limits, then that the cashier
  // holds one of `roles` ("{} may not approve this"), auditing each outcome;
  // the approver.
  virtual pos::Result<ManagerEntry> verify_approver_pin(std::string_view user, std::string_view pin,
                                                        std::span<const std::string> roles) = 0;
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

// The outlet hub's publication of order changes to its devices.
class OrderChangePublisher {
 public:
  virtual ~OrderChangePublisher() = default;

  // On the hub, publishes "orders://changed" for the ids to the point-of-sale
  // devices and the named stations, in the background; elsewhere nothing.
  virtual void publish_order_changes(std::span<const std::string> local_ids, std::span<const std::string> stations) = 0;
};

// What the outlet hub made of a restaurant request.
struct HubReply {
  // The hub cannot be reached: this till works on its own.
  bool hub_away = false;
  // The hub's answer; null when the hub is away.
  pos::JsonValue answer;

  static HubReply answered(pos::JsonValue answer) { return {.hub_away = false, .answer = std::move(answer)}; }
  static HubReply away() { return {.hub_away = true, .answer = pos::JsonValue()}; }
};

// This device's link to the outlet hub as the live link state holds it, and
// the two roads requests take across it.
class OutletHubSeam {
 public:
  virtual ~OutletHubSeam() = default;

  // Read under the live state's lock, which is released at once.
  virtual pos::DeviceRole device_role() = 0;

  // Sends a restaurant request (extension "tovira_restaurant") to the outlet
  // hub: the hub's answer, its refusal, or `away` when the hub cannot be
  // reached (logged "outlet hub down ({}): working on this till").
  virtual Result<HubReply> call_outlet_hub(std::string_view request, const pos::JsonValue& arguments) = 0;

  // The core's hub channel: the hub's answer, or the core's error (offline
  // kind when the hub cannot be reached, the hub's refusal with its text).
  virtual pos::Result<pos::JsonValue> call_hub_extension(std::string_view extension, std::string_view request,
                                                         const pos::JsonValue& arguments) = 0;
};

// A manager's approval the outlet hub granted this terminal: the token the
// hub spends when a change names that manager.
struct HubApproval {
  std::string token;
  std::string user;
  std::string full_name;

  bool operator==(const HubApproval&) const = default;
};

// The hub's answer to "approve": an object with "token", "user" and
// "fullName" (other keys skipped), or an array of the three in that order.
pos::JsonResult<HubApproval> read_hub_approval(const pos::JsonValue& value);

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
