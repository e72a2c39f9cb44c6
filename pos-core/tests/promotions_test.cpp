#include "pos-core/src/promotions.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include "pos-core/tests/support/decimal_text.hpp"

namespace pos {
namespace {

using testing::dec;

TEST(RuleAppliesToCart, SaleChecks) {
  const std::optional<std::string> none;
  const struct {
    std::string_view what;
    std::function<void(StoredPricingRule&)> change;
    std::optional<std::string> customer, group;
    bool applies;
  } cases[] = {
      {"no limits", [](auto&) {}, "CUST-1", "Retail", true},
      {"no limits, walk-in sale", [](auto&) {}, none, none, true},
      {"disabled", [](auto& r) { r.disabled = true; }, "CUST-1", "Retail", false},
      {"price rule of no kind", [](auto& r) { r.rate_or_discount = std::nullopt; }, "CUST-1", "Retail", false},
      {"product rule of no kind",
       [](auto& r) {
         r.price_or_product_discount = PricingRuleKind::product;
         r.rate_or_discount = std::nullopt;
       },
       "CUST-1", "Retail", true},
      {"valid from today", [](auto& r) { r.valid_from = "2026-12-21"; }, none, none, true},
      {"valid from tomorrow", [](auto& r) { r.valid_from = "2026-12-22"; }, none, none, false},
      {"valid from today, with a time", [](auto& r) { r.valid_from = "2026-12-21 23:59:59"; }, none, none, true},
      {"valid up to today, with a time", [](auto& r) { r.valid_upto = "2026-12-21 00:00:00"; }, none, none, true},
      {"expired", [](auto& r) { r.valid_upto = "2026-12-20"; }, none, none, false},
      {"party kind with spaces", [](auto& r) { r.applicable_for = " Customer Group "; }, none, none, true},
      {"a territory", [](auto& r) { r.applicable_for = "Territory"; }, "CUST-1", "Retail", false},
      {"this customer",
       [](auto& r) {
         r.applicable_for = "Customer";
         r.customer = "CUST-1";
       },
       "CUST-1", "Retail", true},
      {"another customer",
       [](auto& r) {
         r.applicable_for = "Customer";
         r.customer = "CUST-2";
       },
       "CUST-1", "Retail", false},
      {"a customer without party kind, another customer", [](auto& r) { r.customer = "CUST-2"; }, "CUST-1", "Retail",
       false},
      {"a customer without party kind, walk-in sale", [](auto& r) { r.customer = "CUST-1"; }, none, none, false},
      {"party kind Customer without a customer", [](auto& r) { r.applicable_for = "Customer"; }, none, none, true},
      {"this group", [](auto& r) { r.customer_group = "Retail"; }, "CUST-1", "Retail", true},
      {"another group", [](auto& r) { r.customer_group = "Wholesale"; }, "CUST-1", "Retail", false},
      {"a group, walk-in sale", [](auto& r) { r.customer_group = "Retail"; }, none, none, false},
      {"all customer groups, walk-in sale",
       [](auto& r) {
         r.applicable_for = "Customer Group";
         r.customer_group = "All Customer Groups";
       },
       none, none, true},
      {"all customer groups written otherwise", [](auto& r) { r.customer_group = "all customer groups"; }, none, none,
       false},
      // Price list and warehouse limits belong to matching a line.
      {"a price list and a warehouse",
       [](auto& r) {
         r.for_price_list = "Wholesale";
         r.warehouse = "Kitchen";
       },
       none, none, true},
  };
  for (const auto& c : cases) {
    CartContext cart;
    cart.posting_date = "2026-12-21";
    cart.customer = c.customer;
    cart.customer_group = c.group;
    StoredPricingRule rule;
    rule.rate_or_discount = RateOrDiscount::discount_percentage;
    c.change(rule);
    EXPECT_EQ(rule_applies_to_cart(cart, rule), c.applies) << c.what;
  }
}

TEST(PromotionDescription, Texts) {
  const auto price = [](RateOrDiscount kind, PricingRuleApplyOn on = PricingRuleApplyOn::transaction) {
    return [=](StoredPricingRule& r) {
      r.apply_on = on;
      r.rate_or_discount = kind;
    };
  };
  const auto product = [](PricingRuleApplyOn on) {
    return [=](StoredPricingRule& r) {
      r.apply_on = on;
      r.price_or_product_discount = PricingRuleKind::product;
      r.free_item = "Tea";
      r.min_qty = dec("2");
    };
  };
  constexpr auto transaction = PricingRuleApplyOn::transaction;
  constexpr auto item = PricingRuleApplyOn::item_code;
  const struct {
    std::function<void(StoredPricingRule&)> kind, change;
    std::string text;
  } cases[] = {
      {price(RateOrDiscount::rate, item), [](auto& r) { r.rate = dec("2.5"); }, "Special price JD 2.500"},
      {price(RateOrDiscount::discount_percentage), [](auto& r) { r.discount_percentage = dec("10"); },
       "10% off the bill"},
      {price(RateOrDiscount::discount_percentage), [](auto& r) { r.discount_percentage = dec("150"); },
       "150% off the bill"},
      {price(RateOrDiscount::discount_percentage, PricingRuleApplyOn::item_group),
       [](auto& r) { r.discount_percentage = dec("15.0"); }, "15.0% off"},
      {price(RateOrDiscount::discount_amount), [](auto& r) { r.discount_amount = dec("5"); }, "JD 5.000 off the bill"},
      {price(RateOrDiscount::discount_amount, PricingRuleApplyOn::brand),
       [](auto& r) { r.discount_amount = dec("1250"); }, "JD 1,250.000 off each"},
      {[](auto& r) { r.rate_or_discount = std::nullopt; }, [](auto& r) { r.discount_percentage = dec("10"); }, ""},
      {product(transaction), [](auto&) {}, "Get 1 Tea free"},
      {product(transaction), [](auto& r) { r.same_item = true; }, "Get 1 Tea free"},
      {product(item), [](auto&) {}, "Buy 2 get 1 Tea free"},
      {product(item), [](auto& r) { r.same_item = true; }, "Buy 2 get 1 free"},
      {product(item), [](auto& r) { r.free_item = std::nullopt; }, "Buy 2 get 1 free"},
      {product(item), [](auto& r) { r.min_qty = Decimal{}; }, "Get 1 Tea free"},
      {product(item),
       [](auto& r) {
         r.free_qty = dec("2.0");
         r.free_item_rate = dec("0.5");
       },
       "Buy 2 get 2.0 Tea at JD 0.500"},
      {product(item),
       [](auto& r) {
         r.free_qty = dec("-1");
         r.free_item_rate = dec("-1");
       },
       "Buy 2 get 1 Tea free"},
      {product(item),
       [](auto& r) {
         r.is_recursive = true;
         r.recurse_for = dec("3");
         r.min_qty = dec("7");
       },
       "Buy 3 get 1 Tea free"},
      {product(item), [](auto& r) { r.is_recursive = true; }, "Buy 1 get 1 Tea free"},
  };
  CartContext cart;
  cart.currency = CurrencyRules{"JOD", "JD", false, "#,###.###", 3};
  for (const auto& c : cases) {
    StoredPricingRule rule;
    rule.name = "PR-1";
    rule.title = "Lunch deal";
    c.kind(rule);
    c.change(rule);
    EXPECT_EQ(promotion_description(rule, cart), c.text) << c.text;
  }
}

}  // namespace
}  // namespace pos
