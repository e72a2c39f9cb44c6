#include "restaurant-core/src/records/reports/shift_views.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"

namespace restaurant {
namespace {

template <class Row>
std::string section(const char* key, const std::vector<Row>& rows) {
  pos::JsonValue object = pos::JsonValue::object();
  put_rows(object, key, rows);
  return pos::write_json(object);
}

TEST(ReportSections, RowsAreWrittenWithEveryKeyAndNullForAbsentTexts) {
  EXPECT_EQ(section("openOrders", std::vector<OpenOrderSummary>{{"o-1", "T4", std::nullopt, "Dine In", "open", 3,
                                                                 "30.00", "0.00", "till-2"}}),
            R"({"openOrders":[{"localId":"o-1","label":"T4","table":null,"orderType":"Dine In","status":"open",)"
            R"("lines":3,"total":"30.00","paid":"0.00","heldBy":"till-2"}]})");
  EXPECT_EQ(section("providers", std::vector<ReportProviderRow>{{"talabat", std::nullopt, {"Delivery"}, 4, 1, "9.50"}}),
            R"({"providers":[{"key":"talabat","platform":null,"orderTypes":["Delivery"],"bills":4,"refundsCount":1,)"
            R"("amount":"9.50"}]})");
  EXPECT_EQ(section("payments", std::vector<ReportPaymentRow>{{"Cash", std::nullopt, 2, "5.00"}}),
            R"({"payments":[{"modeOfPayment":"Cash","serviceProvider":null,"bills":2,"amount":"5.00"}]})");
  EXPECT_EQ(section("cashiers", std::vector<ReportCashierRow>{{"amy", "Amy", 2, "9.00", 1, "1.00", "8.00"}}),
            R"({"cashiers":[{"user":"amy","name":"Amy","bills":2,"sales":"9.00","refundsCount":1,"refunds":"1.00",)"
            R"("net":"8.00"}]})");
  EXPECT_EQ(section("providerSales",
                    std::vector<ProviderSalesRow>{
                        {"P1", "Jahez", std::nullopt, 2, 0, "20.00", "20.00", CommissionType::fixed, "5.00"},
                        {"P2", "Other", "أخرى", 1, 0, "1.00", "1.00", CommissionType::percent, "0.10"}}),
            R"({"providerSales":[{"provider":"P1","label":"Jahez","labelAr":null,"bills":2,"refundsCount":0,)"
            R"("amount":"20.00","netSales":"20.00","commissionType":"fixed","commission":"5.00"},{"provider":"P2",)"
            R"("label":"Other","labelAr":"أخرى","bills":1,"refundsCount":0,"amount":"1.00","netSales":"1.00",)"
            R"("commissionType":"percent","commission":"0.10"}]})");
  EXPECT_EQ(section("businessDays", std::vector<BusinessDayTotal>{{"2026-12-26", 7, "70.00"}}),
            R"({"businessDays":[{"date":"2026-12-26","bills":7,"total":"70.00"}]})");
  EXPECT_EQ(section("items", std::vector<ReportItemRow>{{"A-1", "Apple", std::nullopt, "1.5", "3.00"}}),
            R"({"items":[{"key":"A-1","name":"Apple","nameAr":null,"qty":"1.5","amount":"3.00"}]})");
  EXPECT_EQ(section("overrides", std::vector<OverrideCount>{{"line_void", 2}}),
            R"({"overrides":[{"kind":"line_void","count":2}]})");
  EXPECT_EQ(section("channels", std::vector<ChannelRow>{{"Delivery", "app", 1, "4.00"}}),
            R"({"channels":[{"orderType":"Delivery","platform":"app","bills":1,"amount":"4.00"}]})");
  EXPECT_EQ(section("billList", std::vector<BillListRow>{{"i-1",
                                                          "R-7",
                                                          "2026-12-26 13:30",
                                                          "2026-12-26",
                                                          std::nullopt,
                                                          "Takeaway",
                                                          "-3.00",
                                                          true,
                                                          {"Cash", "Card"}}}),
            R"({"billList":[{"invoiceLocalId":"i-1","receiptNo":"R-7","at":"2026-12-26 13:30",)"
            R"("businessDate":"2026-12-26","order":null,"orderType":"Takeaway","total":"-3.00","isReturn":true,)"
            R"("modes":["Cash","Card"]}]})");
  EXPECT_EQ(section("expenses", std::vector<ReportExpenseRow>{{"e-1", "EX-1", std::nullopt, "B9", "Gas", std::nullopt,
                                                               "Cash", true, "2.00"}}),
            R"({"expenses":[{"localId":"e-1","expenseNo":"EX-1","paidTo":null,"billNo":"B9","categories":"Gas",)"
            R"("categoriesAr":null,"modeOfPayment":"Cash","cash":true,"amount":"2.00"}]})");
  EXPECT_EQ(section("taxRows", std::vector<LabelledAmount>{}), R"({"taxRows":[]})");
}

TEST(ReportSections, CreditSummaryIsNullWhenAbsent) {
  pos::JsonValue report = pos::JsonValue::object();
  put_credit_summary(report, std::nullopt);
  EXPECT_EQ(pos::write_json(report), R"({"credit":null})");
  put_credit_summary(report, CreditSummary{1, "10.00", 2, {{"Cash", "4.00"}}, "4.00", 0, "0.00", "0.00"});
  EXPECT_EQ(pos::write_json(report),
            R"({"credit":{"soldCount":1,"sold":"10.00","collectedCount":2,"collected":[{"label":"Cash",)"
            R"("amount":"4.00"}],"collectedCash":"4.00","cancelledCount":0,"cancelledToAccount":"0.00",)"
            R"("refundedCash":"0.00"}})");
}

}  // namespace
}  // namespace restaurant
