/*
 * Applies a pulled page and advances its entity's cursor as one unit of work, and holds the small
 * writes that reset cursors and map server names. The page job finds the handler, lets it write,
 * relays the page on a hub, then stores the cursor and commits. The cursor read and the page job
 * start their own database job, while the other functions need a connection from the caller.
 */
#include "pos-core/src/repo/sync_cursor.hpp"

#include <fmt/core.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/profile.hpp"

namespace pos {

Result<std::optional<std::string>> sync_cursor_for(Database& database, std::string_view entity) {
  return database.run([&](Connection& connection) -> std::optional<std::string> {
    const auto row =
        connection.query_row<std::optional<std::string>>("SELECT cursor FROM sync_cursor WHERE doctype = ?1", entity);
    return row ? std::get<0>(*row) : std::nullopt;
  });
}

Result<std::size_t> apply_pulled_page_job(Database& database, const PullRegistry& registry, std::string_view entity,
                                          const PullPage& page, std::string_view run_id,
                                          std::optional<std::string_view> start_cursor, const PinKey* pin_key,
                                          Instant now) {
  return database.run([&](Connection& connection) -> Result<std::size_t> {
    const PullEntityHandler* handler = find_pull_handler(registry.handlers, entity);
    // An unregistered entity fails here, before a transaction is opened or a row is touched.
    if (handler == nullptr) return std::unexpected(CoreError::database(fmt::format("unknown entity {}", entity)));
    TRY_ASSIGN(const auto outlet_profile, Bootstrap::load_cached(connection));

    Transaction transaction(connection, TransactionKind::deferred);
    // The context only points at the profile and borrows its views, so `outlet_profile` has to
    // outlive the apply_page call.
    const PullApplyContext context{
        entity, registry.document_kinds, outlet_profile ? &*outlet_profile : nullptr, start_cursor, pin_key, now};
    TRY(handler->apply_page(connection, page, context));
    // The device role is read only for handlers that want the follow-up. The relay comes after
    // apply_page succeeded and shares its transaction, so a failed relay also stops the page from
    // being committed.
    if (handler->hub_follow_up()) {
      TRY_ASSIGN(const DeviceRole role, load_device_role(connection));
      if (role == DeviceRole::hub) TRY(registry.hub_relay.relay(connection, entity, page, now, start_cursor));
    }
    // Written in the same transaction as the records: a cursor committed without them would make
    // the next pull skip this page.
    connection.execute(
        "INSERT INTO sync_cursor (doctype, cursor, last_success_at, last_run_id) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT(doctype) DO UPDATE SET cursor = COALESCE(excluded.cursor, sync_cursor.cursor), "
        "last_success_at = excluded.last_success_at, last_run_id = excluded.last_run_id",
        entity, page.next_cursor, format_utc_millis(now), run_id);
    transaction.commit();
    // Counts what the page carried, not rows changed: 3 records and 2 tombstones give 5.
    return page.records.size() + page.tombstones.size();
  });
}

// The rows go as a whole, so the last success time and run id are lost with the cursors.
Result<void> clear_sync_cursors(Connection& connection) {
  return sqlite_guarded([&]() -> Result<void> {
    connection.execute("DELETE FROM sync_cursor");
    return {};
  });
}

Result<void> reset_cashier_cursor(Connection& connection) {
  return sqlite_guarded([&]() -> Result<void> {
    connection.execute("DELETE FROM sync_cursor WHERE doctype = 'cashier'");
    return {};
  });
}

Result<void> map_erp_identity(Connection& connection, std::string_view doctype, std::string_view local_id,
                              std::string_view erp_name, std::optional<std::string_view> last_server_modified,
                              Instant now) {
  return sqlite_guarded([&]() -> Result<void> {
    // Frees the name first, because the upsert below resolves only a clash on the same doctype and
    // local_id.
    connection.execute("DELETE FROM erp_identity_map WHERE doctype = ?1 AND erp_name = ?2 AND local_id != ?3", doctype,
                       erp_name, local_id);
    connection.execute(
        "INSERT INTO erp_identity_map (doctype, local_id, erp_name, last_server_modified, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT(doctype, local_id) DO UPDATE SET erp_name = excluded.erp_name, "
        "last_server_modified = excluded.last_server_modified",
        doctype, local_id, erp_name, last_server_modified, format_utc_millis(now));
    return {};
  });
}

}  // namespace pos
