/*
 * Stores payment holds on bill parts, one row per order and part, and converts them to and from
 * JSON. Reads share one select whose condition text varies, and writes share one upsert. Expiry is
 * a single SQL condition used by the purge, the check for expired rows and the read-only listing,
 * so they agree on the boundary. Public store functions run their SQL inside store_guarded, which
 * turns a storage failure into the returned error.
 */
#include "restaurant-core/src/engine/holds.hpp"

#include <chrono>
#include <expected>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/record.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {
namespace {

// The holds of one order matching `condition`, in column order.
template <class... Args>
std::vector<Hold> select_holds(pos::Connection& db, std::string_view condition, const Args&... args) {
  // The first argument must be the order id, bound as ?1; placeholders in the condition start at
  // ?2. The condition is pasted into the SQL, so values belong in the arguments and not in that
  // text.
  auto rows = db.query<std::string, std::string, std::string, std::string, std::optional<std::string>,
                       std::optional<std::string>, std::string, std::optional<std::string>>(
      fmt::format("SELECT order_local_id, part_id, device_id, device_name, cashier, cashier_name, created_at, "
                  "expires_at FROM rest_bill_hold WHERE order_local_id = ?1 {}",
                  condition),
      args...);
  std::vector<Hold> holds;
  holds.reserve(rows.size());
  for (auto& [order, part, device, device_name, cashier, cashier_name, created, expires] : rows) {
    // Positional: the select list, the names bound above and the fields of Hold must keep the same
    // order. Several columns share a type, so a swap would still compile.
    holds.push_back({std::move(order), std::move(part), std::move(device), std::move(device_name), std::move(cashier),
                     std::move(cashier_name), std::move(created), std::move(expires)});
  }
  return holds;
}

// A hold expired at the instant bound as parameter {}. Peers may send times
// with offsets: they are compared as instants.
constexpr std::string_view kExpired = "expires_at IS NOT NULL AND julianday(expires_at) <= julianday(?{})";
// Sorts by instant first, since text order fails across offsets: 12:00+02:00 comes before 11:00Z.
// The raw text and then the part id settle ties, which keeps the order stable.
constexpr std::string_view kHoldOrder = "ORDER BY julianday(created_at), created_at, part_id";

std::int64_t purge(pos::Connection& db, pos::Instant now) {
  // The inner format only fills in the parameter number, turning ?{} into ?1; the time itself is
  // bound. The statement names no order, so it covers all of them.
  return db.execute(fmt::format("DELETE FROM rest_bill_hold WHERE {}", fmt::format(fmt::runtime(kExpired), 1)),
                    pos::format_utc_millis(now));
}

void save(pos::Connection& db, const Hold& hold) {
  // On a conflict every column outside the key is overwritten, so no cashier or expiry of the
  // earlier holder lingers.
  db.execute(
      "INSERT INTO rest_bill_hold (order_local_id, part_id, device_id, device_name, cashier, cashier_name, "
      "created_at, expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
      "ON CONFLICT(order_local_id, part_id) DO UPDATE SET device_id = excluded.device_id, "
      "device_name = excluded.device_name, cashier = excluded.cashier, cashier_name = excluded.cashier_name, "
      "created_at = excluded.created_at, expires_at = excluded.expires_at",
      hold.order_local_id, hold.part_id, hold.device_id, hold.device_name, hold.cashier, hold.cashier_name,
      hold.created_at, hold.expires_at);
}

// The key is (order, part): at most one row.
std::optional<Hold> select_part(pos::Connection& db, std::string_view order_local_id, std::string_view part_id) {
  auto holds = select_holds(db, "AND part_id = ?2", order_local_id, part_id);
  if (holds.empty()) return std::nullopt;
  return std::move(holds.front());
}

pos::JsonValue optional_text(const std::optional<std::string>& text) {
  return text ? pos::JsonValue(*text) : pos::JsonValue(nullptr);
}

}  // namespace

pos::JsonResult<Hold> read_hold(const pos::JsonValue& value) {
  // The record reader lets trailing optional elements be left out; a hold's
  // array form always has all eight.
  if (value.is_array() && value.items().size() != 8) {
    return std::unexpected(pos::json_error_at(
        value, fmt::format("invalid length {}, expected struct Hold with 8 elements", value.items().size())));
  }
  Hold out;
  // The order of these fields is also the order of the array form, where elements are matched by
  // position.
  TRY(pos::read_record(value, {.expecting = "struct Hold"}, pos::field("orderLocalId", out.order_local_id),
                       pos::field("partId", out.part_id), pos::field("deviceId", out.device_id),
                       pos::field("deviceName", out.device_name), pos::field("cashier", out.cashier),
                       pos::field("cashierName", out.cashier_name), pos::field("createdAt", out.created_at),
                       pos::field("expiresAt", out.expires_at)));
  return out;
}

pos::JsonValue hold_to_value(const Hold& hold) {
  auto out = pos::JsonValue::object();
  out.set("cashier", optional_text(hold.cashier));
  out.set("cashierName", optional_text(hold.cashier_name));
  out.set("createdAt", hold.created_at);
  out.set("deviceId", hold.device_id);
  out.set("deviceName", hold.device_name);
  out.set("expiresAt", optional_text(hold.expires_at));
  out.set("orderLocalId", hold.order_local_id);
  out.set("partId", hold.part_id);
  return out;
}

bool is_whole_bill_part(std::string_view part_id) { return part_id == "all" || part_id == "equal"; }

