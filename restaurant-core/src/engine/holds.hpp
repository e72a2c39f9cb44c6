#pragma once

// Bill-part holds: payment reservations of parts of an order's bill in
// `rest_bill_hold`, their JSON form and refusal texts. Stores take the job's
// connection; `replace_bill_holds` is all or nothing (one savepoint).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// A hold expires this long after it was made or last renewed.
inline constexpr int kBillHoldSecs = 300;

// One row of `rest_bill_hold`, fields in column order.
struct Hold {
  std::string order_local_id;
  std::string part_id;  // "all" or "equal" hold the whole bill
  std::string device_id;
  std::string device_name;
  std::optional<std::string> cashier;
  std::optional<std::string> cashier_name;
  std::string created_at;
  std::optional<std::string> expires_at;  // none: held until released or invoiced

  bool operator==(const Hold&) const = default;
};

// The camelCase object (unknown keys skipped) or the eight-element array.
pos::JsonResult<Hold> read_hold(const pos::JsonValue& value);
// The object with all eight keys, absent values null, keys in byte order.
pos::JsonValue hold_to_value(const Hold& hold);

// True exactly for "all" and "equal".
bool is_whole_bill_part(std::string_view part_id);

// now plus kBillHoldSecs when expiring, else none.
std::optional<std::string> bill_hold_expiry(bool expiring, pos::Instant now);

// The refusal shown to a till that wants to pay a part this hold covers.
std::string bill_hold_message(const Hold& hold);

std::optional<std::string> hold_created_at(const std::optional<Hold>& hold);

// Removes the holds of every order expiring at or before now; the count.
Result<std::int64_t> purge_expired_bill_holds(pos::Connection& db, pos::Instant now);

// Whether any order has a hold expired at now, which the purge would remove.
Result<bool> has_expired_bill_holds(pos::Connection& db, pos::Instant now);

// Purges first, then the order's holds by creation time, then part id.
Result<std::vector<Hold>> list_bill_holds(pos::Connection& db, std::string_view order_local_id, pos::Instant now);
// The same holds without the purge, those expired at now left out: for a
// connection that only reads.
Result<std::vector<Hold>> list_live_bill_holds(pos::Connection& db, std::string_view order_local_id, pos::Instant now);

// Writes the hold; a hold of the same part replaces its holder and times.
Result<void> insert_bill_hold(pos::Connection& db, const Hold& hold);

// Purges first, then the hold of one part.
Result<std::optional<Hold>> get_bill_hold(pos::Connection& db, std::string_view order_local_id,
                                          std::string_view part_id, pos::Instant now);

// Removes and returns the hold of one part, without purging; with only_device
// a hold of another device stays and the result is none.
Result<std::optional<Hold>> take_bill_hold(pos::Connection& db, std::string_view order_local_id,
                                           std::string_view part_id, std::optional<std::string_view> only_device);

// What ending a settled bill's holds reads of its settlement.
struct SettledBill {
  std::string_view order_local_id;
  std::string_view part_id;  // the settled part
  bool equal_split = false;  // the bill request in force splits equally
  bool settles_order = false;
};

// All holds of the order when the bill settles it; otherwise the settled
// part's, and the whole-bill "equal" hold of an equal split.
Result<void> clear_bill_holds(pos::Connection& db, const SettledBill& settled);

// Makes the order's holds the given ones (holds of other orders skipped). On
// failure the previous holds stay.
Result<void> replace_bill_holds(pos::Connection& db, std::string_view order_local_id, std::span<const Hold> holds);

}  // namespace restaurant
