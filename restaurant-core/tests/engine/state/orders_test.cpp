/*
 * Exercises the stored form of restaurant orders against a database file opened anew for each
 * test, along with the outbox, bill and print job rows that refer to them. Small helpers build
 * order states, the functions under test write them, and the result is read back by their own
 * loaders or by the sqlite3 command-line tool, which sees only what reached the file. Direct SQL
 * sets up damaged values and columns that the save calls here do not fill. Times are offsets from
 * one fixed instant, so expected timestamps can be written out in full.
 */
#include "restaurant-core/src/engine/state/orders.hpp"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// The base, 1'800'000'000 seconds after the epoch, is 2027-01-15T08:00:00Z. So at(1, 5) is
// 08:00:01.005 on that day, and the literal timestamps in the tests rest on this.
pos::Instant at(int seconds, int millis = 0) {
  return pos::Instant{} + std::chrono::seconds(1'800'000'000 + seconds) + std::chrono::milliseconds(millis);
}

// Leaving out `table` gives an order without a table, stored as NULL in table_name; tests use that
// to move an order off its table.
OrderState order(std::string local_id, std::string status, std::optional<std::string> table = std::nullopt) {
  OrderState state;
  state.local_id = std::move(local_id);
  state.status = std::move(status);
  state.source = "pos";
  state.order_type = "dine_in";
  state.table = std::move(table);
  return state;
}

std::vector<std::string> ids(const std::vector<StoredOrder>& orders) {
  std::vector<std::string> result;
  for (const auto& stored : orders) result.push_back(stored.state.local_id);
  return result;
}

// `dir` is declared before `db` because the database file lies inside it. Members are destroyed in
// reverse, so the connection goes before the directory.
class OrdersTest : public ::testing::Test {
 protected:
  pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir / "till.db", at(0));

  // What the sqlite3 tool prints for `sql` run on the database file.
  std::string sqlite3(const std::string& sql) {
    // The SQL stands in double quotes for the shell, so queries passed here use single quotes for
    // text and no double quotes, dollar signs or backticks. Standard error is merged in, so a
    // failing query shows up in the compared text. The tool separates columns with | and prints
    // NULL as nothing, hence quote() around columns that may be NULL.
    const std::string command = fmt::format("sqlite3 -batch '{}' \"{}\" 2>&1", (dir / "till.db").string(), sql);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "popen failed";
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    ::pclose(pipe);
    return output;
  }

  // ASSERT_TRUE needs a void function to return from. A failed save marks the test as failed but
  // leaves only this helper, so the calling test goes on.
  void save(const OrderState& state, pos::Instant now) { ASSERT_TRUE(save_order_state(db, state, now).has_value()); }

  // `event` serves as both event_id and the invoice's own local id. The order is named only inside
  // the payload, under its extensions object, so finding an order's invoices means looking into
  // the JSON.
  void queue_invoice(const std::string& event, const std::string& order_local_id, const std::string& state,
                     std::optional<std::string> erp_name, int sequence) {
    db.execute(
        "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, aggregate_erp_name, operation, "
        "payload_json, payload_hash, sequence_no, label, state, created_at, updated_at) "
        "VALUES (?1, 'Sales Invoice', ?1, ?2, 'create', ?3, 'h', ?4, 'l', ?5, 't', 't')",
        event, erp_name,
        fmt::format(R"({{"extensions":{{"tovira_restaurant":{{"order_local_id":"{}"}}}}}})", order_local_id), sequence,
        state);
  }
};

