#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "pos-core/src/db/migration.hpp"
#include "restaurant-core/src/migrations.hpp"

namespace restaurant {
namespace {

using Text = std::optional<std::string>;
using Row = std::vector<Text>;

// Just the part of the core's outbox that the restaurant migrations touch.
constexpr const char* kCoreStandIn = R"sql(
CREATE TABLE sync_outbox (
    event_id TEXT PRIMARY KEY,
    aggregate_type TEXT NOT NULL,
    aggregate_local_id TEXT NOT NULL,
    payload_json TEXT NOT NULL,
    sequence_no INTEGER NOT NULL UNIQUE,
    depends_on_event_id TEXT REFERENCES sync_outbox(event_id),
    state TEXT NOT NULL DEFAULT 'pending'
);
)sql";

// Lets unique_ptr close the connection; it is not called for a null pointer.
struct Closer {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};

// Owns one private database, which vanishes when the object is destroyed, so tests do not affect
// each other. Errors throw, except through try_exec, which returns them as text for tests that
// expect a refusal.
class Db {
 public:
  Db() {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open(":memory:", &raw);
    // Ownership is taken before the result is checked, because sqlite3_open can hand back a handle
    // even when it fails, and that handle must be closed too.
    db_.reset(raw);
    if (rc != SQLITE_OK) throw std::runtime_error("cannot open an in-memory database");
    exec("PRAGMA foreign_keys = ON");
    // The outbox must exist before the first migration, since the restaurant migrations touch it.
    exec(kCoreStandIn);
  }

  // Empty on success, else SQLite's message.
  std::string try_exec(const std::string& sql) {
    char* error = nullptr;
    // This call runs every statement in the text and stops at the first failure. Statements before
    // that one stay in effect unless the caller has opened a transaction.
    if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return {};
    // The fallback keeps a failure without a message from being returned as empty, which would
    // read as success. The text is copied before SQLite's buffer is freed.
    std::string message = error != nullptr ? error : "unknown error";
    sqlite3_free(error);
    return message;
  }

  void exec(const std::string& sql) {
    const auto error = try_exec(sql);
    if (!error.empty()) throw std::runtime_error(fmt::format("{} in: {}", error, sql));
  }

  // Returns every column as text, with SQL NULL as an empty optional, so integers are compared as
  // "0" or "3". Only the first statement in the text is compiled and run.
  std::vector<Row> rows(const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
      throw std::runtime_error(fmt::format("{} in: {}", sqlite3_errmsg(db_.get()), sql));
    // From here the statement is finalised on every way out, including a throw while rows are
    // being read.
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw, sqlite3_finalize);
    std::vector<Row> result;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
      Row row;
      for (int i = 0; i < sqlite3_column_count(raw); ++i) {
        // The pointer belongs to SQLite and is valid only until the next step, so the text is
        // copied into the row at once. It is null for SQL NULL.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, i));
        row.push_back(text != nullptr ? Text(text) : std::nullopt);
      }
      result.push_back(std::move(row));
    }
    // The loop also ends when a step fails. Without this check a query broken off halfway would
    // pass for one with fewer rows.
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_.get()));
    return result;
  }

  // First column of the first row. A query without rows throws out_of_range through at(), which is
  // different from a row that holds NULL.
  Text value(const std::string& sql) { return rows(sql).at(0).at(0); }

  // Stands in for the migration runner: each migration in a transaction of its own.
  void migrate(std::int64_t from, std::int64_t to) {
    for (const auto& migration : restaurant_module().migrations) {
      // Both bounds are included, so migrate(1, 10) followed by migrate(11, 18) runs each version
      // once. The migrations run in list order, which must be ascending; the first test checks
      // that.
      if (migration.version < from || migration.version > to) continue;
      // IMMEDIATE takes the write lock at the start, not at the first write.
      exec("BEGIN IMMEDIATE");
      const auto error = try_exec(std::string(migration.sql));
      if (!error.empty()) {
        // The result is ignored on purpose: SQLite may already have ended the transaction because
        // of the error, and a failed rollback must not hide the migration's own message.
        try_exec("ROLLBACK");
        throw std::runtime_error(fmt::format("migration {} failed: {}", migration.name, error));
      }
      exec("COMMIT");
    }
  }

 private:
  std::unique_ptr<sqlite3, Closer> db_;
};

