#include "pos-core/src/repo/branch/branch_terminal_bootstrap.hpp"

#include "pos-core/src/db/guard.hpp"

namespace pos {

Result<void> keep_terminal_bootstrap(Connection& connection, std::string_view device_id,
                                     std::string_view bootstrap_json, Instant fetched_at) {
  return sqlite_guarded([&] {
    connection.execute(
        "INSERT INTO branch_terminal_bootstrap (device_id, bootstrap_json, fetched_at) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (device_id) DO UPDATE SET bootstrap_json = excluded.bootstrap_json, "
        "fetched_at = excluded.fetched_at",
        device_id, bootstrap_json, format_utc_millis(fetched_at));
  });
}

}  // namespace pos
