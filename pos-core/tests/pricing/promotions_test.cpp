/*
 * Checks pricing rules from eligibility to outcome: whether a stored rule applies to a sale, which
 * single rule wins for the whole bill, how rules combine on lines, which free items they grant and
 * how promotions are worded. Small builders make rules and cart lines, and lambdas adjust them, so
 * a case shows just the fields that matter to it. Bill tests mostly go through chosen, line tests
 * through priced, which passes apply_pricing_rules a callback that records free items or refuses
 * them. Dates, prices and currency are fixed in the contexts, so results do not depend on the day
 * of the run.
 */
#include "pos-core/src/pricing/promotions.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/decimal_text.hpp"

namespace pos {
namespace {

using testing::dec;

TEST(RuleAppliesToCart, SaleChecks) {
  // Used for both customer and group, this makes a walk-in sale.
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
         // A product rule needs no rate_or_discount: the missing kind that blocks a price rule in
         // the case above leaves this one applicable.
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
         // The customer field limits a rule by itself, with or without this party kind, as the
         // later cases show. The party kind Customer with no customer named limits nothing.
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
         // This exact text lifts the group limit, even for a sale without a group. In other letter
         // case it is compared like an ordinary group name and does not match.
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
    // Validity is compared by day, not by time: a start at 23:59:59 on the posting day already
    // applies, and an end at 00:00:00 on that day still does.
    cart.posting_date = "2026-12-21";
    cart.customer = c.customer;
    cart.customer_group = c.group;
    StoredPricingRule rule;
    // A price rule without a kind is refused, so the base rule gets one first. The change runs
    // afterwards and can clear it again.
    rule.rate_or_discount = RateOrDiscount::discount_percentage;
    c.change(rule);
    EXPECT_EQ(rule_applies_to_cart(cart, rule), c.applies) << c.what;
  }
}

TEST(PromotionDescription, Texts) {
  // The default target gives the wording "off the bill". An item group or brand drops "the bill",
  // and an amount then reads "off each".
  const auto price = [](RateOrDiscount kind, PricingRuleApplyOn on = PricingRuleApplyOn::transaction) {
    // Captures by value, because the returned lambda is called long after these parameters are
    // gone.
    return [=](StoredPricingRule& r) {
      r.apply_on = on;
      r.rate_or_discount = kind;
    };
  };
  // The minimum of 2 is what yields "Buy 2". A bill rule leaves that part out although the same
  // minimum is set, and same_item hides the item name for line rules but not for bill rules.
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
         // The quantity is printed with its stored decimals, while the rate is formatted as money.
         // A rate above zero replaces "free" with "at JD 0.500".
         r.free_qty = dec("2.0");
         r.free_item_rate = dec("0.5");
       },
       "Buy 2 get 2.0 Tea at JD 0.500"},
      {product(item),
       [](auto& r) {
         // A negative quantity reads as 1, as an unset one does, and a negative rate reads as
         // free.
         r.free_qty = dec("-1");
         r.free_item_rate = dec("-1");
       },
       "Buy 2 get 1 Tea free"},
      {product(item),
       [](auto& r) {
         // A recursive rule words its "Buy" part from recurse_for, not from min_qty, hence 3 and
         // not 7. With recurse_for unset, as in the next case, it reads as 1.
         r.is_recursive = true;
         r.recurse_for = dec("3");
         r.min_qty = dec("7");
       },
       "Buy 3 get 1 Tea free"},
      {product(item), [](auto& r) { r.is_recursive = true; }, "Buy 1 get 1 Tea free"},
  };
  CartContext cart;
  // Three decimals show that money follows the currency, 2.5 becoming "JD 2.500". Percentages keep
  // their own decimals, so 15.0 stays "15.0%".
  cart.currency = CurrencyRules{"JOD", "JD", false, "#,###.###", 3};
  for (const auto& c : cases) {
    StoredPricingRule rule;
    // Name and title are filled in so that the case expecting an empty text also proves that
    // neither is used as a fallback.
    rule.name = "PR-1";
    rule.title = "Lunch deal";
    // The kind goes first, so that the change can override what it set, such as the minimum
    // quantity.
    c.kind(rule);
    c.change(rule);
    EXPECT_EQ(promotion_description(rule, cart.currency), c.text) << c.text;
  }
}

