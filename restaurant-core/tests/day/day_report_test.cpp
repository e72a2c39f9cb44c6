/*
 * Builds shifts out of stored rows and checks the report that day_report_task makes of them. A
 * DayReport test writes the invoices, lines, payments, orders or audit entries it needs through
 * the inherited helpers, then calls report(), which runs the task on db_, the given shift and a
 * fixed clock. Stored amounts are minor units at the invoice's own precision, while the view holds
 * text, so 2000 at two digits shows up as "20.00". The last two tests call free functions and need
 * no database.
 */
#include "restaurant-core/src/day/day_report.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/src/service/shifts.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/report_invoices.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

using testing::Invoice;

class DayReport : public ::testing::Test, protected testing::ReportInvoices {
 protected:
  SalesReportView report(const pos::ShiftSummaryView& shift) {
    // On failure the error text is recorded and an empty view returned, so the test runs on and
    // its later checks fail normally instead of touching a value that isn't there.
    auto built = day_report_task(db_, shift, {.name = "Front Till", .short_name = "T1"}, clock_);
    if (!built) ADD_FAILURE() << built.error().message;
    return built.value_or(SalesReportView{});
  }

  SalesReportView report() { return report(open_shift_); }

  testing::FixedClock clock_{sys_days{2026y / 12 / 26} + 18h + 30min};
  // This shift is still open, so the view's kind is "X". Its amounts are text with three digits:
  // openingFloat and expected keep them in the JSON, as "50.000" and "60.000", while the computed
  // expectedCash is "60.00" at the profile's precision.
  pos::ShiftSummaryView open_shift_{.local_id = "S1",
                                    .shift_number = "7",
                                    .cashier = "",
                                    .opened_at = "2026-12-26T08:00:00Z",
                                    .opening_float = "50.000",
                                    .expected = {{"Cash", "60.000"}, {"Talabat Pay", "30.000"}}};
};

TEST_F(DayReport, AShiftWithoutInvoicesReportsZerosAtThePrecision) {
  const std::string json = pos::write_json(sales_report_view_json(report()));
  // The whole text is compared, so key order counts, and so does null against an absent key:
  // closedAt and notes are written as null, while credit isn't written at all.
  EXPECT_EQ(json,
            R"({"kind":"X","shiftLocalId":"S1","shiftNumber":"7","businessDateFrom":"2026-12-26",)"
            R"("businessDateTo":"2026-12-26","businessDayStart":"00:00","openedAt":"2026-12-26 08:00",)"
            R"("closedAt":null,"printedAt":"2026-12-26 18:30","profileName":"Main Street POS",)"
            R"("deviceName":"Front Till","deviceShort":"T1","openedBy":"","closedBy":null,"approvedBy":null,)"
            R"("currency":"JOD","precision":2,"taxed":false,"bills":0,"gross":"0.00","discounts":"0.00",)"
            R"("serviceCharge":"0.00","tips":"0.00","netSales":"0.00","taxRows":[],"taxTotal":"0.00",)"
            R"("rounding":"0.00","salesTotal":"0.00","refundsCount":0,"refundsTotal":"0.00","netTotal":"0.00",)"
            R"("payments":[],"providerSales":[],"providerSalesBills":0,"providerSalesTotal":"0.00","voidsCount":0,)"
            R"("voidsQty":"0","voidsAmount":"0.00","overrides":[{"kind":"void_approval","count":0},)"
            R"({"kind":"hold_bill","count":0},{"kind":"payment_hold","count":0},{"kind":"charge_check","count":0}],)"
            R"("channels":[],"items":[],"itemSalesShown":true,"billList":[],"businessDays":[],"cashMode":"Cash",)"
            R"("openingFloat":"50.000","expected":[{"modeOfPayment":"Cash","amount":"60.000"},)"
            R"({"modeOfPayment":"Talabat Pay","amount":"30.000"}],"counted":null,"difference":null,)"
            R"("carriedOrders":0,"carriedAmount":"0","notes":null,"expenses":[],"expensesTotal":"0.00",)"
            R"("expensesByMode":[],"expectedCash":"60.00","cashSales":"0.00","cashExpenses":"0.00",)"
            R"("netCash":"0.00","cashLabel":"Cash"})");
}

