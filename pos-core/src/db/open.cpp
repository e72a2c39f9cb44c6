#include "pos-core/src/db/open.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <fmt/core.h>
#include <sqlite3.h>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/identifiers.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/sha256.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/backup.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/db/schema_capture.hpp"
#include "pos-core/src/platform/private_folder.hpp"

namespace pos {

namespace fs = std::filesystem;

namespace {

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

constexpr std::string_view kCoreHistoryTable = R"sql(CREATE TABLE IF NOT EXISTS migration_history (
    version INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    checksum TEXT NOT NULL,
    applied_at TEXT NOT NULL
))sql";

constexpr std::string_view kModuleHistoryTable = R"sql(CREATE TABLE IF NOT EXISTS module_migration_history (
    module TEXT NOT NULL,
    version INTEGER NOT NULL,
    name TEXT NOT NULL,
    checksum TEXT NOT NULL,
    applied_at TEXT NOT NULL,
    PRIMARY KEY (module, version)
))sql";

// A database of its own on disk: not ":memory:", a temporary database ("")
// or a "file:" URI, whose files SQLite names itself.
bool is_database_file(const fs::path& path) {
  const std::string& text = path.native();
  return !text.empty() && text != ":memory:" && !text.starts_with("file:");
}

std::error_code last_error() { return {errno, std::generic_category()}; }

// Brings an existing file to 0600; a missing one is fine. Left alone when
// already right, so a read-only medium still opens.
std::error_code make_owner_only(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return errno == ENOENT ? std::error_code() : last_error();
  if ((info.st_mode & 07777) == 0600 || ::chmod(file.c_str(), 0600) == 0) return {};
  return last_error();
}

// A folder only this user may narrow: its own, and not a shared sticky one
// such as /tmp.
bool narrowable_folder(const fs::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return true;  // made below
  return info.st_uid == ::geteuid() && (info.st_mode & S_ISVTX) == 0;
}

// The live data readable by its owner alone: the folder 0700, the file and
// what SQLite keeps beside it 0600. The file is made before SQLite opens it,
// so it never exists with the umask's wider mode, and SQLite gives the files
// it adds the mode of the database file.
Result<void> make_database_private(const fs::path& path) {
  const fs::path folder = path.parent_path();
  if (!folder.empty() && narrowable_folder(folder)) {
    if (const std::error_code error = make_private_folder(folder)) return std::unexpected(io_error(error));
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(io_error(last_error()));
  ::close(fd);
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    if (const std::error_code error = make_owner_only(fs::path(path).concat(suffix))) {
      return std::unexpected(io_error(error));
    }
  }
  return {};
}

