/*
 * Runs the till's migrations on real SQLite files and checks the schema and the rows they leave.
 * The schema tests open a new file with all modules and compare SQLite's own catalogue with the
 * tables and indexes written out here. The upgrade tests open a file with the restaurant list cut
 * at an earlier version, insert rows in that version's shape, then open the same file again with a
 * longer list. TillFile makes this possible by keeping one folder for its whole lifetime, so a
 * second open continues from what the first one left. Version numbers passed to till_modules name
 * fixed points in the released list and stay as they are when migrations are appended.
 */
#include "restaurant-core/src/migrations.hpp"

#include <chrono>
#include <cstdint>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "pos-core/src/base/sha256.hpp"
#include "pos-core/src/db/core_migrations.hpp"
#include "pos-core/src/db/open.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using Text = std::optional<std::string>;

// 09:00 UTC on 7 March 2026, passed to each open so that no test depends on the real clock.
const pos::Instant kNow = sys_days{2026y / 3 / 7} + 9h;

// Turns the null pointers of the expectation tables into an empty optional, which is how a NULL
// column is compared. The check is needed because a std::string must not be built from a null
// pointer. An empty string stays an empty string, distinct from NULL.
Text text(const char* value) { return value != nullptr ? Text(value) : std::nullopt; }

// The modules a till opens after the core, the restaurant's cut to its first
// `restaurant_versions` migrations.
std::vector<pos::MigrationModule> till_modules(
    std::size_t restaurant_versions = restaurant_module().migrations.size()) {
  // restaurant_versions must not exceed the list's length. As versions count up from 1, a cut to
  // 10 entries gives a till that stopped at version 10.
  const auto restaurant = restaurant_module();
  // The order matters: the modules are applied one after another as listed here, and the last test
  // expects the migration history in this order.
  return {pos::hub_push_module(),
          pos::branch_module(),
          {restaurant.name, restaurant.migrations.first(restaurant_versions)}};
}

// A till's database file in a folder of its own. Each open is a start-up of a
// build that knows the given modules.
class TillFile {
 public:
  // May be called repeatedly on one TillFile. The first call creates the database, and a later
  // call with a longer list applies the migrations that are still missing to the same file.
  pos::Connection open(const std::vector<pos::MigrationModule>& modules) {
    auto db =
        pos::open_database(dir_ / "tovira-restaurant.db", dir_ / "backups", {pos::core_migrations(), modules}, kNow);
    // An exception ends the running test with the database's own message. A test could not go on
    // without a connection, and a helper that returns a value cannot use ASSERT macros.
    if (!db) throw std::runtime_error(db.error().message);
    return std::move(*db);
  }

 private:
  // The tests declare the TillFile before its connections, so the connections are destroyed first
  // and the folder goes last.
  pos::testing::TempDir dir_;
};

// Lists entries such as "trigger some_name", sorted by name, so that the results from two
// databases can be compared directly.
std::vector<std::string> triggers_and_views(pos::Connection& db) {
  std::vector<std::string> found;
  for (auto& [entry] : db.query<std::string>(
           "SELECT type || ' ' || name FROM sqlite_master WHERE type IN ('trigger', 'view') ORDER BY name")) {
    // The loop binds by non-const reference to the query's temporary result, so each string can be
    // moved out rather than copied.
    found.push_back(std::move(entry));
  }
  return found;
}

// What the core and the hub modules make on their own.
std::vector<std::string> core_triggers_and_views() {
  // The baseline is read from a database built without the restaurant module. A trigger or view
  // that the core gains or drops therefore changes both sides of a comparison, and no list has to
  // be kept here.
  TillFile till;
  auto db = till.open({pos::hub_push_module(), pos::branch_module()});
  return triggers_and_views(db);
}

// True when the statement runs, false when a constraint refuses it.
bool accepted(pos::Connection& db, const std::string& sql) {
  // An accepted statement stays in the database, so later calls on the same connection run against
  // the rows of earlier ones.
  try {
    db.execute_batch(sql);
    return true;
  } catch (const pos::SqliteError& error) {
    // SQLite's extended result codes keep the primary code in the low byte. A CHECK failure may
    // arrive as 275, and 275 & 0xff is 19, which is SQLITE_CONSTRAINT. Other errors, such as a
    // misspelt column, fail the test here and so cannot pass for an expected refusal.
    EXPECT_EQ(error.code() & 0xff, SQLITE_CONSTRAINT) << error.what();
    return false;
  }
}

struct Column {
  const char* name;
  const char* type;
  int notnull;
  const char* dflt;  // as SQLite reports it; nullptr for none
  int pk;
};

// The columns stand in the table's own order, because their position is compared with SQLite's
// column number.
struct Table {
  const char* name;
  std::vector<Column> columns;
};