TEST_F(DayReport, AmountsRoundTiesToEvenAtTheProfilesPrecision) {
  struct Case {
    std::int64_t report_precision;
    std::int64_t invoice_precision;
    std::int64_t minor;
    const char* total;
  };
  // 5 at three digits is 0.005, a tie that goes to the even 0.00, while 0.015 goes to 0.02. -4 is
  // -0.004 and must print without a minus sign. 15000 at two digits is 150, shown with no decimal
  // point at precision 0, and 7 whole units get three zeros.
  const Case cases[] = {
      {2, 3, 5, "0.00"}, {2, 3, 15, "0.02"}, {2, 3, -4, "0.00"}, {0, 2, 15000, "150"}, {3, 0, 7, "7.000"}};
  for (const Case& c : cases) {
    // Each round uses the same local id, and a row left over would add to sales_total, so the
    // table is emptied first.
    db_.execute("DELETE FROM sales_invoice");
    profile("", c.report_precision);
    invoice({.local_id = "A", .rounded_minor = c.minor, .precision = c.invoice_precision});
    const SalesReportView view = report();
    EXPECT_EQ(view.sales_total, c.total) << c.minor;
    EXPECT_EQ(view.bill_list.at(0).total, c.total) << c.minor;
  }
}

TEST_F(DayReport, AReturnOffsetsItsSaleAndAddsNoDiscount) {
  invoice({.local_id = "SALE", .rounded_minor = 1000, .net_minor = 1000});
  // The list price is 6.00, the rate 5.00 and the quantity 2, so the discount is 12.00 - 10.00 =
  // 2.00. The return mirrors this line but adds no discount of its own.
  item("SALE", 1, "TEA", "2", 600, 500, 1000, "10");
  invoice({.local_id = "RET", .rounded_minor = -1000, .net_minor = -1000, .is_return = true, .against = "SALE"});
  item("RET", 1, "TEA", "-2", 600, 500, -1000, "10");
  payment("SALE", 0, "Cash", 1000);
  payment("RET", 0, "Cash", -1000);
  const SalesReportView view = report();
  EXPECT_EQ(view.bills, 1U);
  EXPECT_EQ(view.refunds_count, 1U);
  EXPECT_EQ(view.sales_total, "10.00");
  EXPECT_EQ(view.refunds_total, "-10.00");
  EXPECT_EQ(view.net_total, "0.00");
  EXPECT_EQ(view.discounts, "2.00");  // the sale's line only
  EXPECT_EQ(view.gross, "2.00");      // 12.00 sold, 10.00 returned
  ASSERT_EQ(view.items.size(), 1U);
  // Sale and return cancel out, yet the item row and the Cash row stay, at zero. The business day
  // shows 1 bill, because the return isn't counted as one.
  EXPECT_EQ(view.items[0].qty, "0");
  EXPECT_EQ(view.items[0].amount, "0.00");
  EXPECT_EQ(view.payments, (std::vector<LabelledAmount>{{"Cash", "0.00"}}));
  ASSERT_EQ(view.business_days.size(), 1U);
  EXPECT_EQ(view.business_days[0], (BusinessDayTotal{"2026-12-26", 1, "0.00"}));
}

