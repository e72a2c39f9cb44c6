/*
 * Checks the SQL triggers and indexes that `ensure` installs on the outbox tables, which decide
 * what each queued event has to wait for. Small builders make `Event` values, `insert_sql` turns
 * them into rows, and the other `*_sql` helpers write the same updates a sync would. The triggers
 * react to those statements by relinking `depends_on_event_id` and by keeping `rest_chain` and
 * `rest_outbox_put_off` up to date. The fixtures then read a whole table back as one line of text,
 * so a single comparison covers every row. `ensure` has to run before rows are queued for the
 * triggers to see them, apart from the tests where it rebuilds the chain from rows already there.
 */
#include "restaurant-core/src/outbox.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "pos-core/src/base/sha256.hpp"
#include "pos-core/src/db/core_migrations.hpp"
#include "pos-core/src/db/database.hpp"
#include "pos-core/src/db/open.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/query_plan.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/migrations.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant::outbox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// The same moment, 2026-12-21T11:00Z, that `insert_sql` writes as created_at and updated_at; the
// sync statements default to an hour or more later.
const pos::Instant kOpenedAt = sys_days{2026y / 12 / 21} + 11h;
// Filled in with the number of rules made and compared with the whole log line, level word
// included.
constexpr const char* kMade = "info restaurant outbox rules created made={}";

pos::Connection open_migrated(const fs::path& path) { return testing::open_restaurant_database(path, kOpenedAt); }

// Outbox rows and the delivery statements of the sync, as plain SQL.

struct Event {
  std::string id;
  std::string type;
  std::string local_id;
  std::string payload;
  int seq;
  // The first five fields are given by position in the builders; the ones from here on have
  // defaults, so a plain event is a pending update that waits for nothing.
  std::string operation = "update";
  std::string state = "pending";
  // Holds SQL text, not a value: it is pasted into the INSERT without quotes, so it is either the
  // bare word NULL or an id already in quotes.
  std::string depends = "NULL";
};

// An order's change, or with `merge_into` its merge into that order.
Event change(std::string id, int seq, std::string order, std::string merge_into = {}) {
  // Leaves `operation` at its default "update", with an empty payload object that names no other
  // order.
  if (merge_into.empty()) return {id, "Tovira Order", std::move(order), "{}", seq};
  // The sixth value replaces the default operation with "transfer". Both are needed for a merge:
  // the related-events test has a case where the same payload under "update" links nothing. The
  // doubled braces are how fmt writes a single one.
  return {id, "Tovira Order", std::move(order), fmt::format(R"({{"merge_into":"{}"}})", merge_into), seq, "transfer"};
}

// A bill is its own aggregate, "inv-" plus the event id, and names its order only inside the
// payload. The chain's order key for a bill therefore has to come from the JSON: `bill("C", 3,
// "X")` shows up in `chain()` as "C 3 X - 0 0".
Event bill(std::string id, int seq, const std::string& order) {
  return {id, "Sales Invoice", "inv-" + id,
          fmt::format(R"({{"extensions":{{"tovira_restaurant":{{"order_local_id":"{}"}}}}}})", order), seq};
}

// The payload is an empty object, so even a "Sales Invoice" made here belongs to no order and
// stays out of the chain, unlike one made by `bill`.
Event other(std::string id, int seq, std::string type) { return {id, std::move(type), "local-" + id, "{}", seq}; }

// The row is inserted already in this state, so no UPDATE of the state takes place. To have the
// triggers see a state change, use the statements below instead.
Event with_state(Event e, std::string state) {
  e.state = std::move(state);
  return e;
}

Event with_operation(Event e, std::string operation) {
  e.operation = std::move(operation);
  return e;
}

// Adds the quotes that `insert_sql` leaves out for this field, turning A into 'A'.
Event depending_on(Event e, const std::string& event) {
  e.depends = fmt::format("'{}'", event);
  return e;
}

// Values are pasted in unescaped, so ids and payloads must hold no single quote. The event id
// doubles as the label, and the placeholders are numbered because the operation, {7}, comes before
// the payload, {3}, in the column list.
std::string insert_sql(const Event& e) {
  return fmt::format(
      "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, payload_hash,"
      " sequence_no, depends_on_event_id, label, state, created_at, updated_at)"
      " VALUES ('{0}', '{1}', '{2}', '{7}', '{3}', '', {4}, {5}, '{0}', '{6}', '2026-12-21T11:00:00.000Z',"
      " '2026-12-21T11:00:00.000Z');\n",
      e.id, e.type, e.local_id, e.payload, e.seq, e.depends, e.state, e.operation);
}

// Writes one INSERT per event in list order, which need not be sequence order. The insert trigger
// therefore meets the events one at a time, and a later one may carry a lower number.
std::string insert_sql(const std::vector<Event>& events) {
  std::string sql;
  for (const auto& e : events) sql += insert_sql(e);
  return sql;
}

std::string lease_sql(const std::string& id, const std::string& at) {
  return fmt::format(
      "UPDATE sync_outbox SET state = 'leased', lease_owner = 'sync', lease_until = '{1}', updated_at = '{1}'"
      " WHERE event_id = '{0}';\n",
      id, at);
}

// Goes through 'leased' before 'done', so the triggers see both state changes of a real delivery.
// Both statements carry the same time, and only the second counts an attempt.
std::string pushed_sql(const std::string& id, const std::string& at = "2026-12-21T12:00:00.000Z") {
  return lease_sql(id, at) +
         fmt::format(
             "UPDATE sync_outbox SET state = 'done', lease_owner = NULL, lease_until = NULL, next_attempt_at = NULL,"
             " attempt_count = attempt_count + 1, last_http_status = 200, updated_at = '{1}', done_at = '{1}'"
             " WHERE event_id = '{0}';\n",
             id, at);
}

// What the sync does to a waiting event that can no longer go, and, after a
// lease, to an event the server refused.
std::string blocked_sql(const std::string& id, const std::string& at = "2026-12-21T12:00:00.000Z") {
  return fmt::format(
      "UPDATE sync_outbox SET state = 'blocked', lease_owner = NULL, lease_until = NULL, next_attempt_at = NULL,"
      " attempt_count = attempt_count + 1, last_http_status = 417, last_error_code = 'refused',"
      " last_error_text = 'Refused', updated_at = '{1}' WHERE event_id = '{0}';\n",
      id, at);
}

// `blocked_sql` by itself stands for an event given up while still waiting; with the lease in
// front it is an event that was sent and turned down.
std::string refused_sql(const std::string& id, const std::string& at = "2026-12-21T12:00:00.000Z") {
  return lease_sql(id, at) + blocked_sql(id, at);
}

// A user's "try again".
std::string retried_sql(const std::string& id, const std::string& at = "2026-12-21T12:05:00.000Z") {
  // Changes only the state and the two times. The attempt count and the last error stay as the
  // refusal left them.
  return fmt::format(
      "UPDATE sync_outbox SET state = 'retry', next_attempt_at = '{1}', updated_at = '{1}' WHERE event_id = '{0}';\n",
      id, at);
}

// Ends as 'done' like a push, which frees the events behind it, but counts no attempt and keeps
// the reason as the last error.
std::string dismissed_sql(const std::string& id, const std::string& at = "2026-12-21T12:10:00.000Z") {
  return fmt::format(
      "UPDATE sync_outbox SET state = 'done', lease_owner = NULL, lease_until = NULL, next_attempt_at = NULL,"
      " last_error_code = 'dismissed', last_error_text = 'Dismissed: wrong order', updated_at = '{1}',"
      " done_at = '{1}' WHERE event_id = '{0}';\n",
      id, at);
}

