#pragma once

// A till's database file with the core's and the restaurant's migrations, as
// the application opens it.

#include <filesystem>
#include <stdexcept>
#include <utility>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/core_migrations.hpp"
#include "pos-core/src/db/open.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "restaurant-core/src/migrations.hpp"

namespace restaurant::testing {

// Opens (creating and migrating when new) the database at `path`, backups
// beside it; throws when it cannot.
inline pos::Connection open_restaurant_database(const std::filesystem::path& path, pos::Instant now) {
  const pos::testing::LogCapture quiet;
  const pos::MigrationModule modules[] = {pos::hub_push_module(), pos::branch_module(), restaurant_module()};
  auto db = pos::open_database(path, path.parent_path() / "backups", {pos::core_migrations(), modules}, now);
  if (!db) throw std::runtime_error(db.error().message);
  return std::move(*db);
}

}  // namespace restaurant::testing
