#pragma once

// Opening the database: the connection set up, the recorded migration history
// checked against the build, and every pending migration applied.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/migration.hpp"
#include "pos-core/src/db/sqlite.hpp"

namespace pos {

// What a database is brought to: the core list, then each module in order.
struct SchemaLists {
  std::span<const Migration> core;
  std::span<const MigrationModule> modules;
};

// A history row as read back.
struct AppliedMigration {
  std::int64_t version;
  std::string name;
  std::string checksum;
};

// The safety copy of one open: taken by the first migration step that changes
// a database which already held data, and by no later step of that open.
struct BackupRule {
  std::filesystem::path backups_dir;
  bool existing_database = false;
  bool taken = false;
};

// What every connection `open_database` opens is set up with: the busy
// timeout, foreign keys, the WAL, synchronous NORMAL, temporary data in memory,
// and the SQL function lower_case(text) (the Unicode lower case of
// `lower_case`).
void set_up_connection(Connection& connection);

// Opens (or creates) the database file, sets the connection up and applies
// every pending migration, refusing a history that disagrees with the build.
// A file on disk is kept 0600 (with its -wal and -shm) in a 0700 folder, and
// what a killed backup left in `backups_dir` is cleared first.
Result<Connection> open_database(const std::filesystem::path& path, const std::filesystem::path& backups_dir,
                                 const SchemaLists& lists, Instant now);

// The module step of the open on its own; without a backup rule nothing is
// copied first.
Result<void> migrate_modules(Connection& connection, std::span<const MigrationModule> modules, BackupRule* backup,
                             Instant now);

// SHA-256 of the SQL with CR LF read as LF, as 64 lower-case hex digits.
std::string migration_checksum(std::string_view sql);

// The migrations of `known` still to apply, in its order, or the refusal of a
// history that is newer, edited or has gaps. `prefix` starts each refusal.
Result<std::vector<Migration>> check_migration_history(std::span<const AppliedMigration> applied,
                                                       std::span<const Migration> known, std::string_view prefix);

// Applies each migration in a transaction of its own together with its
// history row: the core's when `module` is absent, else the module's.
Result<void> apply_migrations(Connection& connection, std::span<const Migration> pending,
                              std::optional<std::string_view> module, Instant now);

}  // namespace pos