TEST_F(DayReport, LineDiscountsAreNeverNegativeAndNeedAPercentage) {
  invoice({.local_id = "A", .rounded_minor = 3000});
  item("A", 1, "NOPCT", "1", 1000, 800, 800, "0");   // rate below list, no percentage
  item("A", 2, "ABOVE", "1", 1000, 900, 1100, "5");  // amount above list × qty
  item("A", 3, "SERVICE", "1", 0, 0, 300, "0");      // service charge
  item("A", 4, "TIP", "1", 0, 0, 200, "0");          // tips
  profile(R"({"service_charge":{"item":"SERVICE"},"tips":{"item":"TIP"},"day_close_item_sales":0})");
  const SalesReportView view = report();
  EXPECT_EQ(view.discounts, "0.00");
  // Gross comes from the lines, 8.00 + 11.00 = 19.00, not from the invoice total of 30.00. The
  // service charge and tip lines have totals of their own and are kept out of gross and of the
  // item rows. ABOVE would give a discount of 10.00 - 11.00 = -1.00, which is held at zero.
  EXPECT_EQ(view.gross, "19.00");
  EXPECT_EQ(view.service_charge, "3.00");
  EXPECT_EQ(view.tips, "2.00");
  // The setting turns the flag off but the rows are still built; leaving them off the paper is up
  // to the layout.
  EXPECT_FALSE(view.item_sales_shown);
  ASSERT_EQ(view.items.size(), 2U);
  EXPECT_EQ(view.items[0].key, "ABOVE");
}

TEST_F(DayReport, TheProviderModeIsRelabelledAndLeftOutOfEveryModeList) {
  // The spaces around the mode, and around the commission type below, must not stop them from
  // matching.
  profile(R"({"service_provider_mode":" Talabat Pay "})");
  testing::put_master(db_, "service_provider", "Talabat",
                      R"({"name":"Talabat","provider_name":"Talabat Delivery","provider_name_ar":"طلبات",)"
                      R"("commission_type":" fixed ","commission_amount":"2.5"})");
  order("O1", "delivery", "Talabat");
  invoice({.local_id = "A", .rounded_minor = 2000, .net_minor = 2000});
  // The bill is split over two modes, but the provider row takes the full 20.00, not just the
  // 15.00 paid through its mode.
  payment("A", 0, "Talabat Pay", 1500);
  payment("A", 1, "Cash", 500);
  link("A", "O1");
  pos::ShiftSummaryView shift = open_shift_;
  shift.counted = std::vector<pos::ShiftAmount>{{"Cash", "60.000"}, {"Talabat Pay", "30.000"}};
  shift.difference = std::vector<pos::ShiftAmount>{{"Talabat Pay", "0.000"}};
  const SalesReportView view = report(shift);
  EXPECT_EQ(view.payments, (std::vector<LabelledAmount>{{"Cash", "5.00"}}));
  EXPECT_EQ(view.expected, (std::vector<pos::ShiftAmount>{{"Cash", "60.000"}}));
  EXPECT_EQ(view.counted, (std::vector<pos::ShiftAmount>{{"Cash", "60.000"}}));
  // Dropping the provider mode empties this list but leaves the optional set, unlike the null that
  // an uncounted shift gives.
  EXPECT_EQ(view.difference, std::vector<pos::ShiftAmount>{});
  EXPECT_EQ(view.bill_list.at(0).modes, (std::vector<std::string>{"Talabat Delivery", "Cash"}));
  ASSERT_EQ(view.provider_sales.size(), 1U);
  EXPECT_EQ(view.provider_sales[0], (ProviderSalesRow{.provider = "Talabat",
                                                      .label = "Talabat Delivery",
                                                      .label_ar = "طلبات",
                                                      .bills = 1,
                                                      .refunds_count = 0,
                                                      .amount = "20.00",
                                                      .net_sales = "20.00",
                                                      .commission_type = CommissionType::fixed,
                                                      .commission = "2.50"}));
  // The channel keeps the platform as the order stores it, while the provider row and the bill's
  // modes use the provider's display name.
  EXPECT_EQ(view.channels, (std::vector<ChannelRow>{{"delivery", "Talabat", 1, "20.00"}}));
  EXPECT_EQ(view.cash_sales, "5.00");
  EXPECT_EQ(view.cash_label, "Cash");
}

