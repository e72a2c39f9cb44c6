/*
 * Checks how much of an invoice has already been returned, per line and on account, when it is
 * looked up by local id, back-office name or both. The fixture stores returns in different sync
 * states that point at their invoice in different ways, then each case queries the same data with
 * other keys. Stored quantities are negative and come back positive, while the on-account total
 * keeps its sign and is in minor units.
 */
#include "pos-core/src/repo/sales/returns.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"

namespace pos {
namespace {

using testing::at;
using testing::dec;
using Text = std::optional<std::string>;

struct ReturnSeed {
  std::string local_id;
  Text against_local_id, against_erp, against_branch_id;
  std::string sync_state;
  // Quantities are text so that a seed can hold one that is no number.
  std::vector<std::pair<std::int64_t, std::string>> lines;  // returned line and stored quantity
  std::string on_account = "0";
};

// inv-1 is this till's sale (ACC-1 at the back office); br-7 another till's
// invoice held by the hub. Quantities are stored negative.
class Returns : public ::testing::Test {
 protected:
  void SetUp() override {
    Transaction transaction(db, TransactionKind::immediate);
    ASSERT_TRUE(insert_sales_invoice(db, testing::plain_sale("inv-1", "T1-1"), at(9, 0)));
    const ReturnSeed seeds[] = {
        {"ret-1", "inv-1", "ACC-1", std::nullopt, "synced", {{1, "-1"}, {2, "-0.5"}}, "-1.5"},
        {"ret-2", "inv-1", std::nullopt, std::nullopt, "queued", {{1, "-2"}}, "-0.25"},
        {"ret-3", std::nullopt, "ACC-1", std::nullopt, "error", {{2, "-0.25"}, {3, "abc"}}},
        {"ret-4", "inv-1", "ACC-1", std::nullopt, "refused", {{1, "-10"}}, "-9"},
        {"ret-5", std::nullopt, std::nullopt, "br-7", "at_hub", {{4, "-3"}}, "-2"},
    };
    for (const ReturnSeed& seed : seeds) {
      NewSalesInvoice sale = testing::plain_sale(seed.local_id, "T1-" + seed.local_id);
      sale.is_return = true;
      sale.return_against_local_id = seed.against_local_id;
      sale.return_against_erp = seed.against_erp;
      sale.return_against_branch_id = seed.against_branch_id;
      sale.on_account = dec(seed.on_account);
      sale.items.clear();
      for (const auto& [line, qty] : seed.lines) {
        // The quantity is a placeholder, overwritten below by SQL, since abc could not be passed
        // as a decimal.
        NewInvoiceItem item = testing::sale_line(static_cast<std::int64_t>(sale.items.size()) + 1, "0", "-1");
        item.against_line_no = line;
        sale.items.push_back(item);
      }
      // A line that returns nothing of the invoice's lines.
      sale.items.push_back(testing::sale_line(static_cast<std::int64_t>(sale.items.size()) + 1, "-4", "-1"));
      ASSERT_TRUE(insert_sales_invoice(db, sale, at(10, 0)));
      // Covers only the seeded lines, numbered from 1 as above, so the extra line keeps its -4 and
      // would show up if unlinked lines were counted.
      for (std::size_t i = 0; i < seed.lines.size(); ++i) {
        db.execute("UPDATE sales_invoice_item SET qty = ?1 WHERE invoice_local_id = ?2 AND line_no = ?3",
                   seed.lines[i].second, seed.local_id, static_cast<std::int64_t>(i + 1));
      }
      db.execute("UPDATE sales_invoice SET sync_state = ?1 WHERE local_id = ?2", seed.sync_state, seed.local_id);
    }
    transaction.commit();
  }

  Connection db = testing::core_connection(at(8, 0));
};

TEST_F(Returns, QuantitiesAndOnAccountTotalsByEitherKey) {
  using Lines = std::map<std::int64_t, ReturnedQty>;
  const Lines by_both = {{1, {dec("3"), dec("2")}}, {2, {dec("0.75"), dec("0.25")}}, {3, {dec("0"), dec("0")}}};
  struct Case {
    std::string name;
    Text local_id, erp_name;
    Lines lines;
    std::int64_t on_account_minor;
  };
  // Absent keys match nothing, not even ret-5, whose own local and back-office keys are absent
  // too. For inv-1 the on-account sum is -1.5 + -0.25 = -1.75, or -1750 at three places. The hub's
  // invoice is found by passing its id as the local id.
  const Case cases[] = {
      {"neither key", std::nullopt, std::nullopt, {}, 0},
      {"local id", "inv-1", std::nullopt, {{1, {dec("3"), dec("2")}}, {2, {dec("0.5"), dec("0")}}}, -1750},
      {"back-office name",
       std::nullopt,
       "ACC-1",
       {{1, {dec("1"), dec("0")}}, {2, {dec("0.75"), dec("0.25")}}, {3, {dec("0"), dec("0")}}},
       -1500},
      {"both keys", "inv-1", "ACC-1", by_both, -1750},
      {"invoice held by the hub", "br-7", std::nullopt, {{4, {dec("3"), dec("3")}}}, -2000},
      {"unknown invoice", "inv-404", "ACC-404", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = returned_quantities(db, c.local_id, c.erp_name);
    ASSERT_TRUE(lines) << lines.error().message;
    EXPECT_EQ(*lines, c.lines);
    const auto on_account = returned_on_account_total(db, c.local_id, c.erp_name);
    ASSERT_TRUE(on_account) << on_account.error().message;
    EXPECT_EQ(*on_account, c.on_account_minor);
  }
}

}  // namespace
}  // namespace pos
