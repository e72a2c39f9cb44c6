#include "pos-core/src/service/branch_stock.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/service/return_command.hpp"
#include "pos-core/src/service/sale_save.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/sale_till.hpp"
#include "pos-core/tests/support/session_till.hpp"

namespace pos::testing {
namespace {

using ::testing::ElementsAre;

// Two teas (40 in stock) and a pack of milk from the batch MILK-MAR (10 in
// stock), 60 paid in cash.
SaleToSave tea_and_milk() {
  SaleToSave sale;
  CartLineInput tea;
  tea.item_code = "TEA";
  tea.qty = "2";
  CartLineInput milk;
  milk.item_code = "MILK";
  milk.qty = "1";
  milk.batch_no = "MILK-MAR";
  sale.input.cart.lines = {tea, milk};
  sale.input.payments = {{.mode_of_payment = "Cash", .amount = "60"}};
  return sale;
}

// The cashier amal, signed in with the open shift, on a till of the role
// each test gives it.
class BranchStockTest : public ::testing::Test {
 protected:
  BranchStockTest() {
    Connection db = till.look();
    seed_sale_till(db);
    till.add_cashier("amal", "Amal Haddad", true, kPin1234Hash);
    const Bootstrap bootstrap = cache_sale_profile(db, {}, at(8, 30));
    open_sale_shift(db, bootstrap, "amal", dec("50"), at(8, 40));
    till.open();
    const auto unlocked = till.session->unlock(*till.app, "amal", "1234");
    EXPECT_TRUE(unlocked) << unlocked.error().message;
  }

  void set_role(std::string_view role) const { till.look().execute("UPDATE device_profile SET role = ?1", role); }

  std::string sell() const {
    const auto saved = save_sale(*till.app, *till.session, tea_and_milk());
    EXPECT_TRUE(saved) << saved.error().message;
    return saved ? saved->local_id : std::string();
  }
  Result<InvoiceView> give_back_one_tea(const std::string& sale_id) const {
    ReturnRequest request;
    request.local_id = sale_id;
    request.lines = {{.line_no = 1, .qty = "1"}};
    request.refund_mode = "Cash";
    return create_return(*till.app, *till.session, std::move(request), std::nullopt, false);
  }

  // The relay log in the order a terminal reads it: "entity|name|net quantity".
  std::vector<std::string> relay_log() const {
    std::vector<std::string> rows;
    for (auto& [row] : till.look().query<std::string>(
             "SELECT entity || '|' || name || '|' || COALESCE(json_extract(record_json, '$.actual_qty'), "
             "json_extract(record_json, '$.qty'), 'tombstone') FROM hub_relay_log ORDER BY seq")) {
      rows.push_back(std::move(row));
    }
    return rows;
  }

  SessionTill till;
};

TEST_F(BranchStockTest, TheHubRelaysItsOwnSaleAndReturnNetOfThem) {
  set_role("hub");
  const std::string sale_id = sell();
  // The tea's stock row and every milk batch, the sold one net of the pack;
  // the milk has no stock row.
  EXPECT_THAT(relay_log(), ElementsAre("stock|S-TEA|38", "batch|MILK-OLD|5", "batch|MILK-DEC|4", "batch|MILK-MAR|9",
                                       "batch|MILK-ANY|3", "batch|MILK-OFF|50"));

  const auto returned = give_back_one_tea(sale_id);
  ASSERT_TRUE(returned) << returned.error().message;
  // Only the tea is republished, once, behind the sale's entries.
  EXPECT_THAT(relay_log(), ElementsAre("batch|MILK-OLD|5", "batch|MILK-DEC|4", "batch|MILK-MAR|9", "batch|MILK-ANY|3",
                                       "batch|MILK-OFF|50", "stock|S-TEA|39"));
}

TEST_F(BranchStockTest, NoOtherTillWritesTheRelayLog) {
  for (const std::string_view role : {"standalone", "terminal"}) {
    set_role(role);
    const std::string sale_id = sell();
    const auto returned = give_back_one_tea(sale_id);
    ASSERT_TRUE(returned) << role << ": " << returned.error().message;
    EXPECT_EQ(relay_log(), std::vector<std::string>{}) << role;
  }
}

// A relay log that refuses writes: the sale and the return stand, each logs
// one warning, and the entry already there is not lost to the half-done
// rewrite.
TEST_F(BranchStockTest, AFailedRelayOnlyWarns) {
  set_role("hub");
  till.look().execute_batch(
      "INSERT INTO hub_relay_log (entity, name, record_json, tombstone, created_at) "
      "VALUES ('stock', 'S-TEA', '{\"actual_qty\":\"40\"}', 0, '2026-12-27T08:00:00.000Z');"
      "CREATE TRIGGER refuse BEFORE INSERT ON hub_relay_log BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  const std::vector<std::string> before = relay_log();

  std::string sale_id;
  {
    const LogCapture capture;
    const auto saved = save_sale(*till.app, *till.session, tea_and_milk());
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(saved->receipt_number, "T1-000001");
    sale_id = saved->local_id;
    EXPECT_THAT(capture.lines(), ElementsAre("warning branch stock not updated: database error: disk full"));
  }
  EXPECT_EQ(relay_log(), before);
  {
    const LogCapture capture;
    const auto returned = give_back_one_tea(sale_id);
    ASSERT_TRUE(returned) << returned.error().message;
    EXPECT_THAT(capture.lines(), ElementsAre("warning branch stock not updated: database error: disk full"));
  }
  EXPECT_EQ(relay_log(), before);
  EXPECT_EQ(std::get<0>(*till.look().query_row<std::int64_t>("SELECT COUNT(*) FROM sales_invoice")), 2);
}

}  // namespace
}  // namespace pos::testing
