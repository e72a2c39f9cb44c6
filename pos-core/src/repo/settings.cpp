#include "pos-core/src/repo/settings.hpp"

#include <tuple>

#include "pos-core/src/db/guard.hpp"

namespace pos {

Result<std::optional<std::string>> read_setting(Connection& connection, std::string_view key) {
  return sqlite_guarded([&]() -> Result<std::optional<std::string>> {
    auto row = connection.query_row<std::string>("SELECT value FROM settings WHERE key = ?1", key);
    if (!row) return std::nullopt;
    return std::move(std::get<0>(*row));
  });
}

Result<void> put_setting(Connection& connection, std::string_view key, std::string_view value, Instant now) {
  return sqlite_guarded([&]() -> Result<void> {
    connection.execute(
        "INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, ?3) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
        key, value, format_utc_millis(now));
    return {};
  });
}

}  // namespace pos
