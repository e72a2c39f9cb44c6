/*
 * Checks the log through which a hub passes stock, batches and other records on to its terminals,
 * and the figures that go into it. Sales are written to the till's own tables and to the branch
 * tables, then the quantities still in use are summed and taken off the stock and batch rows
 * before these are put in the log. The log holds one entry per entity and name, and a rewrite
 * gives it a new and higher seq, which is what lets a reader go on from a cursor. The last test
 * covers the stored bootstrap of each terminal, which is kept apart from the log.
 */
#include "pos-core/src/repo/branch/hub_relay_log.hpp"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/db/core_migrations.hpp"
#include "pos-core/src/db/open.hpp"
#include "pos-core/src/repo/branch/branch_documents.hpp"
#include "pos-core/src/repo/branch/branch_terminal_bootstrap.hpp"
#include "pos-core/src/repo/unsynced_stock.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono;
using Text = std::optional<std::string>;

// A fixed noon, so the created_at texts expected below can be written out in full.
const Instant kNow = sys_days{2026y / 12 / 21} + 12h;
// The warehouse of the cached profile_text() profile.
constexpr std::string_view kProfileWarehouse = "Stores - TF";

// Serves both kinds of sale. For a terminal's sale the qty is stored as the stock quantity
// directly and the factor is not used, which is why it is left empty there.
struct SaleLine {
  std::string item;
  std::string qty;  // stored text, so unreadable ones can be tried
  std::string factor;
  Text warehouse;
  Text batch;
};

// A log row as stored, read with plain SQL so that the checks don't depend on the paging function,
// which has a test of its own.
struct Entry {
  std::int64_t seq;
  std::string entity;
  std::string name;
  Text record_json;
  std::int64_t tombstone;
  std::string created_at;
};

class HubRelayLogTest : public ::testing::Test {
 protected:
  HubRelayLogTest() : db(testing::open_core_database(dir / "till.db", kNow)) {}