// A save rewrites status, table, state text and both times, while sync_state, sync_error, erp_name
// and server_modified have to survive it. All four get a value after the first save, since a lost
// one would otherwise look like its default.
TEST_F(OrdersTest, ASecondSaveKeepsTheFourSyncColumns) {
  const auto first = save_order_state(db, order("o1", "open", "T1"), at(1, 5));
  ASSERT_TRUE(first.has_value());
  // The save returns the very time it stored, and a new row carries it in both modified and
  // updated_at.
  EXPECT_EQ(*first, "2027-01-15T08:00:01.005Z");
  EXPECT_EQ(sqlite3("SELECT status, table_name, sync_state, quote(sync_error), quote(erp_name), "
                    "quote(server_modified), modified, updated_at FROM rest_order"),
            "open|T1|local|NULL|NULL|NULL|2027-01-15T08:00:01.005Z|2027-01-15T08:00:01.005Z\n");

  ASSERT_TRUE(set_order_sync_state(db, "o1", "error", "HTTP 500", "SO-1", at(2)).has_value());
  db.execute("UPDATE rest_order SET server_modified = 'srv' WHERE local_id = 'o1'");
  // Moved off its table and billed.
  save(order("o1", "billed"), at(3));

  EXPECT_EQ(sqlite3("SELECT status, quote(table_name), sync_state, sync_error, erp_name, server_modified, modified, "
                    "updated_at FROM rest_order"),
            "billed|NULL|error|HTTP 500|SO-1|srv|2027-01-15T08:00:03.000Z|2027-01-15T08:00:03.000Z\n");
  // The stored text is exactly what to_json gives, followed by the tool's newline.
  EXPECT_EQ(sqlite3("SELECT state_json FROM rest_order"), order("o1", "billed").to_json() + "\n");

  // Changed while keeping its status and table.
  OrderState more = order("o1", "billed");
  more.covers = 4;
  save(more, at(4));
  EXPECT_EQ(sqlite3("SELECT status, quote(table_name), sync_state, sync_error, erp_name, server_modified, modified, "
                    "updated_at FROM rest_order"),
            "billed|NULL|error|HTTP 500|SO-1|srv|2027-01-15T08:00:04.000Z|2027-01-15T08:00:04.000Z\n");
  EXPECT_EQ(sqlite3("SELECT state_json FROM rest_order"), more.to_json() + "\n");
}

// Each of the write's ways to the row: a new row (known to be new or not),
// a row rewritten in place, and a row whose status and table change.
TEST_F(OrdersTest, AQueuingWriteMarksTheRowQueuedAndClearsItsError) {
  // `before` is the row to start from, if any. `known` is what the caller tells the write about
  // that row; the default claims nothing.
  struct Case {
    const char* name;
    std::optional<OrderState> before;
    OrderState after;
    RowBefore known = RowBefore::unknown;
  };
  const std::vector<Case> cases = {
      {"new row", std::nullopt, order("o1", "open", "T1")},
      {"new row known absent", std::nullopt, order("o1", "open", "T1"), RowBefore::absent},
      {"same status and table", order("o1", "open", "T1"), order("o1", "open", "T1")},
      {"moved and billed", order("o1", "open", "T1"), order("o1", "billed")},
  };
  for (const Case& c : cases) {
    db.execute("DELETE FROM rest_order");
    if (c.before) {
      save(*c.before, at(1));
      // The row gets an error and an erp_name so that the write has something to clear and
      // something to keep.
      ASSERT_TRUE(set_order_sync_state(db, "o1", "error", "HTTP 500", "SO-1", at(2)).has_value());
    }
    ASSERT_TRUE(write_order_state(db, c.after, at(3), SyncMark::queued, c.known).has_value()) << c.name;
    // For "moved and billed" this expects billed|NULL|queued|NULL|'SO-1'|2027-01-15T08:00:03.000Z:
    // the error is gone, the name stays. Without an earlier row the name is NULL too.
    EXPECT_EQ(sqlite3("SELECT status, quote(table_name), sync_state, quote(sync_error), quote(erp_name), updated_at "
                      "FROM rest_order"),
              fmt::format("{}|{}|queued|NULL|{}|2027-01-15T08:00:03.000Z\n", c.after.status,
                          c.after.table ? fmt::format("'{}'", *c.after.table) : "NULL", c.before ? "'SO-1'" : "NULL"))
        << c.name;
  }
}

// A missing argument means different things for the two columns: without an erp_name the stored
// one stays, without an error the stored one is removed. So the second call keeps SO-1 and drops
// boom.
TEST_F(OrdersTest, SyncStateKeepsAnAbsentErpNameAndClearsAnAbsentError) {
  save(order("o1", "open"), at(1));
  ASSERT_TRUE(set_order_sync_state(db, "o1", "error", "boom", "SO-1", at(2)).has_value());
  ASSERT_TRUE(set_order_sync_state(db, "o1", "synced", std::nullopt, std::nullopt, at(3)).has_value());
  EXPECT_EQ(sqlite3("SELECT sync_state, quote(sync_error), erp_name, updated_at FROM rest_order"),
            "synced|NULL|SO-1|2027-01-15T08:00:03.000Z\n");
  // Marking an order that has no row counts as success, so the result does not tell the caller
  // whether a row was changed.
  EXPECT_TRUE(set_order_sync_state(db, "missing", "synced", std::nullopt, std::nullopt, at(4)).has_value());
}

