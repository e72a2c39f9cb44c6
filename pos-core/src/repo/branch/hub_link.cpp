/*
 * Writes the terminal's side of its link to the master: the address and certificate in
 * `device_profile`, and the revoked mark in the settings. A changed address and a repair both make
 * waiting retries due at once, since the reason they failed may be gone, and both leave an audit
 * event in the same transaction.
 */
#include "pos-core/src/repo/branch/hub_link.hpp"

#include <string>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "pos-core/src/repo/settings.hpp"

namespace pos {

namespace {

// The setting's presence is the mark; its value is not read.
constexpr std::string_view kRevokedSetting = "terminal_revoked";

// Touches events in 'retry' alone, and leaves the transaction to the caller.
void make_retries_due(Connection& connection, const std::string& at) {
  connection.execute("UPDATE sync_outbox SET next_attempt_at = ?1 WHERE state = 'retry'", at);
}

}  // namespace

Result<void> save_hub_address(Connection& connection, std::string_view new_address, std::string_view new_url,
                              std::string_view old_address, Instant now) {
  return sqlite_guarded([&]() -> Result<void> {
    Transaction transaction(connection, TransactionKind::immediate);
    const std::string at = format_utc_millis(now);
    connection.execute(
        "UPDATE device_profile SET hub_address = ?1, server_url = ?2, updated_at = ?3 WHERE id = 1 AND role = "
        "'terminal'",
        new_address, new_url, at);
    make_retries_due(connection, at);
    JsonValue detail = JsonValue::object();
    detail.set("from", old_address);
    detail.set("to", new_address);
    // A failed audit insert returns before the commit, so the new address is not kept without its
    // event.
    TRY(insert_audit_event(connection, "hub_address_changed", "Device", new_address, detail, std::nullopt, now));
    transaction.commit();
    return {};
  });
}

// Sets the role whatever it was before, and leaves `server_url` and the revoked mark alone.
Result<void> save_terminal_link(Connection& connection, std::string_view address, std::string_view fingerprint,
                                std::string_view name, const std::optional<std::string>& erp_url, Instant now) {
  return sqlite_guarded([&] {
    connection.execute(
        "UPDATE device_profile SET role = 'terminal', hub_address = ?1, hub_fingerprint = ?2, hub_name = ?3, "
        "erp_url = ?4, updated_at = ?5 WHERE id = 1",
        address, fingerprint, name, erp_url, format_utc_millis(now));
  });
}

Result<void> save_terminal_repaired(Connection& connection, Instant now) {
  return sqlite_guarded([&]() -> Result<void> {
    Transaction transaction(connection, TransactionKind::immediate);
    make_retries_due(connection, format_utc_millis(now));
    // Cleared inside this transaction, so the mark cannot go while the retries or the audit event
    // fail.
    TRY(clear_terminal_revoked(connection));
    TRY(insert_audit_event(connection, "terminal_repaired", "Device", "1", JsonValue::object(), std::nullopt, now));
    transaction.commit();
    return {};
  });
}

// A failed read is passed on as an error, not taken for "not revoked".
Result<bool> terminal_revoked(Connection& connection) {
  TRY_ASSIGN(const auto mark, read_setting(connection, kRevokedSetting));
  return mark.has_value();
}

Result<void> mark_terminal_revoked(Connection& connection, Instant now) {
  return put_setting(connection, kRevokedSetting, "1", now);
}

Result<void> clear_terminal_revoked(Connection& connection) { return delete_setting(connection, kRevokedSetting); }

}  // namespace pos