  // A sale of this till in the given sync state. Its lines are written as a
  // till writes them when `exact` (so their stock units are kept), else
  // their quantity texts are rewritten afterwards.
  void own_sale(std::string_view local_id, std::string_view state, const std::vector<SaleLine>& lines,
                bool exact = false) {
    auto sale = testing::plain_sale(local_id, local_id);
    sale.items.clear();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Starts every line at quantity 1, which is always a valid decimal; a text such as "lots"
      // could not pass through the typed invoice and is written by SQL later.
      NewInvoiceItem item = testing::sale_line(static_cast<std::int64_t>(i + 1), "1", "1.000");
      item.item_code = lines[i].item;
      item.warehouse = lines[i].warehouse;
      item.batch_no = lines[i].batch;
      if (exact) {
        item.qty = testing::dec(lines[i].qty);
        item.conversion_factor = testing::dec(lines[i].factor);
      }
      sale.items.push_back(std::move(item));
    }
    {
      Transaction transaction(db, TransactionKind::immediate);
      // An ASSERT in a helper leaves only the helper. The transaction is then not committed, and
      // the test itself goes on with the failure recorded.
      ASSERT_TRUE(insert_sales_invoice(db, sale, kNow));
      transaction.commit();
    }
    // The state is set after the insert, so a sale in any state has first been stored in the same
    // way as a new one.
    db.execute("UPDATE sales_invoice SET sync_state = ?2 WHERE local_id = ?1", local_id, state);
    if (exact) return;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Rewrites the quantity and factor texts behind the invoice code's back. The item, warehouse
      // and batch of the line stay as they were inserted.
      db.execute(
          "UPDATE sales_invoice_item SET qty = ?3, conversion_factor = ?4 WHERE invoice_local_id = ?1 AND "
          "line_no = ?2",
          local_id, static_cast<std::int64_t>(i + 1), lines[i].qty, lines[i].factor);
    }
  }
  // A terminal's sale the hub holds, with its stock lines.
  void branch_sale(std::string_view local_id, SyncState state, const std::vector<SaleLine>& lines) {
    BranchInvoiceRow row;
    row.local_id = local_id;
    row.device_id = "TERM-1";
    row.offline_number = local_id;
    row.currency = "JOD";
    row.grand_total = row.rounded_total = "1";
    row.posting_date = "2026-12-21";
    row.posting_time = "12:00:00";
    row.sync_state = state;
    row.payload_json = "{}";
    ASSERT_TRUE(insert_branch_invoice(db, row, kNow));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      db.execute(
          "INSERT INTO branch_stock_line (invoice_local_id, line_no, item_code, warehouse, stock_qty, batch_no) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
          local_id, static_cast<std::int64_t>(i + 1), lines[i].item, lines[i].warehouse, lines[i].qty, lines[i].batch);
    }
  }
  // The reserved quantity is always 1.5, so the relayed records can show that it is passed on
  // without anything taken off.
  void stock_row(std::string_view name, std::string_view item, std::string_view warehouse, std::string_view actual,
                 int disabled = 0) {
    db.execute(
        "INSERT INTO stock_snapshot (name, item_code, warehouse, actual_qty, reserved_qty, disabled, "
        "modified_server, as_of) VALUES (?1, ?2, ?3, ?4, '1.5', ?5, '2026-12-20 10:00:00', 'x')",
        name, item, warehouse, actual, disabled);
  }
  void batch_row(std::string_view batch_no, std::string_view item, std::string_view qty, int disabled = 0,
                 Text expiry = std::nullopt) {
    db.execute(
        "INSERT INTO batch (batch_no, item_code, expiry_date, manufacturing_date, disabled, qty, "
        "modified_server, updated_at) VALUES (?1, ?2, ?3, NULL, ?4, ?5, NULL, 'x')",
        batch_no, item, expiry, disabled, qty);
  }
  // The warehouse column and the profile text must agree, as kProfileWarehouse is what the batch
  // tests expect sales to be matched against. Until this is called there is no cached profile,
  // which is a case of its own.
  void cache_profile() {
    db.execute(
        "INSERT INTO profile_cache (id, pos_profile, company, warehouse, price_list, currency, "
        "currency_precision, bootstrap_json, fetched_at) VALUES (1, 'Main Street POS', 'Tovira Foods', ?2, "
        "'Standard Selling', 'JOD', 3, ?1, 'x')",
        testing::profile_text(), kProfileWarehouse);
  }
  std::vector<Entry> entries() {
    std::vector<Entry> out;
    for (auto& [seq, entity, name, json, tombstone, at] :
         db.query<std::int64_t, std::string, std::string, Text, std::int64_t, std::string>(
             "SELECT seq, entity, name, record_json, tombstone, created_at FROM hub_relay_log ORDER BY seq")) {
      out.push_back({seq, entity, name, json, tombstone, at});
    }
    return out;
  }
  // entity/name -> record_json ("tombstone" for a tombstone entry).
  std::map<std::string, std::string> relayed() {
    std::map<std::string, std::string> out;
    // Each name is expected once, as a later entry would overwrite an earlier one in the map;
    // tests that care about this count the entries. An entry that is no tombstone but has no
    // record makes value() throw.
    for (const auto& e : entries()) out[e.entity + "/" + e.name] = e.tombstone ? "tombstone" : e.record_json.value();
    return out;
  }

  // Declared before db because the database file lies in it: dir is created first, and the
  // connection is closed before dir is destroyed.
  testing::TempDir dir;
  Connection db;
};

