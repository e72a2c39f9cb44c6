/*
 * Issues approval tokens bound to a device and an approver, and spends each at most once before it
 * expires. A caller holding a token consumes it by name; otherwise the oldest open approval of the
 * pair is spent or merely looked up. Spending is a single UPDATE that tests and marks the row
 * together, so its changed-row count is the answer. Times are written and compared as text from
 * one formatter.
 */
#include "restaurant-core/src/engine/hub_approvals.hpp"

#include <chrono>
#include <tuple>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/uuid.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

// The two statements are not one transaction: a failed delete stops before
// the insert, and a failed insert leaves only expired rows removed.
Result<std::string> issue_hub_approval(pos::Connection& db, std::string_view device_id, std::string_view approver,
                                       pos::Instant now, std::chrono::seconds lifetime) {
  std::string token = pos::new_uuid_v4();
  const std::string created_at = pos::format_utc_millis(now);
  // Expired rows go whether used or not. Deletion takes expires_at <= now and use needs expires_at
  // > now, so no row is both usable and removable at the same instant.
  TRY(store_guarded([&] { db.execute("DELETE FROM rest_hub_approval WHERE expires_at <= ?1", created_at); }));
  const std::string expires_at = pos::format_utc_millis(now + lifetime);
  TRY(store_guarded([&] {
    db.execute(
        "INSERT INTO rest_hub_approval (token, device_id, approver, created_at, expires_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        token, device_id, approver, created_at, expires_at);
  }));
  return token;
}

Result<bool> consume_hub_approval(pos::Connection& db, std::string_view token, std::string_view device_id,
                                  std::string_view approver, std::string_view used_for, pos::Instant now) {
  return store_guarded([&] {
    // Token, device, approver, unused state and expiry must all match in one statement. A second
    // attempt finds used_at set, changes no row and returns false, as does any mismatch; the
    // caller cannot tell which test failed.
    return db.execute(
               "UPDATE rest_hub_approval SET used_at = ?1, used_for = ?2 "
               "WHERE token = ?3 AND device_id = ?4 AND approver = ?5 AND used_at IS NULL AND expires_at > ?1",
               pos::format_utc_millis(now), used_for, token, device_id, approver) == 1;
  });
}

Result<bool> spend_open_hub_approval(pos::Connection& db, std::string_view device_id, std::string_view approver,
                                     std::string_view used_for, pos::Instant now) {
  return store_guarded([&] {
    // The inner select picks one token, with the token itself breaking ties of creation time. When
    // none is open it yields NULL, which equals no token, so nothing changes and the result is
    // false.
    return db.execute(
               "UPDATE rest_hub_approval SET used_at = ?1, used_for = ?2 WHERE token = ("
               "SELECT token FROM rest_hub_approval WHERE device_id = ?3 AND approver = ?4 AND used_at IS NULL "
               "AND expires_at > ?1 ORDER BY created_at, token LIMIT 1)",
               pos::format_utc_millis(now), used_for, device_id, approver) == 1;
  });
}

Result<std::optional<std::string>> oldest_open_hub_approval(pos::Connection& db, std::string_view device_id,
                                                            std::string_view approver, pos::Instant now) {
  return store_guarded([&]() -> std::optional<std::string> {
    // Uses the same conditions and order as spend_open_hub_approval, so at the same time and with
    // unchanged rows it names the token that call would spend. Looking does not reserve it.
    const auto row = db.query_row<std::string>(
        "SELECT token FROM rest_hub_approval WHERE device_id = ?1 AND approver = ?2 AND used_at IS NULL "
        "AND expires_at > ?3 ORDER BY created_at, token LIMIT 1",
        device_id, approver, pos::format_utc_millis(now));
    if (!row) return std::nullopt;
    return std::get<0>(*row);
  });
}

}  // namespace restaurant
