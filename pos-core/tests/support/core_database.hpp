#pragma once

// A database with the core schema, for tests and benchmarks: no test framework
// here, a failed open throws.

#include <filesystem>
#include <stdexcept>
#include <utility>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/core_migrations.hpp"
#include "pos-core/src/db/database.hpp"
#include "pos-core/src/db/open.hpp"

namespace pos::testing {

// The file (or ":memory:") opened and migrated at `now`, its backups beside it;
// std::runtime_error with the open's message when that fails.
inline Connection open_core_database(const std::filesystem::path& path, Instant now) {
  auto opened = open_database(path, path.parent_path() / "backups", {core_migrations(), {}}, now);
  if (!opened) throw std::runtime_error(opened.error().message);
  return std::move(*opened);
}

// A fresh in-memory database with the core schema.
inline Connection core_connection(Instant now) { return open_core_database(":memory:", now); }

}  // namespace pos::testing
