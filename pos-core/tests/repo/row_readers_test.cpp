/*
 * Feeds literal rows from SELECT statements through the row readers and compares the records they
 * build. No table is filled: a query without FROM supplies the columns, which have no aliases, so
 * the readers must take them by position. A shared helper prepares, steps and collects, and turns
 * a failure on the way into an error result.
 */
#include "pos-core/src/repo/row_readers.hpp"

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/db/guard.hpp"
#include "pos-core/tests/support/core_database.hpp"

namespace pos {
namespace {

using namespace std::chrono;

class RowReadersTest : public ::testing::Test {
 protected:
  // Every row the query gives, through the reader, as a repository reads them.
  template <class Reader, class... Args>
  auto read_all(Reader reader, std::string_view sql, const Args&... args) {
    using Record = std::invoke_result_t<Reader&, const Row&>;
    // Turns a failure while preparing, binding, stepping or reading into an error, so rows already
    // collected are dropped, not returned as a partial list.
    return sqlite_guarded([&] {
      std::vector<Record> out;
      auto statement = db.prepare(sql);
      statement.bind(args...);
      while (statement.step()) out.push_back(reader(statement.row()));
      return out;
    });
  }

  Connection db = testing::core_connection(sys_days{2026y / 12 / 21});
};

TEST_F(RowReadersTest, OpenOnAccountBills) {
  using Bill = OpenOnAccountBillRow;
  // The NULL in the second row covers the one optional column, which becomes nullopt.
  const auto rows = read_all(read_open_on_account_bill_row,
                             "SELECT 'inv-1', 'ACC-SINV-2026-00017', 'T1-0001', 'Main', '2026-12-20', 12500, 2500 "
                             "UNION ALL SELECT 'inv-2', NULL, 'T1-0002', 'Main', '2026-12-21', 900, 900");
  EXPECT_EQ(rows.value(),
            (std::vector<Bill>{{"inv-1", "ACC-SINV-2026-00017", "T1-0001", "Main", "2026-12-20", 12500, 2500},
                               {"inv-2", std::nullopt, "T1-0002", "Main", "2026-12-21", 900, 900}}));
}

TEST_F(RowReadersTest, ReceiptAmountsAndItemGroups) {
  // The second column is handed over as raw JSON text; the reader does not parse it.
  EXPECT_EQ(
      read_all(read_account_receipt_amount_row, "SELECT 4000, '[\"local:inv-2\"]' UNION ALL SELECT 700, NULL").value(),
      (std::vector<AccountReceiptAmountRow>{{4000, R"(["local:inv-2"])"}, {700, std::nullopt}}));
  EXPECT_EQ(read_all(read_item_group_row, "SELECT 'All Item Groups', NULL UNION ALL SELECT 'Drinks', 'All Item Groups'")
                .value(),
            (std::vector<ItemGroupRow>{{"All Item Groups", std::nullopt}, {"Drinks", "All Item Groups"}}));
}

TEST_F(RowReadersTest, AColumnOfAnotherTypeFailsTheWholeQuery) {
  // Generic because the result type differs with the reader. Checking for failure first keeps
  // error() off a good result.
  const auto failed = [](const auto& read) {
    return !read && read.error().kind == CoreErrorKind::database &&
           read.error().message.starts_with("database error: ");
  };
  // The first row is good and the second has NULL in a required column, yet the outcome is an
  // error and not one bill.
  EXPECT_TRUE(failed(read_all(read_open_on_account_bill_row,
                              "SELECT 'inv-1', NULL, 'T1-1', 'Main', '2026-12-20', 1, 1 "
                              "UNION ALL SELECT 'inv-2', NULL, NULL, 'Main', '2026-12-20', 1, 1")));
  EXPECT_TRUE(failed(read_all(read_account_receipt_amount_row, "SELECT 'lots', NULL")));
  EXPECT_TRUE(failed(read_all(read_item_group_row, "SELECT NULL, 'All Item Groups'")));
}

}  // namespace
}  // namespace pos
