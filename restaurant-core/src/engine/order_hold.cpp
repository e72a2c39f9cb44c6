/*
 * Finds which device opened an order and decides whether its absence should stop another device
 * from billing. The order id leads to the opener's device id, then to its current row in
 * hub_terminal, whose confirmed type and last-seen time feed the decision.
 * unconnected_order_opener judges by those two alone; find_order_hold also weighs the device's
 * latest report, and check_order_hold_for_billing turns a hold into refusal text unless an
 * override applies. An empty result means nothing stands in the way, while a storage failure
 * travels up as an error.
 */
#include "restaurant-core/src/engine/order_hold.hpp"

#include <chrono>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/rfc3339.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/engine/hold_override.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/records/setup/device_type.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {
namespace {

// The current pairing of a device with this hub.
struct PairedDevice {
  std::string device_id;  // as the order names it, trimmed
  std::string name;
  std::optional<std::string> last_seen_at;
  std::optional<DeviceType> type;  // the type a manager confirmed
};

// The device that opened the order, unless it is the asking device.
Result<std::optional<std::string>> other_opener(pos::Connection& db, std::string_view order_local_id,
                                                std::string_view device_id) {
  TRY_ASSIGN(const auto order, load_order_row(db, order_local_id));
  // An order that is not stored, or that names no device, has no opener to hold it.
  if (!order || !order->state.device) return std::nullopt;
  std::string opener(pos::trim(*order->state.device));
  // Only the comparison ignores case and outer spaces: " T1" and "t1" are one device, yet the
  // returned id keeps its case.
  if (opener.empty() || trim_lowercase(opener) == trim_lowercase(device_id)) return std::nullopt;
  return opener;
}

// The latest registration of the device that is not revoked; the id is
// compared without regard to ASCII case, as pairing stores it in lower case.
Result<std::optional<PairedDevice>> paired_device(pos::Connection& db, std::string device_id) {
  return store_guarded([&]() -> std::optional<PairedDevice> {
    // The newest pairing wins, and rowid settles equal paired_at values. The query must run before
    // the return below, which moves device_id away.
    auto row = db.query_row<std::string, std::optional<std::string>, std::optional<std::string>>(
        "SELECT name, last_seen_at, confirmed_type FROM hub_terminal WHERE device_id = ?1 COLLATE NOCASE "
        "AND revoked = 0 ORDER BY paired_at DESC, rowid DESC LIMIT 1",
        device_id);
    if (!row) return std::nullopt;
    auto& [name, last_seen_at, confirmed_type] = *row;
    std::optional<DeviceType> type;
    // Without a confirmed type the field stays empty, and both callers of paired_opener then
    // report nothing.
    if (confirmed_type) type = parse_device_type(*confirmed_type);
    return PairedDevice{std::move(device_id), std::move(name), std::move(last_seen_at), type};
  });
}

// The paired device that opened the order, when it is another one.
Result<std::optional<PairedDevice>> paired_opener(pos::Connection& db, std::string_view order_local_id,
                                                  std::string_view device_id) {
  TRY_ASSIGN(auto opener, other_opener(db, order_local_id, device_id));
  if (!opener) return std::nullopt;
  return paired_device(db, std::move(*opener));
}

// A device never seen and an unreadable time both count as not seen. The cut-off itself counts as
// seen: with now at 12:00:00 and 120 seconds allowed, 11:58:00 still passes.
bool seen_since(const std::optional<std::string>& last_seen_at, pos::Instant cut_off) {
  if (!last_seen_at) return false;
  const auto seen = pos::parse_rfc3339(*last_seen_at);
  return seen && seen->instant >= cut_off;
}

std::string hold_refusal(const OwnerConflict& hold) {
  if (hold.kind == OwnerPresence::pending_changes) {
    return fmt::format(
        "{} has changes to this order that have not reached the outlet hub yet. Try again in a moment, or a "
        "manager overrides with a PIN and a reason",
        hold.name);
  }
  // Any kind other than pending_changes gets the offline text.
  return fmt::format(
      "{0} is offline and may have added items to this order. Bill, settle or close it once {0} is back and its "
      "changes are in, or a manager overrides with a PIN and a reason",
      hold.name);
}

}  // namespace

Result<std::optional<std::string>> unconnected_order_opener(pos::Connection& db, std::string_view order_local_id,
                                                            std::string_view device_id, pos::Instant now) {
  TRY_ASSIGN(auto opener, paired_opener(db, order_local_id, device_id));
  // An empty type also differs from restaurant_pos, so an unconfirmed device ends here too.
  if (!opener || opener->type != DeviceType::restaurant_pos) return std::nullopt;
  if (seen_since(opener->last_seen_at, now - std::chrono::seconds(kUnconnectedOpenerSecs))) return std::nullopt;
  return std::move(opener->name);
}

Result<std::optional<OwnerConflict>> find_order_hold(pos::Connection& db, std::string_view order_local_id,
                                                     std::string_view device_id, pos::Instant now,
                                                     const DeviceReportMemory& reports) {
  TRY_ASSIGN(auto opener, paired_opener(db, order_local_id, device_id));
  if (!opener || !opener->type || !takes_orders(*opener->type)) return std::nullopt;
  const auto presence =
      owner_device_presence(opener->last_seen_at, reports.latest(opener->device_id), order_local_id, now);
  return owner_conflict(presence, opener->device_id, opener->name);
}

Result<std::optional<std::string>> check_order_hold_for_billing(pos::Connection& db, std::string_view order_local_id,
                                                                std::string_view device_id, pos::Instant now,
                                                                RestaurantSharedState& shared) {
  TRY_ASSIGN(const auto hold, find_order_hold(db, order_local_id, device_id, now, shared.device_reports));
  if (!hold) return std::nullopt;
  // The override is looked up only once a hold exists, so the log entry appears only when an
  // override lifts a real hold.
  if (find_hold_override(shared.hold_overrides, order_local_id, device_id, now)) {
    pos::log_info("held order billed with a manager's override",
                  {{"order", order_local_id}, {"device", device_id}, {"held_by", hold->name}});
    return std::nullopt;
  }
  return hold_refusal(*hold);
}

}  // namespace restaurant