// A fixed commission is owed once per order; a percentage on the net sales,
// returns included, whether or not the return was linked to the order.
TEST_F(DayReport, ProviderCommissionsCountOrdersAndNetSales) {
  profile(R"({"service_provider_mode":"Talabat Pay"})");
  testing::put_master(db_, "service_provider", "Fixed",
                      R"({"name":"Fixed","commission_type":"fixed",)"
                      R"("commission_amount":2.50})");
  testing::put_master(db_, "service_provider", "Pct", R"({"name":"Pct","commission_percent":"15"})");
  order("F1", "delivery", "Fixed");
  order("F2", "delivery", "Fixed");
  order("P1", "delivery", "Pct");
  const auto sale = [&](std::string id, std::string order_id, std::int64_t minor) {
    invoice({.local_id = id, .rounded_minor = minor, .net_minor = minor});
    payment(id, 0, "Talabat Pay", minor);
    link(id, order_id);
  };
  // Both bills settle one order, so F1 owes a single 2.50 although the row counts 2 bills.
  sale("A1", "F1", 1000);
  sale("A2", "F1", 1000);
  sale("P", "P1", 20000);
  // The return has no link to P1 and is matched through the sale it goes against. It brings Pct to
  // 200.00 - 40.00 = 160.00, and 15% of that is 24.00.
  invoice({.local_id = "R", .rounded_minor = -4000, .net_minor = -4000, .is_return = true, .against = "P"});
  payment("R", 0, "Talabat Pay", -4000);

  SalesReportView view = report();
  ASSERT_EQ(view.provider_sales.size(), 2U);
  EXPECT_EQ(view.provider_sales[0].provider, "Pct");
  EXPECT_EQ(view.provider_sales[0].commission, "24.00");
  EXPECT_EQ(view.provider_sales[0].refunds_count, 1U);
  EXPECT_EQ(view.provider_sales[1].commission, "2.50");
  EXPECT_EQ(view.provider_sales[1].bills, 2U);
  // The 3 bills leave the return out, while the total takes it in: 160.00 + 20.00 = 180.00.
  EXPECT_EQ(view.provider_sales_bills, 3U);
  EXPECT_EQ(view.provider_sales_total, "180.00");

  sale("A3", "F2", 1000);
  pos::ShiftSummaryView closed = open_shift_;
  closed.closed = true;
  closed.closed_at = "2026-12-26T18:00:00Z";
  view = report(closed);
  EXPECT_EQ(view.kind, "Z");
  EXPECT_EQ(view.closed_at, "2026-12-26 18:00");
  EXPECT_EQ(view.provider_sales.at(1).commission, "5.00");
  EXPECT_EQ(view.provider_sales.at(0).commission, "24.00");
}

TEST_F(DayReport, RefusedInvoicesAndOtherShiftsCountNowhere) {
  // Both invoices are paid in full, so they would show up in the bills and payments if either the
  // state or the shift were ignored. A refused invoice stays in the table and has to be left out
  // when reading.
  invoice({.local_id = "REFUSED", .rounded_minor = 900, .net_minor = 900, .sync_state = "refused"});
  invoice({.local_id = "OTHER", .rounded_minor = 900, .net_minor = 900, .shift = "S2"});
  payment("REFUSED", 0, "Cash", 900);
  payment("OTHER", 0, "Cash", 900);
  item("REFUSED", 1, "TEA", "1", 900, 900, 900);
  const SalesReportView view = report();
  EXPECT_EQ(view.bills, 0U);
  EXPECT_TRUE(view.bill_list.empty());
  EXPECT_TRUE(view.payments.empty());
  EXPECT_TRUE(view.items.empty());
  EXPECT_TRUE(view.channels.empty());
  EXPECT_TRUE(view.business_days.empty());
}

