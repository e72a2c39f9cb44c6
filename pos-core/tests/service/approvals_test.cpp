/*
 * Checks the rules for discounts, rate changes and free items, and the approvals that can lift a
 * limit. Validating a discount either refuses it or flags in the ApprovalContext that approval is
 * needed; require_discount_approval then looks among the supplied approvals for one with the right
 * action and descriptor and records it as used. Descriptors are therefore tested as exact text,
 * because they tie an approval to one particular cart. The free item tests price a granted gift
 * from a small database and expect a note, not an error, when it cannot be given.
 */
#include "pos-core/src/service/approvals.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/repo/settings.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono;

const Instant kNow = sys_days{2026y / 12 / 27} + 10h;

// value() relies on the text being a number, so this is for well-formed literals only. Discounts
// under test stay text, since parsing them is part of what is checked.
Decimal dec(const char* text) { return Decimal::parse(text).value(); }

CartLineInput line_with_discount(const char* discount) {
  return {.batch_no = std::nullopt,
          .item_code = "A",
          .qty = "1",
          .uom = "",
          .rate = std::nullopt,
          .discount_percentage = discount,
          .notes = std::nullopt,
          .parent_line_no = std::nullopt};
}

CartInput cart_of(std::vector<const char*> line_discounts, std::optional<BillDiscount> discount) {
  CartInput cart;
  for (const char* text : line_discounts) cart.lines.push_back(line_with_discount(text));
  cart.discount = std::move(discount);
  return cart;
}

BillDiscount amount(const char* value) { return {.kind = DiscountKind::amount, .value = value}; }
BillDiscount percent(const char* value) { return {.kind = DiscountKind::percentage, .value = value}; }

// The required list names the actions an approver may allow. An action missing from it is refused
// outright once it breaks a limit, rather than waiting for approval.
ApprovalPolicy policy_with(std::vector<ApprovalAction> required, std::optional<const char*> max_discount) {
  ApprovalPolicy policy;
  policy.required = std::move(required);
  if (max_discount) policy.max_discount_percent = dec(*max_discount);
  return policy;
}

// Starts with nothing used and no flag set, so whatever a test finds there was put there by the
// calls it made.
ApprovalContext context_with(ApprovalPolicy policy, std::vector<Approval> supplied = {}) {
  return {.policy = std::move(policy),
          .supplied = std::move(supplied),
          .discount_descriptor = {},
          .used = {},
          .discount_needs_approval = false};
}

// Discounts are allowed and rate changes are not, so a refusal in the discount tests comes from
// the value or the limit, not from a general ban.
constexpr PriceChangeFlags kDiscountsAllowed{.discount_allowed = true, .rate_change_allowed = false};

Approval approval(ApprovalAction action, std::optional<std::string> subject, std::string approver = "boss") {
  return {.action = action, .subject = std::move(subject), .approver = std::move(approver), .at = "x"};
}

TEST(ValidateBillDiscount, AmountsAndPercentagesAgainstTheBill) {
  struct Case {
    std::optional<BillDiscount> discount;
    const char* base;
    const char* amount;  // or the error's message
    bool ok;
  };
  // Zero and blank discounts pass even on a bill of 0 and give a plain 0, while others are rounded
  // to the 2 decimals passed in. A percentage may have six significant decimals: 10.1234567 is
  // refused, but 10.1234560 only ends in a zero and gives 15.185184, rounded to 15.19. An amount
  // equal to the bill passes and 150.01 does not. An amount with a third decimal is refused, not
  // rounded.
  const Case cases[] = {
      {std::nullopt, "150", "0", true},
      {amount("  "), "150", "0", true},
      {amount("0.00"), "0", "0", true},
      {percent("0"), "150", "0", true},
      {amount("12.3"), "150", "12.30", true},
      {percent("100"), "150", "150.00", true},
      {percent("12.5"), "99.99", "12.50", true},  // 12.49875
      {percent("100.5"), "150", "Discount must be between 0 and 100%", false},
      {percent("-1"), "150", "Discount must be between 0 and 100%", false},
      {percent("10.1234567"), "150", "Discount must be between 0 and 100%", false},
      {percent("10.1234560"), "150", "15.19", true},
      {percent("abc"), "150", "Discount must be between 0 and 100%", false},
      {amount("150"), "150", "150.00", true},
      {amount("150.01"), "150", "Discount is more than the bill total", false},
      {amount("5"), "0", "Discount is more than the bill total", false},
      {amount("5"), "-3", "Discount is more than the bill total", false},
      {amount("-5"), "150", "Discount must not be negative", false},
      {amount("abc"), "150", "Discount: invalid number \"abc\"", false},
      {amount("1.005"), "150", "Discount: more than 2 decimals", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.discount ? c.discount->value : "none");
    // A default context has no maximum in these cases, so even 100% passes without approval.
    ApprovalContext context;
    const auto result = validate_bill_discount(cart_of({}, c.discount), dec(c.base), 2, kDiscountsAllowed, context);
    if (c.ok) {
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ(result->amount.to_string(), c.amount);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, CoreErrorKind::validation);
      EXPECT_EQ(result.error().message, c.amount);
    }
  }
}

