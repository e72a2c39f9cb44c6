/*
 * Keeps one progress row per entity in `sync_cursor` and ties local documents to server names in
 * `erp_identity_map`. The pull reads a cursor, applies a page and saves the next cursor; deleting
 * a row makes the following read start over.
 */
#include "pos-core/src/repo/sync/sync_cursor.hpp"

#include "pos-core/src/db/guard.hpp"

namespace pos {

Result<std::optional<std::string>> read_sync_cursor(Connection& connection, std::string_view entity) {
  return sqlite_guarded([&]() -> Result<std::optional<std::string>> {
    const auto row =
        connection.query_row<std::optional<std::string>>("SELECT cursor FROM sync_cursor WHERE doctype = ?1", entity);
    // No row and a row with a NULL cursor both come out as nothing.
    return row ? std::get<0>(*row) : std::nullopt;
  });
}

Result<void> save_sync_cursor(Connection& connection, std::string_view entity,
                              const std::optional<std::string>& next_cursor, Instant now, std::string_view run_id) {
  return sqlite_guarded([&]() -> Result<void> {
    // COALESCE keeps the old position when the page brings none: with 'c5' stored and no next
    // cursor, 'c5' stays while the time and run id still move on.
    connection.execute(
        "INSERT INTO sync_cursor (doctype, cursor, last_success_at, last_run_id) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT(doctype) DO UPDATE SET cursor = COALESCE(excluded.cursor, sync_cursor.cursor), "
        "last_success_at = excluded.last_success_at, last_run_id = excluded.last_run_id",
        entity, next_cursor, format_utc_millis(now), run_id);
    return {};
  });
}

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
    // Runs before the insert, whose ON CONFLICT covers only doctype and local_id and would not
    // absorb another document's claim on the name. Both statements belong in one caller
    // transaction.
    connection.execute("DELETE FROM erp_identity_map WHERE doctype = ?1 AND erp_name = ?2 AND local_id != ?3", doctype,
                       erp_name, local_id);
    // Mapping the same document again keeps its created_at but replaces last_server_modified, even
    // with NULL.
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