TEST_F(OrdersTest, LoadsARowOrReportsItMissing) {
  save(order("o1", "open", "T1"), at(1));
  const auto stored = load_order_row(db, "o1");
  // The outer result fails when reading goes wrong; the inner optional is empty when there is no
  // such row. Both are checked before the double dereference below.
  ASSERT_TRUE(stored.has_value() && stored->has_value());
  EXPECT_EQ((*stored)->state, order("o1", "open", "T1"));
  EXPECT_EQ((*stored)->sync_state, "local");
  EXPECT_EQ((*stored)->modified, "2027-01-15T08:00:01.000Z");

  const auto missing = load_order_row(db, "nope");
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());
  EXPECT_EQ(load_order_or_not_found(db, "nope").error(), RestaurantError(ErrorCode::not_found, "Order nope not found"));
}

// Gives an order with one line, for tests of computed totals. The parse results are dereferenced
// unchecked, so `qty` and `rate` must be valid decimal texts.
OrderState priced(std::string local_id, const char* qty, const char* rate) {
  auto state = order(std::move(local_id), "open", "T1");
  Line line;
  line.line_id = "l1";
  line.item_code = "TEA";
  line.qty = *pos::Decimal::parse(qty);
  line.rate = *pos::Decimal::parse(rate);
  line.status = "new";
  state.lines.push_back(std::move(line));
  return state;
}

TEST_F(OrdersTest, LoadsTheStoredOrderAsARecord) {
  save(priced("o1", "2", "5.5"), at(1, 7));
  const auto local = load_order_record(db, 2, "o1");
  ASSERT_TRUE(local.has_value());
  // Without a back-office name the local id names it.
  EXPECT_EQ(local->name, "o1");
  EXPECT_EQ(local->modified, "2027-01-15T08:00:01.007Z");
  EXPECT_EQ(local->subtotal, "11.00");
  ASSERT_EQ(local->lines.size(), 1U);
  EXPECT_EQ(local->lines[0].amount, "11.00");

  ASSERT_TRUE(set_order_sync_state(db, "o1", "synced", std::nullopt, "SO-1", at(2)).has_value());
  const auto named = load_order_record(db, 3, "o1");
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->name, "SO-1");
  EXPECT_EQ(named->local_id, "o1");
  EXPECT_EQ(named->subtotal, "11.000");
  // The sync step changes no state: the record keeps the save time.
  EXPECT_EQ(named->modified, "2027-01-15T08:00:01.007Z");

  EXPECT_EQ(load_order_record(db, 2, "nope").error(), RestaurantError(ErrorCode::not_found, "Order nope not found"));
}