TEST(ValidateBillDiscount, GivesTheFractionItWasTypedAs) {
  ApprovalContext context;
  const auto by_amount = validate_bill_discount(cart_of({}, amount("20")), dec("150"), 2, kDiscountsAllowed, context);
  ASSERT_TRUE(by_amount) << by_amount.error().message;
  // The fraction keeps the typed figures instead of a rounded percentage: 20 of 150 stays 20/150,
  // as 13.33% would lose precision.
  EXPECT_EQ(by_amount->numerator, dec("20"));
  EXPECT_EQ(by_amount->denominator, dec("150"));
  const auto by_percentage =
      validate_bill_discount(cart_of({}, percent("12.5")), dec("80"), 2, kDiscountsAllowed, context);
  ASSERT_TRUE(by_percentage) << by_percentage.error().message;
  EXPECT_EQ(by_percentage->amount, dec("10"));
  EXPECT_EQ(by_percentage->numerator, dec("12.5"));
  EXPECT_EQ(by_percentage->denominator, dec("100"));
  EXPECT_EQ(validate_bill_discount(cart_of({}, std::nullopt), dec("0"), 2, kDiscountsAllowed, context).value(),
            ValidatedBillDiscount{});
}

TEST(DiscountDescriptor, NamesEachDiscountOfTheCart) {
  struct Case {
    std::vector<const char*> lines;
    std::optional<BillDiscount> discount;
    std::optional<const char*> base;
    const char* expected;
  };
  const Case cases[] = {
      {{"10", "", "0.50"}, amount("20.00"), "150.000", "line 1 10%, line 3 0.5%, bill 20 of 150"},
      {{"10", " ", "0.50"}, amount("20"), std::nullopt, "line 1 10%, line 3 0.5%, bill 20"},
      {{"0.00", "abc", " 5 "}, percent("12.50"), "150", "line 2 abc%, line 3 5%, bill 12.5%"},
      {{"0"}, percent("0.0"), std::nullopt, ""},
      {{}, amount(""), "150", ""},
  };
  for (const Case& c : cases) {
    const std::optional<Decimal> base = c.base ? std::optional(dec(*c.base)) : std::nullopt;
    EXPECT_EQ(discount_descriptor(cart_of(c.lines, c.discount), base), c.expected);
  }
  // The rate is normalized too, so 12.500 and 12.50 give the same text and one approval fits both.
  EXPECT_EQ(rate_change_descriptor(2, dec("12.500")), "line 2 rate 12.5");
}

// Line 1 at 10% and 20 off a bill of 150 (13.3%) under a maximum of 10%.
class DiscountOverLimit : public ::testing::Test {
 protected:
  // Works on the fixture's context, so the flag and descriptor it sets are there for a later
  // require_discount_approval call.
  Result<ValidatedBillDiscount> validate() {
    return validate_bill_discount(cart_, dec("150"), 2, kDiscountsAllowed, context_);
  }

