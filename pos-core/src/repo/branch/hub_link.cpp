#include "pos-core/src/repo/branch/hub_link.hpp"

#include <string>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/repo/sales/audit.hpp"

namespace pos {

Result<void> save_hub_address(Connection& connection, std::string_view new_address, std::string_view new_url,
                              std::string_view old_address, Instant now) {
  return sqlite_guarded([&]() -> Result<void> {
    Transaction transaction(connection, TransactionKind::immediate);
    const std::string at = format_utc_millis(now);
    connection.execute(
        "UPDATE device_profile SET hub_address = ?1, server_url = ?2, updated_at = ?3 WHERE id = 1 AND role = "
        "'terminal'",
        new_address, new_url, at);
    connection.execute("UPDATE sync_outbox SET next_attempt_at = ?1 WHERE state = 'retry'", at);
    JsonValue detail = JsonValue::object();
    detail.set("from", old_address);
    detail.set("to", new_address);
    TRY(insert_audit_event(connection, "hub_address_changed", "Device", new_address, detail, std::nullopt, now));
    transaction.commit();
    return {};
  });
}

}  // namespace pos