// The target is left at its default, which the bill tests rely on being the whole transaction;
// on_cake turns such a rule into a line rule.
StoredPricingRule percent(std::string name, std::string_view pct, std::int64_t priority = 0) {
  StoredPricingRule rule;
  rule.name = std::move(name);
  rule.priority = priority;
  rule.rate_or_discount = RateOrDiscount::discount_percentage;
  rule.discount_percentage = dec(pct);
  return rule;
}

// Starts from a percentage of 0 and then switches the kind, so the discount comes from
// discount_amount alone.
StoredPricingRule amount(std::string name, std::string_view off, std::int64_t priority = 0) {
  StoredPricingRule rule = percent(std::move(name), "0", priority);
  rule.rate_or_discount = RateOrDiscount::discount_amount;
  rule.discount_amount = dec(off);
  return rule;
}

// The free quantity stays at its default, which the tests expect to be granted as 1. A rate of "0"
// means the item costs nothing.
StoredPricingRule free_item(std::string name, std::string item, std::string_view rate) {
  StoredPricingRule rule;
  rule.name = std::move(name);
  rule.price_or_product_discount = PricingRuleKind::product;
  rule.free_item = std::move(item);
  rule.free_item_rate = dec(rate);
  return rule;
}

// Cake has a price here and Tea has none, so a free cake has a benefit to compare while a free tea
// has none.
CartContext cart(std::string_view total, std::string_view qty = "1") {
  CartContext c;
  c.total_amount = dec(total);
  c.total_qty = dec(qty);
  c.posting_date = "2026-12-21";
  c.item_prices = {{"Cake", dec("3.50")}};
  c.currency = CurrencyRules{"JOD", "JD", false, "#,###.##", 2};
  return c;
}

// Reduces the choice to the rule's name, or to nothing when no rule qualifies, so that cases can
// compare plain texts.
std::optional<std::string> chosen(const std::vector<StoredPricingRule>& rules, const CartContext& c) {
  const auto promotion = choose_transaction_rule(rules, c);
  if (!promotion) return std::nullopt;
  return promotion->rule_name;
}

TEST(TransactionRuleChoice, Candidates) {
  StoredPricingRule item_rule = percent("item", "50");
  item_rule.apply_on = PricingRuleApplyOn::item_code;
  StoredPricingRule rate = percent("rate", "0");
  // The rate is set to 1 so that the refusal comes from the kind, not from an empty value: a
  // special rate has no meaning for a whole bill.
  rate.rate_or_discount = RateOrDiscount::rate;
  rate.rate = dec("1");
  StoredPricingRule no_kind = percent("none", "20");
  no_kind.rate_or_discount = std::nullopt;
  // On a bill, a product rule that names no item is no candidate. On a line such a rule is still
  // recorded, as the end of the FreeItems test shows.
  StoredPricingRule no_free_item = free_item("product", "Cake", "0");
  no_free_item.free_item = std::nullopt;
  StoredPricingRule disabled = percent("disabled", "20");
  disabled.disabled = true;
  StoredPricingRule later = percent("later", "20");
  later.valid_from = "2027-01-01";
  // Each rule is offered alone, so an empty result means that it was refused, not outranked.
  for (const auto& rule : {item_rule, rate, no_kind, no_free_item, disabled, later, percent("zero", "0")}) {
    EXPECT_EQ(chosen({rule}, cart("80")), std::nullopt) << rule.name;
  }

  // Both quantity limits are inclusive: 2 and 5 pass, 1 and 6 do not. The total of 9.99 has an
  // allowed quantity of 3, so it fails on the minimum amount of 10.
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
  // On a bill of 80 this would save 20 against 8 for the other rule, so it would win if the
  // customer limit did not remove it first.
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
  // On 80, 10% is worth 8 and beats 5.00 or 7, and it ties with an amount of 8, which leaves the
  // name to decide. The free cake is worth 3.50 - 0.50 = 3.00, just above 2.99. The rule of
  // priority -5 wins over 7 because it counts as 0 and not as less.
  for (const auto& c : cases) EXPECT_EQ(chosen(c.rules, cart("80")), c.chosen) << c.what;
}