  // Must be declared before context_, whose initializer reads it.
  CartInput cart_ = cart_of({"10", "", "0.50"}, amount("20"));
  // The descriptor is first made without a bill total and so ends in "bill 20". Only validation,
  // which knows the total, turns it into the text in subject_.
  ApprovalContext context_{.policy = policy_with({ApprovalAction::discount_over_limit}, "10"),
                           .supplied = {},
                           .discount_descriptor = discount_descriptor(cart_),
                           .used = {},
                           .discount_needs_approval = false};
  const std::string subject_ = "line 1 10%, line 3 0.5%, bill 20 of 150";
};

TEST_F(DiscountOverLimit, WithoutTheApprovalTheCartNeedsItForItsDescriptor) {
  ASSERT_TRUE(validate());
  // 20 / 150 is about 13.3%, above 10. Validation itself still succeeds and just sets the flag;
  // the refusal comes from require_discount_approval.
  EXPECT_TRUE(context_.discount_needs_approval);
  EXPECT_EQ(context_.discount_descriptor, subject_);

  context_.supplied = {approval(ApprovalAction::discount_over_limit, std::nullopt),
                       approval(ApprovalAction::discount_over_limit, "line 1 10%, bill 20 of 150"),
                       approval(ApprovalAction::price_change, subject_)};
  const auto refused = require_discount_approval(context_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreErrorKind::permission);
  EXPECT_EQ(refused.error().message, "discount_over_limit@line 1 10%, line 3 0.5%, bill 20 of 150");
  EXPECT_TRUE(context_.used.empty());
}

TEST_F(DiscountOverLimit, TheApprovalForTheDescriptorPassesAndIsUsedOnce) {
  const Approval given = approval(ApprovalAction::discount_over_limit, subject_);
  // The same approval is supplied twice and another approver's follows it. The first match is
  // taken.
  context_.supplied = {given, given, approval(ApprovalAction::discount_over_limit, subject_, "other")};
  ASSERT_TRUE(validate());
  ASSERT_TRUE(require_discount_approval(context_));
  // Asking again must find the approval already recorded and not add it a second time.
  ASSERT_TRUE(require_discount_approval(context_));
  EXPECT_EQ(context_.used, std::vector<Approval>{given});
}

TEST_F(DiscountOverLimit, WithoutApproverRolesTheDiscountIsRefused) {
  // With no approver to ask, going over the limit is refused during validation and the flag stays
  // unset.
  context_.policy.required.clear();
  const auto result = validate();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "A discount above 10% is not allowed");
  EXPECT_FALSE(context_.discount_needs_approval);

  // Flags left at their defaults do not allow discounts, and that is reported although this
  // context sets no maximum.
  ApprovalContext no_changes;
  EXPECT_EQ(validate_bill_discount(cart_, dec("150"), 2, {}, no_changes).error().message, "Discount not allowed");
}

TEST_F(DiscountOverLimit, WithinTheMaximumNothingIsNeeded) {
  // Exactly the maximum is still within it; only a value above 10 needs approval. With the flag
  // unset, require_discount_approval passes without looking for one.
  cart_.discount = percent("10");
  ASSERT_TRUE(validate());
  EXPECT_FALSE(context_.discount_needs_approval);
  ASSERT_TRUE(require_discount_approval(context_));
  EXPECT_TRUE(context_.used.empty());
}

TEST(NoteDiscountCheck, ALineDiscountAboveTheMaximum) {
  struct Case {
    std::vector<ApprovalAction> required;
    const char* percentage;
    std::optional<std::string> refusal;
    bool flagged;
  };
  // 10 passes and 10.000001 does not. Being allowed to approve price changes does not help with a
  // discount, so the last case is refused rather than flagged.
  const Case cases[] = {
      {{}, "10", std::nullopt, false},
      {{}, "10.000001", "A discount above 10% is not allowed", false},
      {{ApprovalAction::discount_over_limit}, "10.000001", std::nullopt, true},
      {{ApprovalAction::price_change}, "100", "A discount above 10% is not allowed", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percentage);
    ApprovalContext context = context_with(policy_with(c.required, "10"));
    const ApprovalChange change = discount_check_input(dec(c.percentage), kDiscountsAllowed).value();
    // The refusal comes back as text, and an empty optional means no refusal. That alone does not
    // mean the discount is settled, as the flagged case also returns none.
    EXPECT_EQ(note_discount_check(context, change), c.refusal);
    EXPECT_EQ(context.discount_needs_approval, c.flagged);
    EXPECT_EQ(needs_approval(context, ApprovalAction::discount_over_limit, change), c.flagged);
  }
}

