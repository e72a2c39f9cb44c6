#include "pos-core/src/records/sale_helpers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "pos-core/tests/support/decimal_text.hpp"

namespace pos {
namespace {

using testing::dec;

StoredPricingRule percent(std::string name, std::string_view pct, std::int64_t priority = 0) {
  StoredPricingRule rule;
  rule.name = std::move(name);
  rule.priority = priority;
  rule.rate_or_discount = RateOrDiscount::discount_percentage;
  rule.discount_percentage = dec(pct);
  return rule;
}

StoredPricingRule amount(std::string name, std::string_view off, std::int64_t priority = 0) {
  StoredPricingRule rule = percent(std::move(name), "0", priority);
  rule.rate_or_discount = RateOrDiscount::discount_amount;
  rule.discount_amount = dec(off);
  return rule;
}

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
  c.item_prices = {{"Cake", dec("3.50")}};
  c.currency = CurrencyRules{"JOD", "JD", false, "#,###.##", 2};
  return c;
}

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
  for (const auto& rule : {item_rule, rate, no_kind, no_free_item, disabled, later, percent("zero", "0")}) {
    EXPECT_EQ(chosen({rule}, cart("80")), std::nullopt) << rule.name;
  }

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
  StoredPricingRule regular = amount("regular", "20");
  regular.customer = "CUST-1";
  EXPECT_EQ(chosen({everyone, regular}, cart("80")), "everyone");
}

TEST(TransactionRuleChoice, PriorityThenBenefitThenName) {
  const struct {
    std::string_view what;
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
  for (const auto& c : cases) EXPECT_EQ(chosen(c.rules, cart("80")), c.chosen) << c.what;
}

TEST(TransactionRuleChoice, Outcomes) {
  const auto capped = choose_transaction_rule(std::vector{percent("all", "150")}, cart("80"));
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->benefit, (std::variant<PercentOff, AmountOff, FreeItem>(PercentOff{dec("100")})));
  EXPECT_EQ(capped->description, "150% off the bill");

  const auto off = choose_transaction_rule(std::vector{amount("Five off", "5.00")}, cart("80"));
  EXPECT_EQ(off->benefit, (std::variant<PercentOff, AmountOff, FreeItem>(AmountOff{dec("5")})));
  EXPECT_EQ(off->description, "JD 5.00 off the bill");

  // No price for the free item and no rate: no benefit, still chosen.
  StoredPricingRule tea = free_item("tea", "Tea", "-1");
  tea.free_item_uom = "Cup";
  tea.free_qty = dec("2");
  const auto free = choose_transaction_rule(std::vector{tea}, cart("80"));
  ASSERT_TRUE(free);
  EXPECT_EQ(free->rule_name, "tea");
  using Benefit = std::variant<PercentOff, AmountOff, FreeItem>;
  EXPECT_EQ(free->benefit, Benefit(FreeItem{"Tea", "Cup", dec("2"), Decimal{}}));
  EXPECT_EQ(free->description, "Get 2 Tea free");
  const auto one = choose_transaction_rule(std::vector{free_item("c", "Cake", "0")}, cart("1"));
  EXPECT_EQ(std::get<FreeItem>(one->benefit).qty, dec("1"));
}

TEST(SalePaymentRows, TypesTerminalsAndReferences) {
  const std::vector<SalePayment> payments = {
      {1, "Cash", 1000, 2000}, {2, "Cash", 500, 500},      {3, "Card", 700, 700},
      {4, "Card", 300, 300},   {5, "Voucher", 100, 100}};
  const std::vector<ProfilePaymentMethod> methods = {{"Cash", "Cash"}, {"Card", "Bank"}};
  const auto rows = sale_payment_rows(payments, methods, {{"Card", {"tp-1", "4242", std::nullopt}}},
                                      {{"Cash", "R-9"}, {"Card", "C-1"}});
  const std::vector<SalePaymentRow> expected = {
      {1, "Cash", "Cash", 1000, 2000, "R-9", std::nullopt, std::nullopt},
      {2, "Cash", "Cash", 500, 500, std::nullopt, std::nullopt, std::nullopt},
      {3, "Card", "Bank", 700, 700, "C-1", "4242", "tp-1"},
      {4, "Card", "Bank", 300, 300, std::nullopt, std::nullopt, std::nullopt},
      {5, "Voucher", "", 100, 100, std::nullopt, std::nullopt, std::nullopt},
  };
  EXPECT_EQ(rows, expected);

  const auto terminal_reference =
      sale_payment_rows(std::vector<SalePayment>{{1, "Card", 700, 700}}, methods,
                        {{"Card", {"tp-2", std::nullopt, "AUTH-7"}}}, {{"Card", "typed"}});
  EXPECT_EQ(terminal_reference.at(0).reference, "AUTH-7");
}

TEST(CreditApprovers, OnlyCreditApprovalsInOrder) {
  const std::vector<UsedApproval> used = {{ApprovalAction::discount_over_limit, "mona"},
                                          {ApprovalAction::credit_over_limit, "sami"},
                                          {ApprovalAction::line_void, "mona"},
                                          {ApprovalAction::credit_sale, "ali"}};
  EXPECT_EQ(credit_approvers(used), (std::vector<std::string>{"sami", "ali"}));
  EXPECT_TRUE(credit_approvers({}).empty());
}

}  // namespace
}  // namespace pos