// A failed push put back to retry; `status` is NULL for a transport failure.
std::string failed_sql(const std::string& id, const std::string& at, const std::string& next, const char* status) {
  // `status` is pasted in as SQL text, so it has to be a number or the word NULL. The put-off
  // rules tell an answer from a lost connection by this column.
  return lease_sql(id, at) +
         fmt::format(
             "UPDATE sync_outbox SET state = 'retry', lease_owner = NULL, lease_until = NULL, next_attempt_at = '{2}',"
             " attempt_count = attempt_count + 1, last_http_status = {3}, last_error_code = 'later',"
             " last_error_text = 'Try again later', updated_at = '{1}' WHERE event_id = '{0}';\n",
             id, at, next, status);
}

// The server answered with 200 but the event still has to be tried again. Such answers are what
// `rest_outbox_put_off` counts.
std::string put_off_sql(const std::string& id, const std::string& at, const std::string& next) {
  return failed_sql(id, at, next, "200");
}

// Every row as "id state dependency", in sequence order.
constexpr const char* kOutboxLine =
    "SELECT ifnull(group_concat(event_id || ' ' || state || ' ' || ifnull(depends_on_event_id, '-'), ', '), '')"
    " FROM (SELECT event_id, state, depends_on_event_id FROM sync_outbox ORDER BY sequence_no)";

// Lists the chain events held back by a stuck one, in sequence order. The stuck event itself is
// left out unless another one holds it: once x2 is refused in the scenario below, the line reads
// "x3 bx" without x2.
std::string held_line_sql() {
  return fmt::format(
      "SELECT ifnull(group_concat(event_id, ' '), '') FROM (SELECT event_id FROM rest_chain WHERE event_id IN {}"
      " ORDER BY sequence_no)",
      stuck_closure("via = 1"));
}

class OutboxRulesTest : public ::testing::Test {
 protected:
  fs::path db_path() const { return dir / "tovira-restaurant.db"; }

  // ASSERT_TRUE needs a function that returns void, and on failure it leaves only this helper; the
  // calling test runs on with the failure recorded.
  void ensure_rules() {
    const auto ensured = ensure(db);
    ASSERT_TRUE(ensured) << ensured.error().message;
  }

  void run(const std::string& sql) { db.execute_batch(sql); }

  // Reads the first row without checking that there is one, so the statement must return a row
  // with a non-null text. group_concat gives NULL over no rows, which is why the queries here wrap
  // it in ifnull.
  std::string text(const std::string& sql) { return std::get<0>(*db.query_row<std::string>(sql)); }
  std::string outbox() { return text(kOutboxLine); }
  std::string held() { return text(held_line_sql()); }
  std::string stuck() {
    return text(
        "SELECT ifnull(group_concat(event_id, ' '), '') FROM"
        " (SELECT event_id FROM rest_chain WHERE stuck = 1 ORDER BY sequence_no)");
  }
  // Each row reads "id sequence order target is_change stuck", with '-' for a missing key. For
  // example, "B 2 X - 1 1" is a stuck change of order X that merges into nothing.
  std::string chain() {
    return text(
        "SELECT ifnull(group_concat(event_id || ' ' || sequence_no || ' ' || ifnull(order_key, '-') || ' '"
        " || ifnull(target_key, '-') || ' ' || is_change || ' ' || stuck, ', '), '')"
        " FROM (SELECT * FROM rest_chain ORDER BY sequence_no)");
  }
  // The column name is pasted into the statement, as SQLite can bind values but not names.
  std::string column(const std::string& id, const std::string& name) {
    return text(fmt::format("SELECT ifnull({}, '-') FROM sync_outbox WHERE event_id = '{}'", name, id));
  }
  // Each row reads "id answers first_at last_at error". Rows are sorted by event id because this
  // table has no sequence number.
  std::string put_off_rows() {
    return text(
        "SELECT ifnull(group_concat(event_id || ' ' || answers || ' ' || first_at || ' ' || last_at || ' '"
        " || ifnull(last_error, '-'), ', '), '') FROM (SELECT * FROM rest_outbox_put_off ORDER BY event_id)");
  }
  // The steps of SQLite's plan for the statement.
  std::vector<std::string> plan(const std::string& sql) { return pos::testing::query_plan(db, sql); }
  // The stored rules, to compare with what this build makes.
  std::vector<std::string> stored_rules() {
    std::vector<std::string> stored;
    for (const auto& rule : rules()) {
      const auto row =
          db.query_row<std::string, std::string>("SELECT type, sql FROM sqlite_master WHERE name = ?1", rule.name);
      // A rule that is not in the database still takes up a place, so the list stays lined up with
      // `expected_rules` and the mismatch shows which one is gone.
      stored.push_back(row ? std::get<0>(*row) + " " + std::get<1>(*row) : "missing");
    }
    return stored;
  }
  // Type and full SQL text, compared character by character with what SQLite stored, so a rule
  // whose name is right but whose body differs also counts as wrong.
  static std::vector<std::string> expected_rules() {
    std::vector<std::string> expected;
    for (const auto& rule : rules()) expected.push_back(std::string(rule.type) + " " + rule.sql);
    return expected;
  }

  // Has to stay above `db`: members are built in this order and `db_path()` reads `dir`.
  // Destruction runs the other way, so the connection closes before the directory object goes.
  pos::testing::TempDir dir;
  pos::Connection db = open_migrated(db_path());
};

class OutboxChainTest : public OutboxRulesTest {
 protected:
  void SetUp() override {
    // Takes in the log line about the created rules, so a capture made later in a test starts
    // empty. It ends with `SetUp`.
    const pos::testing::LogCapture quiet;
    ensure_rules();
  }
};

// Calls `ensure` three times: on a fresh database, again on the same connection, and on a newly
// opened one. Only the first may make rules or log.
TEST_F(OutboxRulesTest, FirstEnsureMakesTheTwentyFiveRulesAndLaterOnesNothing) {
  {
    pos::testing::LogCapture log;
    ensure_rules();
    EXPECT_EQ(log.lines(), std::vector<std::string>{fmt::format(kMade, 25)});
  }
  EXPECT_EQ(stored_rules(), expected_rules());
  {
    pos::testing::LogCapture log;
    ensure_rules();
    EXPECT_TRUE(log.lines().empty());
  }
  // A new connection to the same file shows that the rules are found in the database itself, not
  // remembered by the connection that made them.
  db = open_migrated(db_path());
  pos::testing::LogCapture log;
  ensure_rules();
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(OutboxRulesTest, OnlyAMissingOrChangedRuleIsMadeAgain) {
  ensure_rules();
  // Looks the rule up by its `name` member. The result is read without a check for "not found", so
  // a rule of this name must exist.
  const std::string done_trigger = std::ranges::find(rules(), std::string("rest_chain_on_done"), &Rule::name)->sql;
  struct Case {
    const char* name;
    // SQL that damages the rules, run after a complete `ensure`.
    std::string tamper;
    // How many rules the next `ensure` must make again; 0 means it must also log nothing.
    int made;
  };
  const Case cases[] = {
      {"changed trigger",
       "DROP TRIGGER rest_chain_on_refused; CREATE TRIGGER rest_chain_on_refused AFTER UPDATE OF state ON sync_outbox"
       " BEGIN SELECT 1; END",
       1},
      {"missing trigger", "DROP TRIGGER rest_chain_on_put_off", 1},
      {"changed index",
       "DROP INDEX rest_outbox_waiting;"
       " CREATE INDEX rest_outbox_waiting ON sync_outbox(depends_on_event_id, state)",
       1},
      {"missing index", "DROP INDEX rest_outbox_waiting", 1},
      {"missing chain index", "DROP INDEX rest_chain_stuck", 1},
      {"two missing", "DROP TRIGGER rest_chain_on_insert; DROP TRIGGER rest_chain_on_retried", 2},
      // SQLite stores the opening keywords with single spaces.
      {"same trigger, spaced apart",
       "DROP TRIGGER rest_chain_on_done; CREATE   TRIGGER   " +
           done_trigger.substr(std::string_view("CREATE TRIGGER ").size()),
       0},
  };
  // The cases share one database. Each starts from complete rules because the one before ended
  // with an `ensure` and a check that all of them match.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run(c.tamper);
    pos::testing::LogCapture log;
    ensure_rules();
    // With nothing made there is no line at all, not a line saying made=0.
    EXPECT_EQ(log.lines(),
              c.made == 0 ? std::vector<std::string>{} : std::vector<std::string>{fmt::format(kMade, c.made)});
    EXPECT_EQ(stored_rules(), expected_rules());
  }
}