// Lines and totals come from the states passed in, name and modified from their rows. The result
// follows the argument, here b before a, although a was saved first.
TEST_F(OrdersTest, RecordsSavedStatesInTheGivenOrderWithTheirRowsNameAndTime) {
  save(priced("a", "1", "2"), at(1));
  save(priced("b", "3", "1.25"), at(2));
  db.execute("UPDATE rest_order SET erp_name = 'SO-9' WHERE local_id = 'b'");
  const std::vector<OrderState> both = {priced("b", "3", "1.25"), priced("a", "1", "2")};
  const auto records = load_order_records(db, 2, both);
  ASSERT_TRUE(records.has_value());
  ASSERT_EQ(records->size(), 2U);
  EXPECT_EQ((*records)[0].local_id, "b");
  EXPECT_EQ((*records)[0].subtotal, "3.75");
  EXPECT_EQ((*records)[0].name, "SO-9");
  EXPECT_EQ((*records)[0].modified, pos::format_utc_millis(at(2)));
  EXPECT_EQ((*records)[1].local_id, "a");
  EXPECT_EQ((*records)[1].subtotal, "2.00");
  EXPECT_EQ((*records)[1].modified, pos::format_utc_millis(at(1)));

  // The state given is the one recorded: its text is not read back.
  db.execute("UPDATE rest_order SET state_json = 'x' WHERE local_id = 'b'");
  EXPECT_EQ((*load_order_records(db, 2, both))[0].subtotal, "3.75");

  // One state without a row fails the whole call, even though a and b have theirs, and the error
  // names the missing one.
  const std::vector<OrderState> failing = {priced("a", "1", "2"), priced("gone", "1", "1"), priced("b", "1", "1")};
  EXPECT_EQ(load_order_records(db, 2, failing).error(), RestaurantError(ErrorCode::not_found, "Order gone not found"));
  db.execute("DROP TABLE rest_order");
  const auto broken = load_order_records(db, 2, both);
  ASSERT_FALSE(broken.has_value());
  EXPECT_THAT(broken.error().message, StartsWith("database error: "));
  // The table is gone by now, yet an empty list succeeds: with no states there is no row to look
  // up.
  EXPECT_TRUE(load_order_records(db, 2, std::vector<OrderState>{})->empty());
}

// The number comes from the first source that has one: a text order_number in the payload, the
// stored order's own number, then the local id. With the numeric 12 the payload is passed over, so
// o1 gives A-7 from its row, while o2 has no stored number and gives its id. A row whose text
// cannot be read also falls back to the id.
TEST_F(OrdersTest, OrderNumberForAnEvent) {
  auto numbered = order("o1", "open");
  numbered.order_number = "A-7";
  save(numbered, at(1));
  save(order("o2", "open"), at(1));
  const auto payload = [](const char* text) { return *pos::parse_json(text); };
  struct Case {
    const char* local_id;
    const char* payload;
    const char* number;
  };
  const Case cases[] = {
      {"o1", R"({"order_number":"P-1"})", "P-1"},
      {"o1", R"({"order_number":12})", "A-7"},
      {"o2", R"({"order_number":12})", "o2"},
      {"gone", "[]", "gone"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(order_number_for_event(db, c.local_id, payload(c.payload)), c.number) << c.local_id << c.payload;
  }
  db.execute("UPDATE rest_order SET state_json = 'x' WHERE local_id = 'o1'");
  EXPECT_EQ(order_number_for_event(db, "o1", payload("null")), "o1");
}

// Without a time, closed and void orders are left out. With one, the live orders are still listed
// in full and a finished order joins them if it changed since: b, closed at second 3, appears for
// 08:00:02.000 but not for 08:00:03.001, and d, void at second 1, appears for neither.
TEST_F(OrdersTest, ListsLiveOrdersByLocalIdAndChangedOnesSince) {
  save(order("c", "open"), at(1));
  save(order("a", "paid"), at(2));
  save(order("b", "closed"), at(3));
  save(order("d", "void"), at(1));
  save(order("e", "draft"), at(4));

  EXPECT_THAT(ids(*list_order_rows(db, std::nullopt)), ElementsAre("a", "c", "e"));
  EXPECT_THAT(ids(*list_order_rows(db, "2027-01-15T08:00:02.000Z")), ElementsAre("a", "b", "c", "e"));
  EXPECT_THAT(ids(*list_order_rows(db, "2027-01-15T08:00:03.001Z")), ElementsAre("a", "c", "e"));
}

// Row a is readable, yet the caller gets an error instead of a shorter list, so a damaged order
// cannot go missing unnoticed.
TEST_F(OrdersTest, OneUnreadableRowFailsTheListing) {
  save(order("a", "open"), at(1));
  save(order("b", "open"), at(1));
  db.execute("UPDATE rest_order SET state_json = '{\"local_id\":' WHERE local_id = 'b'");
  const auto listed = list_order_rows(db, std::nullopt);
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().code, ErrorCode::internal);
  EXPECT_THAT(listed.error().message, StartsWith("serialization error: "));
}