bool holds_migrated_data(Connection& connection) {
  const auto tables = connection.query_row<std::int64_t>(
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1", "migration_history");
  if (!tables || std::get<0>(*tables) == 0) return false;
  const auto newest = connection.query_row<std::optional<std::int64_t>>("SELECT MAX(version) FROM migration_history");
  return newest && std::get<0>(*newest).value_or(0) > 0;
}

// One history table against one compiled-in list.
Result<void> migrate_list(Connection& connection, std::span<const Migration> known,
                          std::optional<std::string_view> module, BackupRule* backup, Instant now) {
  TRY_ASSIGN(const auto applied, sqlite_guarded([&]() -> Result<std::vector<AppliedMigration>> {
               connection.execute_batch(module ? kModuleHistoryTable : kCoreHistoryTable);
               return read_history(connection, module);
             }));
  const std::string prefix = module ? fmt::format("{}: ", *module) : std::string();
  TRY_ASSIGN(const auto pending, check_migration_history(applied, known, prefix));
  if (pending.empty()) return {};

  const bool holds_data = !applied.empty() || (module && backup != nullptr && backup->existing_database);
  if (backup != nullptr && holds_data && !backup->taken) {
    TRY(backup_database(connection, backup->backups_dir, now));
    backup->taken = true;
  }
  return apply_migrations(connection, pending, module, now);
}

// SQL's lower_case(text): the text in the Unicode lower case of `lower_case`,
// so that a search folds both sides alike (SQLite's own lower() folds ASCII
// only). NULL stays NULL.
void sql_lower_case(sqlite3_context* context, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const int size = sqlite3_value_bytes(argv[0]);
  // Most texts searched (numbers, names) are ASCII: folded here without a
  // copy of their own.
  constexpr int kShort = 256;
  if (text != nullptr && size <= kShort) {
    char folded[kShort];
    bool ascii = true;
    for (int i = 0; i < size && ascii; ++i) {
      const char c = text[i];
      ascii = static_cast<unsigned char>(c) < 0x80;
      folded[i] = ascii_lower(c);
    }
    if (ascii) {
      sqlite3_result_text(context, folded, size, SQLITE_TRANSIENT);
      return;
    }
  }
  try {
    const std::string lower = lower_case(std::string_view(text == nullptr ? "" : text, static_cast<std::size_t>(size)));
    sqlite3_result_text(context, lower.data(), static_cast<int>(lower.size()), SQLITE_TRANSIENT);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(context);
  }
}

// Turns the connection's triggers off for its lifetime: rows written back as
// the migrations left them have had their triggers' effects already.
class TriggersOff {
 public:
  explicit TriggersOff(Connection& connection) : connection_(connection) {
    set(-1, &was_);  // -1 reads the setting only
    set(0, nullptr);
  }
  // On a failure already under way: the transaction is rolled back anyway.
  ~TriggersOff() {
    if (!restored_) sqlite3_db_config(connection_.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, was_, nullptr);
  }
  TriggersOff(const TriggersOff&) = delete;
  TriggersOff& operator=(const TriggersOff&) = delete;

  // Puts the setting back and checks that it took: a connection handed back
  // with triggers off would keep every trigger silent.
  void restore() {
    int now = -1;
    set(was_, &now);
    restored_ = true;
    if (now != was_) throw SqliteError(SQLITE_ERROR, "triggers could not be turned back on");
  }

 private:
  void set(int on, int* now) {
    const int rc = sqlite3_db_config(connection_.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, on, now);
    if (rc != SQLITE_OK) connection_.throw_error(rc);
  }

  Connection& connection_;
  int was_ = 1;
  bool restored_ = false;
};

// Runs one captured statement: ?1 is the open's time, ?2 and on the values
// drawn for this database, each drawn once, on first use.
void run_captured(Connection& connection, std::string_view sql, std::string_view applied_at,
                  std::vector<std::string>& draws) {
  sqlite3_stmt* raw = nullptr;
  const int prepared = sqlite3_prepare_v2(connection.handle(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw, sqlite3_finalize);
  if (prepared != SQLITE_OK) connection.throw_error(prepared);
  for (int index = 1; index <= sqlite3_bind_parameter_count(raw); ++index) {
    if (sqlite3_bind_parameter_name(raw, index) == nullptr) continue;
    std::string_view value = applied_at;
    if (index > 1) {
      const auto draw = static_cast<std::size_t>(index - 2);
      while (draws.size() <= draw) {
        unsigned char bytes[16];
        sqlite3_randomness(sizeof bytes, bytes);
        draws.push_back(lower_hex(bytes));
      }
      value = draws[draw];
    }
    const int bound = sqlite3_bind_text(raw, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    if (bound != SQLITE_OK) connection.throw_error(bound);
  }
  const int stepped = sqlite3_step(raw);
  if (stepped != SQLITE_DONE && stepped != SQLITE_ROW) connection.throw_error(stepped);
}

bool triggers_on(Connection& connection) {
  int on = 0;
  return sqlite3_db_config(connection.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &on) == SQLITE_OK && on == 1;
}

// A database nobody has written to: no schema entry and a bare header.
bool untouched(Connection& connection) {
  const auto entries = connection.query_row<std::int64_t>("SELECT COUNT(*) FROM sqlite_master");
  const auto user_version = connection.query_row<std::int64_t>("PRAGMA user_version");
  const auto application_id = connection.query_row<std::int64_t>("PRAGMA application_id");
  return entries && std::get<0>(*entries) == 0 && user_version && std::get<0>(*user_version) == 0 && application_id &&
         std::get<0>(*application_id) == 0;
}

}  // namespace

bool make_from_capture(Connection& connection, const SchemaCapture& capture, Instant now) {
  {
    Transaction transaction(connection, TransactionKind::immediate);
    if (!untouched(connection)) return false;
    {
      TriggersOff triggers_off(connection);
      connection.execute_batch("PRAGMA defer_foreign_keys = ON");
      const std::string applied_at = format_utc_millis(now);
      std::vector<std::string> draws;
      for (const auto sql : capture.statements) run_captured(connection, sql, applied_at, draws);
      triggers_off.restore();
    }
    transaction.commit();
  }
  for (const auto& row : capture.history) log_info("applied migration", {{"migration", std::string(row.name)}});
  return true;
}

bool capture_of(const SchemaCapture& capture, const SchemaLists& lists) {
  // The migrator's own check of each list's rows: none newer, edited or
  // pending.
  std::size_t at = 0;
  auto same = [&](std::string_view module, std::span<const Migration> list) {
    std::vector<AppliedMigration> rows;
    for (; at < capture.history.size() && capture.history[at].module == module && rows.size() < list.size(); ++at) {
      const auto& row = capture.history[at];
      rows.push_back({row.version, std::string(row.name), std::string(row.checksum)});
    }
    const auto pending = check_migration_history(rows, list, {});
    // Names as well: they are what the history and the log show.
    return !list.empty() && rows.size() == list.size() && pending && pending->empty() &&
           std::ranges::equal(rows, list, {}, &AppliedMigration::name, &Migration::name);
  };
  if (!same({}, lists.core)) return false;
  for (const auto& module : lists.modules) {
    if (!same(module.name, module.migrations)) return false;
  }
  return at == capture.history.size();
}

std::vector<AppliedMigration> read_history(Connection& connection, std::optional<std::string_view> module) {
  using Row = std::tuple<std::int64_t, std::string, std::string>;
  const std::vector<Row> rows =
      module ? connection.query<std::int64_t, std::string, std::string>(
                   "SELECT version, name, checksum FROM module_migration_history WHERE module = ?1 ORDER BY version",
                   *module)
             : connection.query<std::int64_t, std::string, std::string>(
                   "SELECT version, name, checksum FROM migration_history ORDER BY version");
  std::vector<AppliedMigration> applied;
  applied.reserve(rows.size());
  for (const auto& [version, name, checksum] : rows) applied.push_back({version, name, checksum});
  return applied;
}

void set_up_connection(Connection& connection) {
  sqlite3_busy_timeout(connection.handle(), static_cast<int>(kBusyTimeout.count()));
  const int made = sqlite3_create_function_v2(connection.handle(), "lower_case", 1,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                              sql_lower_case, nullptr, nullptr, nullptr);
  if (made != SQLITE_OK) connection.throw_error(made);
  connection.execute_batch("PRAGMA foreign_keys = ON");
  const auto mode = connection.query_row<std::string>("PRAGMA journal_mode = WAL");
  const std::string answer = mode ? std::get<0>(*mode) : std::string();
  std::string lower = answer;
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower != "wal" && lower != "memory") log_warn("WAL journal mode not available", {{"mode", answer}});
  connection.execute_batch("PRAGMA synchronous = NORMAL");
  // Statement journals and temporary tables stay in memory: a statement whose
  // triggers touch more than 16 pages would otherwise spill its journal to a
  // temporary file, created and deleted within the statement.
  connection.execute_batch("PRAGMA temp_store = MEMORY");
}

std::string migration_checksum(std::string_view sql) {
  std::string text;
  text.reserve(sql.size());
  for (std::size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] == '\r' && i + 1 < sql.size() && sql[i + 1] == '\n') continue;
    text.push_back(sql[i]);
  }
  return sha256_hex(text);
}

