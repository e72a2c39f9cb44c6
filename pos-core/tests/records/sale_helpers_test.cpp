/*
 * Checks helpers used when a sale is recorded: joining payments with their method types, terminal
 * details and references, picking out who approved credit, and reading approval actions from JSON.
 * The payment helper takes its lookups by payment method, so the tests repeat a method to show
 * which row receives the details.
 */
#include "pos-core/src/records/sale_helpers.hpp"

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/json_reads.hpp"

namespace pos {
namespace {

using testing::dec;

// Details keyed by method go to the first payment of that method only. Cash has rows 1 and 2, and
// R-9 lands on row 1; the card details land on row 3, leaving row 4 without them. This keeps one
// reference from being recorded twice.
TEST(SalePaymentRows, TypesTerminalsAndReferences) {
  const std::vector<SalePayment> payments = {{1, "Cash", 1000, 2000},
                                             {2, "Cash", 500, 500},
                                             {3, "Card", 700, 700},
                                             {4, "Card", 300, 300},
                                             {5, "Voucher", 100, 100}};
  // Voucher is missing from this list on purpose: its payment still gets a row, with an empty
  // type.
  const std::vector<ProfilePaymentMethod> methods = {{"Cash", "Cash"}, {"Card", "Bank"}};
  const auto rows = sale_payment_rows(payments, methods, {{"Card", {"tp-1", "4242", std::nullopt}}},
                                      {{"Cash", "R-9"}, {"Card", "C-1"}});
  // Mind the order of the last three values: reference, then "4242", then "tp-1", which is the
  // reverse of their order in the terminal input.
  const std::vector<SalePaymentRow> expected = {
      {1, "Cash", "Cash", 1000, 2000, "R-9", std::nullopt, std::nullopt},
      {2, "Cash", "Cash", 500, 500, std::nullopt, std::nullopt, std::nullopt},
      {3, "Card", "Bank", 700, 700, "C-1", "4242", "tp-1"},
      {4, "Card", "Bank", 300, 300, std::nullopt, std::nullopt, std::nullopt},
      {5, "Voucher", "", 100, 100, std::nullopt, std::nullopt, std::nullopt},
  };
  EXPECT_EQ(rows, expected);

  // When the terminal supplies its own reference, it wins over the one given for the method:
  // AUTH-7 is kept and "typed" is dropped.
  const auto terminal_reference = sale_payment_rows(std::vector<SalePayment>{{1, "Card", 700, 700}}, methods,
                                                    {{"Card", {"tp-2", std::nullopt, "AUTH-7"}}}, {{"Card", "typed"}});
  EXPECT_EQ(terminal_reference.at(0).reference, "AUTH-7");
}

// Other kinds of approval are filtered out, and the rest keep the order in which they were used,
// not alphabetical order. No approvals gives an empty list.
TEST(CreditApprovers, OnlyCreditApprovalsInOrder) {
  const std::vector<UsedApproval> used = {{ApprovalAction::discount_over_limit, "mona"},
                                          {ApprovalAction::credit_over_limit, "sami"},
                                          {ApprovalAction::line_void, "mona"},
                                          {ApprovalAction::credit_sale, "ali"}};
  EXPECT_EQ(credit_approvers(used), (std::vector<std::string>{"sami", "ali"}));
  EXPECT_TRUE(credit_approvers({}).empty());
}

TEST(ApprovalActions, ReadFromTheirNamesInEitherForm) {
  for (std::size_t i = 0; i < kApprovalActionNames.size(); ++i) {
    // Relies on the name table and the enum having the same order and length, since the index is
    // cast straight to an action.
    const auto action = static_cast<ApprovalAction>(i);
    const std::string name(approval_action_name(action));
    EXPECT_EQ(read_approval_action(JsonValue(name)), action) << name;
    // The object form, a single key with a null value, must mean the same as the plain string.
    EXPECT_EQ(read_approval_action(testing::json("{\"" + name + "\":null}")), action) << name;
    EXPECT_EQ(read_approval_action(JsonValue(" " + name + "\t")), action) << name;
  }
  // Pins two actions to spelled-out names. The loop takes its names from approval_action_name
  // itself, so it would not notice a wrong but consistent spelling. The trailing underscore in
  // return_ exists because return is a keyword; it must not reach the text.
  EXPECT_EQ(approval_action_name(ApprovalAction::return_), "return");
  EXPECT_EQ(approval_action_name(ApprovalAction::credit_facility), "credit_facility");
  const struct {
    const char* json;
    const char* message;
  } refused[] = {
      {R"("No_Sale")",
       "unknown variant `No_Sale`, expected one of `price_change`, `discount_over_limit`, `line_void`, `bill_clear`, "
       "`return`, `open_return`, `no_sale`, `stock_mode`, `settings`, `credit_sale`, `credit_over_limit`, "
       "`credit_facility`"},
      {R"({"no_sale":{}})", "invalid type: map, expected unit"},
      {R"({"no_sale":null,"return":null})", "invalid value: map, expected map with a single key"},
      {"[]", "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(testing::failure_message(read_approval_action(testing::json(c.json))), c.message) << c.json;
  }
}

}  // namespace
}  // namespace pos
