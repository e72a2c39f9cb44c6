/*
 * Checks the running figure of stock taken by sales that are not yet synced, kept per item and
 * warehouse in unsynced_stock. Tests insert sales, then change their state or lines, partly
 * through repository calls and partly with plain SQL, and compare the outcome after each step. Two
 * things are watched: the use reported for TEA in Stores, and the inexact count, which tells how
 * many lines the integer figure cannot represent. The last test compares the whole table with a
 * recount made from the invoice lines.
 */
#include "pos-core/src/repo/unsynced_stock.hpp"

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono;

const Instant kNow = sys_days{2026y / 12 / 21} + 12h;

// Quantity and factor are text so that a case can state exact decimals; their product is the stock
// units, so 1 at factor 12 takes 12. A line without a warehouse counts towards whichever warehouse
// is asked about.
struct Line {
  std::string qty;
  std::string factor;
  std::optional<std::string> warehouse;
  std::string item = "TEA";
};

class UnsyncedStockTest : public ::testing::Test {
 protected:
  UnsyncedStockTest() : db(testing::open_core_database(dir / "till.db", kNow)) {}

  // Replaces the builder's lines with the given ones, numbered from 1, and commits them as one
  // sale. The sign of the quantity is taken as given: is_return does not negate it, so a return
  // has to pass negative quantities.
  void sale(std::string_view local_id, const std::vector<Line>& lines, bool is_return = false) {
    auto sale = testing::plain_sale(local_id, local_id);
    sale.is_return = is_return;
    sale.items.clear();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      NewInvoiceItem item = testing::sale_line(static_cast<std::int64_t>(i + 1), lines[i].qty, "1.000");
      item.item_code = lines[i].item;
      item.conversion_factor = testing::dec(lines[i].factor);
      item.warehouse = lines[i].warehouse;
      sale.items.push_back(std::move(item));
    }
    Transaction transaction(db, TransactionKind::immediate);
    ASSERT_TRUE(insert_sales_invoice(db, sale, kNow));
    transaction.commit();
  }

  // Gives an error's message in place of the number, so a failed comparison shows what went wrong.
  std::string use() {
    const auto used = unsynced_stock_use(db, "TEA", "Stores");
    return used ? used->to_normalized_string() : used.error().message;
  }

  // SUM over no rows is NULL in SQL, so COALESCE makes an empty table read as 0.
  std::int64_t inexact() {
    return std::get<0>(*db.query_row<std::int64_t>("SELECT COALESCE(SUM(inexact), 0) FROM unsynced_stock"));
  }

  // The database file lies in dir, so dir must be declared first: it is then built before db and
  // destroyed after it.
  testing::TempDir dir;
  Connection db;
};