TEST(TransactionRuleChoice, Outcomes) {
  // The benefit is capped at 100 while the description keeps the stored 150, so the two must not
  // be derived from each other.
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
  // With no free quantity set, one piece is given.
  const auto one = choose_transaction_rule(std::vector{free_item("c", "Cake", "0")}, cart("1"));
  EXPECT_EQ(std::get<FreeItem>(one->benefit).qty, dec("1"));
}

// ---- Rules on lines ----

constexpr auto kItemCode = PricingRuleApplyOn::item_code;

// Makes a line rule out of any rule by replacing its target and item list. Without a unit the
// entry matches Cake in whatever unit it is sold; with one, it matches that unit alone.
StoredPricingRule on_cake(StoredPricingRule rule, std::optional<std::string> uom = std::nullopt) {
  rule.apply_on = kItemCode;
  rule.items = {{"Cake", std::move(uom)}};
  return rule;
}

// Takes the rule by value and returns it, so an adjusted copy can be written inside a case list
// and the argument stays as it was.
StoredPricingRule with(StoredPricingRule rule, const std::function<void(StoredPricingRule&)>& change) {
  change(rule);
  return rule;
}

// Lets the rule apply together with others. The tests that combine rules on one line set it on
// each of them.
StoredPricingRule stacking(StoredPricingRule rule) {
  rule.apply_multiple_pricing_rules = true;
  return rule;
}

// Cake at 10.00 a piece, sold in pieces or boxes of 12.
RuleCandidate cake(std::string_view qty = "1", std::string uom = "Nos") {
  RuleCandidate line;
  line.item_code = "Cake";
  // Copied and not moved, because the unit is read again below to pick the factor and the rate.
  line.uom = uom;
  line.item_group = "Cakes";
  line.brand = "Home";
  line.qty = dec(qty);
  line.conversion_factor = uom == "Box" ? dec("12") : dec("1");
  // Twelve pieces at 10.00 make exactly one box at 120.00, so a different result for a box comes
  // from the handling of units, not from another price.
  line.rate = uom == "Box" ? dec("120.00") : dec("10.00");
  line.amount = *line.rate.mul(line.qty);
  line.units = {{"Nos", dec("1")}, {"Box", dec("12")}};
  return line;
}

// Keeps the rates and units of cake but changes the item and group and drops the brand, so rules
// for Cake, Cakes or Home do not match it.
RuleCandidate tea(std::string_view qty) {
  RuleCandidate line = cake(qty);
  line.item_code = "Tea";
  line.item_group = "Drinks";
  line.brand = std::nullopt;
  return line;
}

PricingContext pricing() {
  PricingContext context;
  context.sale = cart("0");
  context.price_list = "Standard";
  // Makes Bakery the parent of Cakes and Food the parent of Bakery, so that a rule on Food can be
  // matched by climbing two steps.
  context.group_parents = {{"Cakes", "Bakery"}, {"Bakery", "Food"}};
  return context;
}

// Collects one pricing run: the lines as priced, the notes keyed by line number, and each accepted
// free item with the number it was given.
struct Priced {
  std::vector<RuledLine> lines;
  std::map<std::uint32_t, std::string> notes;
  std::vector<std::pair<FreeItemGrant, std::uint32_t>> free_lines;
};

// Prices the lines (numbered from 1) by the rules; a free item named
// "Missing" cannot be given.
Priced priced(const std::vector<StoredPricingRule>& rules, const std::vector<RuleCandidate>& candidates,
              const PricingContext& context = pricing()) {
  Priced out;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // There must be one entry per candidate at the same index, since apply_pricing_rules fills
    // these in place. Numbers start at 1, whereas a grant names its source by index from 0.
    out.lines.push_back(RuledLine{.line_no = static_cast<std::uint32_t>(i + 1)});
  }
  // Free lines are numbered after the sold ones, so the first number on offer is the count of
  // candidates plus 1.
  const auto made =
      apply_pricing_rules(context, rules, candidates, out.lines, static_cast<std::uint32_t>(candidates.size() + 1),
                          [&](const FreeItemGrant& grant, std::uint32_t line_no) -> Result<std::optional<std::string>> {
                            // Returning a text refuses the grant, and the text comes back as the
                            // note on its source line. Returning nullopt accepts it.
                            if (grant.item_code == "Missing") return "Free item Missing is not available";
                            out.free_lines.emplace_back(grant, line_no);
                            return std::nullopt;
                          });
  // EXPECT is needed here because ASSERT cannot be used in a function that returns a value; the
  // notes are therefore read behind a check of their own.
  EXPECT_TRUE(made) << made.error().message;
  if (made) out.notes = *made;
  return out;
}

