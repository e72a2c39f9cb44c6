#include "restaurant-core/src/records/reports/day_close_helpers.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using pos::Decimal;

Decimal dec(const char* text) { return Decimal::parse(text).value(); }

const std::vector<pos::BootstrapPayment> kModes = {
    {.mode_of_payment = "Cash", .type = "Cash"},
    {.mode_of_payment = "Card", .type = "Bank"},
    {.mode_of_payment = "Petty", .type = "Cash"},
    {.mode_of_payment = "House Account", .type = "Cash"},
};

TEST(FormatHhMm, HoursAreNotWrappedAtADay) {
  EXPECT_EQ(format_hh_mm(3725), "01:02");
  EXPECT_EQ(format_hh_mm(90000), "25:00");
  EXPECT_EQ(format_hh_mm(59), "00:00");
  EXPECT_EQ(format_hh_mm(360000 + 59 * 60), "100:59");
}

TEST(CashTotals, CountCashModesLessTheLeftOutOne) {
  const CashRule rule{.modes = kModes, .left_out = "House Account"};
  const std::vector<ModeDecimal> rows = {
      {"Card", dec("5")}, {"Cash", dec("10.5")}, {"House Account", dec("7")}, {"Petty", dec("1.25")}};
  EXPECT_EQ(cash_total(rows, rule), dec("11.75"));
  EXPECT_EQ(cash_mode_names(rows, rule), (std::vector<std::string>{"Cash", "Petty"}));
  const std::vector<pos::ShiftAmount> texts = {{"Cash", "10.50"}, {"Petty", "oops"}, {"Card", "3"}};
  EXPECT_EQ(cash_total_of_texts(texts, rule), dec("10.5"));
}

TEST(ReportRows, MoneyTextsAndNamedRowsLeaveOneNameOut) {
  const std::vector<ModeMinor> rows = {{"Cash", 1234}, {"Card", -5}, {"House Account", 100}};
  EXPECT_EQ(amount_rows_except(rows, "House Account", 2),
            (std::vector<NamedText>{{"Cash", "12.34"}, {"Card", "-0.05"}}));
  EXPECT_EQ(amount_rows_except(rows, std::nullopt, 0).size(), 3u);
  EXPECT_EQ(named_texts_except(std::nullopt, "Cash"), std::nullopt);
  EXPECT_EQ(named_texts_except(std::vector<pos::ShiftAmount>{{"Cash", "1"}, {"Card", "2"}}, "Cash"),
            (std::vector<NamedText>{{"Card", "2"}}));
  EXPECT_EQ(rename_mode({"Cash", "Card", "Cash"}, "Cash", "Cash drawer"),
            (std::vector<std::string>{"Cash drawer", "Card", "Cash drawer"}));
  const std::map<year_month_day, DayCount> days = {{2026y / 12 / 26, {3, 150}}, {2026y / 1 / 5, {1, 7}}};
  EXPECT_EQ(daily_rows(days, 3), (std::vector<DailyRow>{{"2026-01-05", "0.007", 1}, {"2026-12-26", "0.150", 3}}));
}

TEST(PrintableItemRows, WriteQuantityNormalisedAndAmountAsMoney) {
  const std::vector<ItemSalesRow> rows = {
      {.key = "TEA", .name = "Tea", .name_ar = std::nullopt, .qty = dec("2.500"), .amount_minor = 1250},
      {.key = "C", .name = "Cake", .name_ar = "كعكة", .qty = dec("3.0"), .amount_minor = -5}};
  EXPECT_EQ(printable_item_rows(rows, 2), (std::vector<ReportItemRow>{{"TEA", "Tea", std::nullopt, "2.5", "12.50"},
                                                                      {"C", "Cake", "كعكة", "3", "-0.05"}}));
}

TEST(OnAccountSection, IsLeftOutWithoutAnyHouseAccountActivity) {
  const CashRule rule{.modes = kModes, .left_out = "House Account"};
  EXPECT_EQ(on_account_section({}, 2, rule, {}), std::nullopt);
  pos::ShiftSummaryView zeroes;
  zeroes.on_account = pos::ShiftOnAccount{.sales_amount = "0.00", .returned_amount = "0"};
  zeroes.received = {{"Cash", "0.00"}};
  EXPECT_EQ(on_account_section(zeroes, 2, rule, {}), std::nullopt);

  // Only a refund on a returned House Account bill still shows the section.
  const auto refund_only = on_account_section({}, 2, rule, {.count = 1, .refunded = dec("-10")});
  ASSERT_TRUE(refund_only);
  EXPECT_EQ(refund_only->sales_amount, "0.00");
  EXPECT_EQ(refund_only->refunded, "10.00");
  EXPECT_EQ(refund_only->returns_count, 1u);
  EXPECT_EQ(refund_only->received_count, 0u);
}

TEST(OnAccountSection, OrdersReceivedLinesByTheExpectedModes) {
  pos::ShiftSummaryView summary;
  summary.expected = {{"Card", "1"}, {"Cash", "2"}};
  summary.received = {{"Cheque", "4"}, {"Cash", "2.5"}, {"Petty", "0"}, {"Card", "3"}};
  summary.on_account = pos::ShiftOnAccount{
      .sales_count = 2, .sales_amount = "20", .returned_amount = "-4.5", .received_count = 5, .received_amount = "9.5"};
  const CashRule rule{.modes = kModes, .left_out = "House Account"};
  EXPECT_EQ(on_account_section(summary, 2, rule, {.count = 1, .refunded = dec("1.005")}),
            (OnAccountSection{.sales_amount = "20.00",
                              .received = {{"Card", "3.00"}, {"Cash", "2.50"}, {"Cheque", "4.00"}},
                              .cash_received = "2.50",
                              .returned_amount = "4.50",
                              .refunded = "1.00",
                              .sales_count = 2,
                              .received_count = 5,
                              .returns_count = 1}));
}

TEST(BusinessDate, TheGivenDateElseTheOutletsLocalDate) {
  const pos::Instant late = sys_days{2026y / 12 / 26} + 22h;
  pos::Bootstrap riyadh;
  riyadh.site_timezone = "Asia/Riyadh";
  EXPECT_EQ(business_date_or_local("2026-12-25", late, &riyadh), "2026-12-25");
  EXPECT_EQ(business_date_or_local(std::nullopt, late, &riyadh), "2026-12-27");
}

TEST(JsonKeyText, GivesTheStoredTextUntrimmed) {
  const pos::JsonValue detail = pos::testing::json(R"({"closed_by":" Ana ","count":3})");
  EXPECT_EQ(json_key_text(detail, "closed_by"), " Ana ");
  EXPECT_EQ(json_key_text(detail, "count"), std::nullopt);
  EXPECT_EQ(json_key_text(detail, "missing"), std::nullopt);
  EXPECT_EQ(json_key_text(pos::JsonValue("text"), "closed_by"), std::nullopt);
}

TEST(BillTotals, SumBillsAndAmountTextsUnreadableAsZero) {
  const auto row = [](std::uint32_t bills, const char* amount) {
    return ProviderSalesRow{.provider = "P", .bills = bills, .amount = amount};
  };
  const std::vector<ProviderSalesRow> rows = {row(3, "12.50"), row(1, "n/a"), row(2, " -2.25 "), row(0, "")};
  EXPECT_EQ(bill_totals(rows), (BillTotals{.bills = 6, .amount = dec("10.25")}));
  EXPECT_EQ(bill_totals({}), BillTotals{});
}

}  // namespace
}  // namespace restaurant
