/*
 * Tests which stored pricing rules apply to a sale, the text that describes a promotion, and the
 * choice of one rule for the whole bill. Each part builds rules from a plain starting point and
 * changes the few fields that matter to a case. The choice tests go through the `percent`,
 * `amount` and `free_item` builders and the `cart` builder, and mostly read the result as a rule
 * name through `chosen`. They first settle which rules are candidates, then how candidates are
 * ranked, and last what the winning promotion contains.
 */
#include "pos-core/src/promotions.hpp"

#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "pos-core/tests/support/decimal_text.hpp"

namespace pos {
namespace {

using testing::dec;

TEST(RuleAppliesToCart, SaleChecks) {
  const std::optional<std::string> none;
  const struct {
    std::string_view what;
    // Each case has its own lambda type, and `std::function` lets them share one table.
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
         // A product rule is not asked for its `rate_or_discount`, so the empty value that rejects
         // a price rule in the case before does no harm here.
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
         // With this party kind and no customer set, as in a later case, the rule is open to
         // everyone. Once a customer is set it must match the sale, even when no party kind is
         // given.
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
         // This one group name matches a sale that has no group at all. It is compared letter for
         // letter: in lower case it is an ordinary group name and the walk-in sale fails.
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
    // Both ends of the validity period include this day, and just the date part counts: a start at
    // 23:59:59 today already applies, and an end at 00:00:00 today still does.
    cart.posting_date = "2026-12-21";
    cart.customer = c.customer;
    cart.customer_group = c.group;
    StoredPricingRule rule;
    // Set before the change runs, so that a case can clear it again.
    rule.rate_or_discount = RateOrDiscount::discount_percentage;
    c.change(rule);
    EXPECT_EQ(rule_applies_to_cart(cart, rule), c.applies) << c.what;
  }
}

TEST(PromotionDescription, Texts) {
  // Sets the target and the kind; the value comes from the case's second function. The returned
  // lambda captures by copy because it outlives these parameters.
  const auto price = [](RateOrDiscount kind, PricingRuleApplyOn on = PricingRuleApplyOn::transaction) {
    return [=](StoredPricingRule& r) {
      r.apply_on = on;
      r.rate_or_discount = kind;
    };
  };
  // Leaves `free_qty` unset, which the texts show as 1. The minimum of 2 gives the "Buy 2" for an
  // item rule, while a rule on the whole transaction starts with "Get" and ignores it.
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
    // `kind` runs before `change`, so a case can override what the helper set, such as putting
    // `min_qty` back to zero to lose the "Buy" part.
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
         // The quantity keeps its decimals as written, 2.0, while the rate is formatted as money,
         // JD 0.500. A rate above zero replaces the word "free".
         r.free_qty = dec("2.0");
         r.free_item_rate = dec("0.5");
       },
       "Buy 2 get 2.0 Tea at JD 0.500"},
      {product(item),
       [](auto& r) {
         // Neither negative value reaches the text: the quantity falls back to 1 and the item is
         // free.
         r.free_qty = dec("-1");
         r.free_item_rate = dec("-1");
       },
       "Buy 2 get 1 Tea free"},
      {product(item),
       [](auto& r) {
         // For a recursive rule the "Buy" number comes from `recurse_for`, so 3 is shown and not
         // the 7. With `recurse_for` unset, the next case reads "Buy 1" although `min_qty` is 2.
         r.is_recursive = true;
         r.recurse_for = dec("3");
         r.min_qty = dec("7");
       },
       "Buy 3 get 1 Tea free"},
      {product(item), [](auto& r) { r.is_recursive = true; }, "Buy 1 get 1 Tea free"},
  };
  CartContext cart;
  // Three decimals and grouping, so 2.5 reads JD 2.500 and 1250 reads JD 1,250.000.
  cart.currency = CurrencyRules{"JOD", "JD", false, "#,###.###", 3};
  for (const auto& c : cases) {
    StoredPricingRule rule;
    // Name and title are filled in to show that they don't leak into the text: a price rule of no
    // kind gives an empty string, not its title.
    rule.name = "PR-1";
    rule.title = "Lunch deal";
    c.kind(rule);
    c.change(rule);
    EXPECT_EQ(promotion_description(rule, cart), c.text) << c.text;
  }
}

