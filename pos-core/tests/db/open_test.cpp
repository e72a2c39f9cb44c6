/*
 * Opens real SQLite files in a temporary folder through open_database and checks what it leaves
 * behind: recorded migrations, backups, log lines, connection settings and file modes. The
 * fixture's open() fills in full migration lists and a fixed instant, so a test passes only the
 * argument it varies. Tests of an existing database open it twice, first to build a starting state
 * and then for the call under test, and the first connection has to be gone before the second open
 * unless a test holds it on purpose. The last tests call the checksum and history functions
 * directly, without a database.
 */
#include "pos-core/src/db/open.hpp"

#include <regex>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "pos-core/tests/support/killed_backups.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// The 123 milliseconds are there to show in the recorded time, which has to read
// 2026-12-21T09:30:00.123Z with all three digits.
const Instant kNow = sys_days{2026y / 12 / 21} + 9h + 30min + 123ms;

// Each entry builds on those before it: 2 alters the table made by 1, and 3 indexes its name
// column. Entry 2 holds two statements, so running just the first statement of a migration's text
// would lose table b.
constexpr Migration kCore[] = {
    {1, "0001_initial", "CREATE TABLE a (id INTEGER PRIMARY KEY, name TEXT NOT NULL);"},
    {2, "0002_more", "ALTER TABLE a ADD COLUMN note TEXT;\nCREATE TABLE b (id INTEGER PRIMARY KEY);"},
    {3, "0003_last", "CREATE INDEX idx_a_name ON a (name);"},
};
constexpr Migration kModule[] = {
    {1, "0001_first", "CREATE TABLE m (id INTEGER PRIMARY KEY);"},
    {2, "0002_second", "ALTER TABLE m ADD COLUMN flag INTEGER NOT NULL DEFAULT 0;"},
};
// This list refers to kModule rather than copying it, so kModule has to be defined first and live
// as long.
const MigrationModule kModules[] = {{"extra_module", kModule}};

constexpr fs::perms kOwnerFile = fs::perms::owner_read | fs::perms::owner_write;

fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions(); }
// concat adds the suffix to the file name with no separator, so x.db and -wal give x.db-wal, where
// operator/ would name a file inside x.db. It changes its object in place, hence the copy. An
// empty suffix gives the path itself.
fs::path beside(const fs::path& path, const char* suffix) { return fs::path(path).concat(suffix); }

// The process umask for the life of the object.
class Umask {
 public:
  // umask returns the old mask as it sets the new one, so one call both saves and replaces it. The
  // mask belongs to the whole process, so other threads see the change too.
  explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
  // A copy would restore the mask a second time, at the end of its own life.
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;
  ~Umask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

// The process's working folder for the life of the object.
class WorkingFolder {
 public:
  // The initializer reads the old folder before the body changes it; the other way round, the
  // destructor would return to the new folder.
  explicit WorkingFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  // A test's local object is destroyed before the fixture's members, so the process has left the
  // temporary folder by the time dir goes.
  ~WorkingFolder() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

// Takes a plain array as well, through the conversion to span. The result views the caller's
// array, and n must not exceed its size.
std::span<const Migration> first(std::span<const Migration> list, std::size_t n) { return list.first(n); }

class OpenDatabaseTest : public ::testing::Test {
 protected:
  fs::path db_path() const { return dir / "tovira-restaurant.db"; }
  fs::path backups() const { return dir / "backups"; }

  // Passing {} for the modules means no modules at all, not the default list.
  Result<Connection> open(std::span<const Migration> core = kCore, std::span<const MigrationModule> modules = kModules,
                          Instant now = kNow) {
    return open_database(db_path(), backups(), {core, modules}, now);
  }

  std::size_t backup_count() const {
    std::error_code ignored;
    // Iterating over a folder that doesn't exist would throw, and a test that expects no backup
    // may never have had one made, so a missing folder counts as zero.
    if (!fs::exists(backups(), ignored)) return 0;
    // Counts every entry, whatever its name, so a leftover beside a finished backup would raise
    // the number too.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(backups()), fs::directory_iterator()));
  }