TEST_F(HubRelayLogTest, UnsyncedUseCountsOnlyUnacceptedSalesOfTheWarehouse) {
  own_sale("queued", "queued", {{"A", "2", "1.5", "W1", "B1"}, {"B", "4", "1", "W1", std::nullopt}});
  own_sale("error", "error", {{"A", "1", "dozen", std::nullopt, "B1"}});  // unreadable factor counts 1
  own_sale("local", "local", {{"A", "lots", "1", "W1", "B2"}});           // unreadable qty counts 0
  own_sale("return", "blocked", {{"A", "-1", "1", "W2", "B2"}});
  own_sale("synced", "synced", {{"A", "100", "1", "W1", "B1"}});
  // An own sale at the hub no longer counts, while a terminal's sale in the same state, such as
  // term-open below, does.
  own_sale("at-hub", "at_hub", {{"A", "100", "1", "W1", "B1"}});
  branch_sale("term-open", SyncState::at_hub, {{"A", "4", "", std::nullopt, std::nullopt}});
  branch_sale("term-error", SyncState::error, {{"A", "0.5", "", "W2", "B1"}, {"A", "x", "", "W1", "B3"}});
  branch_sale("term-synced", SyncState::synced, {{"A", "100", "", std::nullopt, "B1"}});
  branch_sale("term-refused", SyncState::refused, {{"A", "100", "", std::nullopt, "B1"}});
  // Kept running figures: D and E exact, with and without open hub lines;
  // F and G only at the hub.
  own_sale("exact", "queued", {{"D", "2", "1.5", "W1", "B4"}, {"E", "3", "1", "W1", std::nullopt}}, true);
  branch_sale("term-d", SyncState::at_hub, {{"D", "0.25", "", std::nullopt, "B4"}, {"F", "6", "", "W1", std::nullopt}});
  branch_sale("term-done", SyncState::synced,
              {{"E", "100", "", "W1", std::nullopt}, {"G", "100", "", "W1", std::nullopt}});
  branch_sale("term-no", SyncState::refused,
              {{"E", "100", "", std::nullopt, std::nullopt}, {"G", "100", "", "W1", std::nullopt}});
  // Makes sure that D and E are held as exact figures. If they were marked inexact, the cases
  // below could pass without trying the kept figures at all.
  ASSERT_EQ(
      std::get<0>(*db.query_row<std::int64_t>("SELECT SUM(inexact) FROM unsynced_stock WHERE item_code IN ('D', 'E')")),
      0);

  struct Case {
    std::string item, warehouse;
    std::string stock;
    std::map<std::string, std::string> batches;
  };
  // A line without a warehouse counts for whichever warehouse is asked. For A in W1 that is 2 x
  // 1.5 = 3 from queued, 1 from error and 4 from term-open, 8 in all; the unreadable quantities
  // add 0. In W2 it is 1 - 1 + 4 + 0.5 = 4.5, and for an empty warehouse only the 1 and the 4 are
  // left.
  const Case cases[] = {
      {"A", "W1", "8", {{"B1", "4"}, {"B2", "0"}, {"B3", "0"}}},
      {"A", "W2", "4.5", {{"B1", "1.5"}, {"B2", "-1"}}},
      {"A", "", "5", {{"B1", "1"}}},
      {"B", "W1", "4", {}},
      {"C", "W1", "0", {}},
      {"D", "W1", "3.25", {{"B4", "3.25"}}},
      {"D", "W2", "0.25", {{"B4", "0.25"}}},
      {"E", "W1", "3", {}},
      {"F", "W1", "6", {}},
      {"G", "W1", "0", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item + "@" + c.warehouse);
    const auto stock = unsynced_stock_use(db, c.item, c.warehouse);
    ASSERT_TRUE(stock) << stock.error().message;
    EXPECT_EQ(stock->to_normalized_string(), c.stock);
    // Only lines with a batch appear here, so B has stock in use but an empty map. A batch whose
    // use comes to 0, such as B2 in W1, still has an entry.
    const auto batches = batch_qty_in_use(db, c.item, c.warehouse);
    ASSERT_TRUE(batches) << batches.error().message;
    std::map<std::string, std::string> texts;
    for (const auto& [batch, qty] : *batches) texts[batch] = qty.to_normalized_string();
    EXPECT_EQ(texts, c.batches);
  }
}

// Stock is reduced by the sales of its own warehouse: A-W1 is 10 - 3 = 7 and A-W2 is 4.5 - 1 =
// 3.5. A disabled stock row becomes a tombstone, while a disabled batch is still sent as a record.
// An unreadable quantity counts as 0, so B-W1 goes down to -2 and is not held at 0.
TEST_F(HubRelayLogTest, StockAndBatchesAreRelayedNetOfUnsyncedSales) {
  cache_profile();
  stock_row("A-W1", "A", "W1", "10");
  stock_row("A-W2", "A", "W2", "4.50");
  stock_row("A-old", "A", "W3", "9", 1);
  stock_row("B-W1", "B", "W1", "not a number");
  batch_row("LOT-1", "A", "5", 0, "2027-01-31");
  batch_row("LOT-2", "A", "3.000", 1);
  own_sale("s1", "queued",
           {{"A", "3", "1", "W1", "LOT-1"}, {"A", "1", "1", "W2", std::nullopt}, {"B", "2", "1", "W1", std::nullopt}});
  branch_sale("t1", SyncState::at_hub, {{"A", "4", "", std::string(kProfileWarehouse), "LOT-1"}});

  // NONE has neither stock nor batches; it must add no entry and cause no failure.
  const std::vector<std::string> items = {"A", "B", "NONE"};
  ASSERT_TRUE(stock_for_item(db, items, kNow));
  EXPECT_EQ(relayed(),
            (std::map<std::string, std::string>{
                {"stock/A-W1", R"({"actual_qty":"7","item_code":"A","modified":"2026-12-20 10:00:00","name":"A-W1",)"
                               R"("reserved_qty":"1.5","warehouse":"W1"})"},
                {"stock/A-W2", R"({"actual_qty":"3.5","item_code":"A","modified":"2026-12-20 10:00:00","name":"A-W2",)"
                               R"("reserved_qty":"1.5","warehouse":"W2"})"},
                {"stock/A-old", "tombstone"},
                {"stock/B-W1", R"({"actual_qty":"-2","item_code":"B","modified":"2026-12-20 10:00:00","name":"B-W1",)"
                               R"("reserved_qty":"1.5","warehouse":"W1"})"},
                // The profile's warehouse: only the terminal's line of LOT-1 counts.
                {"batch/LOT-1", R"({"disabled":0,"expiry_date":"2027-01-31","item_code":"A","manufacturing_date":null,)"
                                R"("modified":null,"name":"LOT-1","qty":"1"})"},
                {"batch/LOT-2", R"({"disabled":1,"expiry_date":null,"item_code":"A","manufacturing_date":null,)"
                                R"("modified":null,"name":"LOT-2","qty":"3"})"},
            }));
  const auto first = entries();
  for (const auto& e : first) {
    EXPECT_EQ(e.created_at, "2026-12-21T12:00:00.000Z");
    // The two columns must agree: a tombstone has no record, and any other entry has one.
    EXPECT_EQ(e.tombstone == 1, !e.record_json.has_value()) << e.name;
  }
  EXPECT_EQ(first.back().entity, "batch");  // stock first, then batches

  // Rewritten entries move to the end of the log, one per name.
  const std::vector<std::string> again = {"A"};
  ASSERT_TRUE(stock_for_item(db, again, kNow + 1s));
  const auto second = entries();
  ASSERT_EQ(second.size(), first.size());
  // Only A was written again, so its entries moved behind the one for B, which kept its old seq
  // and is now the first.
  EXPECT_EQ(second.front().name, "B-W1");
  EXPECT_GT(second.back().seq, first.back().seq);
  EXPECT_EQ(second.back().created_at, "2026-12-21T12:00:01.000Z");
}

