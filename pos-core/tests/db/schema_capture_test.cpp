/*
 * Checks that a schema captured from migration lists can replace running them on a new database. A
 * capture is made once from the lists and passed to open_database, which uses it only if the file
 * is untouched and the lists match the capture's history; otherwise the migrations run as usual.
 * Further tests cover capture_schema itself, which refuses SQL whose result could change from run
 * to run but accepts random values it can draw again. Captures and lists are passed as views, so
 * the objects behind them have to outlive each call.
 */
#include "pos-core/src/db/schema_capture.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "pos-core/src/db/core_migrations.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/schema_capture_check.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

const Instant kFirst{std::chrono::milliseconds(1'700'000'000'000)};
// 5001 ms is five seconds and one millisecond, so the two instants differ in both their seconds
// and their milliseconds.
const Instant kSecond = kFirst + std::chrono::milliseconds(5'001);

// lists() returns views, the module part pointing into this object, so a CoreLists must be a named
// object that outlives the lists taken from it.
struct CoreLists {
  std::array<MigrationModule, 2> modules{hub_push_module(), branch_module()};
  SchemaLists lists() const { return {core_migrations(), modules}; }
};

// Built on the first call and shared by the tests of this process, so the migrations aren't
// captured anew for each. A failed capture throws, which fails the calling test and leaves the
// static unset, so a later call tries again.
const CapturedSchema& core_capture() {
  static const CapturedSchema captured = [] {
    const CoreLists core;
    auto made = capture_schema(core.lists(), kFirst, kSecond);
    if (!made) throw std::runtime_error(made.error().message);
    // *made is an lvalue, so without std::move the whole capture would be copied.
    return std::move(*made);
  }();
  return captured;
}

TEST(SchemaCaptureTest, MakesTheDatabaseTheMigrationsMake) {
  const CoreLists core;
  const auto drawn =
      testing::expect_capture_makes_the_replayed_database(core_capture().view(), core.lists(),
                                                          "ALTER TABLE sync_lease ADD COLUMN later TEXT;\n"
                                                          "CREATE INDEX idx_sync_lease_later ON sync_lease (later);\n"
                                                          "UPDATE sync_lease SET later = 'set';\n");
  // The one value drawn afresh is the version in row 1 of pricing_version. A core migration that
  // stores another random value changes this set.
  EXPECT_EQ(drawn, (std::set<std::string>{"row pricing_version 1 version"}));
}

TEST(SchemaCaptureTest, OnlyAnUntouchedDatabaseOfTheSameListsIsMadeFromIt) {
  const CoreLists core;
  // The capture, marked so that its use shows.
  std::vector<std::string_view> statements(core_capture().view().statements.begin(),
                                           core_capture().view().statements.end());
  statements.emplace_back("CREATE TABLE made_from_capture (x)");
  const SchemaCapture marked{core_capture().view().history, statements};
  // One whose last statement fails at the open.
  std::vector<std::string_view> failing = statements;
  // Being last, it fails after the other statements have run, so the fallback also has to undo all
  // of their work before the migrations can start.
  failing.emplace_back("INSERT INTO no_such_table VALUES (1)");
  const SchemaCapture broken{core_capture().view().history, failing};

  std::vector<Migration> edited(core_migrations().begin(), core_migrations().end());
  // Only a comment is added, so the schema stays the same while the checksum changes. The string
  // needs a name of its own because the migration keeps just a view of it.
  const std::string edited_sql = std::string(edited.back().sql) + "\n-- edited\n";
  edited.back().sql = edited_sql;
  std::vector<Migration> renamed(core_migrations().begin(), core_migrations().end());
  // The SQL is left alone here, so the name by itself has to rule the capture out.
  renamed.back().name = "9999_renamed";
  const std::array<MigrationModule, 1> fewer{hub_push_module()};
  // before prepares the file ahead of the open, and null means there is no file yet. A null
  // capture stands for marked. made says whether the capture's marker table should exist, and
  // fell_back whether a failed capture should be logged.
  struct Case {
    const char* name;
    SchemaLists lists;
    std::function<void(Connection&)> before;
    bool made;
    const SchemaCapture* capture = nullptr;
    bool fell_back = false;
  };
  // The user version case has no tables, yet a nonzero user_version is enough to count as touched.
  // Lists that don't match pass over the capture silently; only the failing statement is logged.
  const std::vector<Case> cases = {
      {"untouched", core.lists(), nullptr, true},
      {"a migration edited", {edited, core.modules}, nullptr, false},
      {"a migration renamed", {renamed, core.modules}, nullptr, false},
      {"a module fewer", {core_migrations(), fewer}, nullptr, false},
      {"a table already there", core.lists(), [](Connection& db) { db.execute_batch("CREATE TABLE kept (x)"); }, false},
      {"a user version set", core.lists(), [](Connection& db) { db.execute_batch("PRAGMA user_version = 7"); }, false},
      {"a statement failing", core.lists(), nullptr, false, &broken, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempDir dir;
    if (c.before) {
      auto db = Connection::open(dir / "till.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
      c.before(db);
    }
    const testing::LogCapture log;
    auto db = open_database(dir / "till.db", dir / "backups", c.lists, kFirst, c.capture ? c.capture : &marked);
    ASSERT_TRUE(db) << db.error().message;
    EXPECT_EQ(std::ranges::count_if(log.lines(),
                                    [](const std::string& line) { return line.find("capture failed") != line.npos; }),
              c.fell_back ? 1 : 0);
    // The marker table comes from the capture alone, so its presence tells which way the database
    // was made.
    EXPECT_EQ(std::get<0>(
                  *db->query_row<std::int64_t>("SELECT COUNT(*) FROM sqlite_master WHERE name = 'made_from_capture'")),
              c.made ? 1 : 0);
    // Either way, the history must hold one row per core migration, or the next open would find
    // migrations pending.
    EXPECT_EQ(std::get<0>(*db->query_row<std::int64_t>("SELECT COUNT(*) FROM migration_history")),
              static_cast<std::int64_t>(c.lists.core.size()));
    // The connection handed back runs triggers again.
    const auto version = [&] { return db->query_row<std::string>("SELECT version FROM pricing_version"); };
    const auto before = version();
    // A trigger on item_group changes the pricing version, so with triggers still off the version
    // would stay as it was.
    db->execute("INSERT INTO item_group (name, updated_at) VALUES ('Teas', '2026-01-01')");
    EXPECT_NE(version(), before);
  }
}

TEST(SchemaCaptureTest, AModuleNameTheMigratorRefusesIsRefusedBeforeTheCapture) {
  const std::array<MigrationModule, 2> modules{hub_push_module(), branch_module()};
  std::vector<CapturedMigration> history(core_capture().view().history.begin(), core_capture().view().history.end());
  std::array<MigrationModule, 2> misnamed = modules;
  misnamed[1].name = "Pos-Branch";
  // Renames the module in the history as well, so that the capture matches the lists and could be
  // used. Otherwise the mismatch would send the open to the migrations, whose own name check would
  // hide a missing one here.
  for (auto& row : history) {
    if (row.module == modules[1].name) row.module = misnamed[1].name;
  }
  const SchemaCapture capture{history, core_capture().view().statements};
  const testing::TempDir dir;
  const auto db = open_database(dir / "till.db", dir / "backups", {core_migrations(), misnamed}, kFirst, &capture);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().message, "invalid migration module Pos-Branch");
}

TEST(SchemaCaptureTest, RefusesWhatASecondRunCannotRepeat) {
  struct Case {
    const char* sql;
    const char* refusal;
  };
  // The mixed-case names, the space in time () and the empty argument lists show that neither
  // spelling nor arguments let a clock function through. hex(randomblob(8)) is refused for its
  // differing results rather than by name, whereas the 32 lower-case digits of
  // lower(hex(randomblob(16))) are accepted in the next test. The last two cases run the same each
  // time, but their rows alone can't rebuild the search index.
  const Case cases[] = {
      {"CREATE TABLE t (at TEXT); INSERT INTO t VALUES (datetime('now'));", "uses datetime()"},
      {"CREATE TABLE t (at TEXT); INSERT INTO t VALUES (DateTime());", "uses datetime()"},
      {"CREATE TABLE t (at TEXT); INSERT INTO t VALUES (date());", "uses date()"},
      {"CREATE TABLE t (at TEXT); INSERT INTO t VALUES (time ());", "uses time()"},
      {"CREATE TABLE t (at INTEGER); INSERT INTO t VALUES (unixepoch());", "uses unixepoch()"},
      {"CREATE TABLE t (at INTEGER); INSERT INTO t VALUES (julianday());", "uses julianday()"},
      {"CREATE TABLE t (at TEXT); INSERT INTO t VALUES (strftime('%s'));", "uses strftime()"},
      {"CREATE TABLE t (at TEXT DEFAULT CURRENT_TIMESTAMP);", "uses current_timestamp"},
      {"CREATE TABLE t (at TEXT); INSERT INTO t VALUES (current_date);", "uses current_date"},
      {"CREATE TABLE t (at TEXT); INSERT INTO t VALUES (Current_Time);", "uses current_time"},
      {"CREATE TABLE t (at TEXT); UPDATE t SET at = 'NOW';", "uses 'now'"},
      {"CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (RANDOM());", "uses random()"},
      {"CREATE TABLE t (x REAL); INSERT INTO t VALUES (1.5);", "holds a REAL value"},
      {"CREATE TABLE t (x TEXT); INSERT INTO t VALUES (hex(randomblob(8)));", "differs between two runs"},
      // Rows written back with triggers off leave a search index unfilled.
      {"CREATE TABLE t (x TEXT); CREATE VIRTUAL TABLE t_fts USING fts5(x, content='t');"
       "CREATE TRIGGER t_ai AFTER INSERT ON t BEGIN INSERT INTO t_fts (rowid, x) VALUES (new.rowid, new.x); END;"
       "INSERT INTO t VALUES ('tea');",
       "the capture does not make"},
      // An index's own settings live in its shadow tables.
      {"CREATE VIRTUAL TABLE t_fts USING fts5(x); INSERT INTO t_fts (t_fts, rank) VALUES ('automerge', 8);",
       "the capture does not make"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    const Migration only[] = {{.version = 1, .name = "0001_only", .sql = c.sql}};
    const auto captured = capture_schema({only, {}}, kFirst, kSecond);
    ASSERT_FALSE(captured);
    EXPECT_NE(captured.error().message.find(c.refusal), std::string::npos) << captured.error().message;
  }
}

TEST(SchemaCaptureTest, AValueDrawnOnceIsDrawnAgainOnceWhereverItWasCopied) {
  // Table a gets one random value, b copies it, and a then gets a second. The capture has to
  // remember that the first two are one value and the third another, not simply draw three.
  const Migration only[] = {{.version = 1,
                             .name = "0001_only",
                             .sql = "CREATE TABLE a (v TEXT); CREATE TABLE b (v TEXT);\n"
                                    "INSERT INTO a VALUES (lower(hex(randomblob(16))));\n"
                                    "INSERT INTO b SELECT v FROM a;\n"
                                    "INSERT INTO a VALUES (lower(hex(randomblob(16))));"}};
  const SchemaLists lists{only, {}};
  const auto captured = capture_schema(lists, kFirst, kSecond);
  ASSERT_TRUE(captured) << captured.error().message;
  // Only a view, so captured has to stay alive through both opens.
  const SchemaCapture capture = captured->view();
  const testing::TempDir dir;
  std::set<std::string> firsts;
  for (const char* name : {"one.db", "two.db"}) {
    auto db = open_database(dir / name, dir / "backups", lists, kFirst, &capture);
    ASSERT_TRUE(db) << db.error().message;
    // Rowids follow the order of insertion, so rowid 1 is the copied value and rowid 2 the later
    // one.
    const auto [first, copied, second] = *db->query_row<std::string, std::string, std::string>(
        "SELECT (SELECT v FROM a WHERE rowid = 1), (SELECT v FROM b), (SELECT v FROM a WHERE rowid = 2)");
    EXPECT_EQ(copied, first);
    EXPECT_NE(second, first);
    firsts.insert(first);
  }
  // Two databases made from one capture must not share the value; a value frozen into the capture
  // would leave one entry.
  EXPECT_EQ(firsts.size(), 2U);
}

TEST(SchemaCaptureTest, TakesClockWordsThatAreOnlyNames) {
  // A plain text search would refuse this migration. The clock words sit in comments, quoted or
  // bracketed column names, longer identifiers such as current_time_zone, and the string
  // 'now-ish', none of which reads a clock.
  const Migration only[] = {
      {.version = 1,
       .name = "0001_only",
       .sql = "-- stamped with datetime('now') at the sale, not here\n"
              "CREATE TABLE t (event_date TEXT, \"time\" TEXT, [date] TEXT, random_seed INTEGER,"
              " current_time_zone TEXT);\n"
              "/* CURRENT_TIMESTAMP */ INSERT INTO t VALUES ('now-ish', 'noon', '2026', 4, 'utc');"}};
  const auto captured = capture_schema({only, {}}, kFirst, kSecond);
  EXPECT_TRUE(captured) << captured.error().message;
}

}  // namespace
}  // namespace pos