// The payments are the shift's sales totals: each mode in the order the
// report's bills (not their rows) first used it, returns included, refused
// bills left out, each bill at its own precision.
TEST_F(DayReport, PaymentsAreTheShiftsSalesTotalsInTheOrderTheBillsUsedTheModes) {
  // B is stored first and paid by Card, but A comes earlier in the report, so Cash leads the list.
  invoice({.local_id = "B", .rounded_minor = 300, .net_minor = 300});
  payment("B", 0, "Card", 300);
  invoice({.local_id = "A", .rounded_minor = 700, .net_minor = 700});
  payment("A", 0, "Cash", 500);
  payment("A", 1, "Card", 200);
  // At precision 3 the return's payment is -4.990, so Cash is 5.00 - 4.99 = 0.01. Read at two
  // digits it would take off 49.90.
  invoice(
      {.local_id = "C", .rounded_minor = -5000, .net_minor = -5000, .is_return = true, .precision = 3, .against = "A"});
  payment("C", 0, "Cash", -4990);
  invoice({.local_id = "D", .rounded_minor = 100, .net_minor = 100, .sync_state = "refused"});
  payment("D", 0, "Voucher", 100);
  const SalesReportView view = report();
  EXPECT_EQ(view.payments, (std::vector<LabelledAmount>{{"Cash", "0.01"}, {"Card", "5.00"}}));
  const auto core = pos::shift_sales_totals(db_, "S1");
  ASSERT_TRUE(core.has_value());
  std::vector<std::string> modes;
  for (const auto& [mode, amount] : core->entries()) modes.push_back(mode);
  EXPECT_EQ(modes, (std::vector<std::string>{"Cash", "Card"}));
}

// An item takes its name from its first line in the report's order (by when
// the bills were made), whatever order the lines were stored in.
TEST_F(DayReport, AnItemIsNamedByItsFirstLineInTheReportsOrder) {
  invoice({.local_id = "B", .rounded_minor = 300, .net_minor = 300});
  item("B", 1, "TEA", "1", 300, 300, 300);
  invoice({.local_id = "A", .rounded_minor = 300, .net_minor = 300});
  item("A", 1, "TEA", "2", 150, 150, 300);
  item("A", 2, "TEA", "1", 300, 300, 300);
  db_.execute("UPDATE sales_invoice_item SET item_name = 'Later', item_name_ar = 'شاي' WHERE invoice_local_id = 'B'");
  // This line's blank Arabic name gives no name, and it isn't filled in from the other lines that
  // have one. Quantity and amount still add up all three lines: 2 + 1 + 1 = 4 and 3 × 3.00 = 9.00.
  db_.execute(
      "UPDATE sales_invoice_item SET item_name = 'First', item_name_ar = ' ' WHERE line_no = 1 AND "
      "invoice_local_id = 'A'");
  db_.execute(
      "UPDATE sales_invoice_item SET item_name = 'Second', item_name_ar = 'x' WHERE line_no = 2 AND "
      "invoice_local_id = 'A'");
  const SalesReportView view = report();
  ASSERT_EQ(view.items.size(), 1U);
  EXPECT_EQ(view.items[0].name, "First");
  EXPECT_EQ(view.items[0].name_ar, std::nullopt);
  EXPECT_EQ(view.items[0].qty, "4");
  EXPECT_EQ(view.items[0].amount, "9.00");
}