TEST_F(HubRelayLogTest, BatchUseFollowsTheCachedProfilesWarehouse) {
  batch_row("LOT-1", "A", "5");
  own_sale("s1", "queued",
           {{"A", "7", "1", std::nullopt, "LOT-1"}, {"A", "2", "1", std::string(kProfileWarehouse), "LOT-1"}});
  const std::vector<std::string> items = {"A"};

  // Without a cached profile only the line without a warehouse counts.
  ASSERT_TRUE(relay_item_batches(db, items, kNow));
  // The batch holds 5 and the line without a warehouse uses 7, which gives -2. The 2 sold from the
  // profile's warehouse are not matched yet.
  EXPECT_EQ(relayed().at("batch/LOT-1"),
            R"({"disabled":0,"expiry_date":null,"item_code":"A","manufacturing_date":null,"modified":null,)"
            R"("name":"LOT-1","qty":"-2"})");

  cache_profile();
  ASSERT_TRUE(relay_item_batches(db, items, kNow));
  // Now both lines count, 5 - 7 - 2 = -4, and the entry is replaced instead of a second one being
  // added.
  EXPECT_EQ(relayed().at("batch/LOT-1"),
            R"({"disabled":0,"expiry_date":null,"item_code":"A","manufacturing_date":null,"modified":null,)"
            R"("name":"LOT-1","qty":"-4"})");
  EXPECT_EQ(entries().size(), 1u);
}

TEST_F(HubRelayLogTest, FailuresComeBackUnchanged) {
  batch_row("LOT-1", "A", "5");
  stock_row("C-W1", "C", "W1", "1");
  // Renaming the table makes the query for quantities in use fail with a known message, which must
  // reach the caller word for word.
  db.execute("ALTER TABLE branch_stock_line RENAME TO branch_stock_line_gone");
  const std::vector<std::string> without_batches = {"NONE"};
  const std::vector<std::string> with_batches = {"A"};
  const std::vector<std::string> with_stock = {"C"};

  // An item without batch rows never asks for their use.
  EXPECT_TRUE(relay_item_batches(db, without_batches, kNow));
  EXPECT_EQ(relay_item_batches(db, with_batches, kNow).error(), database_error("no such table: branch_stock_line"));
  EXPECT_EQ(stock_for_item(db, with_stock, kNow).error(), database_error("no such table: branch_stock_line"));

  // The list is valid JSON but not a profile. The renamed table is still missing here, yet the
  // error is about the profile, so the profile is read before the batch use is asked for.
  db.execute(
      "INSERT INTO profile_cache (id, pos_profile, company, warehouse, price_list, currency, "
      "currency_precision, bootstrap_json, fetched_at) VALUES (1, 'P', 'C', 'W', 'L', 'JOD', 3, '[]', 'x')");
  const auto unreadable = relay_item_batches(db, with_batches, kNow);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind, CoreErrorKind::database);
  EXPECT_TRUE(unreadable.error().message.starts_with("cached POS Profile is unreadable: "))
      << unreadable.error().message;
}

