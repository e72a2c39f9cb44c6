#include "pos-core/src/records/sale_helpers.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/decimal_text.hpp"

namespace pos {
namespace {

using testing::dec;

TEST(SalePaymentRows, TypesTerminalsAndReferences) {
  const std::vector<SalePayment> payments = {{1, "Cash", 1000, 2000},
                                             {2, "Cash", 500, 500},
                                             {3, "Card", 700, 700},
                                             {4, "Card", 300, 300},
                                             {5, "Voucher", 100, 100}};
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

  const auto terminal_reference = sale_payment_rows(std::vector<SalePayment>{{1, "Card", 700, 700}}, methods,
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
