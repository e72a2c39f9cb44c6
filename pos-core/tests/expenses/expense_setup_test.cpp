/*
 * Checks how loosely typed JSON from the server is turned into the lists an expense form offers.
 * Payment methods, suppliers and tax rows follow the same habits: text is trimmed, a number is
 * accepted as text, and an entry without its required value is dropped instead of failing the
 * whole list. The profile's payment methods and the cash supplier's id are passed in separately
 * and decide the flags and the order.
 */
#include "pos-core/src/expenses/expense_setup.hpp"

#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"

namespace pos {
namespace {

using testing::json;

TEST(ExpenseSetup, PaymentMethodsPutTheCashMethodFirst) {
  const JsonValue listed = json(
      R"([{"mode_of_payment":" Card "},{"mode_of_payment":"Till Cash"},{"mode_of_payment":"  "},7,)"
      R"({"mode_of_payment":42},{"mode_of_payment":null},{"mode_of_payment":"Petty"},{"mode_of_payment":"Wallet"}])");
  const std::vector<BootstrapPayment> methods = {
      {"Card", "Bank", false}, {"Petty", "Cash", false}, {"Till Cash", "Cash", true}, {"Wallet", "Phone", false}};
  // Till Cash moves to the front and the others keep their listed order. Petty is flagged too, as
  // its type is Cash, and 42 is kept as text although no method describes it. Wallet is left out
  // because it is the excluded mode.
  EXPECT_EQ(expense_payment_methods(listed, methods, "Wallet"),
            (std::vector<ExpensePaymentMethod>{{"Till Cash", true}, {"Card", false}, {"42", false}, {"Petty", true}}));

  // Without a cash method the name "Cash" stands in.
  const JsonValue plain = json(R"([{"mode_of_payment":"Card"},{"mode_of_payment":"Cash"}])");
  const std::vector<BootstrapPayment> no_cash = {{"Card", "Bank", false}};
  EXPECT_EQ(expense_payment_methods(plain, no_cash, std::nullopt),
            (std::vector<ExpensePaymentMethod>{{"Cash", true}, {"Card", false}}));
  // An object instead of an array gives an empty list, not an error.
  EXPECT_TRUE(expense_payment_methods(json("{}"), no_cash, std::nullopt).empty());
}

TEST(ExpenseSetup, SuppliersNeedAnIdAndSortByName) {
  // A supplier's own "is_cash_supplier" is not read: the settings name the cash supplier.
  const JsonValue records =
      json(R"([{"id":17},{"id":" S-2 ","title":" Water Co ","is_cash_supplier":true},{"title":"No id"},"S-3",)"
           R"({"id":"S-4","title":"beta"},{"id":"S-5","title":"Alpha"},{"id":"S-6","title":"alpha"}])");
  // Sorting ignores case: by byte value Water Co would come before alpha. A supplier without a
  // title shows its id, as 17 does.
  EXPECT_EQ(expense_suppliers(records.items(), "S-5"), (std::vector<ExpenseSupplier>{{"17", "17", false},
                                                                                     {"S-5", "Alpha", true},
                                                                                     {"S-6", "alpha", false},
                                                                                     {"S-4", "beta", false},
                                                                                     {"S-2", "Water Co", false}}));
  // Index 1 is S-5 in the sorted list, flagged above only because its id was passed in.
  EXPECT_FALSE(expense_suppliers(records.items(), std::nullopt)[1].is_cash_supplier);
}

TEST(ExpenseSetup, TaxRowsNeedAnAccountAndARate) {
  // A rate may be a number or text, and both 15 and " 15 " become "15". A missing description
  // becomes empty text, but true and null are not rates.
  const std::pair<const char*, std::optional<ExpenseTaxRow>> cases[] = {
      {R"({"account_head":"VAT - S","description":" Input VAT ","rate":15})",
       ExpenseTaxRow{"VAT - S", "Input VAT", "15"}},
      {R"({"account_head":"VAT - S","rate":" 15 "})", ExpenseTaxRow{"VAT - S", "", "15"}},
      {R"({"account_head":"  ","rate":"15"})", std::nullopt},
      {R"({"account_head":"VAT - S","rate":true})", std::nullopt},
      {R"({"account_head":"VAT - S","rate":null})", std::nullopt},
      {R"({"rate":"15"})", std::nullopt},
      {R"(["VAT - S","15"])", std::nullopt},
  };
  for (const auto& [element, expected] : cases) EXPECT_EQ(expense_tax_row(json(element)), expected) << element;
}

}  // namespace
}  // namespace pos