TEST_F(HubRelayLogTest, PagesAfterTheCursorWithOneEntryMore) {
  const JsonValue record = testing::json(R"({"name":"a"})");
  // These take seq 1 to 5. Deleting c below gives it 6 and leaves a gap at 3, and the customer
  // entry must not show up in pages of items.
  for (const char* name : {"a", "b", "c", "d", "e"}) ASSERT_TRUE(put_relay_record(db, "item", name, &record, kNow));
  ASSERT_TRUE(put_relay_record(db, "item", "c", nullptr, kNow));  // deleted: now last, a tombstone
  ASSERT_TRUE(put_relay_record(db, "customer", "z", &record, kNow));
  // Joins the names of a page into one text, so both the order and the number of entries are
  // checked at once.
  const auto names = [&](std::int64_t cursor, std::uint32_t limit) {
    std::string out;
    const std::vector<RelayEntry> page = relay_log_page(db, "item", cursor, limit).value();
    for (const RelayEntry& entry : page) out += entry.name;
    return out;
  };
  // A limit of 2 returns three entries; the extra one tells the caller that more follow. The order
  // is by seq, so c is missing between b and d.
  EXPECT_EQ(names(0, 2), "abd");
  EXPECT_EQ(names(2, 2), "dec");
  // The largest 32-bit limit plus one must not wrap round to 0, which would give an empty page.
  EXPECT_EQ(names(0, 4294967295u), "abdec");
  EXPECT_EQ(names(0, 0), "a");
  const auto page = relay_log_page(db, "item", 0, 10).value();
  EXPECT_EQ(page.back(), (RelayEntry{.seq = 6, .name = "c", .record_json = std::nullopt, .tombstone = true}));
  EXPECT_EQ(page.front(), (RelayEntry{.seq = 1, .name = "a", .record_json = R"({"name":"a"})", .tombstone = false}));
  // The cursor itself is excluded, so asking after the last item's seq gives nothing, although a
  // customer entry lies behind it.
  EXPECT_TRUE(relay_log_page(db, "item", 6, 10).value().empty());
}

TEST(TerminalBootstrap, KeptOncePerDeviceWithoutItsTokens) {
  const testing::TempDir dir;
  const testing::LogCapture quiet;
  const std::array modules = {branch_module()};
  auto db = open_database(dir / "hub.db", dir / "backups", {core_migrations(), modules}, kNow);
  ASSERT_TRUE(db) << db.error().message;
  const JsonValue first = testing::json(
      R"({"currency":"JOD","payment_terminals":[{"name":"T1","config":{"security_token":"tok-1","port":8201}}]})");
  ASSERT_TRUE(store_terminal_bootstrap(*db, "TERM-2", first, kNow));
  // A second store for the same device replaces the first, both the content and the time, which is
  // now one hour later.
  ASSERT_TRUE(store_terminal_bootstrap(*db, "TERM-2", testing::json(R"({"currency": "USD"})"), kNow + 1h));
  EXPECT_EQ(load_terminal_bootstrap(*db, "TERM-2").value(),
            (TerminalBootstrap{.bootstrap = testing::json(R"({"currency":"USD"})"),
                               .fetched_at = "2026-12-21T13:00:00.000Z"}));
  ASSERT_TRUE(store_terminal_bootstrap(*db, "TERM-3", first, kNow));
  // Reads the column directly, because loading alone would not show whether the token was left out
  // when storing or only when reading. The rest of the config, such as the port, must be kept.
  const auto kept =
      db->query_row<std::string>("SELECT bootstrap_json FROM branch_terminal_bootstrap WHERE device_id = 'TERM-3'");
  EXPECT_EQ(std::get<0>(*kept), R"({"currency":"JOD","payment_terminals":[{"name":"T1","config":{"port":8201}}]})");
  EXPECT_EQ(load_terminal_bootstrap(*db, "term-2").value(), std::nullopt);  // ids compare exactly
  // Half a JSON object stands for a damaged row. Loading it must give an error and not the empty
  // result of a device that was never stored.
  db->execute("UPDATE branch_terminal_bootstrap SET bootstrap_json = '{' WHERE device_id = 'TERM-2'");
  EXPECT_TRUE(load_terminal_bootstrap(*db, "TERM-2").error().message.starts_with("serialization error: "));
}

}  // namespace
}  // namespace pos