Result<std::vector<Migration>> check_migration_history(std::span<const AppliedMigration> applied,
                                                       std::span<const Migration> known, std::string_view prefix) {
  auto find_known = [&](std::int64_t version) { return std::ranges::find(known, version, &Migration::version); };
  for (const auto& row : applied) {
    const auto migration = find_known(row.version);
    if (migration == known.end()) {
      return std::unexpected(CoreError::database(fmt::format(
          "{}database schema version {} ({}) is newer than this app supports", prefix, row.version, row.name)));
    }
    if (migration_checksum(migration->sql) != row.checksum) {
      return std::unexpected(CoreError::database(
          fmt::format("{}migration {} checksum mismatch; refusing to open the database", prefix, row.name)));
    }
  }
  std::vector<Migration> pending;
  for (const auto& migration : known) {
    if (std::ranges::find(applied, migration.version, &AppliedMigration::version) == applied.end()) {
      pending.push_back(migration);
    }
  }
  if (!applied.empty()) {
    const auto newest = std::ranges::max(applied, {}, &AppliedMigration::version).version;
    if (std::ranges::any_of(pending, [&](const Migration& m) { return m.version < newest; })) {
      return std::unexpected(
          CoreError::database(fmt::format("{}migration history has gaps; refusing to migrate", prefix)));
    }
  }
  return pending;
}