// The running figure follows every change a sale's lines and state go
// through, and agrees with what the unsent lines themselves add up to.
TEST_F(UnsyncedStockTest, RunningFigureFollowsSalesStatesAndLines) {
  sale("A", {{"2", "1", std::nullopt}, {"1", "12", "Stores"}, {"4", "1", "Elsewhere"}});
  sale("B", {{"0.5", "0.33333333", "Stores"}});
  sale("R", {{"-1", "12", std::nullopt}});
  struct Step {
    const char* sql;
    const char* use;
  };
  // A takes 2 + 1 × 12 = 14, as the line for Elsewhere is left out. B adds 0.5 × 0.33333333 =
  // 0.166666665 and R takes off 12, which gives 2.166666665. Synced and refused sales drop out,
  // while queued, error and blocked ones count. Lines are deleted before their sale, so removing
  // the emptied sale must leave the figure at 14.
  const Step steps[] = {
      {"SELECT 1", "2.166666665"},
      {"UPDATE sales_invoice SET sync_state = 'queued' WHERE local_id = 'A'", "2.166666665"},
      {"UPDATE sales_invoice SET sync_state = 'synced' WHERE local_id = 'A'", "-11.833333335"},
      {"UPDATE sales_invoice SET sync_state = 'error' WHERE local_id = 'A'", "2.166666665"},
      {"UPDATE sales_invoice SET sync_state = 'refused' WHERE local_id = 'B'", "2"},
      {"DELETE FROM sales_invoice_item WHERE invoice_local_id = 'R'", "14"},
      {"DELETE FROM sales_invoice_payment WHERE invoice_local_id = 'R'; "
       "DELETE FROM sales_invoice_tax WHERE invoice_local_id = 'R'; DELETE FROM sales_invoice WHERE local_id = 'R'",
       "14"},
      {"UPDATE sales_invoice SET sync_state = 'blocked' WHERE local_id = 'B'", "14.166666665"},
      {"DELETE FROM sales_invoice_item WHERE invoice_local_id = 'B'", "14"},
      {"DELETE FROM sales_invoice_payment WHERE invoice_local_id = 'B'; "
       "DELETE FROM sales_invoice_tax WHERE invoice_local_id = 'B'; DELETE FROM sales_invoice WHERE local_id = 'B'",
       "14"},
  };
  for (const Step& step : steps) {
    db.execute_batch(step.sql);
    EXPECT_EQ(use(), step.use) << step.sql;
    EXPECT_EQ(inexact(), 0) << step.sql;
  }
}

// Units a billionth cannot hold, and quantities rewritten in place, are read
// from the lines themselves until their sales leave the unsent ones.
TEST_F(UnsyncedStockTest, FiguresItCannotHoldAreReadFromTheLines) {
  // 3 × 0.1234567891 = 0.3703703673 has ten decimals, one more than billionths can hold, so that
  // line counts as inexact. The second line adds exactly 1.
  sale("A", {{"3", "0.1234567891", "Stores"}, {"1", "1", "Stores"}});
  EXPECT_EQ(use(), "1.3703703673");
  EXPECT_EQ(inexact(), 1);
  // The new quantity is a whole number, yet the rewrite alone makes the line inexact and raises
  // the count to 2.
  db.execute("UPDATE sales_invoice_item SET qty = '5' WHERE invoice_local_id = 'A' AND line_no = 2");
  EXPECT_EQ(use(), "5.3703703673");
  EXPECT_EQ(inexact(), 2);
  db.execute("UPDATE sales_invoice SET sync_state = 'synced' WHERE local_id = 'A'");
  EXPECT_EQ(use(), "0");
  EXPECT_EQ(inexact(), 0);
  sale("B", {{"2", "1", "Stores"}});
  EXPECT_EQ(use(), "2");
  EXPECT_EQ(inexact(), 0);
}

// Lines of one item whose stock units together pass what the figure holds
// as an integer leave it approximate, and the use is read from the lines.
TEST_F(UnsyncedStockTest, UnitsPastTheFiguresRangeAreReadFromTheLines) {
  // Each TEA line is 5e18 billionths, which fits a signed 64-bit integer (about 9.22e18), but the
  // two together make 1e19 and do not. SQLite then holds the sum as a real.
  sale("A", {{"1", "1", "Stores", "MINT"}, {"5000000000", "1", "Stores"}, {"5000000000", "1", "Stores"}});
  EXPECT_EQ(use(), "10000000000");
  const auto [kind] = *db.query_row<std::string>("SELECT typeof(nano) FROM unsynced_stock WHERE item_code = 'TEA'");
  EXPECT_EQ(kind, "real");
  // Near 1e19 a double moves in steps of 2048, and 2e9 billionths is no multiple of that. The
  // exact 10000000002 therefore cannot come from the stored figure.
  sale("B", {{"2", "1", "Stores"}});
  EXPECT_EQ(use(), "10000000002");
}