// Looks at the first line alone, so cases put the line under test first; the list of candidates
// must not be empty.
std::vector<std::string> rule_names(const std::vector<StoredPricingRule>& rules,
                                    const std::vector<RuleCandidate>& candidates) {
  return priced(rules, candidates).lines.front().pricing_rules;
}

TEST(LinePricing, WhichRulesApply) {
  using Names = std::vector<std::string>;
  const auto group = [](std::string name, std::string_view pct, std::string group_name, std::int64_t priority = 0) {
    StoredPricingRule rule = percent(std::move(name), pct, priority);
    rule.apply_on = PricingRuleApplyOn::item_group;
    rule.item_groups = {std::move(group_name)};
    return rule;
  };
  const auto brand = [](std::string name, std::string_view pct, std::int64_t priority) {
    StoredPricingRule rule = percent(std::move(name), pct, priority);
    rule.apply_on = PricingRuleApplyOn::brand;
    rule.brands = {"Home"};
    return rule;
  };
  // The lambda keeps a view of the text, not a copy, so it should be given a literal or another
  // text that outlives it.
  const auto min_qty = [](std::string_view qty) { return [=](StoredPricingRule& r) { r.min_qty = dec(qty); }; };
  const struct {
    std::string_view what;
    // Savings here often point the other way on purpose. In the first case g-50 would save 5.00
    // against 1.00 but is not reached; in the second, b-5 saves just 0.50 and wins by priority 7.
    // The rule naming Standard saves 1.00 and still beats the one saving 2.00.
    std::vector<StoredPricingRule> rules;
    // Later lines matter just through the quantities they add to a rule's limits. A minimum for a
    // Box entry is counted in boxes, so one box misses a minimum of 2 even though it holds 12
    // pieces.
    std::vector<RuleCandidate> lines;
    Names names;  // of the first line
  } cases[] = {
      {"an item rule without priority that does not stack stops the search",
       {on_cake(percent("i-10", "10")), group("g-50", "50", "Cakes")},
       {cake()},
       {"i-10"}},
      {"an item rule of priority 5 lets the others in; the highest priority wins",
       {on_cake(percent("i-10", "10", 5)), brand("b-5", "5", 7), group("g-50", "50", "Cakes", 5)},
       {cake()},
       {"b-5"}},
      {"the highest priority failing its limits leaves the next",
       {on_cake(percent("i-10", "10", 5)), with(brand("b-5", "5", 7), min_qty("100"))},
       {cake()},
       {"i-10"}},
      {"equal priority, equal saving: the smaller name",
       {on_cake(percent("b", "10")), on_cake(percent("a", "10"))},
       {cake()},
       {"a"}},
      {"equal priority: the larger saving", {on_cake(percent("a", "5")), on_cake(percent("b", "10"))}, {cake()}, {"b"}},
      {"percentage rules: the profile's price list first",
       {on_cake(percent("a", "20")), on_cake(with(percent("b", "10"), [](auto& r) { r.for_price_list = "Standard"; }))},
       {cake()},
       {"b"}},
      {"another price list never matches",
       {on_cake(with(percent("a", "20"), [](auto& r) { r.for_price_list = "Wholesale"; }))},
       {cake()},
       {}},
      {"another warehouse never matches",
       {on_cake(with(percent("a", "20"), [](auto& r) { r.warehouse = "Cellar"; }))},
       {cake()},
       {}},
      {"a group rule on the group's grandparent", {group("g", "10", "Food")}, {cake()}, {"g"}},
      {"a Box entry, sold by the piece", {on_cake(percent("box", "10"), "Box")}, {cake()}, {}},
      {"a Box entry, sold by the box", {on_cake(percent("box", "10"), "Box")}, {cake("1", "Box")}, {"box"}},
      {"an entry without unit, sold by the box", {on_cake(percent("any", "10"))}, {cake("1", "Box")}, {"any"}},
      {"a minimum of 2 boxes, 2 boxes sold",
       {on_cake(with(percent("box", "10"), min_qty("2")), "Box")},
       {cake("2", "Box")},
       {"box"}},
      {"a minimum of 2 boxes, 1 box sold",
       {on_cake(with(percent("box", "10"), min_qty("2")), "Box")},
       {cake("1", "Box")},
       {}},
      {"a minimum amount of 25.00 on one line of 20.00",
       {on_cake(with(percent("amt", "10"), [](auto& r) { r.min_amt = dec("25"); }))},
       {cake("2")},
       {}},
      {"mixed conditions count the other items of the rule",
       {with(on_cake(percent("mix", "10")),
             [&](auto& r) {
               // Tea has to be in the rule's own item list to be counted: 3 cakes and 2 teas then
               // reach the minimum of 5.
               r.items.push_back({"Tea", std::nullopt});
               min_qty("5")(r);
               r.mixed_conditions = true;
             })},
       {cake("3"), tea("2")},
       {"mix"}},
      {"without mixed conditions each line counts alone",
       {with(on_cake(percent("mix", "10")),
             [&](auto& r) {
               // The same rule and cart without the flag: the cake line has 3, short of 5, and the
               // teas do not help.
               r.items.push_back({"Tea", std::nullopt});
               min_qty("5")(r);
             })},
       {cake("3"), tea("2")},
       {}},
      {"cumulative rules count the lines of the same item",
       {on_cake(with(percent("cum", "10"),
                     [&](auto& r) {
                       // The two cake lines add up to 3 + 2 = 5 although another item stands
                       // between them. The tea is not in this rule.
                       min_qty("5")(r);
                       r.is_cumulative = true;
                     }))},
       {cake("3"), tea("9"), cake("2")},
       {"cum"}},
      {"stacking rules each pass their own limits",
       {stacking(on_cake(percent("a", "10"))), stacking(on_cake(with(percent("b", "5"), min_qty("2"))))},
       {cake()},
       {"a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(rule_names(c.rules, c.lines), c.names) << c.what;
}

TEST(LinePricing, PriceRuleOutcomes) {
  const auto rate_rule = [](std::string name, std::string_view rate, std::int64_t priority) {
    StoredPricingRule rule = percent(std::move(name), "0", priority);
    rule.rate_or_discount = RateOrDiscount::rate;
    rule.rate = dec(rate);
    return rule;
  };
  // Makes a percentage work on what is left after the earlier ones instead of simply adding to
  // them: 5, then 10% of the remaining 95, gives 14.5 where adding would give 15.
  const auto on_rate = [](StoredPricingRule& r) { r.apply_discount_on_rate = true; };
  const struct {
    std::string_view what;
    std::vector<StoredPricingRule> rules;
    RuleCandidate line;
    // Percentages add up and are held to 100, so 70 and 50 give 100 and not 120. Once a rule sets
    // a rate, this goes back to 0, because the rate already contains the discount.
    std::string_view discount;
    // Empty means that no rate was set. A unitless special rate is per piece, so 0.955 gives 0.955
    // * 12 = 11.46 for a box, while the rate of a Box entry is used unchanged. With 10% and 1.00
    // off, 10.00 becomes 8.00. An amount of 15 off 10.00 stops at 0.00.
    std::optional<std::string_view> rate;
    bool priced = true;
  } cases[] = {
      {"10% and 5%", {stacking(on_cake(percent("a", "10"))), stacking(on_cake(percent("b", "5")))}, cake(), "15", {}},
      // Equal priorities apply by name descending: b, then a.
      {"5%, then 10% on the discounted rate",
       {stacking(on_cake(with(percent("a", "10"), on_rate))), stacking(on_cake(percent("b", "5")))},
       cake(),
       "14.5",
       {}},
      {"on the discounted rate, applied first, has nothing to build on",
       {stacking(on_cake(percent("a", "10"))), stacking(on_cake(with(percent("b", "5"), on_rate)))},
       cake(),
       "15",
       {}},
      {"percentages are held to 100",
       {stacking(on_cake(percent("a", "70"))), stacking(on_cake(percent("b", "50")))},
       cake(),
       "100",
       {}},
      {"a special rate after a running 10% leaves 0%",
       {stacking(on_cake(percent("pct", "10", 1))), stacking(on_cake(rate_rule("rate", "1.00", 2)))},
       cake(),
       "0",
       "1.00"},
      {"a special rate for the line's unit is taken as is",
       {on_cake(rate_rule("rate", "100.00", 0), "Box")},
       cake("1", "Box"),
       "0",
       "100.00"},
      {"a special rate without unit counts per stock unit",
       {on_cake(rate_rule("rate", "0.955", 0))},
       cake("1", "Box"),
       "0",
       "11.46"},
      {"a special rate of 0 does nothing", {on_cake(rate_rule("rate", "0", 0))}, cake(), "0", {}, false},
      {"a percentage and an amount give a rate",
       {stacking(on_cake(percent("pct", "10"))), stacking(on_cake(amount("off", "1.00")))},
       cake(),
       "0",
       "8.00"},
      {"an amount above the rate gives 0", {on_cake(amount("off", "15"))}, cake(), "0", "0.00"},
  };
  for (const auto& c : cases) {
    const auto out = priced(c.rules, {c.line});
    const RuledLine& line = out.lines.front();
    EXPECT_EQ(line.discount_percentage, dec(c.discount)) << c.what << ": " << line.discount_percentage.to_string();
    // Both sides become optional strings, so a missing rate has to be missing on both, and the
    // written decimals count: "1.00" would not equal "1".
    EXPECT_EQ(line.rate_override.transform([](const Decimal& d) { return d.to_string(); }),
              c.rate.transform([](std::string_view t) { return std::string(t); }))
        << c.what;
    EXPECT_EQ(line.promotion_priced, c.priced) << c.what;
    // A rule is listed among the promotions even when it changed nothing, like the special rate of
    // 0.
    EXPECT_EQ(line.promotions.size(), c.rules.size()) << c.what;
  }
}

TEST(LinePricing, FreeItems) {
  const auto product = [](std::string name, std::function<void(StoredPricingRule&)> change) {
    // Buying Cake gives Tea at no cost unless the change says otherwise.
    StoredPricingRule rule = on_cake(free_item(std::move(name), "Tea", "0"));
    change(rule);
    return rule;
  };
  // The same_item flag overrides the Tea named by the builder, so the item given is the Cake that
  // was bought.
  const auto recursive = [](StoredPricingRule& r) {
    r.same_item = true;
    r.is_recursive = true;
    r.recurse_for = dec("3");
  };

  // 1 free for every 3 over 0, on 7 bought: 2 free.
  auto out = priced({product("r", recursive)}, {cake("7")});
  ASSERT_EQ(out.free_lines.size(), 1u);
  // 7 / 3 rounded down gives 2. The leading 0 is the index of the source line, while the 2 checked
  // next is the number of the new line, which follows the single line sold.
  EXPECT_EQ(out.free_lines[0].first, (FreeItemGrant{0, "r", "Cake", std::nullopt, dec("2"), Decimal{}}));
  EXPECT_EQ(out.free_lines[0].second, 2u);
  EXPECT_EQ(out.lines[0].pricing_rules, std::vector<std::string>{"r"});
  // A free item does not change the price of the line that earned it, so the rule is recorded but
  // the line does not count as priced by a promotion.
  EXPECT_FALSE(out.lines[0].promotion_priced);

  // Two lines of the item share one grant over both quantities; the later line is its source.
  out = priced({product("r", recursive)}, {cake("4"), tea("1"), cake("3")});
  // Taken apart, 4 and 3 would give 1 + 1, the same total of 2, so it is the single grant that
  // shows the quantities are counted together.
  ASSERT_EQ(out.free_lines.size(), 1u);
  EXPECT_EQ(out.free_lines[0].first.source, 2u);
  EXPECT_EQ(out.free_lines[0].first.qty, dec("2"));
  EXPECT_EQ(out.free_lines[0].second, 4u);

  // Fewer than 3 over the threshold gives nothing.
  out = priced({product("r",
                        [&](auto& r) {
                          recursive(r);
                          // 7 - 5 leaves 2, less than one full step of 3.
                          r.apply_recursion_over = dec("5");
                        })},
               {cake("7")});
  EXPECT_TRUE(out.free_lines.empty());

  // A line with a discount of its own keeps its price but still gets its free item.
  RuleCandidate typed = cake("2");
  typed.manually_priced = true;
  out = priced(
      {stacking(on_cake(percent("pct", "10"))), stacking(product("tea", [](auto& r) { r.free_item_uom = "Cup"; }))},
      {typed});
  EXPECT_FALSE(out.lines[0].promotion_priced);
  // The percentage rule is missing from the names as well: a price typed by hand keeps price rules
  // off the line, while the product rule still takes part.
  EXPECT_EQ(out.lines[0].pricing_rules, std::vector<std::string>{"tea"});
  ASSERT_EQ(out.free_lines.size(), 1u);
  EXPECT_EQ(out.free_lines[0].first, (FreeItemGrant{0, "tea", "Tea", "Cup", dec("1"), Decimal{}}));

  // An item that cannot be given notes its source line and takes no number.
  StoredPricingRule for_tea = on_cake(free_item("late", "Tea", "0"));
  // Replaces the Cake entry that on_cake put in, so that this rule matches the second line and not
  // the first.
  for_tea.items = {{"Tea", std::nullopt}};
  out = priced({product("gone", [](auto& r) { r.free_item = "Missing"; }), for_tea}, {cake(), tea("1")});
  EXPECT_EQ(out.notes, (std::map<std::uint32_t, std::string>{{1, "Free item Missing is not available"}}));
  ASSERT_EQ(out.free_lines.size(), 1u);
  EXPECT_EQ(out.free_lines[0].first.rule, "late");
  // With two lines sold the first free number is 3. The refused item was offered it and did not
  // use it up, so the next grant gets 3 and not 4.
  EXPECT_EQ(out.free_lines[0].second, 3u);

  // A rule with neither the line's item nor another gives nothing.
  out = priced({product("none", [](auto& r) { r.free_item = std::nullopt; })}, {cake()});
  EXPECT_TRUE(out.free_lines.empty());
  // The rule still appears among the line's rules although no item came of it.
  EXPECT_EQ(out.lines[0].pricing_rules, std::vector<std::string>{"none"});
}

TEST(RuleSaving, ByKind) {
  PricingContext context = pricing();
  // The key is the name of the rule, not of the item: the rule "unpriced" also gives Tea but finds
  // no price here and saves 0. For the rule "tea", 4.00 - 1.50 = 2.50 is saved, and a charge of
  // 5.00 above the price counts as 0 and not as a loss.
  context.free_item_rates = {{"tea", dec("4.00")}};
  StoredPricingRule same = on_cake(free_item("same", "Cake", "1.00"));
  same.same_item = true;
  same.free_qty = dec("2");
  StoredPricingRule rate = percent("rate", "0");
  rate.rate_or_discount = RateOrDiscount::rate;
  // Against 10.00 a piece this saves 0.50 each, so 2 pieces save 1. For boxes, 120.00 - 114.00 =
  // 6.00 each, so 2 boxes save 12.
  rate.rate = dec("9.50");
  const struct {
    StoredPricingRule rule;
    RuleCandidate line;
    std::string_view saving;
  } cases[] = {
      {same, cake("3", "Box"), "18"},  // (120 / 12 - 1) * 2
      {free_item("tea", "Tea", "1.50"), cake(), "2.5"},
      {free_item("tea", "Tea", "5.00"), cake(), "0"},
      {free_item("unpriced", "Tea", "0"), cake(), "0"},
      {percent("pct", "10"), cake("3"), "3"},
      {amount("off", "0.50"), cake("3"), "1.5"},
      {rate, cake("2"), "1"},
      {rate, cake("2", "Box"), "12"},  // 9.50 a piece is 114.00 a box
  };
  for (const auto& c : cases) {
    // The match holds a pointer to the rule inside the table, so that rule has to outlive the
    // call.
    EXPECT_EQ(rule_saving(context, RuleMatch{std::nullopt, &c.rule}, c.line), dec(c.saving)) << c.rule.name;
  }
}

TEST(ItemGroupChain, EndsAtTheRootARepeatOr65Names) {
  EXPECT_EQ(item_group_chain({{"Cakes", "Bakery"}, {"Bakery", "Food"}}, "Cakes"),
            (std::vector<std::string>{"Cakes", "Bakery", "Food"}));
  // The two groups are each other's parent. The walk stops before it would name A again, so a loop
  // in the data cannot keep it running.
  EXPECT_EQ(item_group_chain({{"A", "B"}, {"B", "A"}}, "A"), (std::vector<std::string>{"A", "B"}));
  GroupParents deep;
  // One hundred links are more than the limit allows, so the cap ends this walk: G0 and 64 parents
  // make 65 names, ending at G64.
  for (int i = 0; i < 100; ++i) deep.emplace(fmt::format("G{}", i), fmt::format("G{}", i + 1));
  const auto chain = item_group_chain(deep, "G0");
  ASSERT_EQ(chain.size(), 65u);
  EXPECT_EQ(chain.back(), "G64");
}

TEST(LinePromotions, DescribedFromTheStoredRulesOrTheirNames) {
  const CurrencyRules currency{"JOD", "JD", false, "#,###.##", 2};
  StoredPricingRule titled = on_cake(percent("PR-1", "10"));
  titled.title = "Lunch deal";
  StoredPricingRule scheme = on_cake(free_item("PR-2", "Tea", "0"));
  scheme.promotional_scheme = "Tea time";
  // Left without on_cake, so it stays a rule on the whole bill, and without a title or scheme, so
  // that its name has to serve as its title.
  StoredPricingRule bill = percent("PR-3", "5");
  const std::vector<StoredPricingRule> stored{titled, scheme, bill};
  // The flag marks a line that was itself given free. PR-9 is in no stored rule, so its kind can
  // come from this flag alone.
  const std::vector<StoredLineRules> lines{
      {{"PR-1", "PR-9"}, false}, {{"PR-2"}, true}, {{"PR-9"}, true}, {{"PR-3"}, false}, {{}, false}};
  const auto out = line_promotions(lines, stored, currency);
  ASSERT_EQ(out.size(), 5u);
  // The title comes from the rule if it has one. The unknown PR-9 is kept under its own name with
  // an empty description, so a line does not lose a promotion whose rule is no longer found.
  EXPECT_EQ(out[0].promotions, (std::vector<AppliedPromotion>{{"PR-1", "Lunch deal", PromotionKind::price, "10% off"},
                                                              {"PR-9", "PR-9", PromotionKind::price, ""}}));
  EXPECT_TRUE(out[0].price_rule_exists);
  EXPECT_EQ(out[1].promotions,
            (std::vector<AppliedPromotion>{{"PR-2", "Tea time", PromotionKind::free_item, "Get 1 Tea free"}}));
  // The rule was found, but it gives an item and sets no price.
  EXPECT_FALSE(out[1].price_rule_exists);
  EXPECT_EQ(out[2].promotions, (std::vector<AppliedPromotion>{{"PR-9", "PR-9", PromotionKind::free_item, ""}}));
  EXPECT_EQ(out[3].promotions.front().title, "PR-3");
  EXPECT_FALSE(out[3].price_rule_exists);  // a bill rule
  EXPECT_TRUE(out[4].promotions.empty());

  EXPECT_EQ(promotions_of_rule(stored, "PR-2", currency), out[1].promotions);
  // Looking up one unknown rule gives an empty list, whereas line_promotions above keeps an entry
  // for it.
  EXPECT_TRUE(promotions_of_rule(stored, "PR-9", currency).empty());
}

}  // namespace
}  // namespace pos