// clang-format off
const std::vector<Table>& expected_tables() {
  // Built once, on the first call. The order of the tables is free, since each is looked up by
  // name and the names are collected in a set, but the list has to be complete: a rest_ table
  // missing from it fails the schema test.
  static const std::vector<Table> tables = {
      {"rest_master",
       {{"entity", "TEXT", 1, nullptr, 1},
        {"name", "TEXT", 1, nullptr, 2},
        {"record_json", "TEXT", 1, nullptr, 0},
        {"sort_order", "INTEGER", 1, "0", 0},
        {"disabled", "INTEGER", 1, "0", 0},
        {"modified", "TEXT", 0, nullptr, 0},
        {"updated_at", "TEXT", 1, nullptr, 0}}},
      {"rest_order",
       {{"local_id", "TEXT", 0, nullptr, 1},
        {"status", "TEXT", 1, nullptr, 0},
        {"table_name", "TEXT", 0, nullptr, 0},
        {"state_json", "TEXT", 1, nullptr, 0},
        {"sync_state", "TEXT", 1, "'local'", 0},
        {"sync_error", "TEXT", 0, nullptr, 0},
        {"erp_name", "TEXT", 0, nullptr, 0},
        {"server_modified", "TEXT", 0, nullptr, 0},
        {"modified", "TEXT", 1, nullptr, 0},
        {"updated_at", "TEXT", 1, nullptr, 0},
        {"source", "TEXT", 0, nullptr, 0},
        {"order_type", "TEXT", 0, nullptr, 0},
        {"table_order_label", "TEXT", 0, nullptr, 0},
        {"source_platform", "TEXT", 0, nullptr, 0},
        {"external_order_id", "TEXT", 0, nullptr, 0}}},
      {"rest_bill",
       {{"order_local_id", "TEXT", 1, nullptr, 1},
        {"request_json", "TEXT", 1, nullptr, 0},
        {"paid_json", "TEXT", 1, "'{}'", 0},
        {"paid_amount", "TEXT", 1, "'0'", 0},
        {"payments_json", "TEXT", 1, "'[]'", 0},
        {"updated_at", "TEXT", 1, nullptr, 0}}},
      {"rest_kot_seq", {{"day", "TEXT", 0, nullptr, 1}, {"seq", "INTEGER", 1, nullptr, 0}}},
      {"rest_meta", {{"key", "TEXT", 0, nullptr, 1}, {"value", "TEXT", 0, nullptr, 0}}},
      {"rest_invoice_lines",
       {{"invoice_local_id", "TEXT", 0, nullptr, 1},
        {"order_local_id", "TEXT", 1, nullptr, 0},
        {"lines_json", "TEXT", 1, nullptr, 0},
        {"created_at", "TEXT", 1, nullptr, 0},
        {"credit_json", "TEXT", 0, nullptr, 0}}},
      {"rest_bill_hold",
       {{"order_local_id", "TEXT", 1, nullptr, 1},
        {"part_id", "TEXT", 1, nullptr, 2},
        {"device_id", "TEXT", 1, nullptr, 0},
        {"device_name", "TEXT", 1, nullptr, 0},
        {"cashier", "TEXT", 0, nullptr, 0},
        {"cashier_name", "TEXT", 0, nullptr, 0},
        {"created_at", "TEXT", 1, nullptr, 0},
        {"expires_at", "TEXT", 0, nullptr, 0}}},
      {"rest_outbox_put_off",
       {{"event_id", "TEXT", 0, nullptr, 1},
        {"answers", "INTEGER", 1, nullptr, 0},
        {"first_at", "TEXT", 1, nullptr, 0},
        {"last_at", "TEXT", 1, nullptr, 0},
        {"last_error", "TEXT", 0, nullptr, 0}}},
      {"rest_chain",
       {{"sequence_no", "INTEGER", 0, nullptr, 1},
        {"event_id", "TEXT", 1, nullptr, 0},
        {"order_key", "TEXT", 0, nullptr, 0},
        {"is_change", "INTEGER", 1, nullptr, 0},
        {"stuck", "INTEGER", 1, "0", 0},
        {"target_key", "TEXT", 0, nullptr, 0}}},
      {"rest_chain_relink",
       {{"sequence_no", "INTEGER", 0, nullptr, 1},
        {"event_id", "TEXT", 1, nullptr, 0}}},
      {"rest_kot_print",
       {{"kot_local_id", "TEXT", 1, nullptr, 1},
        {"kind", "TEXT", 1, nullptr, 2},
        {"printer_key", "TEXT", 1, "''", 3},
        {"order_local_id", "TEXT", 1, nullptr, 0},
        {"station", "TEXT", 0, nullptr, 0},
        {"printer", "TEXT", 0, nullptr, 0},
        {"lines_json", "TEXT", 0, nullptr, 0},
        {"reason", "TEXT", 0, nullptr, 0},
        {"ticket_json", "TEXT", 0, nullptr, 0},
        {"attempts", "INTEGER", 1, "0", 0},
        {"last_error", "TEXT", 0, nullptr, 0},
        {"created_at", "TEXT", 1, nullptr, 0},
        {"updated_at", "TEXT", 1, nullptr, 0}}},
      {"rest_hub_approval",
       {{"token", "TEXT", 0, nullptr, 1},
        {"device_id", "TEXT", 1, nullptr, 0},
        {"approver", "TEXT", 1, nullptr, 0},
        {"created_at", "TEXT", 1, nullptr, 0},
        {"expires_at", "TEXT", 1, nullptr, 0},
        {"used_at", "TEXT", 0, nullptr, 0},
        {"used_for", "TEXT", 0, nullptr, 0}}},
      {"rest_charge_check",
       {{"invoice_local_id", "TEXT", 0, nullptr, 1},
        {"order_local_id", "TEXT", 1, nullptr, 0},
        {"receipt_no", "TEXT", 0, nullptr, 0},
        {"copy_json", "TEXT", 1, nullptr, 0},
        {"state", "TEXT", 1, "'open'", 0},
        {"gap_json", "TEXT", 0, nullptr, 0},
        {"created_at", "TEXT", 1, nullptr, 0},
        {"checked_at", "TEXT", 0, nullptr, 0},
        {"dismissed_by", "TEXT", 0, nullptr, 0},
        {"dismiss_reason", "TEXT", 0, nullptr, 0},
        {"dismissed_at", "TEXT", 0, nullptr, 0}}},
      {"rest_qr",
       {{"name", "TEXT", 0, nullptr, 1},
        {"kind", "TEXT", 1, nullptr, 0},
        {"status", "TEXT", 1, nullptr, 0},
        {"table_name", "TEXT", 0, nullptr, 0},
        {"record_json", "TEXT", 1, nullptr, 0},
        {"local_status", "TEXT", 0, nullptr, 0},
        {"decision_json", "TEXT", 0, nullptr, 0},
        {"modified", "TEXT", 0, nullptr, 0},
        {"first_seen", "TEXT", 1, nullptr, 0},
        {"updated_at", "TEXT", 1, nullptr, 0}}},
      {"rest_expense",
       {{"local_id", "TEXT", 0, nullptr, 1},
        {"shift_local_id", "TEXT", 1, nullptr, 0},
        {"business_date", "TEXT", 1, nullptr, 0},
        {"user", "TEXT", 1, nullptr, 0},
        {"approved_by", "TEXT", 0, nullptr, 0},
        {"supplier", "TEXT", 0, nullptr, 0},
        {"payee_name", "TEXT", 0, nullptr, 0},
        {"bill_no", "TEXT", 0, nullptr, 0},
        {"bill_date", "TEXT", 0, nullptr, 0},
        {"mode_of_payment", "TEXT", 1, nullptr, 0},
        {"currency", "TEXT", 1, nullptr, 0},
        {"currency_precision", "INTEGER", 1, nullptr, 0},
        {"net_minor", "INTEGER", 1, nullptr, 0},
        {"tax_minor", "INTEGER", 1, nullptr, 0},
        {"total_minor", "INTEGER", 1, nullptr, 0},
        {"lines_json", "TEXT", 1, nullptr, 0},
        {"taxes_json", "TEXT", 1, nullptr, 0},
        {"notes", "TEXT", 0, nullptr, 0},
        {"status", "TEXT", 1, "'live'", 0},
        {"photo_sha256", "TEXT", 0, nullptr, 0},
        {"photo_state", "TEXT", 1, "'none'", 0},
        {"photo_sent_at", "TEXT", 0, nullptr, 0},
        {"photo_attempts", "INTEGER", 1, "0", 0},
        {"photo_error", "TEXT", 0, nullptr, 0},
        {"erp_name", "TEXT", 0, nullptr, 0},
        {"booking", "TEXT", 0, nullptr, 0},
        {"booking_error", "TEXT", 0, nullptr, 0},
        {"last_event_id", "TEXT", 0, nullptr, 0},
        {"sync_state", "TEXT", 1, "'local'", 0},
        {"sync_error", "TEXT", 0, nullptr, 0},
        {"created_at", "TEXT", 1, nullptr, 0},
        {"updated_at", "TEXT", 1, nullptr, 0}}},
      {"rest_kot_dispatch",
       {{"kot_local_id", "TEXT", 1, nullptr, 1},
        {"printer_key", "TEXT", 1, nullptr, 2},
        {"printer_name", "TEXT", 1, nullptr, 0},
        {"lines_json", "TEXT", 1, nullptr, 0},
        {"printed_at", "TEXT", 1, nullptr, 0},
        {"confirmed_at", "TEXT", 0, nullptr, 0}}},
      {"rest_credit_cancel",
       {{"client_ref", "TEXT", 0, nullptr, 1},
        {"bill_key", "TEXT", 1, nullptr, 0},
        {"return_local_id", "TEXT", 1, nullptr, 0},
        {"view_json", "TEXT", 1, nullptr, 0},
        {"created_at", "TEXT", 1, nullptr, 0}}},
  };
  return tables;
}

