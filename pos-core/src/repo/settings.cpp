/*
 * Stores text values by key and builds the till's settings record from the one under
 * "app_settings". Loading starts from defaults, lays the stored JSON over them when it can be
 * read, then fills in the scale barcode's decimals if they are still unset.
 */
#include "pos-core/src/repo/settings.hpp"

#include <tuple>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/repo/profile.hpp"

namespace pos {

Result<std::optional<std::string>> read_setting(Connection& connection, std::string_view key) {
  return sqlite_guarded([&]() -> Result<std::optional<std::string>> {
    auto row = connection.query_row<std::string>("SELECT value FROM settings WHERE key = ?1", key);
    if (!row) return std::nullopt;
    // Moves the text out of the local row, which is not used again.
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

Result<void> delete_setting(Connection& connection, std::string_view key) {
  return sqlite_guarded([&]() -> Result<void> {
    connection.execute("DELETE FROM settings WHERE key = ?1", key);
    return {};
  });
}

Result<Settings> Settings::load(Connection& connection) {
  TRY_ASSIGN(const auto stored, read_setting(connection, "app_settings"));
  Settings settings;
  if (stored) {
    // An unreadable value is left in place and not reported.
    if (auto read = read_json_text(*stored, read_settings)) settings = std::move(*read);
  }
  // This can fail the whole load, unlike unreadable settings text, which leaves the defaults.
  TRY_ASSIGN(const auto precision, cached_currency_precision(connection));
  auto& scale = settings.scale_barcode;
  if (!scale.value_decimals) {
    // A configured number is kept. Otherwise a weight gets 3 decimals and any other value type
    // takes the cached currency precision.
    scale.value_decimals = scale.value_type == ScaleValueType::weight ? std::optional<std::uint32_t>(3) : precision;
  }
  return settings;
}

Result<Settings> load_settings_job(Database& database) {
  return database.run([](Connection& connection) { return Settings::load(connection); });
}

}  // namespace pos