Result<void> apply_migrations(Connection& connection, std::span<const Migration> pending,
                              std::optional<std::string_view> module, Instant now) {
  for (const auto& migration : pending) {
    TRY(sqlite_guarded([&]() -> Result<void> {
      connection.execute_batch("BEGIN IMMEDIATE");
      return {};
    }));
    try {
      connection.execute_batch(migration.sql);
      const std::string checksum = migration_checksum(migration.sql);
      const std::string applied_at = format_utc_millis(now);
      if (module) {
        connection.execute(
            "INSERT INTO module_migration_history (module, version, name, checksum, applied_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5)",
            *module, migration.version, migration.name, checksum, applied_at);
      } else {
        connection.execute(
            "INSERT INTO migration_history (version, name, checksum, applied_at) VALUES (?1, ?2, ?3, ?4)",
            migration.version, migration.name, checksum, applied_at);
      }
    } catch (const SqliteError& error) {
      sqlite3_exec(connection.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
      return std::unexpected(CoreError::database(fmt::format("migration {} failed: {}", migration.name, error.what())));
    }
    TRY(sqlite_guarded([&]() -> Result<void> {
      try {
        connection.execute_batch("COMMIT");
      } catch (const SqliteError&) {
        if (connection.in_transaction()) sqlite3_exec(connection.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
      }
      return {};
    }));
    log_info("applied migration", {{"migration", migration.name}});
  }
  return {};
}

Result<void> check_module_names(std::span<const MigrationModule> modules) {
  for (const auto& module : modules) {
    if (!is_snake_name(module.name)) {
      return std::unexpected(CoreError::database(fmt::format("invalid migration module {}", module.name)));
    }
  }
  return {};
}

Result<void> migrate_modules(Connection& connection, std::span<const MigrationModule> modules, BackupRule* backup,
                             Instant now) {
  TRY(check_module_names(modules));
  for (const auto& module : modules) TRY(migrate_list(connection, module.migrations, module.name, backup, now));
  return {};
}

Result<Connection> open_database(const fs::path& path, const fs::path& backups_dir, const SchemaLists& lists,
                                 Instant now) {
  return open_database(path, backups_dir, lists, now, nullptr);
}

Result<Connection> open_database(const fs::path& path, const fs::path& backups_dir, const SchemaLists& lists,
                                 Instant now, const SchemaCapture* capture) {
  remove_stale_backup_partials(backups_dir);
  if (is_database_file(path)) TRY(make_database_private(path));
  TRY_ASSIGN(auto connection, sqlite_guarded([&]() -> Result<Connection> {
               auto opened = Connection::open(path, kOpenFlags);
               set_up_connection(opened);
               return opened;
             }));
  TRY_ASSIGN(const bool existing, sqlite_guarded([&]() -> Result<bool> { return holds_migrated_data(connection); }));
  TRY(check_module_names(lists.modules));
  if (!existing && capture != nullptr && capture_of(*capture, lists)) {
    try {
      if (make_from_capture(connection, *capture, now)) return connection;
    } catch (const SqliteError& error) {
      // Nothing of it was kept. A database another open holds is not ours to
      // migrate, nor a connection whose triggers stayed off to hand back.
      const int primary = error.code() & 0xff;
      if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED || !triggers_on(connection)) {
        return std::unexpected(database_error(error.what()));
      }
      log_warn("new database migrated: its capture failed", {{"error", error.what()}});
    }
  }
  BackupRule backup{backups_dir, existing};
  TRY(migrate_list(connection, lists.core, std::nullopt, &backup, now));
  TRY(migrate_modules(connection, lists.modules, &backup, now));
  return connection;
}

}  // namespace pos