TEST(CheckRateChange, AllowedRefusedOrApproved) {
  const std::string subject = rate_change_descriptor(2, dec("12.50"));
  const ApprovalChange fixed_rates{};
  const ApprovalChange free_rates{.rate_change_allowed = true};

  ApprovalContext plain;
  // There are three outcomes: a value holding nullopt lets the change through, a value holding
  // text refuses it, and an error says that an approval is missing.
  EXPECT_EQ(check_rate_change(plain, free_rates, subject).value(), std::nullopt);
  EXPECT_EQ(check_rate_change(plain, fixed_rates, subject).value(), "Rate change not allowed");
  EXPECT_FALSE(needs_approval(plain, ApprovalAction::price_change, fixed_rates));

  ApprovalContext guarded = context_with(policy_with({ApprovalAction::price_change}, std::nullopt),
                                         {approval(ApprovalAction::price_change, "line 2 rate 12.5")});
  EXPECT_TRUE(needs_approval(guarded, ApprovalAction::price_change, fixed_rates));
  const auto missing = check_rate_change(guarded, fixed_rates, "line 3 rate 12.5");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "price_change@line 3 rate 12.5");
  // The subject was made from 12.50 and the approval says 12.5; they match because the descriptor
  // normalizes the rate.
  EXPECT_EQ(check_rate_change(guarded, fixed_rates, subject).value(), std::nullopt);
  EXPECT_EQ(guarded.used, guarded.supplied);
}

// The free item "F", sold by the piece ("Nos", whole) at 1.250, or in boxes of 12.
class FreeItemLines : public ::testing::Test {
 protected:
  // Each item covers one path: F is priced and tracked by batch, Off is disabled, and Unpriced has
  // no item_price row and is not a stock item.
  FreeItemLines() {
    db_.execute(
        "INSERT INTO item (item_code, item_name, stock_uom, is_stock_item, has_batch, updated_at) VALUES "
        "('F', 'Biscuit', 'Nos', 1, 1, 'x'), ('Off', 'Old biscuit', 'Nos', 1, 0, 'x'), "
        "('Unpriced', 'Sample', 'Nos', 0, 1, 'x')");
    db_.execute("UPDATE item SET disabled = 1 WHERE item_code = 'Off'");
    db_.execute("INSERT INTO uom (name, must_be_whole_number, updated_at) VALUES ('Nos', 1, 'x')");
    db_.execute("INSERT INTO item_uom (item_code, uom, conversion_factor) VALUES ('F', 'Box', '12')");
    // The price has no unit of its own and is in minor units: 1250 at the currency's 3 decimals is
    // 1.250 per Nos.
    db_.execute(
        "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, disabled, updated_at) "
        "VALUES ('P1', 'F', NULL, 1250, 0, 'x')");
    rule_.name = "Buy 3 get 1";
    rule_.title = "Biscuit treat";
    rule_.price_or_product_discount = PricingRuleKind::product;
  }

  Result<std::variant<PricedLine, std::string>> line(const char* item, std::optional<std::string> uom, const char* qty,
                                                     const char* rate = "0.1234") {
    const FreeItemGrant grant{
        .source = 0, .rule = rule_.name, .item_code = item, .uom = std::move(uom), .qty = dec(qty), .rate = dec(rate)};
    return free_item_line(db_, currency_, std::span(&rule_, 1), grant, 4, "2026-12-27");
  }

  testing::TempDir dir_;
  Connection db_ = testing::open_core_database(dir_ / "core.db", kNow);
  CurrencyRules currency_{
      .currency = "SAR", .symbol = std::nullopt, .symbol_on_right = false, .number_format = "", .precision = 3};
  StoredPricingRule rule_;
};