// `apply_on` stays at its default, the whole transaction. The choice tests depend on that, since a
// rule on an item code is no candidate there.
StoredPricingRule percent(std::string name, std::string_view pct, std::int64_t priority = 0) {
  StoredPricingRule rule;
  rule.name = std::move(name);
  rule.priority = priority;
  rule.rate_or_discount = RateOrDiscount::discount_percentage;
  rule.discount_percentage = dec(pct);
  return rule;
}

StoredPricingRule amount(std::string name, std::string_view off, std::int64_t priority = 0) {
  // The percentage stays at zero, so the benefit can come from the amount alone.
  StoredPricingRule rule = percent(std::move(name), "0", priority);
  rule.rate_or_discount = RateOrDiscount::discount_amount;
  rule.discount_amount = dec(off);
  return rule;
}

// `rate` is what the customer still pays for the item, so it reduces the benefit. `free_qty` stays
// unset and counts as 1.
StoredPricingRule free_item(std::string name, std::string item, std::string_view rate) {
  StoredPricingRule rule;
  rule.name = std::move(name);
  rule.price_or_product_discount = PricingRuleKind::product;
  rule.free_item = std::move(item);
  rule.free_item_rate = dec(rate);
  return rule;
}

CartContext cart(std::string_view total, std::string_view qty = "1") {
  CartContext c;
  c.total_amount = dec(total);
  c.total_qty = dec(qty);
  c.posting_date = "2026-12-21";
  // Cake is the one item with a price; a free Tea therefore has no value to rank by.
  c.item_prices = {{"Cake", dec("3.50")}};
  c.currency = CurrencyRules{"JOD", "JD", false, "#,###.##", 2};
  return c;
}

// An empty result means that no rule qualified, which keeps it apart from a rule with an empty
// name.
std::optional<std::string> chosen(const std::vector<StoredPricingRule>& rules, const CartContext& c) {
  const auto promotion = choose_transaction_rule(rules, c);
  if (!promotion) return std::nullopt;
  return promotion->rule_name;
}