// name, table, columns, unique, partial: every index besides those of primary keys.
using IndexRow = std::tuple<std::string, std::string, std::string, bool, bool>;
const std::vector<IndexRow>& expected_indexes() {
  // Sorted by index name, as the query it is compared with sorts by name. The columns are joined
  // in index order, so "order_key,sequence_no" and "sequence_no,order_key" would be different
  // indexes.
  static const std::vector<IndexRow> indexes = {
      {"rest_chain_order", "rest_chain", "order_key,sequence_no", false, false},
      {"rest_chain_target", "rest_chain", "target_key,sequence_no", false, false},
      {"rest_charge_check_order", "rest_charge_check", "order_local_id,state", false, false},
      {"rest_expense_photo", "rest_expense", "photo_state", false, false},
      {"rest_expense_shift", "rest_expense", "shift_local_id", false, false},
      {"rest_hub_approval_open", "rest_hub_approval", "device_id,approver,used_at", false, false},
      {"rest_kot_print_order", "rest_kot_print", "order_local_id", false, false},
      {"rest_order_status", "rest_order", "status", false, false},
      {"rest_order_table", "rest_order", "table_name,status", false, true},
      {"rest_qr_status", "rest_qr", "status,local_status", false, false},
      {"rest_qr_table", "rest_qr", "table_name", false, false},
  };
  return indexes;
}
// clang-format on