// Whatever a sale, a return or a sync result does to the unsent lines, the
// running figure is what a recount of those lines gives. A cart longer than
// one insert statement takes, with items repeated in it, is among them.
TEST_F(UnsyncedStockTest, RunningFigureIsARecountOfTheUnsentLines) {
  const auto state = [&](std::string_view local_id, SyncState to) {
    ASSERT_TRUE(set_sales_invoice_sync_state(db, local_id, to, std::nullopt, kNow));
  };
  std::vector<Line> long_cart;
  // The cycles of 4, 5, 7 and 3 mix quantities, factors, warehouses and items, so the same item
  // and warehouse turn up on many lines.
  for (int i = 0; i < 37; ++i) {
    long_cart.push_back({.qty = std::to_string(i % 4 + 1),
                         .factor = i % 5 == 0 ? "12" : "1",
                         .warehouse = i % 7 == 0 ? std::nullopt : std::optional<std::string>("Stores"),
                         .item = i % 3 == 0   ? "TEA"
                                 : i % 3 == 1 ? "MINT"
                                              : "CAKE"});
  }
  using Figure = std::vector<std::tuple<std::string, std::string, std::int64_t, std::int64_t, std::int64_t>>;
  // Rows that have gone back to zero are skipped here, and the HAVING clause of the recount does
  // the same, so a leftover zero row makes no difference.
  const auto figure = [&] {
    return db.query<std::string, std::string, std::int64_t, std::int64_t, std::int64_t>(
        "SELECT item_code, warehouse, every_warehouse, nano, inexact FROM unsynced_stock "
        "WHERE nano != 0 OR inexact != 0 ORDER BY 1, 2, 3");
  };
  // A NULL stock_nano marks a line the integer figure cannot hold: it adds nothing to the sum and
  // one to the inexact count.
  const auto recount = [&] {
    return db.query<std::string, std::string, std::int64_t, std::int64_t, std::int64_t>(
        "SELECT it.item_code, COALESCE(it.warehouse, ''), it.warehouse IS NULL, SUM(COALESCE(it.stock_nano, 0)), "
        "SUM(it.stock_nano IS NULL) FROM sales_invoice si JOIN sales_invoice_item it ON it.invoice_local_id = "
        "si.local_id WHERE si.sync_state IN ('local', 'queued', 'error', 'blocked') GROUP BY 1, 2, 3 "
        "HAVING SUM(COALESCE(it.stock_nano, 0)) != 0 OR SUM(it.stock_nano IS NULL) != 0 ORDER BY 1, 2, 3");
  };
  struct Step {
    const char* what;
    std::function<void()> run;
  };
  const Step steps[] = {
      {"a long sale", [&] { sale("A", long_cart); }},
      {"a sale",
       [&] {
         sale("B", {{"2", "1", "Stores", "TEA"}, {"0.5", "0.3333333333", "Stores", "CUP"}});
       }},
      {"a return",
       [&] {
         sale("R", {{"-1", "12", std::nullopt, "TEA"}, {"-2", "1", "Stores", "MINT"}}, true);
       }},
      {"the long sale pulled as synced",
       [&] { ASSERT_TRUE(mark_sales_invoice_synced(db, "A", SaleSyncResult{.erp_name = "SINV-1"}, kNow)); }},
      {"the return refused", [&] { state("R", SyncState::refused); }},
      {"the sale failing", [&] { state("B", SyncState::error); }},
      {"the return blocked again", [&] { state("R", SyncState::blocked); }},
      {"the long sale queued again", [&] { state("A", SyncState::queued); }},
      {"a quantity rewritten", [&] { db.execute("UPDATE sales_invoice_item SET qty = '7' WHERE line_no = 20"); }},
      {"everything synced", [&] {
         for (const char* id : {"A", "B", "R"}) state(id, SyncState::synced);
       }}};
  for (const Step& step : steps) {
    step.run();
    EXPECT_EQ(figure(), recount()) << step.what;
  }
  EXPECT_EQ(figure(), Figure{});
}

}  // namespace
}  // namespace pos