// Five fields of the state are also kept in columns of their own beside state_json. Each way of
// writing the row has to refresh them, or the columns and the text would drift apart.
TEST_F(OrdersTest, EveryWriteKeepsTheReportFieldsOfItsState) {
  const auto fields = [&] {
    return db.query<std::string, std::optional<std::string>, std::optional<std::string>, std::optional<std::string>,
                    std::optional<std::string>, std::optional<std::string>>(
        "SELECT local_id, source, order_type, table_order_label, source_platform, external_order_id FROM rest_order");
  };
  OrderState state = order("a", "open", "T1");
  state.source = "qr";
  state.order_type = "takeaway";
  state.table_order_label = "T1 A";
  state.source_platform = "Talabat";
  state.external_order_id = "x-1";
  save(state, at(1));
  EXPECT_THAT(fields(),
              ElementsAre(std::tuple{std::string("a"), std::optional<std::string>("qr"),
                                     std::optional<std::string>("takeaway"), std::optional<std::string>("T1 A"),
                                     std::optional<std::string>("Talabat"), std::optional<std::string>("x-1")}));
  // Rewritten in place (same status and table), and then moved.
  for (const char* status : {"open", "paid"}) {
    state.status = status;
    // order_type and external_order_id differ in each pass, so a value left over from the save
    // before would show. The fields reset below must turn their stored text back into NULL.
    state.order_type = status;
    state.table_order_label.reset();
    state.source_platform.reset();
    state.external_order_id = std::string(status) + "-ext";
    save(state, at(2));
    EXPECT_THAT(fields(), ElementsAre(std::tuple{std::string("a"), std::optional<std::string>("qr"),
                                                 std::optional<std::string>(status), std::optional<std::string>(),
                                                 std::optional<std::string>(),
                                                 std::optional<std::string>(std::string(status) + "-ext")}))
        << status;
  }
}

TEST_F(OrdersTest, ANullSyncStateFailsTheListingAsADatabaseError) {
  // The stored table refuses NULL there; a temporary table of the same name stands in front of it.
  db.execute_batch(
      "CREATE TEMP TABLE rest_order (local_id TEXT PRIMARY KEY, status TEXT, table_name TEXT, state_json TEXT, "
      "sync_state TEXT, sync_error TEXT, erp_name TEXT, server_modified TEXT, modified TEXT, updated_at TEXT, "
      "source TEXT, order_type TEXT, table_order_label TEXT, source_platform TEXT, external_order_id TEXT)");
  // SQLite resolves an unqualified table name to a temporary table first, so this save, the update
  // and the listing all use the table created above.
  save(order("a", "open"), at(1));
  db.execute("UPDATE rest_order SET sync_state = NULL");
  const auto listed = list_order_rows(db, std::nullopt);
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().code, ErrorCode::internal);
  EXPECT_THAT(listed.error().message, StartsWith("database error: "));
  EXPECT_THAT(listed.error().message, ::testing::HasSubstr("sync_state"));
}

// An invoice stops being pending only when its entry is done and also carries an erp_name; either
// one alone is not enough.
TEST_F(OrdersTest, SalesInvoicePendingForOrder) {
  struct Case {
    const char* name;
    const char* state;
    std::optional<std::string> erp_name;
    bool pending;
  };
  const Case cases[] = {
      {"done with its name", "done", "SINV-1", false},
      {"done without a name", "done", std::nullopt, true},
      {"not yet done", "retry", "SINV-1", true},
  };
  int sequence = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves one entry per case, so the answer depends on that entry alone.
    db.execute("DELETE FROM sync_outbox");
    queue_invoice("e1", "o1", c.state, c.erp_name, ++sequence);
    EXPECT_EQ(sales_invoice_pending_for_order(db, "o1"), c.pending);
    EXPECT_EQ(sales_invoice_pending_for_order(db, "o2"), false);
  }
}