  using HistoryRow = std::tuple<std::string, std::int64_t, std::string, std::string, std::string>;
  // Core rows get an empty module name so that both tables fit one row type. They come first, by
  // version, followed by the module rows by module and version, which lets tests compare whole
  // histories by position.
  static std::vector<HistoryRow> history(Connection& db) {
    auto rows = db.query<std::string, std::int64_t, std::string, std::string, std::string>(
        "SELECT '', version, name, checksum, applied_at FROM migration_history ORDER BY version");
    // Selecting from a missing table is an error, so the table is looked up first. COUNT(*) yields
    // a row even when nothing matches, which makes the dereference below valid.
    const auto module_table =
        db.query_row<std::int64_t>("SELECT COUNT(*) FROM sqlite_master WHERE name = 'module_migration_history'");
    if (std::get<0>(*module_table) == 0) return rows;
    auto modules = db.query<std::string, std::int64_t, std::string, std::string, std::string>(
        "SELECT module, version, name, checksum, applied_at FROM module_migration_history ORDER BY module, version");
    rows.insert(rows.end(), modules.begin(), modules.end());
    return rows;
  }

  testing::TempDir dir;
};

TEST_F(OpenDatabaseTest, NewFileGetsEveryMigrationAndNoBackup) {
  testing::LogCapture log;
  auto db = open();
  ASSERT_TRUE(db) << db.error().message;
  const auto rows = history(*db);
  const std::vector<std::pair<std::string, std::string>> expected = {{"", "0001_initial"},
                                                                     {"", "0002_more"},
                                                                     {"", "0003_last"},
                                                                     {"extra_module", "0001_first"},
                                                                     {"extra_module", "0002_second"}};
  // This has to stop the test on a mismatch, because the loop indexes expected by the positions of
  // rows.
  ASSERT_EQ(rows.size(), expected.size());
  const std::regex hex64("[0-9a-f]{64}");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(std::get<0>(rows[i]), expected[i].first);
    EXPECT_EQ(std::get<2>(rows[i]), expected[i].second);
    EXPECT_TRUE(std::regex_match(std::get<3>(rows[i]), hex64));
    EXPECT_EQ(std::get<4>(rows[i]), "2026-12-21T09:30:00.123Z");
  }
  // Positions count from zero, so rows[1] and kCore[1] are both version 2, 0002_more.
  EXPECT_EQ(std::get<3>(rows[1]), migration_checksum(kCore[1].sql));
  EXPECT_EQ(backup_count(), 0u);
  EXPECT_EQ(db->query_row<std::string>("PRAGMA journal_mode"), std::make_tuple(std::string("wal")));
  EXPECT_EQ(db->query_row<std::string>("PRAGMA integrity_check"), std::make_tuple(std::string("ok")));
  // foreign_keys, synchronous and temp_store belong to a connection and not to the file, so they
  // must be read from the one open_database returned. SQLite reports them as numbers: synchronous
  // 1 is NORMAL and temp_store 2 is MEMORY.
  EXPECT_EQ(db->query_row<std::int64_t>("PRAGMA foreign_keys"), std::make_tuple(std::int64_t{1}));
  EXPECT_EQ(db->query_row<std::int64_t>("PRAGMA synchronous"), std::make_tuple(std::int64_t{1}));
  EXPECT_EQ(db->query_row<std::int64_t>("PRAGMA temp_store"), std::make_tuple(std::int64_t{2}));
  const auto lines = log.lines();
  // Three core and two module migrations give five lines, so one extra message of any kind fails
  // here.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines.front(), "info applied migration migration=0001_initial");
}

TEST_F(OpenDatabaseTest, SecondOpenChangesNothing) {
  // The lambda runs at once and its connection ends with it, so the first open is over before the
  // log capture starts and its five lines aren't counted.
  auto before = [&] {
    auto db = open();
    return history(*db);
  }();
  testing::LogCapture log;
  // An hour later, so that a row written again would carry 10:30 and differ from the saved
  // history.
  auto db = open(kCore, kModules, kNow + 1h);
  ASSERT_TRUE(db);
  EXPECT_EQ(history(*db), before);
  EXPECT_EQ(backup_count(), 0u);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(OpenDatabaseTest, AppliesOnlyWhatIsMissingAfterOneBackup) {
  // Leaves core version 3 and both module migrations pending. The next open applies all three, yet
  // makes one backup for the whole open rather than one per list or migration.
  ASSERT_TRUE(open(first(kCore, 2), {}));
  auto db = open();
  ASSERT_TRUE(db) << db.error().message;
  EXPECT_EQ(history(*db).size(), 5u);
  EXPECT_EQ(backup_count(), 1u);
}

TEST_F(OpenDatabaseTest, PendingModuleMigrationOfACompleteCoreTakesOneBackup) {
  // The core list is complete here, so the pending module migration alone has to bring about the
  // backup.
  const MigrationModule partial[] = {{"extra_module", first(kModule, 1)}};
  ASSERT_TRUE(open(kCore, partial));
  ASSERT_TRUE(open());
  EXPECT_EQ(backup_count(), 1u);
}

TEST_F(OpenDatabaseTest, NewModuleOnAnExistingDatabaseTakesOneBackup) {
  ASSERT_TRUE(open(kCore, {}));
  ASSERT_TRUE(open());
  EXPECT_EQ(backup_count(), 1u);
}

TEST_F(OpenDatabaseTest, RefusesHistoriesThatDisagreeWithTheBuild) {
  struct Case {
    const char* name;
    const char* tamper;  // run on a fully migrated database
    const char* message;
  };
  // Each row breaks one rule. Version 30 lies beyond the build's 3; deleting 2 leaves 1 and 3 with
  // a hole between. The edited row also changes the stored name, which shows that the message
  // quotes the name from the database and not the compiled one. Module messages begin with the
  // module's name.
  const Case cases[] = {
      {"newer", "INSERT INTO migration_history VALUES (30, '0030_future', 'x', '2026-01-01T00:00:00.000Z')",
       "database schema version 30 (0030_future) is newer than this app supports"},
      {"edited", "UPDATE migration_history SET checksum = 'abc', name = '0002_renamed' WHERE version = 2",
       "migration 0002_renamed checksum mismatch; refusing to open the database"},
      {"gap", "DELETE FROM migration_history WHERE version = 2", "migration history has gaps; refusing to migrate"},
      {"module gap", "DELETE FROM module_migration_history WHERE version = 1",
       "extra_module: migration history has gaps; refusing to migrate"},
      {"module newer",
       "INSERT INTO module_migration_history VALUES ('extra_module', 9, '0009_x', 'x', '2026-01-01T00:00:00.000Z')",
       "extra_module: database schema version 9 (0009_x) is newer than this app supports"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what an earlier case may have left, so the count at the end belongs to this case
    // alone.
    fs::remove_all(dir.path() / "backups");
    fs::remove(db_path());
    {
      // The inner scope closes this connection before the refused open below.
      auto db = open();
      ASSERT_TRUE(db);
      db->execute_batch(c.tamper);
    }
    const auto refused = open();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), CoreError::database(c.message));
    // The histories are checked before a backup is made, so a refused open leaves none.
    EXPECT_EQ(backup_count(), 0u);
  }
}

TEST_F(OpenDatabaseTest, MissingLatestVersionIsSimplyApplied) {
  {
    auto db = open();
    // Without version 3 the history is 1, 2, which has no hole and reads as not yet finished,
    // unlike the loss of version 2. The index has to go as well, or running 0003_last again would
    // fail on an index that exists.
    db->execute_batch("DELETE FROM migration_history WHERE version = 3; DROP INDEX idx_a_name;");
  }
  auto db = open();
  ASSERT_TRUE(db) << db.error().message;
  EXPECT_EQ(history(*db).size(), 5u);
}

TEST_F(OpenDatabaseTest, InvalidModuleNameFailsAfterTheCoreIsApplied) {
  // An upper-case letter, a hyphen and an empty name are each refused.
  for (const char* name : {"Extra", "extra-module", ""}) {
    fs::remove(db_path());
    const MigrationModule bad[] = {{name, kModule}};
    EXPECT_EQ(open(kCore, bad).error(), CoreError::database(fmt::format("invalid migration module {}", name)));
    auto db = open(kCore, {});
    ASSERT_TRUE(db);
    // Three rows are the core list alone, so nothing was recorded under the refused name.
    EXPECT_EQ(history(*db).size(), 3u);
  }
}

TEST_F(OpenDatabaseTest, FailingMigrationIsRolledBackAndEarlierOnesKept) {
  // The first statement of 0002_broken succeeds and the second fails, so table c exists for a
  // moment and only a rollback removes it.
  constexpr Migration failing[] = {
      kCore[0],
      {2, "0002_broken", "CREATE TABLE c (id INTEGER);\nINSERT INTO missing_table VALUES (1);"},
      kCore[2],
  };
  const auto result = open(failing, kModules);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), CoreError::database("migration 0002_broken failed: no such table: missing_table"));
  // Opening with version 1 alone also proves that version 2 was not recorded, since a recorded 2
  // would be refused as newer than the list supports.
  auto db = open(first(kCore, 1), {});
  ASSERT_TRUE(db);
  EXPECT_EQ(history(*db).size(), 1u);
  EXPECT_EQ(db->query_row<std::int64_t>("SELECT COUNT(*) FROM sqlite_master WHERE name = 'c'"),
            std::make_tuple(std::int64_t{0}));
  EXPECT_FALSE(db->in_transaction());
}

