#include "pos-core/src/repo/unsynced_stock.hpp"

#include <optional>
#include <string>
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

struct Line {
  std::string qty;
  std::string factor;
  std::optional<std::string> warehouse;
};

class UnsyncedStockTest : public ::testing::Test {
 protected:
  UnsyncedStockTest() : db(testing::open_core_database(dir / "till.db", kNow)) {}

  void sale(std::string_view local_id, const std::vector<Line>& lines) {
    auto sale = testing::plain_sale(local_id, local_id);
    sale.items.clear();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      NewInvoiceItem item = testing::sale_line(static_cast<std::int64_t>(i + 1), lines[i].qty, "1.000");
      item.item_code = "TEA";
      item.conversion_factor = testing::dec(lines[i].factor);
      item.warehouse = lines[i].warehouse;
      sale.items.push_back(std::move(item));
    }
    Transaction transaction(db, TransactionKind::immediate);
    ASSERT_TRUE(insert_sales_invoice(db, sale, kNow));
    transaction.commit();
  }

  std::string use() {
    const auto used = unsynced_stock_use(db, "TEA", "Stores");
    return used ? used->to_normalized_string() : used.error().message;
  }

  std::int64_t inexact() {
    return std::get<0>(*db.query_row<std::int64_t>("SELECT COALESCE(SUM(inexact), 0) FROM unsynced_stock"));
  }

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
  sale("A", {{"3", "0.1234567891", "Stores"}, {"1", "1", "Stores"}});
  EXPECT_EQ(use(), "1.3703703673");
  EXPECT_EQ(inexact(), 1);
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

}  // namespace
}  // namespace pos