TEST_F(FreeItemLines, TheGiftIsPricedAtTheGrantsRateAndWorthItsListPrice) {
  const auto box = line("F", "Box", "1");
  ASSERT_TRUE(box) << box.error().message;
  ASSERT_TRUE(std::holds_alternative<PricedLine>(*box)) << std::get<std::string>(*box);
  const PricedLine& got = std::get<PricedLine>(*box);
  EXPECT_EQ(got.item.item_code, "F");
  EXPECT_EQ(got.uom, "Box");
  EXPECT_EQ(got.pricing_rules, std::vector<std::string>{"Buy 3 get 1"});
  EXPECT_EQ(got.promotions, promotions_of_rule(std::span(&rule_, 1), rule_.name, currency_));
  ASSERT_EQ(got.promotions.size(), 1U);
  EXPECT_EQ(got.conversion_factor, dec("12"));
  // Despite its name, this field holds the grant's rate: 0.1234 rounded to the currency's 3
  // decimals.
  EXPECT_EQ(got.price_list_rate.to_string(), "0.123");
  ASSERT_TRUE(got.price_list_value);
  // What the gift would cost at list price: 1.250 per piece × 12 pieces in a box = 15.000.
  EXPECT_EQ(got.price_list_value->to_string(), "15.000");
  EXPECT_TRUE(got.is_free_item);
  EXPECT_FALSE(got.fixed_rate);
  EXPECT_EQ(got.line_no, 4U);
  EXPECT_TRUE(got.batch_tracked);

  // Without a list price the gift is still given, with a value of 0 rather than an absent one.
  const auto unpriced = line("Unpriced", "", "2", "0");
  ASSERT_TRUE(unpriced) << unpriced.error().message;
  const PricedLine& sample = std::get<PricedLine>(*unpriced);
  EXPECT_EQ(sample.uom, "Nos");
  EXPECT_EQ(sample.price_list_value, dec("0"));
  EXPECT_FALSE(sample.batch_tracked);  // not a stock item
}

TEST_F(FreeItemLines, AnItemThatCannotBeGivenIsANote) {
  struct Case {
    const char* item;
    std::optional<std::string> uom;
    const char* qty;
    const char* note;
  };
  // An unknown item and a disabled one get the same note. F has a Box unit but no Crate, and 1.5
  // fails because Nos must be a whole number.
  const Case cases[] = {
      {"Missing", std::nullopt, "1", "Free item Missing is not available"},
      {"Off", std::nullopt, "1", "Free item Off is not available"},
      {"F", "Crate", "1", "Free item F: unknown UOM Crate"},
      {"F", std::nullopt, "1.5", "Free item F: Quantity must be a whole number for Nos"},
  };
  for (const Case& c : cases) {
    const auto result = line(c.item, c.uom, c.qty);
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_TRUE(std::holds_alternative<std::string>(*result)) << c.note;
    EXPECT_EQ(std::get<std::string>(*result), c.note);
  }
}

TEST_F(FreeItemLines, BatchesAreSoldByBatchUnlessSwitchedOff) {
  // Only the exact text "0" switches batches off. "00" leaves them on, so the setting is not read
  // as a number, and a missing setting counts as on.
  const std::pair<std::optional<const char*>, bool> cases[] = {
      {std::nullopt, true}, {"1", true}, {"00", true}, {"0", false}};
  for (const auto& [setting, tracked] : cases) {
    // Removes the value left by the previous round, so that the case without a setting really has
    // none.
    db_.execute("DELETE FROM settings");
    if (setting) {
      ASSERT_TRUE(put_setting(db_, "batch_entity_supported", *setting, kNow));
    }
    EXPECT_EQ(batches_supported(db_).value(), tracked) << setting.value_or("none");
    const auto result = line("F", std::nullopt, "1");
    ASSERT_TRUE(result) << result.error().message;
    // F has a batch and is a stock item, so the setting alone decides the outcome here.
    EXPECT_EQ(std::get<PricedLine>(*result).batch_tracked, tracked);
  }
}

}  // namespace
}  // namespace pos