std::optional<std::string> bill_hold_expiry(bool expiring, pos::Instant now) {
  if (!expiring) return std::nullopt;
  // An expiring hold made at 12:00:00 ends at 12:05:00. The none returned above is stored as NULL,
  // which the expiry condition never matches.
  return pos::format_utc_millis(now + std::chrono::seconds(kBillHoldSecs));
}

std::string bill_hold_message(const Hold& hold) {
  // The name wins over the cashier value, and with neither the "by" part is dropped. Part "all" on
  // "Till 2" with cashier "c7" reads "This bill is being paid on Till 2 by c7"; part "A" with
  // neither reads "A is being paid on Till 2".
  const auto& who = hold.cashier_name ? hold.cashier_name : hold.cashier;
  const std::string by = who ? fmt::format(" by {}", *who) : std::string();
  if (is_whole_bill_part(hold.part_id)) return fmt::format("This bill is being paid on {}{}", hold.device_name, by);
  return fmt::format("{} is being paid on {}{}", hold.part_id, hold.device_name, by);
}

std::optional<std::string> hold_created_at(const std::optional<Hold>& hold) {
  if (!hold) return std::nullopt;
  return hold->created_at;
}

Result<std::int64_t> purge_expired_bill_holds(pos::Connection& db, pos::Instant now) {
  return store_guarded([&] { return purge(db, now); });
}

Result<bool> has_expired_bill_holds(pos::Connection& db, pos::Instant now) {
  return store_guarded([&] {
    // EXISTS yields one row holding 0 or 1 and can stop at the first expired hold. Nothing is
    // deleted, so a caller can ask before it decides to purge.
    const auto row = db.query_row<bool>(
        fmt::format("SELECT EXISTS (SELECT 1 FROM rest_bill_hold WHERE {})", fmt::format(fmt::runtime(kExpired), 1)),
        pos::format_utc_millis(now));
    return row && std::get<0>(*row);
  });
}

Result<std::vector<Hold>> list_bill_holds(pos::Connection& db, std::string_view order_local_id, pos::Instant now) {
  // This listing writes: it purges the holds of all orders, and a failed purge returns before
  // anything is read.
  TRY(purge_expired_bill_holds(db, now));
  return store_guarded([&] { return select_holds(db, kHoldOrder, order_local_id); });
}

Result<std::vector<Hold>> list_live_bill_holds(pos::Connection& db, std::string_view order_local_id, pos::Instant now) {
  return store_guarded([&] {
    // The expiry condition takes ?2 here because the order id is ?1. Its IS NOT NULL test matters
    // under NOT: without it a hold with no expiry would compare to NULL, and NOT NULL is not true,
    // so the row would vanish from the list.
    return select_holds(db, fmt::format("AND NOT ({}) {}", fmt::format(fmt::runtime(kExpired), 2), kHoldOrder),
                        order_local_id, pos::format_utc_millis(now));
  });
}

Result<void> insert_bill_hold(pos::Connection& db, const Hold& hold) {
  // The upsert does not look at who holds the part now. A caller that must respect another
  // device's hold has to check before this call.
  return store_guarded([&] { save(db, hold); });
}

Result<std::optional<Hold>> get_bill_hold(pos::Connection& db, std::string_view order_local_id,
                                          std::string_view part_id, pos::Instant now) {
  // After the purge a remaining row needs no expiry check of its own, which is why the lookup
  // makes none.
  TRY(purge_expired_bill_holds(db, now));
  return store_guarded([&] { return select_part(db, order_local_id, part_id); });
}

Result<std::optional<Hold>> take_bill_hold(pos::Connection& db, std::string_view order_local_id,
                                           std::string_view part_id, std::optional<std::string_view> only_device) {
  return store_guarded([&]() -> std::optional<Hold> {
    auto hold = select_part(db, order_local_id, part_id);
    // The device is compared before the delete, so a refused take changes nothing. The caller gets
    // the same none for a missing hold and for one of another device.
    if (!hold || (only_device && *only_device != hold->device_id)) return std::nullopt;
    db.execute("DELETE FROM rest_bill_hold WHERE order_local_id = ?1 AND part_id = ?2", order_local_id, part_id);
    return hold;
  });
}

Result<void> clear_bill_holds(pos::Connection& db, const SettledBill& settled) {
  return store_guarded([&] {
    // Once the order is settled no part is left to pay, so its rows go whatever their part id.
    if (settled.settles_order) {
      db.execute("DELETE FROM rest_bill_hold WHERE order_local_id = ?1", settled.order_local_id);
      return;
    }
    // A paid share of an equal split also ends the whole bill's "equal" hold.
    const std::string_view second = settled.equal_split ? std::string_view("equal") : settled.part_id;
    // Outside an equal split both parameters are the same part id, and the list matches just that
    // row. In an equal split, settling part "2" removes "2" and "equal".
    db.execute("DELETE FROM rest_bill_hold WHERE order_local_id = ?1 AND part_id IN (?2, ?3)", settled.order_local_id,
               settled.part_id, second);
  });
}

Result<void> replace_bill_holds(pos::Connection& db, std::string_view order_local_id, std::span<const Hold> holds) {
  return store_guarded([&] {
    // A partial copy could let the hub-down rule grant a part another till holds.
    pos::Savepoint savepoint(db);
    // Clearing first makes holds that are absent from the new list disappear; upserts alone would
    // leave them.
    db.execute("DELETE FROM rest_bill_hold WHERE order_local_id = ?1", order_local_id);
    for (const Hold& hold : holds) {
      // If the list names a part twice, the later entry wins through the upsert.
      if (hold.order_local_id == order_local_id) save(db, hold);
    }
    // Reached only after every save has succeeded. A failure skips the release, so the delete
    // above is undone along with the saves.
    savepoint.release();
  });
}

}  // namespace restaurant
