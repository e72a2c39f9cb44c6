/*
 * Checks two questions asked about a stored pricing rule: whether it applies to a given cart, and
 * what text describes it to people. Each table row holds a small function that edits a freshly
 * built rule, so a row shows just the settings that matter and nothing leaks into the next one.
 */
#include "pos-core/src/promotions.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace pos {
namespace {

// For literals known to parse; the result is unwrapped without a check.
Decimal dec(std::string_view text) { return Decimal::parse(text).value(); }

TEST(RuleAppliesToCart, Limits) {
  CartContext cart;
  // The date cases turn on this day. Both ends are inclusive: a rule valid from or up to
  // 2026-12-21 applies, one from the 22nd or up to the 20th does not.
  cart.posting_date = "2026-12-21";
  cart.customer = "CUST-1";
  cart.customer_group = "Retail";
  cart.price_list = "Standard Selling";
  cart.warehouse = "Stores";
  const struct {
    std::string_view what;
    std::function<void(StoredPricingRule&)> change;
    bool applies;
  } cases[] = {
      {"no limits", [](auto&) {}, true},
      {"disabled", [](auto& r) { r.disabled = true; }, false},
      {"valid from today", [](auto& r) { r.valid_from = "2026-12-21"; }, true},
      {"valid from tomorrow", [](auto& r) { r.valid_from = "2026-12-22"; }, false},
      {"valid up to today, with a time", [](auto& r) { r.valid_upto = "2026-12-21 00:00:00"; }, true},
      {"expired", [](auto& r) { r.valid_upto = "2026-12-20"; }, false},
      {"a date that is no date", [](auto& r) { r.valid_from = "soon"; }, false},
      {"this customer", [](auto& r) { r.applicable_for = "Customer"; r.customer = "CUST-1"; }, true},
      {"another customer", [](auto& r) { r.applicable_for = "Customer"; r.customer = "CUST-2"; }, false},
      {"this group", [](auto& r) { r.applicable_for = "Customer Group"; r.customer_group = "Retail"; }, true},
      {"a territory", [](auto& r) { r.applicable_for = "Territory"; }, false},
      {"this price list", [](auto& r) { r.for_price_list = "Standard Selling"; }, true},
      {"another price list", [](auto& r) { r.for_price_list = "Wholesale"; }, false},
      {"another warehouse", [](auto& r) { r.warehouse = "Kitchen"; }, false},
  };
  for (const auto& c : cases) {
    StoredPricingRule rule;
    c.change(rule);
    EXPECT_EQ(rule_applies_to_cart(cart, rule), c.applies) << c.what;
  }
}

TEST(PromotionDescription, Texts) {
  const struct {
    // Applied after name and title are set, so a row could override them too.
    std::function<void(StoredPricingRule&)> change;
    std::string text;
  } cases[] = {
      {[](auto& r) { r.rate_or_discount = RateOrDiscount::rate; r.rate = dec("2.50"); }, "Special price 2.5"},
      {[](auto& r) { r.rate_or_discount = RateOrDiscount::discount_percentage; r.discount_percentage = dec("10"); },
       "10% off"},
      {[](auto& r) {
         r.apply_on = PricingRuleApplyOn::item_group;
         r.item_groups = {"Drinks", "Cakes"};
         r.rate_or_discount = RateOrDiscount::discount_percentage;
         r.discount_percentage = dec("15.0");
       },
       "15% off Drinks, Cakes"},
      {[](auto& r) { r.rate_or_discount = RateOrDiscount::discount_amount; r.discount_amount = dec("5.00"); },
       "5 off Lunch deal"},
      {[](auto& r) {
         r.price_or_product_discount = PricingRuleKind::product;
         // With no free_qty set, the text counts one free unit, hence "get 1 Tea".
         r.min_qty = dec("2");
         r.free_item = "Tea";
       },
       "Buy 2 get 1 Tea"},
      {[](auto& r) {
         r.price_or_product_discount = PricingRuleKind::product;
         // Because the free item is the bought item, its name is left out even though free_item is
         // set. No min_qty means no "Buy" part, and the free_item_rate of 0.50 adds "at 0.5".
         r.same_item = true;
         r.free_item = "Tea";
         r.free_qty = dec("2");
         r.free_item_rate = dec("0.50");
       },
       "Get 2 at 0.5"},
  };
  for (const auto& c : cases) {
    StoredPricingRule rule;
    rule.name = "PR-1";
    rule.title = "Lunch deal";
    c.change(rule);
    EXPECT_EQ(promotion_description(rule), c.text);
  }
}

}  // namespace
}  // namespace pos