TEST(TransactionRuleChoice, Candidates) {
  StoredPricingRule item_rule = percent("item", "50");
  item_rule.apply_on = PricingRuleApplyOn::item_code;
  StoredPricingRule rate = percent("rate", "0");
  rate.rate_or_discount = RateOrDiscount::rate;
  rate.rate = dec("1");
  StoredPricingRule no_kind = percent("none", "20");
  no_kind.rate_or_discount = std::nullopt;
  StoredPricingRule no_free_item = free_item("product", "Cake", "0");
  no_free_item.free_item = std::nullopt;
  StoredPricingRule disabled = percent("disabled", "20");
  disabled.disabled = true;
  StoredPricingRule later = percent("later", "20");
  later.valid_from = "2027-01-01";
  // Each rule is offered alone, so an empty result shows that this rule was rejected and not
  // merely outranked. A price rule worth 0% is left out as well.
  for (const auto& rule : {item_rule, rate, no_kind, no_free_item, disabled, later, percent("zero", "0")}) {
    EXPECT_EQ(chosen({rule}, cart("80")), std::nullopt) << rule.name;
  }

  // The limits include their own values: quantities 2 and 5 pass, 1 and 6 fail. The amount is
  // checked separately, so 9.99 fails the minimum of 10 even with a fitting quantity of 3.
  StoredPricingRule limits = percent("limits", "10");
  limits.min_qty = dec("2");
  limits.max_qty = dec("5");
  limits.min_amt = dec("10");
  const struct {
    std::string_view total, qty;
    bool chosen;
  } cases[] = {{"80", "2", true}, {"80", "5", true}, {"80", "1", false}, {"80", "6", false}, {"9.99", "3", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(chosen({limits}, cart(c.total, c.qty)).has_value(), c.chosen) << c.total << " " << c.qty;
  }
  // Zero limits are no limits.
  EXPECT_EQ(chosen({percent("open", "10")}, cart("1000000", "999")), "open");

  // A walk-in sale: any customer group, yes; a named customer, no.
  StoredPricingRule everyone = percent("everyone", "10");
  everyone.applicable_for = "Customer Group";
  everyone.customer_group = "All Customer Groups";
  // Worth 20 against the 8 that 10% of 80 gives, so it would win if the customer check let it
  // through.
  StoredPricingRule regular = amount("regular", "20");
  regular.customer = "CUST-1";
  EXPECT_EQ(chosen({everyone, regular}, cart("80")), "everyone");
}

TEST(TransactionRuleChoice, PriorityThenBenefitThenName) {
  const struct {
    std::string_view what;
    // The winning rule is often not the first in the list, as with "a" after "b" or after "ab", so
    // taking the first rule would not pass.
    std::vector<StoredPricingRule> rules;
    std::string chosen;
  } cases[] = {
      {"the higher priority wins over a larger discount", {percent("big", "50", 1), amount("small", "1", 2)}, "small"},
      {"priority 0: the larger benefit", {amount("five", "5.00"), percent("ten", "10")}, "ten"},
      {"equal benefits: the first name", {amount("b", "8"), percent("a", "10"), amount("ab", "8")}, "a"},
      {"a name that is a prefix sorts first", {amount("ab", "8"), amount("a", "8")}, "a"},
      {"negative priorities count as 0", {percent("neg", "10", -5), amount("zero", "7")}, "neg"},
      {"free item benefit from its price", {free_item("cake", "Cake", "0.50"), amount("two", "2.99")}, "cake"},
  };
  // With a bill of 80, 10% is worth 8.00 and beats 5.00, and it also beats 7 once priority -5
  // counts as 0. The cake is worth 3.50 - 0.50 = 3.00, just above 2.99. Priority comes first: 1
  // off at priority 2 beats 50%, worth 40, at priority 1.
  for (const auto& c : cases) EXPECT_EQ(chosen(c.rules, cart("80")), c.chosen) << c.what;
}

TEST(TransactionRuleChoice, Outcomes) {
  const auto capped = choose_transaction_rule(std::vector{percent("all", "150")}, cart("80"));
  ASSERT_TRUE(capped);
  // The benefit is capped at 100%, while the description keeps the rule's own 150. The outer
  // parentheses stop the macro from splitting its arguments at the commas of the template list.
  EXPECT_EQ(capped->benefit, (std::variant<PercentOff, AmountOff, FreeItem>(PercentOff{dec("100")})));
  EXPECT_EQ(capped->description, "150% off the bill");

  const auto off = choose_transaction_rule(std::vector{amount("Five off", "5.00")}, cart("80"));
  // 5 and 5.00 must compare equal here; the two decimals in the text come from the currency.
  EXPECT_EQ(off->benefit, (std::variant<PercentOff, AmountOff, FreeItem>(AmountOff{dec("5")})));
  EXPECT_EQ(off->description, "JD 5.00 off the bill");

  // No price for the free item and no rate: no benefit, still chosen.
  StoredPricingRule tea = free_item("tea", "Tea", "-1");
  tea.free_item_uom = "Cup";
  tea.free_qty = dec("2");
  // Unlike a 0% price rule, a product rule without a measurable benefit stays a candidate as long
  // as it names a free item.
  const auto free = choose_transaction_rule(std::vector{tea}, cart("80"));
  ASSERT_TRUE(free);
  EXPECT_EQ(free->rule_name, "tea");
  using Benefit = std::variant<PercentOff, AmountOff, FreeItem>;
  // The unit and quantity are carried over from the rule, and the rate of -1 becomes zero.
  EXPECT_EQ(free->benefit, Benefit(FreeItem{"Tea", "Cup", dec("2"), Decimal{}}));
  EXPECT_EQ(free->description, "Get 2 Tea free");
  const auto one = choose_transaction_rule(std::vector{free_item("c", "Cake", "0")}, cart("1"));
  // The unset quantity arrives as 1, not 0. The cake's price of 3.50 is above the bill of 1, and
  // the rule is chosen all the same.
  EXPECT_EQ(std::get<FreeItem>(one->benefit).qty, dec("1"));
}

}  // namespace
}  // namespace pos
