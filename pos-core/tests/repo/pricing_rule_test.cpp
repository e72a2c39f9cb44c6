#include "pos-core/src/repo/pricing_rule.hpp"

#include <optional>
#include <string_view>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/pricing_rule_rows.hpp"

namespace pos {
namespace {

using namespace std::chrono;
using testing::dec;

// Rows put straight into the table, read back as the cart pricing reads them.
class PricingRuleRowTest : public ::testing::Test {
 protected:
  std::vector<StoredPricingRule> stored_rules() { return testing::stored_pricing_rules(db); }

  Connection db = testing::core_connection(sys_days{2026y / 12 / 21} + 9h);
};

TEST_F(PricingRuleRowTest, StoredRowKindsAndUnreadableColumns) {
  const auto insert = [&](std::string_view name, std::string_view apply_on, std::string_view kind,
                          std::optional<std::string_view> rate_or_discount, std::string_view items_json,
                          std::string_view min_qty) {
    db.execute(
        "INSERT INTO pricing_rule (name, apply_on, price_or_product_discount, rate_or_discount, items_json, "
        "min_qty, discount_amount_minor, max_amt_minor, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 500, -1250, 'x')",
        name, apply_on, kind, rate_or_discount, items_json, min_qty);
  };
  insert("a", " Item Code ", "Price", "Discount Amount", "not json", "x1");
  insert("b", "item code", "Price", std::nullopt, "[]", "0");
  insert("c", "Brand", "Free", std::nullopt, "[]", "0");
  insert("d", "Transaction", " Product ", "Percent", R"({"item_code":"A"})", "2.5");
  insert("e", "", "", std::nullopt, "[]", "0");
  const auto read = stored_rules();
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].name, "a");
  EXPECT_EQ(read[0].apply_on, PricingRuleApplyOn::item_code);
  EXPECT_EQ(read[0].rate_or_discount, RateOrDiscount::discount_amount);
  EXPECT_EQ(read[0].discount_amount.to_string(), "5.00");
  EXPECT_EQ(read[0].max_amt.to_string(), "-12.50");
  EXPECT_TRUE(read[0].items.empty());
  EXPECT_EQ(read[0].min_qty, Decimal{});
  EXPECT_EQ(read[1].name, "d");
  EXPECT_EQ(read[1].price_or_product_discount, PricingRuleKind::product);
  EXPECT_EQ(read[1].rate_or_discount, std::nullopt);
  EXPECT_EQ(read[1].min_qty, dec("2.5"));

  db.execute("UPDATE pricing_rule SET priority = 'high' WHERE name = 'a'");
  auto statement = db.prepare(fmt::format("SELECT {} FROM pricing_rule WHERE name = 'a'", kPricingRuleColumns));
  ASSERT_TRUE(statement.step());
  const auto failed = read_pricing_rule_row(statement.row(), 2);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CoreErrorKind::database);
  EXPECT_TRUE(failed.error().message.starts_with("database error: ")) << failed.error().message;
}

}  // namespace
}  // namespace pos
