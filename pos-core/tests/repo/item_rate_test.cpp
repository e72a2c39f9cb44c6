/*
 * Checks how an item's selling rate is found for a unit, a currency and a day. A price stored for
 * the requested unit wins; otherwise the price of the stock unit is multiplied by the unit's
 * conversion factor. The fixture holds one item with stock unit Nos, and each test adds its own
 * prices and factors.
 */
#include "pos-core/src/repo/item_rate.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "pos-core/tests/support/core_database.hpp"

namespace pos {
namespace {

using namespace std::chrono;

const Instant kNow = sys_days{2026y / 12 / 26} + 10h;

class ItemRate : public ::testing::Test {
 protected:
  ItemRate() {
    db_.execute("INSERT INTO item (item_code, item_name, stock_uom, updated_at) VALUES ('A', 'Water', 'Nos', 'x')");
    item_ = *item_by_code(db_, "A").value();
  }

  // The amount is in minor units, so 1250 reads as 1.250 at precision 3 and as 12.50 at precision
  // 2.
  void price(const char* name, std::optional<const char*> uom, std::int64_t minor,
             std::optional<const char*> currency = std::nullopt, std::optional<const char*> from = std::nullopt,
             std::optional<const char*> upto = std::nullopt, std::int64_t disabled = 0) {
    db_.execute(
        "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, currency, valid_from, valid_upto, "
        "disabled, updated_at) VALUES (?1, 'A', ?2, ?3, ?4, ?5, ?6, ?7, 'x')",
        name, uom, minor, currency, from, upto, disabled);
  }
  void factor(const char* uom, const char* text) {
    db_.execute("INSERT INTO item_uom (item_code, uom, conversion_factor) VALUES ('A', ?1, ?2)", uom, text);
  }
  std::optional<std::string> rate(const char* uom, std::uint32_t precision) {
    const auto found = resolve_item_rate(db_, item_, uom, "SAR", precision, "2026-12-26");
    // A failed lookup is reported as a test failure here, so a nullopt in a passing test means
    // that no rate was found.
    EXPECT_TRUE(found) << found.error().message;
    if (!found || !*found) return std::nullopt;
    return (*found)->to_string();
  }

  Connection db_ = testing::core_connection(kNow);
  ItemRow item_;
};

// On 2026-12-26 P-new wins: its blank currency is accepted and it starts later than P-old. The
// others start a day late, ended a day early, are in USD, are disabled or name no unit.
TEST_F(ItemRate, APriceOfTheUnitItselfComesFirstThenTheLatestValidOne) {
  price("P-blank", std::nullopt, 900);
  price("P-old", "Nos", 1000, "SAR", "2026-01-01");
  price("P-new", "Nos", 1100, "", "2026-12-01");
  price("P-future", "Nos", 1200, "SAR", "2026-12-27");
  price("P-expired", "Nos", 1300, std::nullopt, std::nullopt, "2026-12-25");
  price("P-usd", "Nos", 1400, "USD");
  price("P-disabled", "Nos", 1500, std::nullopt, "2026-12-20", std::nullopt, 1);
  EXPECT_EQ(rate("Nos", 3), "1.100");
  // No price names Box, so the flag decides whether the price without a unit, 900, may stand in.
  EXPECT_EQ(item_price_rate(db_, "A", "Box", true, "SAR", "2026-12-26").value(), 900);
  EXPECT_EQ(item_price_rate(db_, "A", "Box", false, "SAR", "2026-12-26").value(), std::nullopt);
}

TEST_F(ItemRate, AnotherUnitIsPricedFromTheStockUnitByItsFactor) {
  price("P1", std::nullopt, 1250);
  factor("Box", "12");
  factor("Crate", "0.3333");
  factor("Zero", "0");
  factor("Text", "twelve");
  // 1.250 x 12 = 15.000.
  EXPECT_EQ(rate("Box", 3), "15.000");
  EXPECT_EQ(rate("Crate", 2), "4.17");  // 12.50 x 0.3333 = 4.166625
  // A zero factor, a factor that is not a number and a unit without a factor row give no rate, not
  // an error.
  EXPECT_EQ(rate("Zero", 3), std::nullopt);
  EXPECT_EQ(rate("Text", 3), std::nullopt);
  EXPECT_EQ(rate("Pack", 3), std::nullopt);
  // The price for Box itself now beats the 15.000 worked out from the factor.
  price("P-box", "Box", 14000);
  EXPECT_EQ(rate("Box", 3), "14.000");
}

// The factor is 1 without an item_uom row, yet there is still no rate, because no price is stored.
TEST_F(ItemRate, TheStockUnitConvertsWithOneWithoutARow) {
  EXPECT_EQ(uom_conversion_factor(db_, item_, "Nos").value(), Decimal::from_int(1));
  EXPECT_EQ(rate("Nos", 2), std::nullopt);
}

}  // namespace
}  // namespace pos