TEST_F(DayReport, ChannelsShareAPlatformAndBillsWithoutAnOrderShareOneRow) {
  order("Q1", "dine_in", std::nullopt, "qr");
  order("Q2", "takeaway", std::nullopt, "qr");
  invoice({.local_id = "A", .rounded_minor = 100});
  invoice({.local_id = "B", .rounded_minor = 200});
  invoice({.local_id = "C", .rounded_minor = 50});
  invoice({.local_id = "D", .rounded_minor = 50});
  link("A", "Q1");
  link("B", "Q2");
  const SalesReportView view = report();
  // Dine-in and takeaway orders from QR merge into one row, 1.00 + 2.00 = 3.00, which shows the
  // first bill's order type. Bills without an order share a row with an empty order type, although
  // such a bill's own order_type has no value at all.
  EXPECT_EQ(view.channels, (std::vector<ChannelRow>{{"dine_in", "QR", 2, "3.00"}, {"", std::nullopt, 2, "1.00"}}));
  EXPECT_EQ(view.bill_list.at(0).order_type, "dine_in");
  EXPECT_EQ(view.bill_list.at(2).order_type, std::nullopt);
}

TEST_F(DayReport, BusinessDatesFollowTheDayStartAndTheShiftsDates) {
  profile(R"({"business_day_start":"04:00"})");
  // One minute before the 04:00 start still belongs to the 26th, and 04:00 itself opens the 27th.
  // The time "later" can't be read, so that bill stays in the bill list with an empty business
  // date and its 4.00 is in no day's total.
  invoice({.local_id = "A", .rounded_minor = 100, .posting_date = "2026-12-27", .posting_time = "03:59"});
  invoice({.local_id = "B", .rounded_minor = 200, .posting_date = "2026-12-27", .posting_time = "04:00:00.25"});
  invoice({.local_id = "C", .rounded_minor = 400, .posting_date = "2026-12-27", .posting_time = "later"});
  pos::ShiftSummaryView shift = open_shift_;
  // The shift opened on the 25th and the clock stands on the 28th, but the report's range follows
  // the dated bills, 26 to 27.
  shift.opened_at = "2026-12-25T09:00:00Z";
  clock_.set(sys_days{2026y / 12 / 28} + 12h);
  const SalesReportView view = report(shift);
  EXPECT_EQ(view.business_day_start, "04:00");
  EXPECT_EQ(view.business_days, (std::vector<BusinessDayTotal>{{"2026-12-26", 1, "1.00"}, {"2026-12-27", 1, "2.00"}}));
  EXPECT_EQ(view.bill_list.at(2).business_date, "");
  EXPECT_EQ(view.bill_list.at(0).at, "2026-12-27 03:59");
  EXPECT_EQ(view.business_date_from, "2026-12-26");
  EXPECT_EQ(view.business_date_to, "2026-12-27");
}

TEST_F(DayReport, VoidsAndOverridesCountInsideTheShiftsWindow) {
  audit("order_voided", R"({"lines":2,"qty":"1.5","amount":"4.25","approved_by":"mgr"})", "2026-12-26T09:00:00Z");
  // A negative line count adds nothing, and neither does a quantity sent as a number instead of
  // text, so the count stays 2 and the quantity 1.5. The amount is readable and gives 4.25 + 1 =
  // 5.25. With no approver, this entry isn't counted under void_approval.
  audit("order_voided", R"({"lines":-1,"qty":7,"amount":"1"})", "2026-12-26T10:00:00Z");
  audit("order_voided", R"({"lines":5,"qty":"1","amount":"1","approved_by":"mgr"})", "2026-12-26T07:00:00Z");
  audit("order_voided", R"({"lines":5,"qty":"1","amount":"1"})", "2026-12-26T19:00:00Z");
  audit("bill_hold_overridden", "{}", "2026-12-26T09:00:00Z");
  audit("charge_problem_dismissed", "{}", "2026-12-26T11:00:00Z");
  pos::ShiftSummaryView closed = open_shift_;
  closed.closed = true;
  closed.closed_at = "2026-12-26T18:00:00Z";
  const SalesReportView view = report(closed);
  EXPECT_EQ(view.voids_count, 2U);
  EXPECT_EQ(view.voids_qty, "1.5");
  EXPECT_EQ(view.voids_amount, "5.25");
  EXPECT_EQ(view.overrides, (std::vector<OverrideCount>{
                                {"void_approval", 1}, {"hold_bill", 1}, {"payment_hold", 0}, {"charge_check", 1}}));
  // The 19:00 entry now joins in, 2 + 5 = 7, although the clock stands at 18:30. The 07:00 entry
  // is before the opening and stays out.
  EXPECT_EQ(report().voids_count, 7U);  // an open shift's window has no end
}