TEST(RestaurantMigrations, ListIsNumberedAndNamedInOrder) {
  // Written out rather than taken from the module, so that a renamed, dropped or reordered
  // migration shows up. A new migration needs its name at the end here, a row in kPins and a
  // higher count in the last test.
  const char* names[] = {
      "0001_restaurant",
      "0002_core_item_group_names",
      "0003_bill_holds",
      "0004_bills_after_their_order",
      "0005_outbox_rules",
      "0006_restaurant_chain",
      "0007_chain_merge_targets",
      "0008_kot_print_queue",
      "0009_hub_approvals",
      "0010_charge_checks",
      "0011_void_slips",
      "0012_qr_requests",
      "0013_expenses",
      "0014_kot_dispatch",
      "0015_kot_slips",
      "0016_kot_dispatch_confirmed",
      "0017_invoice_credit_print",
      "0018_credit_cancel",
      "0019_chain_without_rowid",
      "0020_chain_by_sequence",
      "0021_chain_relink",
      "0022_order_report_fields",
      "0023_table_index_of_table_orders",
      "0024_bills_by_order",
  };
  const auto module = restaurant_module();
  // The migration history stores this name beside each version, as the last test shows.
  EXPECT_EQ(module.name, "tovira_restaurant");
  // Stops the test on a length mismatch, so that the loop below does not index past the end of a
  // shorter list.
  ASSERT_EQ(module.migrations.size(), std::size(names));
  for (std::size_t i = 0; i < std::size(names); ++i) {
    // Versions start at 1 and have no gaps: entry 0 is version 1 and entry 23 is version 24.
    EXPECT_EQ(module.migrations[i].version, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(module.migrations[i].name, names[i]);
  }
}

TEST(RestaurantMigrations, NewDatabaseHasExactlyTheFinalSchema) {
  TillFile till;
  auto db = till.open(till_modules());

  using ColumnRow = std::tuple<std::int64_t, std::string, std::string, std::int64_t, Text, std::int64_t, std::int64_t>;
  // Filled while the columns are checked, then compared with the names found in the database, so a
  // missing table and an extra one both fail.
  std::set<std::string> expected_names;
  for (const auto& table : expected_tables()) {
    expected_names.insert(table.name);
    std::vector<ColumnRow> expected;
    // SQLite numbers columns from 0 in table order, so counting along the expected list also
    // checks the order of the columns.
    std::int64_t cid = 0;
    for (const auto& c : table.columns) expected.emplace_back(cid++, c.name, c.type, c.notnull, text(c.dflt), c.pk, 0);
    EXPECT_EQ((db.query<std::int64_t, std::string, std::string, std::int64_t, Text, std::int64_t, std::int64_t>(
                  "SELECT * FROM pragma_table_xinfo(?1)", table.name)),
              expected)
        << table.name;
    // The migrations must leave the restaurant tables of a new database empty. A table name cannot
    // be a bound parameter, so it is formatted into the statement.
    EXPECT_EQ(db.query_row<std::int64_t>(fmt::format("SELECT COUNT(*) FROM {}", table.name)), std::tuple{0})
        << table.name;
  }

  // Every other rest_ object (the interim tables and triggers included) must be gone.
  std::set<std::string> names;
  // An unescaped underscore in LIKE matches any single character, hence the ESCAPE clause. Indexes
  // are left out here because they have a check of their own below.
  for (const auto& [type, name] : db.query<std::string, std::string>(
           "SELECT type, name FROM sqlite_master WHERE name LIKE 'rest\\_%' ESCAPE '\\' AND type <> 'index'")) {
    EXPECT_EQ(type, "table") << name;
    names.insert(name);
  }
  EXPECT_EQ(names, expected_names);
  // The name filter above misses a trigger or view without the rest_ prefix. Comparing the full
  // list with the core's own catches it.
  EXPECT_EQ(triggers_and_views(db), core_triggers_and_views());

  // The inner ordered select feeds group_concat the columns by their position in the index.
  // Filtering on origin "pk" drops the indexes behind primary keys but keeps one made by a UNIQUE
  // constraint, which would then fail as unexpected. The name "unique" is an SQL keyword and needs
  // its quotes.
  EXPECT_EQ((db.query<std::string, std::string, std::string, bool, bool>(R"sql(
      SELECT m.name, m.tbl_name,
             (SELECT group_concat(name, ',') FROM
                 (SELECT name FROM pragma_index_info(m.name) ORDER BY seqno)),
             il."unique", il.partial
      FROM sqlite_master m JOIN pragma_index_list(m.tbl_name) il ON il.name = m.name
      WHERE m.type = 'index' AND m.tbl_name LIKE 'rest\_%' ESCAPE '\' AND il.origin <> 'pk'
      ORDER BY m.name)sql")),
            expected_indexes());
}

TEST(RestaurantMigrations, KitchenPrintRowsSurviveBothRebuilds) {
  TillFile till;
  {
    // Version 10 predates the final shape of rest_kot_print. The braces end this connection's life
    // before the file is opened again with the full list.
    auto db = till.open(till_modules(10));
    // Both rows belong to one ticket and differ in kind. Between them station, printer,
    // ticket_json and last_error each occur once with a value and once as NULL, so a copy that
    // swaps columns or loses NULLs is noticed.
    db.execute_batch(R"sql(
        INSERT INTO rest_kot_print (kot_local_id, kind, order_local_id, station, printer, ticket_json,
                                    attempts, last_error, created_at, updated_at)
        VALUES ('kot-1', 'ticket', 'order-1', 'grill', 'Grill 1', NULL, 3, 'paper out',
                '2025-03-07T09:05:03.040Z', '2025-03-07T09:06:00.000Z'),
               ('kot-1', 'cancel', 'order-1', NULL, NULL, '{"kot":{},"order":{}}', 0, NULL,
                '2025-03-07T09:07:00.000Z', '2025-03-07T09:07:00.000Z');
    )sql");
  }
  auto db = till.open(till_modules());

  using KotPrintRow = std::tuple<std::string, std::string, std::string, std::string, Text, Text, Text, Text, Text,
                                 std::int64_t, Text, std::string, std::string>;
  // SELECT * ties the result to the final column order as well. Sorting by kind puts "cancel"
  // first, the reverse of the insertion order. The old rows get an empty printer_key, which is
  // part of the key and not NULL, while lines_json and reason come out as NULL.
  EXPECT_EQ((db.query<std::string, std::string, std::string, std::string, Text, Text, Text, Text, Text, std::int64_t,
                      Text, std::string, std::string>("SELECT * FROM rest_kot_print ORDER BY kind")),
            (std::vector<KotPrintRow>{
                {"kot-1",
                 "cancel",
                 "",
                 "order-1",
                 {},
                 {},
                 {},
                 {},
                 R"({"kot":{},"order":{}})",
                 0,
                 {},
                 "2025-03-07T09:07:00.000Z",
                 "2025-03-07T09:07:00.000Z"},
                {"kot-1",
                 "ticket",
                 "",
                 "order-1",
                 "grill",
                 "Grill 1",
                 {},
                 {},
                 {},
                 3,
                 "paper out",
                 "2025-03-07T09:05:03.040Z",
                 "2025-03-07T09:06:00.000Z"},
            }));
  // SQLite drops a table's indexes together with the table, so a rebuild has to create this index
  // again. The rows alone would not reveal its absence.
  EXPECT_EQ(db.query_row<std::int64_t>(
                "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'rest_kot_print_order'"),
            std::tuple{1});
}

TEST(RestaurantMigrations, ChainRowsSurviveTheRebuildBySequence) {
  TillFile till;
  {
    // Version 19 is the last one before the rebuild named in this test.
    auto db = till.open(till_modules(19));
    // Sequence 7 goes in before 3, and the event ids sort the same way as the sequence numbers.
    // One row has its optional keys filled and the other has them NULL.
    db.execute_batch(R"sql(
        INSERT INTO rest_chain (event_id, sequence_no, order_key, is_change, stuck, target_key)
        VALUES ('ev-b', 7, 'order-1', 1, 1, 'order-2'), ('ev-a', 3, NULL, 0, 0, NULL);
    )sql");
  }
  auto db = till.open(till_modules());
  // Sorting by rowid works only on a table that has one, so this query also fails if the final
  // table is WITHOUT ROWID. There the integer primary key sequence_no is the rowid itself, so row
  // 3 comes before row 7.
  EXPECT_EQ(
      (db.query<std::int64_t, std::string, Text, std::int64_t, std::int64_t, Text>(
          "SELECT sequence_no, event_id, order_key, is_change, stuck, target_key FROM rest_chain ORDER BY rowid")),
      (std::vector<std::tuple<std::int64_t, std::string, Text, std::int64_t, std::int64_t, Text>>{
          {3, "ev-a", {}, 0, 0, {}}, {7, "ev-b", "order-1", 1, 1, "order-2"}}));
}

TEST(RestaurantMigrations, FinalConstraintsAcceptAndRefuse) {
  TillFile till;
  auto db = till.open(till_modules());
  // The ticket id is the same in each row, so the primary key varies just by kind and printer_key.
  const auto print_row = [](const char* kind, const char* printer_key) {
    return fmt::format(
        "INSERT INTO rest_kot_print (kot_local_id, kind, printer_key, order_local_id, created_at, updated_at) "
        "VALUES ('kot-1', '{}', '{}', 'order-1', 't', 't')",
        kind, printer_key);
  };
  // A null state leaves the column out of the statement, which lets its default apply. Writing
  // NULL instead would run into the column's NOT NULL rule.
  const auto check_row = [](const char* id, const char* state) {
    if (state == nullptr)
      return fmt::format(
          "INSERT INTO rest_charge_check (invoice_local_id, order_local_id, copy_json, created_at) "
          "VALUES ('{}', 'order-1', '[]', 't')",
          id);
    return fmt::format(
        "INSERT INTO rest_charge_check (invoice_local_id, order_local_id, copy_json, state, created_at) "
        "VALUES ('{}', 'order-1', '[]', '{}', 't')",
        id, state);
  };
  struct Case {
    std::string sql;
    bool accepted;
  };
  // The order counts, as accepted rows stay stored. The second "void" for printer-a is refused
  // because the first is already there, while the same printer under "ticket" is a different key.
  // "reprint" and "closed" are not permitted values, and "OPEN" shows that the state is compared
  // with regard to case.
  const Case cases[] = {
      {print_row("void", ""), true},           {print_row("void", "printer-a"), true},
      {print_row("void", "printer-b"), true},  {print_row("ticket", "printer-a"), true},
      {print_row("void", "printer-a"), false}, {print_row("reprint", ""), false},
      {check_row("inv-1", nullptr), true},     {check_row("inv-2", "gap"), true},
      {check_row("inv-3", "dismissed"), true}, {check_row("inv-4", "closed"), false},
      {check_row("inv-5", "OPEN"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(accepted(db, c.sql), c.accepted) << c.sql;
  // inv-1 was inserted without a state, so this reads the default.
  EXPECT_EQ(db.query_row<std::string>("SELECT state FROM rest_charge_check WHERE invoice_local_id = 'inv-1'"),
            std::tuple{std::string("open")});
}

// The two triggers of migration 4 live only until migration 5, but a database
// left at version 4 runs them.
TEST(RestaurantMigrations, BillsWaitForTheirOrderUntilTheOrderIsRefused) {
  TillFile till;
  // Stops at version 4, where the triggers exist. Opening with the full list would have dropped
  // them before a row could be inserted.
  auto db = till.open(till_modules(4));
  // One outbox row. A null depends_on is stored as NULL, which means that the event waits for
  // nothing.
  struct Event {
    const char* id;
    const char* type;
    const char* local_id;
    const char* payload;
    int sequence_no;
    const char* state;
    const char* depends_on;
  };
  // The argument is a JSON token and brings its own quotes, so "A" with quotes gives a string and
  // a bare null gives a JSON null. Doubled braces are fmt's escape for one brace; the result for
  // order A is {"extensions":{"tovira_restaurant":{"order_local_id":"A"}}}.
  const auto bill = [](const char* order) {
    return fmt::format(R"({{"extensions":{{"tovira_restaurant":{{"order_local_id":{}}}}}}})", order);
  };
  // Named variables, because the events below hold bare pointers into these strings; a temporary
  // would be gone by the time the rows are inserted.
  const std::string for_a = bill(R"("A")"), for_b = bill(R"("B")"), for_c = bill(R"("C")"), for_d = bill(R"("D")"),
                    for_null = bill("null");
  // The order events come first, since a bill is linked on insertion to events that are already
  // stored. Order A has a pending, a retry and a done event, so its newest open one is o2 and not
  // o3. Orders B and C cover the refused and the leased event, and D has none.
  const Event events[] = {
      {"o1", "Tovira Order", "A", "{}", 1, "pending", nullptr},
      {"o2", "Tovira Order", "A", "{}", 2, "retry", nullptr},
      {"o3", "Tovira Order", "A", "{}", 3, "done", nullptr},
      {"o4", "Tovira Order", "B", "{}", 4, "blocked", nullptr},
      {"o5", "Tovira Order", "B", "{}", 5, "pending", nullptr},
      {"o6", "Tovira Order", "C", "{}", 6, "leased", nullptr},
      {"i1", "Sales Invoice", "s1", for_a.c_str(), 10, "pending", nullptr},
      {"i2", "Sales Invoice", "s2", for_b.c_str(), 11, "pending", nullptr},
      {"i3", "Sales Invoice", "s3", for_c.c_str(), 12, "pending", nullptr},
      {"i4", "Sales Invoice", "s4", for_d.c_str(), 13, "pending", nullptr},
      {"i5", "Sales Invoice", "s5", for_a.c_str(), 14, "pending", "o1"},
      {"i6", "Sales Invoice", "s6", for_a.c_str(), 15, "retry", nullptr},
      {"i7", "Sales Invoice", "s7", "{}", 16, "pending", nullptr},
      {"i8", "Sales Invoice", "s8", for_null.c_str(), 17, "pending", nullptr},
      {"i9", "Customer Payment", "p1", for_a.c_str(), 18, "pending", nullptr},
      {"i10", "Sales Invoice", "s10", for_a.c_str(), 19, "leased", "o2"},
      {"i11", "Sales Invoice", "s11", for_a.c_str(), 20, "retry", "o2"},
  };
  for (const auto& e : events) {
    // payload_hash is computed from the very payload being stored, so the two agree. Parameter 10
    // fills both created_at and updated_at.
    db.execute(
        "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, "
        "payload_hash, sequence_no, depends_on_event_id, label, state, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, 'submit', ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10)",
        e.id, e.type, e.local_id, e.payload, pos::sha256_hex(e.payload), e.sequence_no, text(e.depends_on),
        fmt::format("{} {}", e.type, e.local_id), e.state, "2025-03-07T09:00:00.000Z");
  }
  // value() throws when the event does not exist, so a mistyped id ends the test rather than
  // reading as an event without a dependency.
  const auto depends_on = [&](const char* id) {
    const auto row = db.query_row<Text>("SELECT depends_on_event_id FROM sync_outbox WHERE event_id = ?1", id);
    return std::get<0>(row.value());
  };

  // The event expected in depends_on_event_id at two moments: once all rows are inserted, and
  // after o2 is refused. nullptr stands for NULL.
  struct Expected {
    const char* id;
    const char* after_insert;
    const char* after_refusal;
  };
  const Expected expected[] = {
      {"i1", "o2", nullptr},                               // newest open event of A; freed when o2 is refused
      {"i2", nullptr, nullptr},                            // B has a refused event: left alone
      {"i3", "o6", "o6"},                                  // leased counts; another order's refusal does not free it
      {"i4", nullptr, nullptr},                            // no event of D
      {"i5", "o1", "o1"},                                  // already depends; o1 is below the refused event
      {"i6", nullptr, nullptr},                            // not pending when inserted
      {"i7", nullptr, nullptr},                            // not a restaurant bill
      {"i8", nullptr, nullptr}, {"i9", nullptr, nullptr},  // not a sales invoice
      {"i10", "o2", "o2"},                                 // leased bills are not freed
      {"i11", "o2", nullptr},
  };
  // The whole table is checked before the update, because the refusal changes some of these links.
  for (const auto& e : expected) EXPECT_EQ(depends_on(e.id), text(e.after_insert)) << e.id;
  // Refusing o2 clears the links of i1 (pending) and i11 (retry), while i10 is leased and keeps
  // its link. i1 is not moved to o1, although that older event of A is still pending.
  db.execute("UPDATE sync_outbox SET state = 'blocked' WHERE event_id = 'o2'");
  for (const auto& e : expected) EXPECT_EQ(depends_on(e.id), text(e.after_refusal)) << e.id;

  // The new connection is opened before the assignment replaces the old one, so the old one still
  // exists while migration 5 runs and must not be inside a transaction. Afterwards both triggers
  // have to be gone, which leaves what the core itself makes.
  db = till.open(till_modules(5));
  EXPECT_EQ(triggers_and_views(db), core_triggers_and_views());
}

// The report fields of orders stored before the columns existed are taken
// from their states, reading what the state's own reader reads.
TEST(RestaurantMigrations, OrderReportFieldsAreFilledFromTheStoredStates) {
  TillFile till;
  // At version 21 the report columns do not exist yet, so the rows below can carry their values
  // just inside state_json.
  auto db = till.open(till_modules(21));
  // Builds the stored text with OrderState's own writer, so the migration reads JSON in the form
  // the program produces.
  const auto state = [](const char* id, const char* source, const char* type, Text table_label, Text platform,
                        Text external) {
    OrderState order;
    order.local_id = id;
    order.status = "paid";
    order.source = source;
    order.order_type = type;
    order.table = "T1";
    order.table_order_label = std::move(table_label);
    order.source_platform = std::move(platform);
    order.external_order_id = std::move(external);
    return order.to_json();
  };
  // The values are chosen for how JSON and SQL treat them: escaped quotes, a platform of blanks,
  // non-ASCII text, an escaped newline, and empty strings beside absent fields.
  const std::string states[] = {
      state("a", "pos", "dine_in", "T1 \"B\"", std::nullopt, std::nullopt),
      state("b", "qr", "takeaway", std::nullopt, "  ", "q-1"),
      state("c", "pos", "delivery", std::nullopt, "Talabat \u00e9 \xd8\xb7\xd9\x84\xd8\xa8", "EXT\n9"),
      state("d", "", "", std::nullopt, std::nullopt, std::nullopt),
  };
  for (const std::string& text : states) {
    const auto read = OrderState::from_json(text);
    // Once each state is known to parse, the later loop over the same strings can use the result
    // without checking again.
    ASSERT_TRUE(read.has_value());
    db.execute(
        "INSERT INTO rest_order (local_id, status, table_name, state_json, modified, updated_at) "
        "VALUES (?1, 'paid', 'T1', ?2, 'm', 'u')",
        read->local_id, text);
  }
  // Two states the migration must get past without failing the open: e is not valid JSON, on which
  // SQLite's JSON functions raise an error, and f is valid but has a number for order_type and a
  // null platform.
  db.execute(
      "INSERT INTO rest_order (local_id, status, state_json, modified, updated_at) VALUES ('e', 'paid', '{', 'm', "
      "'u'), "
      "('f', 'paid', '{\"local_id\":\"f\",\"order_type\":7,\"source_platform\":null}', 'm', 'u')");

  db = till.open(till_modules());
  using Fields = std::tuple<std::string, Text, Text, Text, Text, Text>;
  std::vector<Fields> expected;
  // The expected values come from OrderState::from_json, not from literals, so the SQL in the
  // migration and the C++ reader are held to the same result, for instance for the blank platform.
  // The ids a to d already follow the query's sort order.
  for (const std::string& text : states) {
    const auto read = OrderState::from_json(text);
    expected.emplace_back(read->local_id, read->source, read->order_type, read->table_order_label,
                          read->source_platform, read->external_order_id);
  }
  // Both odd rows are kept, with NULL in all five report columns; the number 7 is not turned into
  // text.
  expected.emplace_back("e", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  expected.emplace_back("f", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ((db.query<std::string, Text, Text, Text, Text, Text>(
                "SELECT local_id, source, order_type, table_order_label, source_platform, external_order_id "
                "FROM rest_order ORDER BY local_id")),
            expected);
}

TEST(RestaurantMigrations, TableIndexKeepsOnlyTableOrdersAndStillServesTheLookupByTable) {
  TillFile till;
  auto db = till.open(till_modules(22));
  // The rows differ in what the lookup below tests: "away" has no table and "done" is closed, so a
  // search for live orders on T1 finds just "dine".
  db.execute(
      "INSERT INTO rest_order (local_id, status, table_name, state_json, modified, updated_at) VALUES "
      "('dine', 'open', 'T1', '{}', 'm', 'u'), ('away', 'open', NULL, '{}', 'm', 'u'), "
      "('done', 'closed', 'T1', '{}', 'm', 'u')");

  db = till.open(till_modules());
  // integrity_check also compares index entries with the table's rows, so an index that was not
  // filled from the existing orders would not give "ok".
  EXPECT_EQ(db.query_row<std::string>("PRAGMA integrity_check"), std::tuple{std::string("ok")});
  // INDEXED BY refuses a query the index cannot serve.
  EXPECT_EQ(db.query<std::string>(fmt::format("SELECT local_id FROM rest_order INDEXED BY rest_order_table "
                                              "WHERE table_name = ?1 AND local_id != ?2 AND {} ORDER BY local_id",
                                              live_order_filter_sql()),
                                  "T1", "other"),
            (std::vector<std::tuple<std::string>>{{"dine"}}));
  // The 2 counts "dine" and "done": the index leaves out orders without a table, not closed ones.
  // A narrower condition on the index would make this statement fail to prepare.
  EXPECT_EQ(db.query_row<std::int64_t>(
                "SELECT COUNT(*) FROM rest_order INDEXED BY rest_order_table WHERE table_name IS NOT NULL"),
            std::tuple{std::int64_t{2}});
}

TEST(RestaurantMigrations, BillRowsSurviveTheRebuildByOrderAndStillTakeTheUpsert) {
  // Joins each row into one text so that a whole row is compared at once. In SQLite, concatenating
  // a NULL makes the whole result NULL, but the six columns are all NOT NULL.
  constexpr const char* kRows =
      "SELECT order_local_id || '|' || request_json || '|' || paid_json || '|' || paid_amount || '|' || "
      "payments_json || '|' || updated_at FROM rest_bill ORDER BY order_local_id";
  TillFile till;
  std::vector<std::tuple<std::string>> before;
  {
    auto db = till.open(till_modules(23));
    // order-2 goes in first and leaves its payment columns to the defaults; order-1 has them all
    // filled. Sorted by id, before[0] is order-1 and before[1] is order-2.
    db.execute_batch(R"sql(
        INSERT INTO rest_bill (order_local_id, request_json, updated_at) VALUES ('order-2', '{"split":{}}', 'u2');
        INSERT INTO rest_bill (order_local_id, request_json, paid_json, paid_amount, payments_json, updated_at)
        VALUES ('order-1', '{}', '{"all":"inv-1"}', '12.500', '[{"mode":"Cash"}]', 'u1');
    )sql");
    // Taken at version 23 and compared after the upgrade, so the rebuild must carry over stored
    // values and defaulted ones alike.
    before = db.query<std::string>(kRows);
  }
  auto db = till.open(till_modules());
  EXPECT_EQ(db.query<std::string>(kRows), before);
  EXPECT_EQ(db.query_row<std::string>("PRAGMA integrity_check"), std::tuple{std::string("ok")});
  // ON CONFLICT(order_local_id) needs a primary key or unique index on exactly that column; if the
  // rebuild lost it, SQLite would refuse the statement. The insert collides with the existing
  // order-2 and so takes the update branch.
  db.execute(
      "INSERT INTO rest_bill (order_local_id, request_json, paid_json, paid_amount, payments_json, updated_at) "
      "VALUES ('order-2', '{}', '{\"all\":\"inv-2\"}', '3', '[]', 'u3') ON CONFLICT(order_local_id) DO UPDATE SET "
      "paid_json = excluded.paid_json, paid_amount = excluded.paid_amount, updated_at = excluded.updated_at");
  // The update names neither request_json nor payments_json, so order-2 keeps {"split":{}}
  // although the insert offered {}. paid_json, paid_amount and updated_at take the new values, and
  // order-1 is untouched.
  EXPECT_EQ(db.query<std::string>(kRows),
            (std::vector<std::tuple<std::string>>{{before[0]}, {R"(order-2|{"split":{}}|{"all":"inv-2"}|3|[]|u3)"}}));
}

TEST(TillSchema, NewDatabaseRecordsEveryMigrationOfTheFourLists) {
  TillFile till;
  auto db = till.open(till_modules());
  std::vector<std::tuple<std::int64_t>> core;
  // Core versions are expected to run from 1 to the list's length without gaps. The length is read
  // from the core, so this test need not change when the core grows.
  for (std::int64_t version = 1; version <= std::ssize(pos::core_migrations()); ++version) core.emplace_back(version);
  EXPECT_EQ(db.query<std::int64_t>("SELECT version FROM migration_history ORDER BY version"), core);

  // Core migrations are recorded in migration_history, those of the modules in
  // module_migration_history under the module's name. Versions start again at 1 for each module,
  // so a version means nothing without its name.
  std::vector<std::tuple<std::string, std::int64_t>> modules = {
      {"pos_core_hub_push", 1}, {"pos_core_branch", 1}, {"pos_core_branch", 2}};
  // The count is written out, so a new restaurant migration fails this test until the number is
  // raised. With 24 there are 27 rows in all, 3 of them from the hub modules.
  for (std::int64_t version = 1; version <= 24; ++version) modules.emplace_back("tovira_restaurant", version);
  // In the order applied: the modules follow each other, each in version order.
  EXPECT_EQ(
      (db.query<std::string, std::int64_t>("SELECT module, version FROM module_migration_history ORDER BY rowid")),
      modules);
}

}  // namespace
}  // namespace restaurant