// Writes an expected row in short form, with nullptr for NULL. The null check is needed because a
// string must not be built from a null pointer.
Row row_of(std::initializer_list<const char*> values) {
  Row row;
  for (const char* v : values) row.push_back(v != nullptr ? Text(v) : std::nullopt);
  return row;
}

struct Column {
  const char* name;
  const char* type;
  // A single TEXT primary key can have 0 here: SQLite allows NULL in such a key unless the column
  // also says NOT NULL.
  int notnull;
  const char* dflt;  // as SQLite reports it; nullptr for none
  // Place within the primary key, counted from 1, or 0 for a column outside it. The three key
  // columns of rest_kot_print have 1, 2 and 3.
  int pk;
};

// The columns must be listed in their order in the database, because the position is compared as
// well.
struct Table {
  const char* name;
  std::vector<Column> columns;
};

// The schema expected after the last migration. A migration that adds or changes a column must be
// matched here. Defaults are SQL text as declared, so a text default keeps its single quotes, as
// in "'local'", and a number has none.
const std::vector<Table>& expected_tables() {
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
        {"updated_at", "TEXT", 1, nullptr, 0}}},
      {"rest_bill",
       {{"order_local_id", "TEXT", 0, nullptr, 1},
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
       {{"event_id", "TEXT", 0, nullptr, 1},
        {"sequence_no", "INTEGER", 1, nullptr, 0},
        {"order_key", "TEXT", 0, nullptr, 0},
        {"is_change", "INTEGER", 1, nullptr, 0},
        {"stuck", "INTEGER", 1, "0", 0},
        {"target_key", "TEXT", 0, nullptr, 0}}},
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
const std::vector<Row>& expected_indexes() {
  // The rows are sorted by index name, as the query that reads the real indexes sorts them; a new
  // index must go in at its sorted place.
  static const std::vector<Row> indexes = {
      row_of({"rest_chain_order", "rest_chain", "order_key,sequence_no", "0", "0"}),
      row_of({"rest_chain_sequence", "rest_chain", "sequence_no", "0", "0"}),
      row_of({"rest_chain_target", "rest_chain", "target_key,sequence_no", "0", "0"}),
      row_of({"rest_charge_check_order", "rest_charge_check", "order_local_id,state", "0", "0"}),
      row_of({"rest_expense_photo", "rest_expense", "photo_state", "0", "0"}),
      row_of({"rest_expense_shift", "rest_expense", "shift_local_id", "0", "0"}),
      row_of({"rest_hub_approval_open", "rest_hub_approval", "device_id,approver,used_at", "0", "0"}),
      row_of({"rest_kot_print_order", "rest_kot_print", "order_local_id", "0", "0"}),
      row_of({"rest_order_status", "rest_order", "status", "0", "0"}),
      row_of({"rest_order_table", "rest_order", "table_name,status", "0", "0"}),
      row_of({"rest_qr_status", "rest_qr", "status,local_status", "0", "0"}),
      row_of({"rest_qr_table", "rest_qr", "table_name", "0", "0"}),
  };
  return indexes;
}

// Versions must run from 1 without gaps, in list order.
TEST(RestaurantMigrations, ListIsNumberedAndNamedInOrder) {
  // A new migration adds its name at the end. The upper bound 18 in the tests below has to rise
  // with it, or they stop before the new version.
  const char* names[] = {
      "0001_restaurant", "0002_core_item_group_names", "0003_bill_holds",
      "0004_bills_after_their_order", "0005_outbox_rules", "0006_restaurant_chain",
      "0007_chain_merge_targets", "0008_kot_print_queue", "0009_hub_approvals",
      "0010_charge_checks", "0011_void_slips", "0012_qr_requests",
      "0013_expenses", "0014_kot_dispatch", "0015_kot_slips",
      "0016_kot_dispatch_confirmed", "0017_invoice_credit_print", "0018_credit_cancel",
  };
  const auto module = restaurant_module();
  EXPECT_EQ(module.name, "tovira_restaurant");
  // Ends the test when the counts differ, so the loop cannot index past the end of the shorter
  // list.
  ASSERT_EQ(module.migrations.size(), std::size(names));
  for (std::size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(module.migrations[i].version, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(module.migrations[i].name, names[i]);
  }
}

// Compares in both directions: every expected table must have exactly these columns, and no
// further object with the rest_ prefix may be left behind.
TEST(RestaurantMigrations, NewDatabaseHasExactlyTheFinalSchema) {
  Db db;
  db.migrate(1, 18);

  std::set<std::string> expected_names;
  for (const auto& table : expected_tables()) {
    expected_names.insert(table.name);
    std::vector<Row> expected;
    // SQLite numbers the columns from 0 in table order.
    int cid = 0;
    for (const auto& c : table.columns) {
      const auto notnull = std::to_string(c.notnull);
      const auto pk = std::to_string(c.pk);
      const auto position = std::to_string(cid++);
      // The closing "0" is the hidden flag of an ordinary column; a generated or hidden column
      // would have another value.
      expected.push_back(row_of({position.c_str(), c.name, c.type, notnull.c_str(), c.dflt, pk.c_str(), "0"}));
    }
    // table_xinfo is used because it also lists hidden and generated columns, which table_info
    // leaves out.
    EXPECT_EQ(db.rows(fmt::format("PRAGMA table_xinfo({})", table.name)), expected) << table.name;
    // The migrations only create structure: no table may start with rows in it.
    EXPECT_EQ(db.value(fmt::format("SELECT COUNT(*) FROM {}", table.name)), "0") << table.name;
  }

  // Every other rest_ object (the interim tables and triggers included) must be gone.
  std::set<std::string> names;
  // An underscore matches any character in LIKE, so it is escaped to match the rest_ prefix
  // literally. Indexes are left out here because the last query of this test covers them.
  for (const auto& row : db.rows("SELECT type, name FROM sqlite_master "
                                 "WHERE name LIKE 'rest\\_%' ESCAPE '\\' AND type <> 'index'")) {
    // A trigger or view with the prefix fails here and is printed by name.
    EXPECT_EQ(row[0], "table") << *row[1];
    names.insert(*row[1]);
  }
  EXPECT_EQ(names, expected_names);
  // This count has no name filter, so it also finds a trigger on the outbox whose name lacks the
  // prefix.
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM sqlite_master WHERE type IN ('trigger', 'view')"), "0");

  // Leaving out origin 'pk' skips the indexes SQLite makes for primary keys, while one made by a
  // UNIQUE constraint would still be listed and fail. The inner query orders by seqno because the
  // order of an index's columns matters: "status,table_name" would be a different index. In this
  // raw string the backslash is not doubled.
  EXPECT_EQ(db.rows(R"sql(
      SELECT m.name, m.tbl_name,
             (SELECT group_concat(name, ',') FROM
                 (SELECT name FROM pragma_index_info(m.name) ORDER BY seqno)),
             il."unique", il.partial
      FROM sqlite_master m JOIN pragma_index_list(m.tbl_name) il ON il.name = m.name
      WHERE m.type = 'index' AND m.tbl_name LIKE 'rest\_%' ESCAPE '\' AND il.origin <> 'pk'
      ORDER BY m.name)sql"),
            expected_indexes());
}

// Stops at version 10, writes rows as a database of that age would hold them, and then runs the
// remaining versions over them.
TEST(RestaurantMigrations, KitchenPrintRowsSurviveBothRebuilds) {
  Db db;
  db.migrate(1, 10);
  // Both rows belong to the same ticket id and differ in kind, one with a station, printer and
  // error, the other with a stored ticket instead. Together they put NULL and a value into each of
  // those columns.
  db.exec(R"sql(
      INSERT INTO rest_kot_print (kot_local_id, kind, order_local_id, station, printer, ticket_json,
                                  attempts, last_error, created_at, updated_at)
      VALUES ('kot-1', 'ticket', 'order-1', 'grill', 'Grill 1', NULL, 3, 'paper out',
              '2025-03-07T09:05:03.040Z', '2025-03-07T09:06:00.000Z'),
             ('kot-1', 'cancel', 'order-1', NULL, NULL, '{"kot":{},"order":{}}', 0, NULL,
              '2025-03-07T09:07:00.000Z', '2025-03-07T09:07:00.000Z');
  )sql");
  db.migrate(11, 18);

  // SELECT * also checks the column order of the rebuilt table. Old rows get the empty
  // printer_key, the third value, and NULL in lines_json and reason; attempts, errors and times
  // must come through unchanged. Sorting by kind puts "cancel" first, although it was inserted
  // second.
  EXPECT_EQ(db.rows("SELECT * FROM rest_kot_print ORDER BY kind"),
            (std::vector<Row>{
                row_of({"kot-1", "cancel", "", "order-1", nullptr, nullptr, nullptr, nullptr,
                        R"({"kot":{},"order":{}})", "0", nullptr, "2025-03-07T09:07:00.000Z",
                        "2025-03-07T09:07:00.000Z"}),
                row_of({"kot-1", "ticket", "", "order-1", "grill", "Grill 1", nullptr, nullptr, nullptr,
                        "3", "paper out", "2025-03-07T09:05:03.040Z", "2025-03-07T09:06:00.000Z"}),
            }));
  // Dropping a table in SQLite drops its indexes too, so a rebuild has to create this one again.
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'rest_kot_print_order'"),
            "1");
}

// Runs real inserts, because the column and index comparison does not show CHECK constraints.
TEST(RestaurantMigrations, FinalConstraintsAcceptAndRefuse) {
  Db db;
  db.migrate(1, 18);
  // The ticket id is fixed, so only kind and printer_key decide whether two rows have the same
  // key.
  const auto print_row = [](const char* kind, const char* printer_key) {
    return fmt::format(
        "INSERT INTO rest_kot_print (kot_local_id, kind, printer_key, order_local_id, created_at, updated_at) "
        "VALUES ('kot-1', '{}', '{}', 'order-1', 't', 't')",
        kind, printer_key);
  };
  const auto check_row = [](const char* id, const char* state) {
    // With no state given, the column is left out of the statement altogether. Only then does its
    // default apply; an explicit NULL would be refused by NOT NULL.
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
  // The cases share one database and depend on their order: the second "void" for printer-a is
  // refused only because the first was stored. The same kind for another printer, or another kind
  // for the same printer, is a new key. "reprint" is not an allowed kind, and "OPEN" fails because
  // the states are compared with case.
  const Case cases[] = {
      {print_row("void", ""), true},
      {print_row("void", "printer-a"), true},
      {print_row("void", "printer-b"), true},
      {print_row("ticket", "printer-a"), true},
      {print_row("void", "printer-a"), false},
      {print_row("reprint", ""), false},
      {check_row("inv-1", nullptr), true},
      {check_row("inv-2", "gap"), true},
      {check_row("inv-3", "dismissed"), true},
      {check_row("inv-4", "closed"), false},
      {check_row("inv-5", "OPEN"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(db.try_exec(c.sql).empty(), c.accepted) << c.sql;
  // The row inserted without a state must have received the default.
  EXPECT_EQ(db.value("SELECT state FROM rest_charge_check WHERE invoice_local_id = 'inv-1'"), "open");
}

// The two triggers of migration 4 live only until migration 5, but a database
// left at version 4 runs them.
TEST(RestaurantMigrations, BillsWaitForTheirOrderUntilTheOrderIsRefused) {
  Db db;
  // Stops while the triggers still exist, so the inserts below run through them.
  db.migrate(1, 4);
  struct Event {
    const char* id;
    const char* type;
    const char* local_id;
    const char* payload;
    int sequence_no;
    const char* state;
    const char* depends_on;
  };
  // The order is passed as JSON, with its own quotes, so that the same helper can also write null.
  // The doubled braces are fmt's escape for single ones.
  const auto bill = [](const char* order) {
    return fmt::format(R"({{"extensions":{{"tovira_restaurant":{{"order_local_id":{}}}}}}})", order);
  };
  // Kept in named strings because the events below hold only pointers into them, which must stay
  // valid until the inserts are done.
  const std::string for_a = bill(R"("A")"), for_b = bill(R"("B")"), for_c = bill(R"("C")"),
                    for_d = bill(R"("D")"), for_null = bill("null");
  // The array order is the insert order. Order events come first, so that a bill's trigger finds
  // them, and so that a dependency given by hand, such as o1 for i5, already exists for the
  // foreign key.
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
    // The insert names no columns, so the values follow the table's order, in which
    // depends_on_event_id comes before state, the reverse of the struct. The dependency brings its
    // own quotes, because NULL must stand without them.
    db.exec(fmt::format("INSERT INTO sync_outbox VALUES ('{}', '{}', '{}', '{}', {}, {}, '{}')", e.id, e.type,
                        e.local_id, e.payload, e.sequence_no,
                        e.depends_on != nullptr ? fmt::format("'{}'", e.depends_on) : "NULL", e.state));
  }
  const auto depends_on = [&](const char* id) {
    return db.value(fmt::format("SELECT depends_on_event_id FROM sync_outbox WHERE event_id = '{}'", id));
  };

  // The dependency of one bill at two moments: right after the inserts, and after o2 has been
  // refused. nullptr stands for no dependency.
  struct Expected {
    const char* id;
    const char* after_insert;
    const char* after_refusal;
  };
  // Order A has o1 and o2 open and o3 done. So i1 is given o2, the open event with the highest
  // sequence number, and not o3, although 3 is above 2.
  const Expected expected[] = {
      {"i1", "o2", nullptr},    // newest open event of A; freed when o2 is refused
      {"i2", nullptr, nullptr}, // B has a refused event: left alone
      {"i3", "o6", "o6"},       // leased counts; another order's refusal does not free it
      {"i4", nullptr, nullptr}, // no event of D
      {"i5", "o1", "o1"},       // already depends; o1 is below the refused event
      {"i6", nullptr, nullptr}, // not pending when inserted
      {"i7", nullptr, nullptr}, // not a restaurant bill
      {"i8", nullptr, nullptr},
      {"i9", nullptr, nullptr}, // not a sales invoice
      {"i10", "o2", "o2"},      // leased bills are not freed
      {"i11", "o2", nullptr},
  };
  // row_of turns nullptr into an empty optional, so it can be compared with a NULL read from the
  // database.
  for (const auto& e : expected) EXPECT_EQ(depends_on(e.id), row_of({e.after_insert})[0]) << e.id;
  // Refusing o2 sets off the update trigger. It frees i1 and i11, which are pending and retry; i10
  // also depends on o2 but is leased, so it keeps its dependency.
  db.exec("UPDATE sync_outbox SET state = 'blocked' WHERE event_id = 'o2'");
  for (const auto& e : expected) EXPECT_EQ(depends_on(e.id), row_of({e.after_refusal})[0]) << e.id;

  // Migration 5 runs here on an outbox that already holds rows, not on an empty one, and must take
  // both triggers away.
  db.migrate(5, 5);
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), "0");
}

}  // namespace
}  // namespace restaurant