TEST_F(OpenDatabaseTest, InMemoryDatabaseNeedsNoWarning) {
  testing::LogCapture log;
  auto db = open_database(":memory:", backups(), {kCore, kModules}, kNow);
  ASSERT_TRUE(db);
  // The migrations still log their own lines, so the log isn't empty; only mentions of WAL, a mode
  // that in-memory databases can't use, are ruled out.
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("WAL"), std::string::npos) << line;
}

TEST_F(OpenDatabaseTest, FileOnDiskIsReadableByItsOwnerAlone) {
  // A wide-open umask: nothing may lean on the user's being strict.
  const Umask open_umask(0);
  struct Case {
    const char* name;
    fs::path path;
    bool existing;  // a 0644 file with -wal and -shm, in a 0755 folder, while another connection has it
  };
  const Case cases[] = {
      {"new file in a new folder", dir / "data" / "tovira-restaurant.db", false},
      {"existing file tightened", dir / "old" / "tovira-restaurant.db", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = c.path.parent_path();
    // Declared outside the if so that it stays open until the end of the iteration. SQLite
    // normally deletes -wal and -shm when the last connection closes, and then there would be no
    // existing ones to tighten.
    std::optional<Connection> other;
    if (c.existing) {
      fs::create_directories(folder);
      other = Connection::open(c.path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
      other->execute_batch("PRAGMA journal_mode = WAL; CREATE TABLE kept (id INTEGER PRIMARY KEY);");
      // The empty suffix stands for the database file itself.
      for (const char* suffix : {"", "-wal", "-shm"}) {
        ASSERT_TRUE(fs::exists(beside(c.path, suffix))) << suffix;
        fs::permissions(beside(c.path, suffix), kOwnerFile | fs::perms::group_read | fs::perms::others_read);
      }
      fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    auto db = open_database(c.path, folder / "backups", {kCore, kModules}, kNow);
    ASSERT_TRUE(db) << db.error().message;
    EXPECT_EQ(mode_of(folder), fs::perms::owner_all);
    for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(mode_of(beside(c.path, suffix)), kOwnerFile) << suffix;
  }
}

TEST_F(OpenDatabaseTest, FoldersThatAreNotTheDatabasesOwnAreLeftAsTheyAre) {
  const fs::perms open_folder = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec;
  const fs::perms shared_folder = fs::perms::all | fs::perms::sticky_bit;
  fs::create_directories(dir / "shared");
  fs::permissions(dir / "shared", shared_folder);
  ASSERT_TRUE(open_database(dir / "shared" / "tovira.db", backups(), {kCore, kModules}, kNow));
  EXPECT_EQ(mode_of(dir / "shared"), shared_folder);
  EXPECT_EQ(mode_of(dir / "shared" / "tovira.db"), kOwnerFile);

  // Names SQLite reads itself are no file paths: nothing is made under them.
  fs::create_directories(dir / "uri");
  fs::permissions(dir / "uri", open_folder);
  // SQLite resolves a relative name against the working folder, so whatever these opens create
  // lands in uri, where the loop below looks.
  const WorkingFolder inside(dir / "uri");
  // SQLite takes the part between file: and the question mark as the name, here tovira.db. Handled
  // as a plain path, the whole text would become a file name.
  ASSERT_TRUE(open_database("file:tovira.db?cache=private", backups(), {kCore, kModules}, kNow));
  ASSERT_TRUE(open_database(":memory:", backups(), {kCore, kModules}, kNow));
  EXPECT_EQ(mode_of(dir / "uri"), open_folder);
  EXPECT_TRUE(fs::exists(dir / "uri" / "tovira.db"));
  // The prefix admits tovira.db and its -wal and -shm companions, while a file called :memory: or
  // one starting with file: fails.
  for (const auto& entry : fs::directory_iterator(dir / "uri")) {
    EXPECT_TRUE(entry.path().filename().string().starts_with("tovira.db")) << entry.path();
  }
}

TEST_F(OpenDatabaseTest, KilledBackupsAreClearedByTheNextOpen) {
  const testing::LogCapture quiet;
  constexpr int kRows = 3000;
  testing::make_sizeable_database(db_path(), kRows);
  const auto tally = testing::kill_backups_at_random(db_path(), backups(), 6, [&] {
    auto db = open();
    // A failed ASSERT leaves only this lambda, not the test around it.
    ASSERT_TRUE(db) << db.error().message;
    EXPECT_EQ(testing::partial_files(backups()), std::vector<std::string>{});
  });
  // Both tallies must be above zero, or the check for no partial files could pass with nothing to
  // clear.
  EXPECT_GT(tally.partials, 0u);
  EXPECT_GT(tally.journals, 0u);
  testing::expect_intact_backups(backups(), kRows);
}

TEST(MigrationHistory, ChecksumIgnoresWindowsLineEndings) {
  EXPECT_EQ(migration_checksum("CREATE TABLE a (\r\n  id INTEGER\r\n);\r\n"),
            migration_checksum("CREATE TABLE a (\n  id INTEGER\n);\n"));
  // Only the pair of carriage return and line feed is treated as a line feed; a lone carriage
  // return still changes the checksum.
  EXPECT_NE(migration_checksum("CREATE TABLE a (\r  id INTEGER);"),
            migration_checksum("CREATE TABLE a (\n  id INTEGER);"));
  EXPECT_EQ(migration_checksum(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(MigrationHistory, PendingFollowsTheCompiledListOrder) {
  // The checksum has to be the real one for kCore[0], since a recorded version whose checksum
  // differs is refused instead of yielding a pending list.
  const std::vector<AppliedMigration> applied = {{1, "0001_initial", migration_checksum(kCore[0].sql)}};
  const auto pending = check_migration_history(applied, kCore, "");
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 2u);
  EXPECT_EQ((*pending)[0].name, "0002_more");
  EXPECT_EQ((*pending)[1].name, "0003_last");
  EXPECT_TRUE(check_migration_history({}, {}, "")->empty());
}

}  // namespace
}  // namespace pos
