#pragma once

// The `settings` table: one value per key, and the till's settings record
// loaded from it. Each function runs on the caller's connection.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/database.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/device/settings.hpp"

namespace pos {

// The value stored under `key`; none when there is no row.
Result<std::optional<std::string>> read_setting(Connection& connection, std::string_view key);

// Inserts or replaces the row of `key`.
Result<void> put_setting(Connection& connection, std::string_view key, std::string_view value, Instant now);

// No row for `key` is no failure.
Result<void> delete_setting(Connection& connection, std::string_view key);

// `Settings::load` as a job of its own.
Result<Settings> load_settings_job(Database& database);

}  // namespace pos
