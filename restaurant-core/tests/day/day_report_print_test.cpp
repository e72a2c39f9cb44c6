/*
 * Checks the paper layouts of the day report and of the sales range reports against exact text. A
 * builder fills a view with plain values, the layout function turns it into blocks, and lines()
 * flattens these to one string each, so comparing two lists catches a missing, extra or moved
 * line. The views hold finished amounts as text and need not add up. Tests that compare a range
 * report's body go through sales_body, which checks the shared head and foot first.
 */
#include "restaurant-core/src/day/day_report_print.hpp"

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "restaurant-core/src/day/business_day.hpp"

namespace restaurant {
namespace {

// Each block as one line of text: "# heading", "label = value" (bold "*"),
// "~ centred", "-" for a rule, "item qty amount"; Arabic after " / ".
std::vector<std::string> lines(const pos::PrintLayout& layout) {
  std::vector<std::string> out;
  // A missing second text adds nothing, while one that is present but empty would add a bare " /
  // ". So an expected row such as "Cash = 20.00" also shows that there is no Arabic text at all.
  const auto second = [](const std::optional<std::string>& text) { return text ? " / " + *text : std::string(); };
  for (const pos::LayoutBlock& block : layout.blocks) {
    if (const auto* h = std::get_if<pos::LayoutHeading>(&block)) {
      out.push_back(fmt::format("# {}{}", h->text, second(h->second_text)));
    } else if (const auto* r = std::get_if<pos::LayoutRow>(&block)) {
      out.push_back(fmt::format("{}{}{} = {}", r->bold ? "*" : "", r->left, second(r->second_left), r->right));
    } else if (const auto* c = std::get_if<pos::LayoutCentered>(&block)) {
      out.push_back(fmt::format("~ {}{}", c->text, second(c->second_text)));
    } else if (const auto* i = std::get_if<pos::LayoutItem>(&block)) {
      out.push_back(fmt::format("item {}{} {} {}", i->name, second(i->second_name), i->detail, i->amount));
    } else {
      // Whatever block isn't matched above is written as a rule, so a new block type needs its own
      // branch here to be told apart.
      out.push_back("-");
    }
  }
  return out;
}

pos::PrintCompany company(bool arabic) {
  pos::PrintCompany out;
  out.company_name = "Tovira Foods";
  out.tax_name = "VAT";
  // The spaces around the Arabic name must not reach the paper: the expected heading is "# Tovira
  // Foods / توفيرا". This name also decides the bilingual flag, which is false without it even
  // though the blocks still carry their Arabic texts.
  if (arabic) out.company_name_ar = " توفيرا ";
  return out;
}

SalesReportView quiet_day() {
  SalesReportView view;
  view.kind = "X";
  view.shift_number = "7";
  view.business_date_from = view.business_date_to = "2026-12-26";
  view.business_day_start = "00:00";
  view.opened_at = "2026-12-26 08:00";
  view.printed_at = "2026-12-26 18:30";
  view.profile_name = "Main";
  view.device_short = "T1";
  view.currency = "JOD";
  // Amounts reach the layout as text, so zero is the string "0.00". Discounts, service charge,
  // tips and rounding at that value get no line, while total sales, voids and refunds still print.
  view.sales_total = view.discounts = view.service_charge = view.tips = view.net_sales = view.rounding =
      view.refunds_total = view.net_total = view.voids_amount = "0.00";
  view.cash_mode = "Cash";
  view.opening_float = "50.00";
  view.expected = {{"Cash", "50.00"}, {"Card", "0.00"}};
  view.overrides = {{"void_approval", 0}, {"hold_bill", 0}, {"payment_hold", 0}, {"charge_check", 0}};
  return view;
}

TEST(DayReportPrint, AQuietOpenDayPrintsOnlyWhatAlwaysPrints) {
  const pos::PrintLayout layout = day_report_print_layout(quiet_day(), company(false));
  EXPECT_FALSE(layout.bilingual);
  EXPECT_EQ(lines(layout), (std::vector<std::string>{
                               "# Tovira Foods",
                               "-",
                               "# SALES SO FAR (DAY OPEN) / المبيعات حتى الآن (اليوم مفتوح)",
                               "-",
                               "*Business date / يوم العمل = 26/12/2026",
                               "Shift / الوردية = 7",
                               "Till / نقطة البيع = Main · T1",
                               "Opened / الفتح = 2026-12-26 08:00",
                               "Printed / الطباعة = 2026-12-26 18:30",
                               "-",
                               "# 1. TOTAL SALES / 1. إجمالي المبيعات",
                               "*Total sales JOD / إجمالي المبيعات JOD = 0.00",
                               "Bills / عدد الفواتير = 0",
                               "-",
                               "# 2. PAYMENT MODES / 2. طرق الدفع",
                               "~ No payments / لا مدفوعات",
                               "-",
                               "# CASH AND CARD / النقد والبطاقة",
                               "Opening float / رصيد الافتتاح = 50.00",
                               "Cash expected / Cash المتوقع = 50.00",
                               "-",
                               "# VOIDS AND REFUNDS / الإلغاءات والمرتجعات",
                               "Voided items (0) / أصناف ملغاة (0) = 0.00",
                               "Refunds (0) / المرتجعات (0) = 0.00",
                               "-",
                               "~ The day is still open / اليوم ما زال مفتوحاً",
                           }));
}

TEST(DayReportPrint, ABusyClosedDayPrintsEverySection) {
  SalesReportView view = quiet_day();
  view.kind = "Z";
  // Two different dates print as a range, and a day start other than "00:00" adds its own line.
  // The dates are used as given: closing at 03:00 on the 27th is before the 04:00 start, yet the
  // range still ends on 27/12/2026.
  view.business_date_to = "2026-12-27";
  view.business_day_start = "04:00";
  view.closed_at = "2026-12-27 03:00";
  view.closed_by = "Mona";
  // A name made of spaces counts as no name, so no approval line follows "Closed by".
  view.approved_by = " ";
  view.taxed = true;
  view.bills = 3;
  view.sales_total = "30.00";
  // Discounts are held as a positive amount and printed with a minus, 1.50 as -1.50, while refunds
  // already carry their sign and print unchanged.
  view.discounts = "1.50";
  view.tips = "2.00";
  view.net_sales = "25.00";
  view.tax_rows = {{"VAT 16%", "4.00"}};
  view.refunds_count = 1;
  view.refunds_total = "-5.00";
  view.net_total = "25.00";
  view.business_days = {{"2026-12-26", 2, "20.00"}, {"2026-12-27", 1, "5.00"}};
  view.payments = {{"Cash", "20.00"}, {"Card", "5.00"}};
  // The count of 2 collections covers both modes, so it's printed on the first mode's line and the
  // Card line has none. The cancelled and refunded parts are zero and print nothing. The collected
  // cash of 4.00 also gets a line under cash and card.
  view.credit = CreditSummary{.sold_count = 1,
                              .sold = "9.00",
                              .collected_count = 2,
                              .collected = {{"Cash", "4.00"}, {"Card", "1.00"}},
                              .collected_cash = "4.00",
                              .cancelled_count = 0,
                              .cancelled_to_account = "0.00",
                              .refunded_cash = "0.00"};
  view.provider_sales = {{"Talabat", "Talabat", "طلبات", 2, 0, "8.00", "8.00", CommissionType::percent, "1.20"}};
  view.provider_sales_bills = 2;
  view.provider_sales_total = "8.00";
  // A channel with a platform is named after it, so the delivery row prints as "QR"; without one,
  // the order type gives the name, here "Dine-in".
  view.channels = {{"dine_in", std::nullopt, 1, "22.00"}, {"delivery", "QR", 2, "8.00"}};
  view.items = {{"TEA", "Tea", "شاي", "3", "6.00"}};
  view.item_sales_shown = true;
  // Only Card was counted, so only Card gets the entered and difference lines, and its expected
  // line prints with them at 0.00. In the quiet day, where nothing was counted, the same zero for
  // Card prints no line.
  view.counted = std::vector<pos::ShiftAmount>{{"Card", "1.00"}};
  view.difference = std::vector<pos::ShiftAmount>{{"Card", "1.00"}};
  view.overrides[0].count = 2;
  // A kind the layout has no wording for prints under its raw key without Arabic, so its count
  // isn't lost. The kinds still at zero stay off the paper.
  view.overrides.push_back({"line_split", 1});
  view.carried_orders = 1;
  view.carried_amount = "3.00";
  view.notes = "  till drawer sticks ";
  const pos::PrintLayout layout = day_report_print_layout(view, company(true));
  EXPECT_TRUE(layout.bilingual);
  EXPECT_EQ(lines(layout), (std::vector<std::string>{
                               "# Tovira Foods / توفيرا",
                               "-",
                               "# DAY CLOSE - SALES REPORT / إغلاق اليوم - تقرير المبيعات",
                               "-",
                               "*Business date / يوم العمل = 26/12/2026 - 27/12/2026",
                               "Day starts at / يبدأ اليوم الساعة = 04:00",
                               "Shift / الوردية = 7",
                               "Till / نقطة البيع = Main · T1",
                               "Opened / الفتح = 2026-12-26 08:00",
                               "Closed / الإغلاق = 2026-12-27 03:00",
                               "Printed / الطباعة = 2026-12-26 18:30",
                               "Closed by / أغلقها = Mona",
                               "-",
                               "# 1. TOTAL SALES / 1. إجمالي المبيعات",
                               "*Total sales JOD / إجمالي المبيعات JOD = 30.00",
                               "Bills / عدد الفواتير = 3",
                               "Discounts / الخصومات = -1.50",
                               "Tips / الإكراميات = 2.00",
                               "Sales excl. VAT / المبيعات قبل الضريبة = 25.00",
                               "VAT 16% = 4.00",
                               "*Net after refunds JOD / الصافي بعد المرتجعات JOD = 25.00",
                               "  26/12/2026 (2 bills) / 26/12/2026 (2 فواتير) = 20.00",
                               "  27/12/2026 (1 bills) / 27/12/2026 (1 فواتير) = 5.00",
                               "-",
                               "# 2. PAYMENT MODES / 2. طرق الدفع",
                               "Cash = 20.00",
                               "Card = 5.00",
                               "-",
                               "# HOUSE ACCOUNT / الحساب الآجل",
                               "House Account sales (1) / مبيعات الحساب الآجل (1) = 9.00",
                               "House Account collected (2): Cash / المحصّل من الحساب الآجل (2): Cash = 4.00",
                               "House Account collected: Card / المحصّل من الحساب الآجل: Card = 1.00",
                               "-",
                               "# 3. SERVICE PROVIDER SALES / 3. مبيعات مزودي الخدمة",
                               "Talabat (2) / طلبات (2) = 8.00",
                               "Commission / العمولة = 1.20",
                               "*Total (2) / الإجمالي (2) = 8.00",
                               "-",
                               "# 4. SALES BY CHANNEL / 4. المبيعات حسب القناة",
                               "Dine-in (1) / محلي (1) = 22.00",
                               "QR (2) / طلبات QR (2) = 8.00",
                               "-",
                               "# 5. ITEM-WISE SALES / 5. المبيعات حسب الصنف",
                               "item Tea / شاي 3 JOD 6.00",
                               "-",
                               "# CASH AND CARD / النقد والبطاقة",
                               "Opening float / رصيد الافتتاح = 50.00",
                               "House Account collected (cash) / المحصّل من الحساب الآجل (نقدًا) = 4.00",
                               "Cash expected / Cash المتوقع = 50.00",
                               "Card expected / Card المتوقع = 0.00",
                               "Card entered / Card المُدخل = 1.00",
                               "*Card difference / فرق Card = 1.00",
                               "-",
                               "# VOIDS AND REFUNDS / الإلغاءات والمرتجعات",
                               "Voided items (0) / أصناف ملغاة (0) = 0.00",
                               "Refunds (1) / المرتجعات (1) = -5.00",
                               "Voids a manager approved / إلغاءات بموافقة المدير = 2",
                               "line_split = 1",
                               "Carried to next day (1) / مُرحّل لليوم التالي (1) = 3.00",
                               "-",
                               "~ till drawer sticks",
                               "-",
                               "~ End of day / نهاية اليوم",
                           }));
}

TEST(DayReportPrint, ItemsTakeNumberThreeWhenOnlyDineInSold) {
  SalesReportView view = quiet_day();
  // Section numbers are given out as sections print. With no provider sales and a lone dine-in
  // channel, both of those sections are skipped and the items take number 3; in the busy day, with
  // both present, they are number 5.
  view.channels = {{"dine_in", std::nullopt, 1, "2.00"}};
  view.items = {{"TEA", "Tea", std::nullopt, "1.5", "2.00"}};
  const auto printed = lines(day_report_print_layout(view, company(false)));
  EXPECT_NE(std::ranges::find(printed, "# 3. ITEM-WISE SALES / 3. المبيعات حسب الصنف"), printed.end());
  // The flag wins over the data: the item rows are still in the view but must not print. The
  // search uses the "item " prefix that lines() gives to item blocks, so headings don't match it.
  view.item_sales_shown = false;
  const auto hidden = lines(day_report_print_layout(view, company(false)));
  EXPECT_EQ(std::ranges::find_if(hidden, [](const std::string& l) { return l.starts_with("item "); }), hidden.end());
}

TEST(DayReportPrint, DatesAndCounts) {
  EXPECT_EQ(display_date("2026-03-05"), "05/03/2026");
  // Text that isn't a real date in the strict four-two-two digit form comes back unchanged instead
  // of failing: a one-digit month, an empty string and 30 February all pass through.
  EXPECT_EQ(display_date("2026-3-05"), "2026-3-05");
  EXPECT_EQ(display_date(""), "");
  EXPECT_EQ(display_date("2025-02-30"), "2025-02-30");
  EXPECT_EQ(display_date("2026-12-26", '-'), "26-12-2026");
  // The count goes onto both languages, even at zero, and a missing Arabic text stays missing
  // instead of becoming a lone "(0)".
  EXPECT_EQ(with_count({"Refunds", "المرتجعات"}, 4), (BilingualText{"Refunds (4)", "المرتجعات (4)"}));
  EXPECT_EQ(with_count({"Other", std::nullopt}, 0), (BilingualText{"Other (0)", std::nullopt}));
}

SalesRangeReport sales_range() {
  SalesRangeReport report;
  report.business_date_from = "2026-12-25";
  report.business_date_to = "2026-12-26";
  report.business_day_start = "06:00";
  report.printed_at = "2026-12-26 18:30";
  report.profile_name = "Main";
  report.device_short = "T1";
  report.currency = "JOD";
  report.precision = 2;
  // net_sales (9.00) and net_total (12.00) differ, so the expected text shows which one a line
  // uses: the bold "Net sales" line prints net_total, and "Sales excl. VAT" prints net_sales. The
  // date is empty because this total covers the whole range; the per-date rows use the same type
  // with a date.
  report.total = {.date = "",
                  .bills = 3,
                  .gross = "0.00",
                  .discounts = "0.00",
                  .service_charge = "0.00",
                  .tips = "0.00",
                  .net_sales = "9.00",
                  .tax_total = "0.00",
                  .rounding = "0.00",
                  .sales_total = "12.00",
                  .refunds_count = 0,
                  .refunds_total = "0.00",
                  .net_total = "12.00",
                  .voids_count = 0,
                  .voids_amount = "0.00"};
  return report;
}

// The third entry is a gap that sales_body fills with the title. The rest depends on the values in
// sales_range() and on company(true), so a test that changes the dates, day start, till or
// printing time can't use this head.
const std::vector<std::string> kSalesHead = {
    "# Tovira Foods / توفيرا",
    "-",
    "",  // the title
    "-",
    "*Business date / يوم العمل = 25/12/2026 - 26/12/2026",
    "Day starts at / يبدأ اليوم الساعة = 06:00",
    "Till / نقطة البيع = Main · T1",
    "Printed / الطباعة = 2026-12-26 18:30",
    "~ This till's bills only / فواتير نقطة البيع هذه فقط",
    "-",
};

// The lines after the common head, which must match kSalesHead with the title.
std::vector<std::string> sales_body(const SalesRangeReport& report, SalesReportKind kind, const std::string& title) {
  std::vector<std::string> printed = lines(sales_report_print_layout(report, kind, company(true)));
  std::vector<std::string> head = kSalesHead;
  head[2] = "# " + title;
  // The two extra entries are the closing rule and the end line, which are cut off below together
  // with the head.
  EXPECT_GE(printed.size(), head.size() + 2);
  EXPECT_EQ(std::vector<std::string>(printed.begin(), printed.begin() + static_cast<std::ptrdiff_t>(head.size())),
            head);
  EXPECT_EQ(std::vector<std::string>(printed.end() - 2, printed.end()),
            (std::vector<std::string>{"-", "~ End of report / نهاية التقرير"}));
  return {printed.begin() + static_cast<std::ptrdiff_t>(head.size()), printed.end() - 2};
}

TEST(SalesReportPrint, TheDailySectionAlwaysPrintsRefundsAndVoidsAndNamesEachDate) {
  SalesRangeReport report = sales_range();
  // The report isn't taxed yet, so the net_sales of 9.00 isn't printed, and zero discounts, tips
  // and rounding are left out too.
  EXPECT_EQ(sales_body(report, SalesReportKind::daily, "DAILY SALES REPORT / تقرير المبيعات اليومي"),
            (std::vector<std::string>{
                "*Total sales JOD / إجمالي المبيعات JOD = 12.00",
                "Bills / عدد الفواتير = 3",
                "Refunds (0) / المرتجعات (0) = 0.00",
                "Voided items (0) / أصناف ملغاة (0) = 0.00",
                "*Net sales JOD / صافي المبيعات JOD = 12.00",
            }));
  report.taxed = true;
  report.total.discounts = "1.50";
  report.total.gross = "13.50";
  report.total.tips = "0.50";
  report.total.rounding = "-0.01";
  report.total.tax_total = "3.00";
  // The copies are taken after the total is filled in and before the dates are set, so both days
  // carry 3 bills and 12.00. Together they would make 24.00, yet the report still prints 12.00:
  // the total is taken as given, not added up from the days.
  report.days = {report.total, report.total};
  report.days[0].date = "2026-12-25";
  report.days[1].date = "2026-12-26";
  EXPECT_EQ(sales_body(report, SalesReportKind::daily, "DAILY SALES REPORT / تقرير المبيعات اليومي"),
            (std::vector<std::string>{
                "*Total sales JOD / إجمالي المبيعات JOD = 12.00",
                "Bills / عدد الفواتير = 3",
                "Gross / الإجمالي قبل الخصم = 13.50",
                "Discounts / الخصومات = -1.50",
                "Tips / الإكراميات = 0.50",
                "Sales excl. VAT / المبيعات قبل الضريبة = 9.00",
                "Total VAT / إجمالي الضريبة = 3.00",
                "Rounding / التقريب = -0.01",
                "Refunds (0) / المرتجعات (0) = 0.00",
                "Voided items (0) / أصناف ملغاة (0) = 0.00",
                "*Net sales JOD / صافي المبيعات JOD = 12.00",
                "-",
                "# BY BUSINESS DATE / حسب يوم العمل",
                "25/12/2026 (3 bills) / 25/12/2026 (3 فواتير) = 12.00",
                "26/12/2026 (3 bills) / 26/12/2026 (3 فواتير) = 12.00",
            }));
}

TEST(SalesReportPrint, EmptyListsPrintNoSalesAndTheirTotals) {
  const SalesRangeReport report = sales_range();
  // Item and category reports add up their own rows, so an empty list gives 0.00. The other three
  // print an amount held in report.total, 12.00 here, even without rows.
  const std::vector<std::string> zero = {"~ No sales / لا مبيعات", "-", "*Total JOD / الإجمالي JOD = 0.00"};
  const std::vector<std::string> net = {"~ No sales / لا مبيعات", "-", "*Total JOD / الإجمالي JOD = 12.00"};
  EXPECT_EQ(sales_body(report, SalesReportKind::items, "SALES BY ITEM / المبيعات حسب الصنف"), zero);
  EXPECT_EQ(sales_body(report, SalesReportKind::categories, "SALES BY CATEGORY / المبيعات حسب الفئة"), zero);
  EXPECT_EQ(sales_body(report, SalesReportKind::providers, "SALES BY SERVICE PROVIDER / المبيعات حسب مزود الخدمة"),
            net);
  EXPECT_EQ(sales_body(report, SalesReportKind::cashiers, "SALES BY CASHIER / المبيعات حسب الكاشير"), net);
  EXPECT_EQ(sales_body(report, SalesReportKind::payments, "SALES BY PAYMENT MODE / المبيعات حسب طريقة الدفع"),
            (std::vector<std::string>{"~ No payments / لا مدفوعات", "-", "*Total JOD / الإجمالي JOD = 12.00"}));
}

TEST(SalesReportPrint, RowsOfEachBreakdown) {
  SalesRangeReport report = sales_range();
  // Precision 3 shows which totals are computed: 4.5 becomes "4.500" and 1.25 + 4.50 becomes
  // "5.750", while the 12.00 from report.total and the row amounts keep the digits they came with.
  report.precision = 3;
  // An amount that isn't a number prints as it stands in its row and adds nothing to the sum, so
  // the total is 4.500 and the report still prints.
  report.items = {{"TEA", "Tea", "شاي", "Drinks", "2", "4.5"}, {"X", "Thing", std::nullopt, std::nullopt, "1", "oops"}};
  report.categories = {{"", std::nullopt, 1, "1", "1.25"}, {"Drinks", "مشروبات", 1, "2", "4.50"}};
  // The platform names the row if there is one, else the order type does, and a row with neither
  // becomes "Other".
  report.providers = {{"QR", "QR", {"dine_in"}, 2, 0, "5.00"},
                      {"delivery", std::nullopt, {"delivery"}, 1, 0, "4.00"},
                      {"", std::nullopt, {}, 1, 1, "3.00"}};
  report.provider_sales = {
      {"Talabat", "Talabat Delivery", "طلبات", 1, 0, "4.00", "4.00", CommissionType::fixed, "2.50"}};
  // The second field, when set, marks the mode as a service provider's and adds that wording to
  // its label in both languages.
  report.payments = {{"Cash", std::nullopt, 2, "8.00"}, {"Talabat Delivery", "Talabat", 1, "4.00"}};
  // The amount beside a cashier is the last field, after refunds: 9.00 - 1.00 = 8.00. A refund
  // line follows where there are refunds, so zed has none.
  report.cashiers = {{"amy", "Amy Adams", 2, "9.00", 1, "-1.00", "8.00"}, {"zed", "zed", 1, "4.00", 0, "0.00", "4.00"}};
  EXPECT_EQ(sales_body(report, SalesReportKind::items, "SALES BY ITEM / المبيعات حسب الصنف"),
            (std::vector<std::string>{"item Tea / شاي 2 JOD 4.5", "item Thing 1 JOD oops", "-",
                                      "*Total JOD / الإجمالي JOD = 4.500"}));
  EXPECT_EQ(sales_body(report, SalesReportKind::categories, "SALES BY CATEGORY / المبيعات حسب الفئة"),
            (std::vector<std::string>{"item No category / بدون فئة 1 JOD 1.25", "item Drinks / مشروبات 2 JOD 4.50", "-",
                                      "*Total JOD / الإجمالي JOD = 5.750"}));
  EXPECT_EQ(sales_body(report, SalesReportKind::providers, "SALES BY SERVICE PROVIDER / المبيعات حسب مزود الخدمة"),
            (std::vector<std::string>{"QR (2) / طلبات QR (2) = 5.00", "Delivery (1) / توصيل (1) = 4.00",
                                      "Other (1) / أخرى (1) = 3.00", "-", "*Total JOD / الإجمالي JOD = 12.00", "-",
                                      "# SERVICE PROVIDER SALES / مبيعات مزودي الخدمة",
                                      "Talabat Delivery (1) / طلبات (1) = 4.00", "Commission / العمولة = 2.50"}));
  EXPECT_EQ(sales_body(report, SalesReportKind::payments, "SALES BY PAYMENT MODE / المبيعات حسب طريقة الدفع"),
            (std::vector<std::string>{
                "Cash (2) = 8.00",
                "Talabat Delivery - service provider (1) / Talabat Delivery - مزود خدمة (1) = 4.00",
                "-",
                "*Total JOD / الإجمالي JOD = 12.00",
            }));
  EXPECT_EQ(sales_body(report, SalesReportKind::cashiers, "SALES BY CASHIER / المبيعات حسب الكاشير"),
            (std::vector<std::string>{"Amy Adams (2) = 8.00", "  Refunds (1) / المرتجعات (1) = -1.00", "zed (1) = 4.00",
                                      "-", "*Total JOD / الإجمالي JOD = 12.00"}));
}

TEST(SalesReportPrint, OneDateAtMidnightPrintsOnceWithoutTheDayStart) {
  SalesRangeReport report = sales_range();
  report.business_date_from = report.business_date_to = "2026-12-26";
  report.business_day_start = "00:00";
  const pos::PrintLayout layout = sales_report_print_layout(report, SalesReportKind::daily, company(false));
  EXPECT_FALSE(layout.bilingual);
  const auto printed = lines(layout);
  // The company name, a rule, the title and another rule take indexes 0 to 3. Equal dates print
  // once, and a "00:00" start adds no line, so the till follows directly at index 5.
  EXPECT_EQ(printed.at(4), "*Business date / يوم العمل = 26/12/2026");
  EXPECT_EQ(printed.at(5), "Till / نقطة البيع = Main · T1");
}

}  // namespace
}  // namespace restaurant