TEST_F(DayReport, HouseAccountActivityAddsTheCreditSectionAndItsCash) {
  invoice({.local_id = "A", .rounded_minor = 2000, .net_minor = 2000});
  payment("A", 0, "Cash", 2000);
  pos::ShiftSummaryView shift = open_shift_;
  shift.paid_out = {{"Cash", "3.000"}};
  // The two Card entries become one row, and Cash comes first in the result although it's last
  // here.
  shift.received = {{"Card", "0"}, {"Card", "4.000"}, {"Cash", "6.000"}};
  shift.on_account = pos::ShiftOnAccount{.sales_count = 1, .sales_amount = "12.5", .returned_amount = "-2"};
  const SalesReportView view = report(shift);
  ASSERT_TRUE(view.credit);
  EXPECT_EQ(*view.credit, (CreditSummary{.sold_count = 1,
                                         .sold = "12.50",
                                         .collected_count = 0,
                                         .collected = {{"Cash", "6.00"}, {"Card", "4.00"}},
                                         .collected_cash = "6.00",
                                         .cancelled_count = 0,
                                         .cancelled_to_account = "2.00",
                                         .refunded_cash = "0.00"}));
  EXPECT_EQ(view.cash_sales, "20.00");
  EXPECT_EQ(view.net_cash, "23.00");  // 20 taken + 6 received - 3 paid out
  EXPECT_EQ(view.cash_expenses, "3.00");
  const std::string json = pos::write_json(sales_report_view_json(view));
  EXPECT_NE(json.find(R"(,"credit":{)"), std::string::npos);

  // With no account sales and nothing received, the credit key is absent rather than null. The
  // 3.000 paid out is still set and doesn't bring the section back.
  shift.on_account.reset();
  shift.received.clear();
  EXPECT_EQ(pos::write_json(sales_report_view_json(report(shift))).find("credit"), std::string::npos);
}

TEST(PostingBusinessDate, ReadsSecondsFractionsOrMinutesOnly) {
  struct Case {
    const char* date;
    const char* time;
    std::optional<year_month_day> expected;
  };
  const std::uint32_t four = 4 * 3600;
  // Outer spaces, fractions of a second and a time part after the date are accepted. A one-digit
  // day, a date that isn't in the calendar, hour 25 and an empty time give no date at all.
  const Case cases[] = {
      {"2026-12-27", "03:59:59", 2026y / 12 / 26}, {"2026-12-27", "04:00:00.123456", 2026y / 12 / 27},
      {"2026-12-27", " 04:00 ", 2026y / 12 / 27},  {"2026-12-27T00:00", "05:00", 2026y / 12 / 27},
      {"2026-12-2", "05:00", std::nullopt},        {"2026-02-30", "05:00", std::nullopt},
      {"2026-12-27", "25:00", std::nullopt},       {"2026-12-27", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(posting_business_date(c.date, c.time, four), c.expected) << c.time;
}

TEST(ChannelPlatformLabel, PlatformTrimmedElseQrElseNone) {
  EXPECT_EQ(channel_platform_label(" Careem ", "qr"), "Careem");
  // A platform made of spaces counts as none, and the source decides. That match is
  // case-sensitive: "qr" gives "QR", while "QR" gives nothing.
  EXPECT_EQ(channel_platform_label(" ", "qr"), "QR");
  EXPECT_EQ(channel_platform_label(std::nullopt, "QR"), std::nullopt);
  EXPECT_EQ(channel_platform_label(std::nullopt, "pos"), std::nullopt);
}

}  // namespace
}  // namespace restaurant