TEST_F(OutboxRulesTest, EarlierRulesAreRemovedAtEveryEnsure) {
  ensure_rules();
  const char* earlier[] = {"rest_sale_after_order", "rest_sale_freed_by_refused_order",
                           "rest_wait_on_insert",   "rest_wait_on_done",
                           "rest_wait_on_refused",  "rest_wait_on_put_off",
                           "rest_chain_on_append"};
  for (const char* name : earlier) {
    // The body does nothing, so these triggers matter only by name: `ensure` has to find and drop
    // them even when all current rules are in place.
    run(fmt::format("CREATE TRIGGER {} AFTER UPDATE ON sync_outbox BEGIN SELECT 1; END", name));
  }
  pos::testing::LogCapture log;
  ensure_rules();
  // Dropping earlier rules is not reported; the log line counts only rules that were made.
  EXPECT_TRUE(log.lines().empty());
  for (const char* name : earlier) {
    EXPECT_EQ(db.query_row<std::int64_t>("SELECT COUNT(*) FROM sqlite_master WHERE name = ?1", name),
              std::make_tuple(std::int64_t{0}))
        << name;
  }
  EXPECT_EQ(stored_rules(), expected_rules());
}

TEST_F(OutboxRulesTest, AFailedEnsureLeavesNothingHalfMade) {
  constexpr const char* kSchema = "SELECT group_concat(type || ' ' || name, ', ') FROM sqlite_master";
  // Sets up two things at once: an earlier trigger that `ensure` would drop, and a chain table
  // under another name so that making the rules fails. If the drop were not undone with the rest,
  // the schema comparison below would show it.
  run("CREATE TRIGGER rest_wait_on_insert AFTER INSERT ON sync_outbox BEGIN SELECT 1; END;"
      "ALTER TABLE rest_chain RENAME TO rest_chain_moved;");
  const std::string before = text(kSchema);
  pos::testing::LogCapture log;

  // Called directly because `ensure_rules` would report the expected failure as a test failure.
  const auto ensured = ensure(db);

  ASSERT_FALSE(ensured);
  // The index on the renamed chain table is the first rule to fail.
  EXPECT_EQ(ensured.error(), pos::CoreError::database("database error: no such table: main.rest_chain"));
  // The earlier trigger is back and no new rule remains, so the drop and the creations share one
  // transaction. The next line checks that this transaction was not left open.
  EXPECT_EQ(text(kSchema), before);
  EXPECT_FALSE(db.in_transaction());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(OutboxRulesTest, EnsureRebuildsTheChainFromTheOutbox) {
  ensure_rules();
  // As after a core migration that rebuilt the outbox: rows without rules,
  // and leftovers of an earlier run.
  run("DROP TRIGGER rest_chain_on_insert; DROP TRIGGER rest_chain_on_done;");
  // Covers each kind of row the rebuild must sort out: free, refused, leased, done, put off, a
  // bill, and a "Sales Invoice" that belongs to no order. With the insert trigger dropped, nothing
  // links these rows as they come in.
  run(insert_sql({
      change("A", 1, "X"),
      with_state(change("B", 2, "X"), "blocked"),
      with_state(bill("C", 3, "X"), "retry"),
      depending_on(other("N", 4, "Sales Invoice"), "A"),
      with_state(other("T", 5, "Tovira Table"), "done"),
      with_state(change("L", 6, "Y"), "leased"),
      with_state(change("P", 7, "Z"), "retry"),
      depending_on(other("Q", 8, "Tovira Menu Item"), "N"),
      change("R", 9, "Z"),
  }));
  // Plants wrong leftovers: a chain row for an event that does not exist, and put-off rows for a
  // finished and an unknown event. P's row is genuine. Its answers run from 10:00:00 to 10:03:20,
  // which is 200 seconds and so past the three minutes that make an event stuck.
  run("DELETE FROM rest_chain;"
      "INSERT INTO rest_chain (event_id, sequence_no, order_key, is_change, stuck) VALUES ('gone', 99, 'X', 1, 1);"
      "INSERT INTO rest_outbox_put_off VALUES"
      " ('P', 4, '2026-12-21T10:00:00.000Z', '2026-12-21T10:03:20.000Z', 'Later'),"
      " ('T', 1, '2026-12-21T10:00:00.000Z', '2026-12-21T10:00:00.000Z', NULL),"
      " ('gone', 1, '2026-12-21T10:00:00.000Z', '2026-12-21T10:00:00.000Z', NULL);");

  pos::testing::LogCapture log;
  ensure_rules();

  // Only the two dropped triggers are made again, yet that is enough to have the whole chain
  // rebuilt.
  EXPECT_EQ(log.lines(), std::vector<std::string>{fmt::format(kMade, 2)});
  // N has no order and T is done, so both stay out. B is stuck as refused and P as put off too
  // long, while C, in retry but with no put-off row, is not.
  EXPECT_EQ(chain(), "A 1 X - 1 0, B 2 X - 1 1, C 3 X - 0 0, L 6 Y - 1 0, P 7 Z - 1 1, Q 8 - - 0 0, R 9 Z - 1 0");
  EXPECT_EQ(put_off_rows(), "P 4 2026-12-21T10:00:00.000Z 2026-12-21T10:03:20.000Z Later");
  EXPECT_EQ(held(), "C R");
  // C waits for the refused B of its order, and R for the stuck P of order Z. P itself waits for
  // L, the nearest free event before it, and Q keeps the dependency on N it was inserted with. The
  // blocked B and the leased L are given none.
  EXPECT_EQ(outbox(),
            "A pending -, B blocked -, C retry B, N pending A, T done -, L leased -, P retry L, Q pending N,"
            " R pending P");
}

TEST_F(OutboxRulesTest, ATillWhoseOutboxWasRebuiltOpensAsANewOneWithItsChainKept) {
  // One line such as "blocked=1 pending=4", read from the table of counts by state, to check that
  // the counts are still right after the outbox was rebuilt.
  const auto counts = [&] {
    return text(
        "SELECT group_concat(c, ' ') FROM (SELECT state || '=' || events AS c FROM sync_outbox_state_count"
        " ORDER BY state)");
  };
  // The type, name and SQL of everything in the database, sorted by name so that the order of
  // creation makes no difference.
  const auto schema = [&] {
    std::vector<std::string> entries;
    for (auto& [entry] : db.query<std::string>("SELECT type || ' ' || name || ' ' || ifnull(sql, '') FROM sqlite_master"
                                               " ORDER BY name")) {
      entries.push_back(std::move(entry));
    }
    return entries;
  };
  // A chain split by a refused change, then a change more and the retry.
  const std::string queued =
      insert_sql({change("A", 1, "X"), change("B", 2, "X"), change("C", 3, "Y"), bill("D", 4, "X")}) + refused_sql("A");
  const std::string later = insert_sql(change("E", 5, "Y")) + retried_sql("A");
  ensure_rules();
  run(queued);
  // These lines from an ordinary new database are the expected values for the second half, so no
  // text has to be written out by hand.
  const std::string chain_queued = chain();
  const std::string outbox_queued = outbox();
  run(later);
  const std::string outbox_later = outbox();
  const std::string counts_later = counts();
  const std::vector<std::string> made = schema();

  // The same on a till made before the core keyed its outbox by sequence.
  const pos::MigrationModule modules[] = {pos::hub_push_module(), pos::branch_module(), restaurant_module()};
  const fs::path old_path = dir / "old" / "tovira-restaurant.db";
  fs::create_directories(old_path.parent_path());
  // Opens the second database with the given core migrations, makes it the fixture's `db` so that
  // all the reading helpers work on it, and adds the rules. It throws because an ASSERT would
  // leave only the lambda and let the test go on with the wrong connection.
  const auto open_old = [&](std::span<const pos::Migration> core) {
    const pos::testing::LogCapture quiet;
    auto opened = pos::open_database(old_path, old_path.parent_path() / "backups", {core, modules}, kOpenedAt);
    if (!opened) throw std::runtime_error(opened.error().message);
    db = std::move(*opened);
    ensure_rules();
  };
  // Stops at the first 39 core migrations, so the events are queued and A is refused on the
  // earlier outbox layout.
  open_old(pos::core_migrations().first(39));
  run(queued);
  EXPECT_EQ(chain(), chain_queued);

  // Opening the same file with the full list applies the remaining migrations to an outbox that
  // already has rows.
  open_old(pos::core_migrations());
  // The upgraded database must end up with exactly the schema of a new one, rules included, and
  // with the split chain unchanged. Running `later` then shows that the triggers still work on the
  // rebuilt table.
  EXPECT_EQ(schema(), made);
  EXPECT_EQ(chain(), chain_queued);
  EXPECT_EQ(outbox(), outbox_queued);
  run(later);
  EXPECT_EQ(outbox(), outbox_later);
  EXPECT_EQ(counts(), counts_later);
}

TEST_F(OutboxRulesTest, WithAStuckEventTheRulesFindRelatedEventsByKeyNotByWalkingTheChain) {
  ensure_rules();
  // The refusal of A leaves the chain with a stuck event, so both statements below are looked at
  // in the case where related events matter.
  run(insert_sql({change("A", 1, "X"), change("B", 2, "X"), bill("C", 3, "X"), change("D", 4, "Y")}) +
      refused_sql("A"));
  // The chain's index of order keys holds no order change: a lookup by
  // order key alone cannot be answered from it.
  try {
    // INDEXED BY makes SQLite use this index or fail. Since the index leaves some rows out, SQLite
    // must refuse with "no query solution"; if the statement ran, lookups by order key alone could
    // miss order changes without any error.
    run("SELECT 1 FROM rest_chain INDEXED BY rest_chain_order WHERE order_key = 'X'");
    ADD_FAILURE() << "answered from the index";
  } catch (const pos::SqliteError& error) {
    EXPECT_NE(std::string_view(error.what()).find("no query solution"), std::string_view::npos) << error.what();
  }
  // The closure's queue is walked, and the chain rows are read by key or by
  // sequence number: nothing walks the chain or the outbox. Only the newest
  // earlier event is looked for along the chain, and the first found is it.
  struct Case {
    std::string sql;
    // True for the dependency lookup, which may go along the chain by rowid until its first hit;
    // the closure may not do that at all.
    bool walks_back_to_the_first_found;
  };
  for (const Case& c :
       {Case{"SELECT 1 WHERE 'B' IN " + stuck_closure("1"), false},
        Case{"UPDATE sync_outbox SET depends_on_event_id = " + chain_dependency() + " WHERE event_id = 'D'", true}}) {
    SCOPED_TRACE(c.sql);
    for (const std::string& step : plan(c.sql)) {
      // SCAN in a plan means reading a whole table or index. The steps let through are the query's
      // own small working sets, a constant row, and the index of stuck events, which stays short
      // however long the chain grows.
      EXPECT_TRUE(!step.starts_with("SCAN") || step == "SCAN x" || step == "SCAN t" || step == "SCAN CONSTANT ROW" ||
                  step.starts_with("SCAN rest_chain USING INDEX rest_chain_stuck"))
          << step;
      EXPECT_TRUE(c.walks_back_to_the_first_found || step.find("(rowid>?)") == std::string::npos) << step;
    }
  }
  EXPECT_EQ(held(), "B C");
}

TEST_F(OutboxRulesTest, AnOrdersChainRowsAreLookedUpByKeyInTheChainsIndexes) {
  ensure_rules();
  // C is a merge of order Y into X, so it has to turn up under both keys: "A B C" for X and "C D
  // E" for Y. F belongs to no order and must not appear.
  run(insert_sql({change("A", 1, "X"), bill("B", 2, "X"), change("C", 3, "Y", "X"), change("D", 4, "Y"),
                  bill("E", 5, "Y"), other("F", 6, "Tovira Table")}));
  const auto rows_of = [&](const std::string& key) {
    return fmt::format("SELECT c.event_id FROM rest_chain c WHERE {} ORDER BY c.sequence_no",
                       chain_rows_of_order("c", key));
  };
  // Its changes, its bills and the merges into it.
  for (const auto& [key, rows] : {std::pair{"'X'", "A B C"}, std::pair{"'Y'", "C D E"}, std::pair{"'Z'", ""}}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(text(fmt::format("SELECT ifnull(group_concat(event_id, ' '), '') FROM ({})", rows_of(key))), rows);
  }
  // Having no SCAN is not enough: at least one step must also search the order index, so that the
  // lookup is known to go by order key.
  bool by_order_key = false;
  for (const std::string& step : plan(rows_of("?1"))) {
    EXPECT_FALSE(step.starts_with("SCAN")) << step;
    by_order_key = by_order_key || step.starts_with("SEARCH c USING INDEX rest_chain_order");
  }
  EXPECT_TRUE(by_order_key);
}

TEST_F(OutboxRulesTest, AnEnsureThatMakesNoRuleLeavesTheChainAndTheVersionAlone) {
  ensure_rules();
  run(insert_sql({change("A", 1, "X"), change("B", 2, "X")}));
  // Marks that a rebuild or a renewal would replace.
  run("UPDATE rest_chain SET order_key = 'kept' WHERE event_id = 'B';"
      "UPDATE rest_meta SET value = 'kept' WHERE key = 'outlet_env_version'");
  ensure_rules();
  // B still has the planted key, which a rebuild from the outbox would have put back to X.
  EXPECT_EQ(chain(), "A 1 X - 1 0, B 2 kept - 1 0");
  EXPECT_EQ(text("SELECT value FROM rest_meta WHERE key = 'outlet_env_version'"), "kept");
  // A version row gone missing is made again all the same.
  run("DELETE FROM rest_meta WHERE key = 'outlet_env_version'");
  ensure_rules();
  // Only the length is checked, because the value is made anew.
  EXPECT_EQ(text("SELECT CAST(length(value) AS TEXT) FROM rest_meta WHERE key = 'outlet_env_version'"), "32");
}

// Three changes of order X, one of Y and a bill of X; the second change is
// refused, retried, refused again and dismissed.
struct ScenarioStep {
  const char* name;
  std::string sql;
  // The whole outbox line expected after this step. Steps build on one another, so they must run
  // in order on one database.
  const char* outbox;
};

// Shared by two tests, one through this process's connection and one through the sqlite3 tool, so
// both are held to the same expected lines. While x2 is blocked, y1 waits for nothing and bx moves
// from y1 to x3; the retry puts the single line of five back together.
const std::vector<ScenarioStep>& refused_change_scenario() {
  static const std::vector<ScenarioStep> steps = {
      {"queued",
       insert_sql({change("x1", 1, "X"), change("x2", 2, "X"), change("x3", 3, "X"), change("y1", 4, "Y"),
                   bill("bx", 5, "X")}),
       "x1 pending -, x2 pending x1, x3 pending x2, y1 pending x3, bx pending y1"},
      {"x1 pushed", pushed_sql("x1"), "x1 done -, x2 pending -, x3 pending x2, y1 pending x3, bx pending y1"},
      // x3 and the bill wait behind x2; y1 goes past.
      {"x2 refused", refused_sql("x2"), "x1 done -, x2 blocked -, x3 pending x2, y1 pending -, bx pending x3"},
      {"x2 retried", retried_sql("x2"), "x1 done -, x2 retry -, x3 pending x2, y1 pending x3, bx pending y1"},
      {"x2 refused again", refused_sql("x2", "2026-12-21T12:06:00.000Z"),
       "x1 done -, x2 blocked -, x3 pending x2, y1 pending -, bx pending x3"},
      {"x2 dismissed", dismissed_sql("x2"), "x1 done -, x2 done -, x3 pending -, y1 pending x3, bx pending y1"},
      {"x3 pushed", pushed_sql("x3"), "x1 done -, x2 done -, x3 done -, y1 pending -, bx pending y1"},
  };
  return steps;
}

TEST_F(OutboxChainTest, RefusedChangeHoldsOnlyItsOrderUntilRetriedOrDismissed) {
  // One entry per scenario step, matched by index, so a step added to the scenario needs an entry
  // here as well.
  const char* held_after[] = {"", "", "x3 bx", "", "x3 bx", "", ""};
  // The columns of the finished x1 that relinking could touch. They are noted right after its push
  // and compared at the end, since later changes to the chain must leave done rows alone.
  constexpr const char* kDoneRow =
      "SELECT group_concat(ifnull(depends_on_event_id, '-') || ' ' || ifnull(next_attempt_at, '-') || ' '"
      " || attempt_count || ' ' || updated_at || ' ' || done_at, ' ') FROM sync_outbox WHERE event_id = 'x1'";
  std::string x1_done;
  for (std::size_t i = 0; i < refused_change_scenario().size(); ++i) {
    const auto& step = refused_change_scenario()[i];
    SCOPED_TRACE(step.name);
    run(step.sql);
    EXPECT_EQ(outbox(), step.outbox);
    EXPECT_EQ(held(), held_after[i]);
    if (i == 1) x1_done = text(kDoneRow);
  }
  EXPECT_EQ(text(kDoneRow), x1_done);
  // Events leave the chain once they are done, whether pushed or dismissed, so only y1 and the
  // bill are left.
  EXPECT_EQ(chain(), "y1 4 Y - 1 0, bx 5 X - 0 0");
}

// Another program runs the same statements, which proves that the triggers need nothing this
// process registers on its connection.
TEST_F(OutboxChainTest, SameScenarioThroughTheSqliteCommandLineTool) {
  if (std::system("command -v sqlite3 > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "the sqlite3 command-line tool is not installed";
  }
  // `.bail on` makes the tool stop at the first error with a failing exit status, which the pclose
  // check turns into a test failure. Foreign keys are switched on here because SQLite keeps that
  // setting per connection.
  std::string script = "PRAGMA foreign_keys = ON;\n.bail on\n";
  std::vector<std::string> expected;
  for (const auto& step : refused_change_scenario()) {
    script += step.sql;
    // Prints the step name before the outbox line, so a mismatch in the output shows which step
    // went wrong.
    script += fmt::format("SELECT '{}: ' || ({});\n", step.name, kOutboxLine);
    expected.push_back(fmt::format("{}: {}", step.name, step.outbox));
  }
  const fs::path script_path = dir / "scenario.sql";
  // The stream is a temporary, so the file is written out and closed at the end of this statement,
  // before the tool reads it.
  std::ofstream(script_path) << script;

  // Error output is joined to the normal output, so the failure message below includes what the
  // tool complained about.
  const std::string command = fmt::format("sqlite3 -batch '{}' < '{}' 2>&1", db_path().string(), script_path.string());
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  ASSERT_EQ(::pclose(pipe), 0) << output;

  std::vector<std::string> lines;
  std::istringstream stream(output);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  EXPECT_EQ(lines, expected);
}

TEST_F(OutboxChainTest, RelatedEventsAreHeldAndTheRestGoesOn) {
  struct Case {
    const char* name;
    std::vector<Event> before;  // queued before the refusals
    std::vector<std::string> refused;
    std::vector<Event> after;  // queued after them
    const char* outbox;
    const char* held;
  };
  // Each refusal case pairs the full outbox line with the held list, because a dependency alone
  // does not mean held: BB waits for B1 only as its place in the line, while BA is held by the
  // refused A1. Holding also passes along, so A2 is held by the merge M, which itself waits for
  // C1.
  const Case cases[] = {
      {"change, bill and other order, queued before the refusal",
       {change("A", 1, "X"), change("B", 2, "X"), change("C", 3, "Y"), bill("D", 4, "X")},
       {"A"},
       {},
       "A blocked -, B pending A, C pending -, D pending B",
       "B D"},
      {"the same, queued after it",
       {change("A", 1, "X")},
       {"A"},
       {change("B", 2, "X"), change("C", 3, "Y"), bill("D", 4, "X")},
       "A blocked -, B pending A, C pending -, D pending B",
       "B D"},
      {"stuck merge holds the merged and the target order",
       {change("M", 1, "X", "Y")},
       {"M"},
       {change("X1", 2, "X"), change("Y1", 3, "Y"), change("Z1", 4, "Z")},
       "M blocked -, X1 pending M, Y1 pending M, Z1 pending -",
       "X1 Y1"},
      {"merge into a stuck order is held, and so is the merged order's next change",
       {change("C1", 1, "C")},
       {"C1"},
       {change("M", 2, "A", "C"), change("B1", 3, "B"), change("A2", 4, "A")},
       "C1 blocked -, M pending C1, B1 pending -, A2 pending M",
       "M A2"},
      {"bill of an order without a stuck change goes on",
       {change("A1", 1, "A"), change("B1", 2, "B")},
       {"A1"},
       {bill("BA", 3, "A"), bill("BB", 4, "B")},
       "A1 blocked -, B1 pending -, BA pending A1, BB pending B1",
       "BA"},
      {"outlet edits are never held",
       {change("A1", 1, "A")},
       {"A1"},
       {other("T", 2, "Tovira Table"), other("S", 3, "Tovira Service Provider")},
       "A1 blocked -, T pending -, S pending T",
       ""},
      {"a stuck outlet edit holds nothing",
       {other("T", 1, "Tovira Table")},
       {"T"},
       {change("A1", 2, "A"), other("M", 3, "Tovira Menu Item")},
       "T blocked -, A1 pending -, M pending A1",
       ""},
      {"a change that is not a transfer merges nothing, whatever its payload names",
       {change("C1", 1, "C")},
       {"C1"},
       {with_operation(change("M", 2, "A", "C"), "update")},
       "C1 blocked -, M pending -",
       ""},
      {"merge of two stuck orders waits for the newer one",
       {change("S1", 1, "X"), change("S2", 2, "Y")},
       {"S1", "S2"},
       {change("M", 3, "X", "Y")},
       "S1 blocked -, S2 blocked -, M pending S2",
       "M"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both tables are emptied so that every case can use the same ids and sequence numbers again.
    run("DELETE FROM sync_outbox; DELETE FROM rest_chain;");
    run(insert_sql(c.before));
    for (const auto& id : c.refused) run(refused_sql(id));
    run(insert_sql(c.after));
    EXPECT_EQ(outbox(), c.outbox);
    EXPECT_EQ(held(), c.held);
  }
}

TEST_F(OutboxChainTest, FreeEventsFormOneChainAndOtherEventsStayOut) {
  // Sequence number 6 is left free for the event inserted later. N and K are of kinds the chain
  // does not take, so B skips them and waits for A.
  run(insert_sql({
      with_state(change("old", 1, "X"), "done"),
      change("A", 2, "X"),
      other("N", 3, "Sales Invoice"),
      other("K", 4, "Customer"),
      other("B", 5, "Tovira Table"),
      change("C", 7, "Y"),
  }));
  EXPECT_EQ(outbox(), "old done -, A pending -, N pending -, K pending -, B pending A, C pending B");
  EXPECT_EQ(chain(), "A 2 X - 1 0, B 5 - - 0 0, C 7 Y - 1 0");

  // A relayed event with a lower sequence number slots in before C.
  run(insert_sql(bill("D", 6, "X")));
  EXPECT_EQ(outbox(), "old done -, A pending -, N pending -, K pending -, B pending A, D pending B, C pending D");

  // The pushes of N and K change nothing in the chain; only A's frees its next event, B.
  run(pushed_sql("A") + pushed_sql("N") + pushed_sql("K"));
  EXPECT_EQ(outbox(), "old done -, A done -, N done -, K done -, B pending -, D pending B, C pending D");
  EXPECT_EQ(chain(), "B 5 - - 0 0, D 6 X - 0 0, C 7 Y - 1 0");
}

// An order write inserts its event depending on the chain's newest event
// already; the chain keeps that, and still decides whenever it would differ.
TEST_F(OutboxChainTest, AnEventInsertedWithTheChainsNewestAsItsDependencyKeepsIt) {
  run(insert_sql({change("A", 1, "X"), depending_on(change("B", 2, "Y"), "A")}));
  EXPECT_EQ(outbox(), "A pending -, B pending A");
  EXPECT_EQ(chain(), "A 1 X - 1 0, B 2 Y - 1 0");

  // Not the newest: the chain gives it B.
  run(insert_sql(depending_on(change("C", 3, "Z"), "A")));
  EXPECT_EQ(outbox(), "A pending -, B pending A, C pending B");

  // With A refused, a new change of X waits behind A whatever it was given.
  run(refused_sql("A") + insert_sql(depending_on(change("D", 4, "X"), "C")));
  // With A blocked, B has nothing free before it and is released, and C still follows B. D was
  // inserted waiting for C but is moved to A, the stuck change of its own order.
  EXPECT_EQ(outbox(), "A blocked -, B pending -, C pending B, D pending A");
  EXPECT_EQ(held(), "D");
}

TEST_F(OutboxChainTest, DependencyOnAnEventOutsideTheChainHoldsUntilItIsDone) {
  run(insert_sql(
      {change("A", 1, "X"), other("K", 2, "Customer"), depending_on(change("B", 3, "Y"), "K"), change("C", 4, "Z")}));
  EXPECT_EQ(outbox(), "A pending -, K pending -, B pending K, C pending B");

  // Four state changes that each relink the chain. B must keep waiting for K through all of them,
  // even though K is not in the chain and B's place in it changes.
  run(refused_sql("A") + retried_sql("A") + refused_sql("C") + pushed_sql("A"));
  EXPECT_EQ(outbox(), "A done -, K pending -, B pending K, C blocked B");

  // K's push is what finally frees B. C stays linked to B because a blocked event keeps the
  // dependency it had.
  run(pushed_sql("K"));
  EXPECT_EQ(outbox(), "A done -, K done -, B pending -, C blocked B");
}

TEST_F(OutboxChainTest, RetriedEventWaitsForTheFreeEventsBeforeIt) {
  run(insert_sql({change("P", 1, "Z")}));
  // The two answers are exactly three minutes apart, which makes P stuck while it stays in
  // 'retry'.
  run(put_off_sql("P", "2026-12-21T12:00:00.000Z", "2026-12-21T12:01:00.000Z") +
      put_off_sql("P", "2026-12-21T12:03:00.000Z", "2026-12-21T12:04:00.000Z"));
  run(insert_sql(change("A", 2, "X")) + refused_sql("A") + insert_sql({change("Q", 3, "W"), change("B", 4, "X")}));
  EXPECT_EQ(outbox(), "P retry -, A blocked -, Q pending -, B pending A");

  // The sync gives up on B while it waits for A; A is then dismissed.
  run(blocked_sql("B") + failed_sql("Q", "2026-12-21T12:04:00.000Z", "2026-12-21T12:09:00.000Z", "NULL") +
      dismissed_sql("A"));
  // B was blocked while it waited for A, so it keeps A as its dependency even though A is now
  // done.
  EXPECT_EQ(outbox(), "P retry -, A done -, Q retry -, B blocked A");

  run(retried_sql("B"));
  // On its way back B waits for Q, the newest free event before it. P is passed over because it is
  // stuck and belongs to another order.
  EXPECT_EQ(outbox(), "P retry -, A done -, Q retry -, B retry Q");
  EXPECT_EQ(stuck(), "P");
}

TEST_F(OutboxChainTest, StuckEventStaysBehindAnEarlierRefusedChangeOfItsOrder) {
  run(insert_sql(change("P", 5, "X")) + put_off_sql("P", "2026-12-21T12:00:00.000Z", "2026-12-21T12:01:00.000Z") +
      put_off_sql("P", "2026-12-21T12:03:00.000Z", "2026-12-21T12:04:00.000Z"));
  // Relayed from another till with lower sequence numbers.
  run(insert_sql({change("S", 3, "X"), change("F", 4, "Y")}));
  // Nothing is refused yet, so the stuck P simply waits for the nearest free event before it, F,
  // although F belongs to another order.
  EXPECT_EQ(outbox(), "S pending -, F pending S, P retry F");

  run(refused_sql("S"));
  // S now holds order X, so P moves from F to S. Being stuck does not let an event go ahead of an
  // earlier refused change of its own order.
  EXPECT_EQ(outbox(), "S blocked -, F pending -, P retry S");
  EXPECT_EQ(held(), "P");
}

TEST_F(OutboxChainTest, EventPutOffForThreeMinutesBecomesStuck) {
  run(insert_sql({change("A", 1, "X"), change("B", 2, "X"), change("C", 3, "Y"), other("K", 4, "Customer")}));
  struct Step {
    const char* name;
    std::string sql;
    // The whole put-off table after the step, as `put_off_rows` gives it; empty text means that no
    // event is being counted.
    const char* put_off;
    const char* next_attempt;
    const char* stuck;
  };
  // The count runs from the first answer at 12:00:00.000. An answer at 12:02:59.999 is still
  // within the limit and one at 12:03:00.000 makes A stuck. Until then a later next try is pulled
  // back to 12:03:00.000, so 12:10 becomes 12:03, while 12:02 is kept. A step without an HTTP
  // status changes neither the count nor its own next try.
  const Step steps[] = {
      {"first answer: the next try is pulled back to three minutes after it",
       put_off_sql("A", "2026-12-21T12:00:00.000Z", "2026-12-21T12:10:00.000Z"),
       "A 1 2026-12-21T12:00:00.000Z 2026-12-21T12:00:00.000Z Try again later", "2026-12-21T12:03:00.000Z", ""},
      {"an earlier next try is kept", put_off_sql("A", "2026-12-21T12:01:00.000Z", "2026-12-21T12:02:00.000Z"),
       "A 2 2026-12-21T12:00:00.000Z 2026-12-21T12:01:00.000Z Try again later", "2026-12-21T12:02:00.000Z", ""},
      {"a transport failure is no answer",
       failed_sql("A", "2026-12-21T12:02:00.000Z", "2026-12-21T12:30:00.000Z", "NULL"),
       "A 2 2026-12-21T12:00:00.000Z 2026-12-21T12:01:00.000Z Try again later", "2026-12-21T12:30:00.000Z", ""},
      {"just under three minutes", put_off_sql("A", "2026-12-21T12:02:59.999Z", "2026-12-21T12:10:00.000Z"),
       "A 3 2026-12-21T12:00:00.000Z 2026-12-21T12:02:59.999Z Try again later", "2026-12-21T12:03:00.000Z", ""},
      {"three minutes: stuck, and the next try is left alone",
       put_off_sql("A", "2026-12-21T12:03:00.000Z", "2026-12-21T12:10:00.000Z"),
       "A 4 2026-12-21T12:00:00.000Z 2026-12-21T12:03:00.000Z Try again later", "2026-12-21T12:10:00.000Z", "A"},
      {"retried after a refusal it stays stuck",
       refused_sql("A", "2026-12-21T12:10:00.000Z") + retried_sql("A", "2026-12-21T12:11:00.000Z"),
       "A 4 2026-12-21T12:00:00.000Z 2026-12-21T12:03:00.000Z Try again later", "2026-12-21T12:11:00.000Z", "A"},
  };
  // K gets the same kind of answer but is not in the chain, so it must never appear in the put-off
  // lines checked below.
  run(put_off_sql("K", "2026-12-21T12:00:00.000Z", "2026-12-21T12:10:00.000Z"));
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    run(step.sql);
    EXPECT_EQ(put_off_rows(), step.put_off);
    EXPECT_EQ(column("A", "next_attempt_at"), step.next_attempt);
    EXPECT_EQ(stuck(), step.stuck);
  }
  // The stuck A holds only B, the other change of order X. C goes ahead with nothing to wait for.
  EXPECT_EQ(outbox(), "A retry -, B pending A, C pending -, K retry -");
  EXPECT_EQ(held(), "B");

  run(pushed_sql("A", "2026-12-21T12:12:00.000Z"));
  // A's push frees B and deletes the put-off row. C goes back behind B, as the chain is one line
  // again.
  EXPECT_EQ(outbox(), "A done -, B pending -, C pending B, K retry -");
  EXPECT_EQ(put_off_rows(), "");
  EXPECT_EQ(chain(), "B 2 X - 1 0, C 3 Y - 1 0");
}

// The hub's chain grows to thousands of waiting events while its head goes
// out: with nothing stuck, recording the head as done must cost what it
// costs with a short chain (a stuck event has every later one relinked).
TEST_F(OutboxChainTest, RecordingTheHeadAsDoneCostsNoMoreWithALongChainBehindIt) {
  std::vector<std::int64_t> steps;
  for (const int waiting : {4, 400}) {
    SCOPED_TRACE(waiting);
    run("DELETE FROM sync_outbox; DELETE FROM rest_chain;");
    std::vector<Event> events;
    // Each event gets an order of its own, so what is measured is the length of the chain and not
    // the size of one order.
    for (int i = 0; i < waiting; ++i) events.push_back(change(fmt::format("E{}", i), 1 + i, fmt::format("o{}", i)));
    run(insert_sql(events) + lease_sql("E0", "2026-12-21T12:00:00.000Z"));
    // Counts SQLite's own steps for the single UPDATE, triggers included. Unlike elapsed time,
    // this does not depend on how busy the machine is. The lease is run beforehand so that it is
    // not counted.
    steps.push_back(pos::testing::statement_steps(
        db,
        "UPDATE sync_outbox SET state = 'done', lease_owner = NULL, lease_until = NULL,"
        " attempt_count = attempt_count + 1, last_http_status = 200, updated_at = '2026-12-21T12:00:01.000Z',"
        " done_at = '2026-12-21T12:00:01.000Z' WHERE event_id = 'E0'"));
    // Makes sure that the measured statement really relinked the chain: E1 is free and E2 still
    // follows it.
    EXPECT_EQ(column("E1", "depends_on_event_id"), "-");
    EXPECT_EQ(column("E2", "depends_on_event_id"), "E1");
  }
  // The second chain is a hundred times longer; touching each waiting row would go far past the
  // factor of two allowed here.
  EXPECT_LT(steps[1], 2 * steps[0]) << steps[0] << " steps with 4 waiting, " << steps[1] << " with 400";
}

TEST_F(OutboxChainTest, ChainedAggregatesInTheOrderOfTheirOldestEvent) {
  // Inserted out of sequence order, so the list must be sorted by sequence number. X has the
  // changes 3 and 5 but appears once, placed by number 3. Its bill is listed as an aggregate of
  // its own, and K is not in the chain.
  run(insert_sql({change("x1", 3, "X"), bill("b1", 1, "X"), change("y1", 2, "Y"), other("T", 4, "Tovira Table"),
                  change("x2", 5, "X"), other("K", 6, "Customer")}));
  const auto listed = [&] {
    const auto aggregates = chained_aggregates(db);
    // The lambda returns a value, so ASSERT cannot be used in it; throwing ends the test with the
    // message.
    if (!aggregates) throw std::runtime_error(aggregates.error().message);
    return *aggregates;
  };
  EXPECT_EQ(listed(), (std::vector<ChainedAggregate>{{"Sales Invoice", "inv-b1", false},
                                                     {"Tovira Order", "Y", true},
                                                     {"Tovira Order", "X", true},
                                                     {"Tovira Table", "local-T", false}}));

  // X's oldest waiting event is now behind the table's.
  run(pushed_sql("b1") + pushed_sql("x1"));
  EXPECT_EQ(listed(),
            (std::vector<ChainedAggregate>{
                {"Tovira Order", "Y", true}, {"Tovira Table", "local-T", false}, {"Tovira Order", "X", true}}));

  run("ALTER TABLE rest_chain RENAME TO rest_chain_moved");
  EXPECT_EQ(chained_aggregates(db).error(),
            RestaurantError(ErrorCode::internal, "database error: no such table: rest_chain"));
}

TEST_F(OutboxChainTest, ChainedOrderKeysNameTheOrdersOfChangesAndBillsOldestFirst) {
  // An outlet edit counts for no order, even one whose payload names an order.
  Event edit = other("M", 1, "Tovira Menu Item");
  // Gives a menu item the payload of a bill for order Z. Z must not be listed, because the event's
  // type decides whether its payload is read for an order.
  edit.payload = bill("M", 1, "Z").payload;
  run(insert_sql({edit, change("x1", 4, "X"), bill("b1", 2, "Y"), other("T", 3, "Tovira Table"), change("y1", 5, "Y"),
                  bill("b2", 6, "W"), change("x2", 7, "X", "W"), other("K", 8, "Customer")}));
  const auto listed = [&] {
    const auto keys = chained_order_keys(db);
    if (!keys) throw std::runtime_error(keys.error().message);
    return *keys;
  };
  // Y has only its bill before X's first change; W only a bill and a merge into it.
  EXPECT_EQ(listed(), (std::vector<std::string>{"Y", "X", "W"}));

  run(pushed_sql("b1") + pushed_sql("x1"));
  // Y now counts from its change y1 at 5, W from its bill at 6 and X from x2 at 7, so X drops
  // behind W.
  EXPECT_EQ(listed(), (std::vector<std::string>{"Y", "W", "X"}));

  run("ALTER TABLE rest_chain RENAME TO rest_chain_moved");
  EXPECT_EQ(chained_order_keys(db).error(),
            RestaurantError(ErrorCode::internal, "database error: no such table: rest_chain"));
}

// The two jobs run on the database runner, as the application calls them.
class OutboxJobsTest : public OutboxRulesTest {
 protected:
  void SetUp() override {
    const pos::testing::LogCapture quiet;
    ensure_rules();
  }

  // Queues one order event the way the application does and gives back the new event's id. The
  // payload's keys are deliberately not in alphabetical order, which the test of the stored form
  // relies on.
  Result<std::string> queue(const std::string& order, const std::string& operation, const std::string& label,
                            std::optional<std::string> origin = std::nullopt) {
    // Worked out before `origin` is moved into the event below. The number is set only when there
    // is an origin device, so the two are either both present or both absent.
    const auto origin_no = origin ? std::optional<std::int64_t>(7) : std::nullopt;
    return queue_order_outbox_event(database,
                                    {.aggregate_type = "Tovira Order",
                                     .order_local_id = order,
                                     .operation = operation,
                                     .payload = pos::testing::json(R"({"ops":[],"local_id":"x"})"),
                                     .label = label,
                                     .depends_on_event_id = std::nullopt,
                                     .origin_device_id = std::move(origin),
                                     .origin_sequence_no = origin_no},
                                    pos::TransactionKind::immediate, kOpenedAt);
  }

  // The application's own connection to the same file.
  pos::Database database{open_migrated(db_path())};

  // Every event as "label state label-it-depends-on", in sequence order.
  static constexpr const char* kLabelLine =
      "SELECT group_concat(o.label || ' ' || o.state || ' ' || ifnull((SELECT d.label FROM sync_outbox d"
      " WHERE d.event_id = o.depends_on_event_id), '-'), ', ') FROM (SELECT * FROM sync_outbox ORDER BY sequence_no) o";
};

TEST_F(OutboxJobsTest, QueuedOrderEventsJoinTheChainAndARefusalHoldsOnlyItsOrder) {
  if (std::system("command -v sqlite3 > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "the sqlite3 command-line tool is not installed";
  }
  const auto a1 = queue("A", "update", "A1");
  ASSERT_TRUE(a1) << a1.error().message;
  ASSERT_TRUE(queue("B", "update", "B1"));
  ASSERT_TRUE(queue("A", "fire", "A2"));

  // The sync's refusal and the read, by another program on the same file.
  const fs::path script_path = dir / "refuse.sql";
  // The ids are generated, so the refusal uses the one returned for A1, and the read names events
  // by label instead.
  std::ofstream(script_path) << refused_sql(*a1) << kLabelLine << ";\n";
  const std::string command = fmt::format("sqlite3 -batch '{}' < '{}' 2>&1", db_path().string(), script_path.string());
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  ASSERT_EQ(::pclose(pipe), 0) << output;
  // A2 has another operation, "fire", but is still a change of order A and waits for the refused
  // A1. B1 goes on.
  EXPECT_EQ(output, "A1 blocked -, B1 pending -, A2 pending A1\n");
}

TEST_F(OutboxJobsTest, QueuedEventIsStoredCanonicalWithItsHashAndOrigin) {
  ASSERT_TRUE(queue("A", "update", "Order 1 · update · Till 2", "till-2"));
  const auto row = db.query_row<std::string, std::string, std::string, std::string, std::int64_t, std::string>(
      "SELECT payload_json, payload_hash, label, origin_device_id, origin_sequence_no, state FROM sync_outbox");
  ASSERT_TRUE(row);
  const auto& [payload, hash, label, origin, origin_no, state] = *row;
  // The keys come out sorted, "local_id" before "ops", although they were given the other way
  // round.
  EXPECT_EQ(payload, R"({"local_id":"x","ops":[]})");
  // The hash is taken over exactly the text that was stored, so it can be checked again from the
  // row alone.
  EXPECT_EQ(hash, pos::sha256_hex(payload));
  EXPECT_EQ(label, "Order 1 · update · Till 2");
  EXPECT_EQ(origin, "till-2");
  EXPECT_EQ(origin_no, 7);
  EXPECT_EQ(state, "pending");
}

TEST_F(OutboxJobsTest, OperationThatIsNotASnakeNameIsRefusedBeforeAnythingIsWritten) {
  // Covers a capital letter, an empty name and a punctuation mark. The error quotes the name as it
  // was given.
  for (const char* operation : {"Fire", "", "void!"}) {
    EXPECT_EQ(queue("A", operation, "A1").error(),
              RestaurantError(ErrorCode::validation, fmt::format("Invalid event operation \"{}\"", operation)));
  }
  EXPECT_EQ(outbox(), "");
}

TEST_F(OutboxJobsTest, DayOpenIsQueuedOnlyWhenTheOutletSendsItAndOnce) {
  // Stores the profile through the fixture's connection while the check reads through the
  // application's own, so the change has to reach it by way of the file.
  const auto cache = [&](const std::string& restaurant) {
    testing::cache_outlet_profile(
        db, testing::outlet_profile_json("Main", 3, fmt::format(R"("restaurant":{})", restaurant)));
  };
  const auto needs_day_open = [&](const char* local_id) { return day_open_needs_queueing(database, local_id); };
  EXPECT_EQ(needs_day_open("day-1"), false);  // no profile cached
  struct Case {
    const char* restaurant;
    bool needed;
  };
  // Only a literal JSON true turns it on. The number 1, a missing key and a "restaurant" value
  // that is not an object all count as off, without an error.
  for (const Case c : {Case{R"({"day_open_sync":true})", true}, Case{R"({"day_open_sync":1})", false},
                       Case{R"({})", false}, Case{R"("on")", false}}) {
    cache(c.restaurant);
    EXPECT_EQ(needs_day_open("day-1"), c.needed) << c.restaurant;
  }
  cache(R"({"day_open_sync":true})");
  // `other` makes the local id "local-d1", so the check finds that day already queued, while
  // "local-d2" still needs its event.
  run(insert_sql(other("d1", 1, "Tovira Day Open")));
  EXPECT_EQ(needs_day_open("local-d1"), false);
  EXPECT_EQ(needs_day_open("local-d2"), true);
}

}  // namespace
}  // namespace restaurant::outbox