TEST_F(OrdersTest, StoredBill) {
  // An order without a bill is a successful result with nothing in it, not an error.
  EXPECT_EQ(load_order_bill(db, "o1")->has_value(), false);
  db.execute(
      "INSERT INTO rest_bill (order_local_id, request_json, paid_json, paid_amount, payments_json, updated_at) "
      "VALUES ('o1', '{\"mode\":\"equal\"}', '{\"p2\":\"inv-2\",\"p1\":\"inv-1\"}', '12.50', '[{\"a\":1}]', 't')");
  const auto bill = load_order_bill(db, "o1");
  ASSERT_TRUE(bill.has_value() && bill->has_value());
  EXPECT_EQ((*bill)->request, *pos::parse_json(R"({"mode":"equal"})"));
  EXPECT_THAT((*bill)->paid, ElementsAre(std::pair<const std::string, std::string>("p1", "inv-1"),
                                         std::pair<const std::string, std::string>("p2", "inv-2")));
  EXPECT_EQ((*bill)->paid_amount, "12.50");
  EXPECT_THAT((*bill)->payments, ElementsAre(*pos::parse_json(R"({"a":1})")));

  // The first value is valid JSON but maps p1 to a number where text is needed; the last is no
  // JSON at all. Both kinds of damage are reported as serialization errors.
  for (const char* column : {"paid_json = '{\"p1\":3}'", "payments_json = '{}'", "request_json = 'nope'"}) {
    db.execute(fmt::format("UPDATE rest_bill SET {}", column));
    const auto refused = load_order_bill(db, "o1");
    ASSERT_FALSE(refused.has_value()) << column;
    EXPECT_EQ(refused.error().code, ErrorCode::internal);
    EXPECT_THAT(refused.error().message, StartsWith("serialization error: ")) << column;
  }
}

TEST_F(OrdersTest, KotPrintJobFromARow) {
  db.execute_batch(
      "INSERT INTO rest_kot_print (kot_local_id, kind, printer_key, order_local_id, station, printer, lines_json, "
      "reason, ticket_json, attempts, last_error, created_at, updated_at) VALUES "
      "('k1', 'ticket', '', 'o1', 'grill', 'P1', NULL, NULL, NULL, 2, 'offline', 'c1', 'u1'),"
      "('k1', 'ticket', 'key', 'o1', NULL, 'P2', '[\"l1\",\"l2\"]', 'paper', NULL, 0, NULL, 'c2', 'u2'),"
      "('k2', 'void', 'key', 'o1', NULL, 'P3', '[1,2]', NULL, '{\"t\":1}', 0, NULL, 'c3', 'u3')");
  // The empty printer_key sorts before 'key', so the rows come as k1 without a key, k1 with one,
  // then k2.
  auto statement = db.prepare(
      "SELECT kot_local_id, kind, printer_key, order_local_id, printer, station, ticket_json, attempts, last_error, "
      "created_at, lines_json, reason, updated_at FROM rest_kot_print ORDER BY kot_local_id, printer_key");
  // from_row gives the job together with two values kept outside it: the ticket text, if there is
  // one, and the row's updated_at.
  std::vector<std::tuple<KotPrintJob, std::optional<std::string>, std::string>> rows;
  while (statement.step()) rows.push_back(KotPrintJob::from_row(statement.row()));
  ASSERT_EQ(rows.size(), 3U);

  // printer_name stays unset although the row has printer P1, because its printer_key is empty.
  // NULL columns leave their fields at the defaults.
  KotPrintJob whole;
  whole.kot_local_id = "k1";
  whole.kind = "ticket";
  whole.order_local_id = "o1";
  whole.station = "grill";
  whole.printer = "P1";
  whole.attempts = 2;
  whole.last_error = "offline";
  whole.created_at = "c1";
  EXPECT_EQ(rows[0], std::make_tuple(whole, std::optional<std::string>(), std::string("u1")));

  // With a printer_key, the row's printer fills printer_name as well as printer.
  KotPrintJob split;
  split.kot_local_id = "k1";
  split.kind = "ticket";
  split.order_local_id = "o1";
  split.printer = "P2";
  split.created_at = "c2";
  split.printer_key = "key";
  split.printer_name = "P2";
  split.reason = "paper";
  split.lines = {"l1", "l2"};
  EXPECT_EQ(rows[1], std::make_tuple(split, std::optional<std::string>(), std::string("u2")));

  const auto& [voided, ticket, updated] = rows[2];
  // lines_json holds numbers in this row; they are not taken as line ids, and the job is still
  // read.
  EXPECT_TRUE(voided.lines.empty());
  EXPECT_EQ(voided.printer_name, "P3");
  EXPECT_EQ(ticket, R"({"t":1})");
  EXPECT_EQ(updated, "u3");
}

}  // namespace
}  // namespace restaurant
