/*
 * Opens the restaurant core on real folders and checks the database file, the log lines and the
 * errors after a first, a repeated and a failed start. The fixture holds the config and the data
 * path, and its opening helper throws on failure, so tests that expect a refusal call
 * open_restaurant_core themselves. One helper reads back the applied migrations and outbox
 * triggers; another takes a byte-for-byte snapshot of a folder, to show that a refused start
 * changed nothing. A core has to be released before its file is edited or opened again, so the
 * order of scopes and statements matters.
 */
#include "restaurant-core/src/service/start/open.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "pos-core/src/db/core_migrations.hpp"
#include "pos-core/src/platform/secret_store_memory.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/outbox.hpp"

namespace restaurant {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The 25 is the number of outbox rules and appears again in the schema checks below; adding or
// removing a rule changes them together.
constexpr std::string_view kRulesMade = "info restaurant outbox rules created made=25";

// Every file and folder below `folder` with the bytes of each file.
std::map<std::string, std::string> folder_contents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    // Folders are listed with a trailing slash and no content, so a newly made empty folder shows
    // up as a difference and cannot be mistaken for an empty file of that name.
    if (!entry.is_regular_file()) {
      contents[name + "/"] = "";
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    // Indexing creates the entry first, so an empty file is listed too. The stream buffer
    // iterators copy raw bytes and skip no whitespace.
    contents[name].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return contents;
}

std::vector<std::string> matching(const std::vector<std::string>& lines, std::string_view text) {
  std::vector<std::string> found;
  std::ranges::copy_if(lines, std::back_inserter(found),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  return found;
}

// First, last and count together expose gaps: 1, 24, 24 means versions 1 to 24 are all there,
// while a count of 23 would mean one is missing.
struct ModuleVersions {
  std::string module;
  std::int64_t first;
  std::int64_t last;
  std::int64_t count;

  bool operator==(const ModuleVersions&) const = default;
};

struct Schema {
  std::vector<std::int64_t> core;
  std::vector<ModuleVersions> modules;  // in the order they were applied
  std::int64_t rules = 0;
};

// Reads the applied state from inside the open app. Modules are sorted by their lowest rowid,
// which follows the order in which they were first recorded, and not by name.
Schema schema_of(pos::PosApp& app) {
  auto schema = app.db_task([](pos::Connection& db) {
    Schema read;
    for (const auto& [version] : db.query<std::int64_t>("SELECT version FROM migration_history ORDER BY version")) {
      read.core.push_back(version);
    }
    for (const auto& [module, first, last, count] : db.query<std::string, std::int64_t, std::int64_t, std::int64_t>(
             "SELECT module, MIN(version), MAX(version), COUNT(*) FROM module_migration_history "
             "GROUP BY module ORDER BY MIN(rowid)")) {
      read.modules.push_back({module, first, last, count});
    }
    for (const auto& rule : outbox::rules()) {
      const auto sql = db.query_row<std::string>("SELECT sql FROM sqlite_master WHERE name = ?1", rule.name);
      // A trigger counts only if its stored SQL equals the rule's text, so one with the right name
      // but a different body lowers the total.
      if (sql && std::get<0>(*sql) == rule.sql) ++read.rules;
    }
    return read;
  });
  if (!schema) throw std::runtime_error(schema.error().message);
  return *schema;
}

// The core's own migrations, all applied to a new file.
const auto kCoreVersions = static_cast<std::int64_t>(pos::core_migrations().size());

std::vector<std::int64_t> versions(std::int64_t last) {
  std::vector<std::int64_t> all;
  for (std::int64_t v = 1; v <= last; ++v) all.push_back(v);
  return all;
}

class OpenRestaurantCore : public ::testing::Test {
 protected:
  OpenRestaurantCore() {
    config.services.secret_store = std::make_shared<pos::MemorySecretStore>();
    config.app_version = "0.11.2";
    config.platform = "linux";
  }

  // Throws when the open fails, because a helper that returns a value cannot use ASSERT. The
  // caller owns the returned core; a test that ignores it lets go of it at the end of that
  // statement.
  OpenedCore opened() {
    auto core = open_restaurant_core(config, data);
    if (!core) throw std::runtime_error(core.error().message);
    return std::move(*core);
  }

  // Statements run on the closed database file, as another build would have.
  void change_file(const std::string& sql) {
    // Opened without the create flag, so a missing file is an error and not a new, empty database.
    auto db = pos::Connection::open(data / "tovira-restaurant.db", SQLITE_OPEN_READWRITE);
    db.execute_batch(sql);
  }

  pos::testing::TempDir dir;
  // Its parent is missing too.
  fs::path data = dir.path() / "roaming" / "com.tovira.restaurant";
  AppConfig config;
};

TEST_F(OpenRestaurantCore, FirstStartMakesTheWholeSchemaAndNoBackup) {
  // Started before the core is opened, because the lines to check are written during the opening.
  const pos::testing::LogCapture log;
  const OpenedCore core = opened();

  EXPECT_TRUE(fs::is_regular_file(data / "tovira-restaurant.db"));
  const Schema schema = schema_of(*core.app);
  EXPECT_EQ(schema.core, versions(kCoreVersions));
  EXPECT_THAT(schema.modules,
              ElementsAre(ModuleVersions{"pos_core_hub_push", 1, 1, 1}, ModuleVersions{"pos_core_branch", 1, 2, 2},
                          ModuleVersions{"tovira_restaurant", 1, 24, 24}));
  EXPECT_EQ(schema.rules, 25);

  const auto lines = log.lines();
  EXPECT_EQ(matching(lines, "restaurant outbox rules created"), std::vector<std::string>{std::string(kRulesMade)});
  // One line per migration: all of the core's, then 1, 2 and 24 for the three modules.
  EXPECT_EQ(matching(lines, "applied migration").size(), static_cast<std::size_t>(kCoreVersions) + 1u + 2u + 24u);
  EXPECT_THAT(lines, Not(Contains(HasSubstr("database backup written"))));
  EXPECT_FALSE(fs::exists(data / "backups"));

  EXPECT_EQ(config.shared->charge_problems.load(), 0);
  EXPECT_EQ(core.app->config().payment_terminal, pos::payment_terminal_settings({}));
  EXPECT_EQ(core.app->env().data_folder, data);
  EXPECT_EQ(core.app->env().app_version, "0.11.2");
  EXPECT_NE(core.app->registry().find_document_kind("Tovira Order"), nullptr);
}

TEST_F(OpenRestaurantCore, SecondStartAppliesNothingMakesNoRuleAndWritesNoBackup) {
  {
    // The inner block releases the first core before the second start opens the same file.
    const OpenedCore first = opened();
    ASSERT_TRUE(first.app->db_task([](pos::Connection& db) {
      db.execute_batch(
          "INSERT INTO rest_charge_check (invoice_local_id, order_local_id, copy_json, state, created_at) VALUES "
          "('inv-1', 'order-1', '[]', 'gap', '2026-03-07T09:00:00.000Z'), "
          "('inv-2', 'order-1', '[]', 'ok', '2026-03-07T09:00:00.000Z'), "
          "('inv-3', 'order-2', '[]', 'gap', '2026-03-07T09:00:00.000Z')");
    }));
  }

  const pos::testing::LogCapture log;
  const OpenedCore second = opened();

  const auto lines = log.lines();
  EXPECT_THAT(lines, Not(Contains(HasSubstr("applied migration"))));
  EXPECT_THAT(lines, Not(Contains(HasSubstr("restaurant outbox rules created"))));
  EXPECT_THAT(lines, Not(Contains(HasSubstr("database backup written"))));
  EXPECT_FALSE(fs::exists(data / "backups"));

  const Schema schema = schema_of(*second.app);
  EXPECT_EQ(schema.core, versions(kCoreVersions));
  EXPECT_EQ(schema.modules.size(), 3u);
  EXPECT_EQ(schema.rules, 25);
  // Two of the three rows inserted above are in the state gap, and the one marked ok does not
  // count. The number is worked out during the start, from rows already in the file.
  EXPECT_EQ(config.shared->charge_problems.load(), 2);
}

TEST_F(OpenRestaurantCore, AMissingRuleIsMadeAgainWithoutAMigration) {
  // The result is dropped on purpose of order: the core is gone when this statement ends, so the
  // next line can change the file on its own.
  opened();
  change_file("DROP TRIGGER rest_chain_on_insert");

  const pos::testing::LogCapture log;
  const OpenedCore again = opened();
  // Just the dropped trigger is made again, hence made=1 and not 25, and no migration is logged:
  // the rules are compared with the database apart from the migration history.
  EXPECT_EQ(matching(log.lines(), "restaurant outbox rules created"),
            std::vector<std::string>{"info restaurant outbox rules created made=1"});
  EXPECT_THAT(log.lines(), Not(Contains(HasSubstr("applied migration"))));
  EXPECT_EQ(schema_of(*again.app).rules, 25);
}

TEST_F(OpenRestaurantCore, AFolderThatCannotBeMadeFailsTouchingNoFile) {
  // A plain file stands where a parent folder is needed, so creating the data folder must fail.
  // The temporary stream closes at the end of the statement, so the snapshot below sees the
  // finished file.
  std::ofstream(dir / "blocker") << "not a folder";
  data = dir.path() / "blocker" / "com.tovira.restaurant";
  const auto before = folder_contents(dir.path());

  const pos::testing::LogCapture log;
  const auto core = open_restaurant_core(config, data);

  ASSERT_FALSE(core);
  EXPECT_EQ(core.error().kind, pos::CoreErrorKind::database);
  // The system's own text for the error is looked up, as its wording differs between platforms.
  EXPECT_EQ(core.error().message, "io error: " + std::make_error_code(std::errc::not_a_directory).message());
  EXPECT_EQ(folder_contents(dir.path()), before);
  EXPECT_TRUE(log.lines().empty());
}

struct NewerHistory {
  std::string name;
  std::string row;
  std::string message;
};

TEST_F(OpenRestaurantCore, AHistoryNewerThanTheBuildIsRefusedLeavingTheFileUnchanged) {
  // Version 99 lies beyond what the build knows, once in the core's history and once in the
  // module's. The messages differ only in the module name put in front.
  const std::vector<NewerHistory> cases = {
      {"core", "INSERT INTO migration_history VALUES (99, '0099_future', 'abc', '2026-03-07T09:00:00.000Z')",
       "database schema version 99 (0099_future) is newer than this app supports"},
      {"restaurant module",
       "INSERT INTO module_migration_history VALUES "
       "('tovira_restaurant', 99, '0099_future', 'abc', '2026-03-07T09:00:00.000Z')",
       "tovira_restaurant: database schema version 99 (0099_future) is newer than this app supports"},
  };
  for (const auto& newer : cases) {
    SCOPED_TRACE(newer.name);
    // Each case gets its own folder, since the previous one is left with a history that can no
    // longer be opened.
    const pos::testing::TempDir own;
    data = own.path() / "com.tovira.restaurant";
    opened();
    change_file(newer.row);
    const auto before = folder_contents(own.path());
    // Guards the comparison below, which would also pass if both snapshots had missed the database
    // file.
    ASSERT_TRUE(before.contains("com.tovira.restaurant/tovira-restaurant.db"));

    const auto core = open_restaurant_core(config, data);

    ASSERT_FALSE(core);
    EXPECT_EQ(core.error().kind, pos::CoreErrorKind::database);
    EXPECT_EQ(core.error().message, newer.message);
    // The snapshot covers the whole folder, so a backup or a side file left next to the database
    // would fail this as well.
    EXPECT_EQ(folder_contents(own.path()), before);
  }
}

TEST_F(OpenRestaurantCore, AFacadeRefusalKeepsTheMigrationsForTheNextStart) {
  // Without a secret store the open fails, but after the database has been created and migrated.
  // The second start must therefore find nothing left to apply, which shows that the failed start
  // kept its migrations.
  config.services.secret_store = nullptr;
  ASSERT_FALSE(open_restaurant_core(config, data));
  EXPECT_TRUE(fs::is_regular_file(data / "tovira-restaurant.db"));

  config.services.secret_store = std::make_shared<pos::MemorySecretStore>();
  const pos::testing::LogCapture log;
  const OpenedCore core = opened();
  EXPECT_THAT(log.lines(), Not(Contains(HasSubstr("applied migration"))));
  EXPECT_THAT(log.lines(), Not(Contains(HasSubstr("database backup written"))));
  EXPECT_EQ(schema_of(*core.app).core, versions(kCoreVersions));
}

}  // namespace
}  // namespace restaurant
