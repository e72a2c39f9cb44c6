/*
 * Fixes the JSON shape of the report sections: one row struct per section goes through put_rows,
 * and the optional credit summary through put_credit_summary. The expected texts are complete, so
 * a renamed, added or dropped key fails the comparison. Rows are initialised by position, in the
 * order the struct declares its fields, while the JSON lists the keys of a row alphabetically;
 * reordering fields of the same type in a struct would therefore swap values here without a
 * compile error.
 */
#include "restaurant-core/src/records/shift_views.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"

namespace restaurant {
namespace {

// Row is deduced from the vector, which selects the matching put_rows. The object starts empty, so
// the returned text holds nothing but the section under test.
template <class Row>
std::string section(const char* key, const std::vector<Row>& rows) {
  pos::JsonValue object = pos::JsonValue::object();
  put_rows(object, key, rows);
  return pos::write_json(object);
}

TEST(ReportSections, RowsAreWrittenWithEveryKeyAndNullForAbsentTexts) {
  // By position, 3 becomes lines, "30.00" total and "0.00" paid. The absent table stays in the row
  // as null instead of being left out.
  EXPECT_EQ(section("openOrders", std::vector<OpenOrderSummary>{{"o-1", "T4", std::nullopt, "Dine In", "open", 3,
                                                                 "30.00", "0.00", "till-2"}}),
            R"({"openOrders":[{"heldBy":"till-2","label":"T4","lines":3,"localId":"o-1","orderType":"Dine In",)"
            R"("paid":"0.00","status":"open","table":null,"total":"30.00"}]})");
  EXPECT_EQ(section("providers", std::vector<ReportProviderRow>{{"talabat", std::nullopt, {"Delivery"}, 4, 1, "9.50"}}),
            R"({"providers":[{"amount":"9.50","bills":4,"key":"talabat","orderTypes":["Delivery"],"platform":null,)"
            R"("refundsCount":1}]})");
  EXPECT_EQ(section("payments", std::vector<ReportPaymentRow>{{"Cash", std::nullopt, 2, "5.00"}}),
            R"({"payments":[{"amount":"5.00","bills":2,"modeOfPayment":"Cash","serviceProvider":null}]})");
  // Amounts arrive as finished texts: net "8.00" is given in the row beside sales "9.00" and
  // refunds "1.00", and is written as given.
  EXPECT_EQ(section("cashiers", std::vector<ReportCashierRow>{{"amy", "Amy", 2, "9.00", 1, "1.00", "8.00"}}),
            R"({"cashiers":[{"bills":2,"name":"Amy","net":"8.00","refunds":"1.00","refundsCount":1,"sales":"9.00",)"
            R"("user":"amy"}]})");
  EXPECT_EQ(section("providerSales",
                    std::vector<ProviderSalesRow>{
                        {"P1", "Jahez", std::nullopt, 2, 0, "20.00", "20.00", CommissionType::fixed, "5.00"},
                        {"P2", "Other", "أخرى", 1, 0, "1.00", "1.00", CommissionType::percent, "0.10"}}),
            R"({"providerSales":[{"amount":"20.00","bills":2,"commission":"5.00","commissionType":"fixed",)"
            R"("label":"Jahez","labelAr":null,"netSales":"20.00","provider":"P1","refundsCount":0},)"
            R"({"amount":"1.00","bills":1,"commission":"0.10","commissionType":"percent","label":"Other",)"
            R"("labelAr":"أخرى","netSales":"1.00","provider":"P2","refundsCount":0}]})");
  EXPECT_EQ(section("businessDays", std::vector<BusinessDayTotal>{{"2026-12-26", 7, "70.00"}}),
            R"({"businessDays":[{"bills":7,"date":"2026-12-26","total":"70.00"}]})");
  EXPECT_EQ(section("items", std::vector<ReportItemRow>{{"A-1", "Apple", std::nullopt, "1.5", "3.00"}}),
            R"({"items":[{"amount":"3.00","key":"A-1","name":"Apple","nameAr":null,"qty":"1.5"}]})");
  EXPECT_EQ(section("overrides", std::vector<OverrideCount>{{"line_void", 2}}),
            R"({"overrides":[{"count":2,"kind":"line_void"}]})");
  EXPECT_EQ(section("channels", std::vector<ChannelRow>{{"Delivery", "app", 1, "4.00"}}),
            R"({"channels":[{"amount":"4.00","bills":1,"orderType":"Delivery","platform":"app"}]})");
  // The time and the business date are separate fields, the return keeps its minus sign in the
  // total, and the payment modes stay in the order given.
  EXPECT_EQ(section("billList", std::vector<BillListRow>{{"i-1",
                                                          "R-7",
                                                          "2026-12-26 13:30",
                                                          "2026-12-26",
                                                          std::nullopt,
                                                          "Takeaway",
                                                          "-3.00",
                                                          true,
                                                          {"Cash", "Card"}}}),
            R"({"billList":[{"at":"2026-12-26 13:30","businessDate":"2026-12-26","invoiceLocalId":"i-1",)"
            R"("isReturn":true,"modes":["Cash","Card"],"order":null,"orderType":"Takeaway","receiptNo":"R-7",)"
            R"("total":"-3.00"}]})");
  // The boolean after the payment mode becomes the key cash; it is a field of its own, not read
  // from the mode's text.
  EXPECT_EQ(section("expenses", std::vector<ReportExpenseRow>{{"e-1", "EX-1", std::nullopt, "B9", "Gas", std::nullopt,
                                                               "Cash", true, "2.00"}}),
            R"({"expenses":[{"amount":"2.00","billNo":"B9","cash":true,"categories":"Gas","categoriesAr":null,)"
            R"("expenseNo":"EX-1","localId":"e-1","modeOfPayment":"Cash","paidTo":null}]})");
  // With no rows to show the type, the vector names it. An empty section is an empty array,
  // neither null nor left out.
  EXPECT_EQ(section("taxRows", std::vector<LabelledAmount>{}), R"({"taxRows":[]})");
}

TEST(ReportSections, CreditSummaryIsNullWhenAbsent) {
  pos::JsonValue report = pos::JsonValue::object();
  put_credit_summary(report, std::nullopt);
  EXPECT_EQ(pos::write_json(report), R"({"credit":null})");
  // The same object is written a second time: the summary replaces the earlier null, and the key
  // "credit" appears once. The collected amounts are a nested list of label and amount rows.
  put_credit_summary(report, CreditSummary{1, "10.00", 2, {{"Cash", "4.00"}}, "4.00", 0, "0.00", "0.00"});
  EXPECT_EQ(pos::write_json(report),
            R"({"credit":{"cancelledCount":0,"cancelledToAccount":"0.00","collected":[{"amount":"4.00",)"
            R"("label":"Cash"}],"collectedCash":"4.00","collectedCount":2,"refundedCash":"0.00","sold":"10.00",)"
            R"("soldCount":1}})");
}

}  // namespace
}  // namespace restaurant
