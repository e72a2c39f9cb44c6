/*
 * Runs a table of sales through allocate_payments and compares either the resulting split of the
 * money or the exact refusal message. The expected value of each row is a variant, and the loop
 * branches on which alternative it holds. Together the rows pin that non-cash payments count
 * towards the bill first, that cash covers the rest and that change comes out of cash.
 */
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/pricing/domain.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/decimal_print.hpp"

namespace pos {
namespace {

using testing::dec;

TEST(Payments, Allocate) {
  // The symbol and format show up in the message for a short payment: 1234.50 - 4 - 0.50 leaves
  // 1230, printed as "$ 1,230.00".
  const CurrencyRules rules{"USD", "$", false, "#,###.##", 2};
  // Here applied is the part that settles the bill and amount is what was handed over. For 10 due,
  // card 5 and cash 20, the cash row has applied 5 and amount 20, and the change is 15.
  struct Applied {
    const char* mode;
    const char* applied;
    const char* amount;
  };
  struct Plan {
    std::vector<Applied> payments;
    const char* change;
  };
  const auto card = [](const char* amount) { return PaymentEntry{"Card", dec(amount), false}; };
  const auto cash = [](const char* amount) { return PaymentEntry{"Cash", dec(amount), true}; };
  // Results keep the order of entry even though cards are counted first. Zero payments vanish from
  // the result, yet still count as a repeated mode.
  const struct {
    const char* name;
    const char* payable;
    std::vector<PaymentEntry> entries;
    std::variant<Plan, const char*> expected;
  } cases[] = {
      {"cash gives change", "10", {cash("20")}, Plan{{{"Cash", "10", "20"}}, "10"}},
      {"exact card", "10", {card("10")}, Plan{{{"Card", "10", "10"}}, "0"}},
      {"card before cash", "10", {card("5"), cash("20")}, Plan{{{"Card", "5", "5"}, {"Cash", "5", "20"}}, "15"}},
      {"card covers first in any order",
       "10",
       {cash("20"), card("5")},
       Plan{{{"Cash", "5", "20"}, {"Card", "5", "5"}}, "15"}},
      {"a zero payment is left out", "10", {card("0"), cash("10")}, Plan{{{"Cash", "10", "10"}}, "0"}},
      {"nothing due, nothing paid", "0", {}, Plan{{}, "0"}},
      {"change by card", "10", {card("20")}, "Change can only be given when paying with cash"},
      {"card over the amount due", "10", {card("15"), cash("5")}, "Non-cash payments cannot exceed the amount due"},
      {"short", "1234.50", {card("4"), cash("0.50")}, "Payment is short by $ 1,230.00"},
      {"negative payable", "-1", {cash("-5")}, "payable must not be negative for a sale"},
      {"negative amount", "10", {cash("10"), card("-1")}, "Card: amount must not be negative"},
      {"a zero payment is still checked", "10", {card("0"), card("10")}, "Card entered twice"},
      {"entries are checked in order", "10", {cash("5"), cash("5"), card("-1")}, "Cash entered twice"},
      {"modes are exact texts",
       "10",
       {card("5"), PaymentEntry{"card", dec("5"), false}},
       Plan{{{"Card", "5", "5"}, {"card", "5", "5"}}, "0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = allocate_payments(dec(c.payable), c.entries, rules);
    // Comparing whole errors pins the validation kind along with the text.
    if (const auto* message = std::get_if<const char*>(&c.expected)) {
      ASSERT_FALSE(plan);
      EXPECT_EQ(plan.error(), CoreError::validation(*message));
      continue;
    }
    ASSERT_TRUE(plan) << plan.error().message;
    const Plan& expected = std::get<Plan>(c.expected);
    ASSERT_EQ(plan->payments.size(), expected.payments.size());
    for (std::size_t i = 0; i < expected.payments.size(); ++i) {
      EXPECT_EQ(plan->payments[i].mode_of_payment, expected.payments[i].mode);
      EXPECT_EQ(plan->payments[i].applied, dec(expected.payments[i].applied));
      EXPECT_EQ(plan->payments[i].amount, dec(expected.payments[i].amount));
    }
    EXPECT_EQ(plan->change, dec(expected.change));
  }
}

}  // namespace
}  // namespace pos
