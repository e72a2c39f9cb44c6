#pragma once

// The narrow interfaces the restaurant service reaches its other roads
// through: the cashier session, the interface's event sink and the sync
// loop, the hub's publication of order changes and the link to the outlet
// hub. Each is implemented once by the road that owns it; tests script them.

#include <chrono>
#include <cstdint>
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
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/setup/status_views.hpp"
#include "restaurant-core/src/service/order_jobs.hpp"

namespace restaurant {

// What the service tells the user interface and the sync loop.
class ServiceEvents {
 public:
  virtual ~ServiceEvents() = default;

  // These orders changed; the shell emits "orders://changed" with their ids.
  virtual void orders_changed(std::span<const std::string> local_ids) = 0;
  // The sync loop starts a pass without waiting for its interval.
  virtual void wake_sync() = 0;
};

// The cashier session's operations the service relies on: the till lock, the
// cashier's sign-in and sign-out, the idle lock and the checks of a PIN.
// Failures are the session's own core errors; the service converts them.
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

  // The user an action is done as: `signed_in` unchanged, else the device's
  // site user when its text is not blank, else none.
  virtual pos::Result<std::optional<std::string>> acting_user_name(std::optional<std::string> signed_in) = 0;

  // The typing-run confirmation a PIN typed on this till passes before its
  // main check: only a PIN matching the user's typing run is checked here, a
  // wrong one refused ("Wrong PIN") without being counted; any other PIN, and
  // an empty user or PIN, passes untouched to the main check.
  virtual pos::Result<void> check_pin(std::string_view user, std::string_view pin) = 0;

  // Checks the cashier's PIN with its attempt limits, then that the cashier
  // holds one of `roles` ("{} may not approve this"), auditing each outcome;
  // the approver. A PIN sent by a paired device names its `caller` key
  // ("terminal:{}"), whose counters its wrong PINs count against; a PIN typed
  // here passes none.
  virtual pos::Result<ManagerEntry> verify_approver_pin(std::string_view user, std::string_view pin,
                                                        std::span<const std::string> roles,
                                                        std::optional<std::string_view> caller = std::nullopt) = 0;

  // Signs the cashier (trimmed) in by PIN with its attempt limits, auditing
  // "cashier_unlocked", or a wrong PIN as "cashier_unlock_failed"; the session
  // is unchanged by any failure.
  virtual pos::Result<void> unlock(std::string_view user, std::string_view pin) = 0;

  // Signs the cashier out while PIN sign-in is in force, auditing
  // "cashier_locked"; nothing changes without PIN sign-in. Never fails.
  virtual void lock() = 0;

  // Whether the 4 or 5 digits typed so far are the cashier's PIN; each typing
  // run is charged one wrong PIN, given back when the PIN proves right.
  virtual pos::Result<bool> pin_check(std::string_view user, std::string_view pin) = 0;

  // After the staff data may have changed: PIN sign-in set from the stored
  // cashiers, and a signed-in cashier no longer allowed signed out. A failed
  // read changes nothing.
  virtual pos::Result<void> recheck_cashier() = 0;
};

// The outlet hub's publication of order changes to its devices.
class OrderChangePublisher {
 public:
  virtual ~OrderChangePublisher() = default;

  // On the hub, publishes "orders://changed" for the ids to the point-of-sale
  // devices and the named stations, in the background; elsewhere nothing.
  virtual void publish_order_changes(std::span<const std::string> local_ids, std::span<const std::string> stations) = 0;
};

// How handing queued changes to the hub went, when pushing did not fail.
struct QueuedChangesSent {
  // The hub could not be reached; nothing more was tried.
  bool hub_away = false;
  // Some of the changes still wait here (refused ones included).
  bool waiting = false;
  // The last error text of the first change of an order the hub refused;
  // none when it refused none.
  std::optional<std::string> refused;

  bool operator==(const QueuedChangesSent&) const = default;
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

  // Both read under the live state's lock, which is released at once.
  virtual pos::DeviceRole device_role() = 0;
  // The role read afresh from the core and kept for device_role.
  virtual pos::DeviceRole reload_device_role() = 0;
  // On a terminal, whether its link to the outlet hub is up.
  virtual bool hub_link_connected() = 0;

  // Sends a restaurant request (extension "tovira_restaurant") to the outlet
  // hub: the hub's answer, its refusal, or `away` when the hub cannot be
  // reached (logged "outlet hub down ({}): working on this till").
  virtual Result<HubReply> call_outlet_hub(std::string_view request, const pos::JsonValue& arguments) = 0;

  // The core's hub channel: the hub's answer, or the core's error (offline
  // kind when the hub cannot be reached, the hub's refusal with its text).
  virtual pos::Result<pos::JsonValue> call_hub_extension(std::string_view extension, std::string_view request,
                                                         const pos::JsonValue& arguments) = 0;

  // On a terminal: hands the hub, in chain order, the events still queued
  // here for `documents` (`next`, the oldest sendable one, first), marking
  // each done as the hub takes it, and makes what still waits due now while
  // the hub answers. A failure to push is the error.
  virtual Result<QueuedChangesSent> send_queued_changes(std::span<const ChainEntry> documents,
                                                        const std::optional<ChainEntry>& next) = 0;

  // On a terminal: one long poll of the hub's events feed ("hub.events");
  // offline when the hub cannot be reached or does not answer in time.
  virtual pos::Result<pos::JsonValue> hub_events(const pos::JsonValue& params) = 0;

  // On a terminal: fetches these orders from the hub and keeps them here;
  // logs its own failures.
  virtual void refresh_orders_from_hub(std::span<const std::string> local_ids) = 0;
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
// "fullName" (other keys skipped, a repeated key read with its last value),
// or an array of the three in that order.
pos::JsonResult<HubApproval> read_hub_approval(const pos::JsonValue& value);

// A kept approval is usable this long after it was granted.
inline constexpr std::chrono::seconds kKeptHubApprovalLifetime{300};

// A kept hub approval taken out for one change, with the end of its life.
struct HeldHubApproval {
  HubApproval approval;
  pos::Instant expires_at;
};

// The terminal's kept hub approvals, one per manager user; the lock is held
// for the map work only.
class HubApprovalMemory {
 public:
  // Keeps the approval until now + 300 s, replacing the manager's earlier one.
  void keep(const HubApproval& approval, pos::Instant now);
  // Drops every approval whose expiry has been reached, then a copy of the
  // one kept for the user, or none.
  std::optional<HubApproval> peek(std::string_view user, pos::Instant now);
  // Removes and returns the user's approval when it is the one with `token`:
  // an approval kept since for the same manager by another command stays.
  std::optional<HubApproval> take(std::string_view user, std::string_view token);
  // Removes and returns the user's approval usable at `now`: of two changes
  // racing for it exactly one gets it.
  std::optional<HeldHubApproval> take_usable(std::string_view user, pos::Instant now);
  // Keeps a taken approval again for the rest of its life, unless the manager
  // has had a newer one kept since.
  void give_back(const HeldHubApproval& held, pos::Instant now);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, HeldHubApproval> entries_;
};

}  // namespace restaurant
