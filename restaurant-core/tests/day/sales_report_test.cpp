/*
 * Builds sales reports from a test database and compares dates, figures and breakdowns with values
 * worked out by hand or read from a file of prepared weeks. A test writes its profile, invoices,
 * lines, payments and audit events first, then asks for the report, since the report reads what is
 * stored at that moment. Both report() and built() go through sales_report_job with the fixture's
 * fixed clock; built() hands back refusals, while report() turns them into test failures. Money is
 * compared as text, at the precision of the profile.
 */
#include "restaurant-core/src/day/sales_report.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <test_paths.hpp>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "restaurant-core/src/day/day_report.hpp"
#include "restaurant-core/tests/support/report_invoices.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

using testing::Invoice;

class SalesReport : public ::testing::Test, protected testing::ReportInvoices {
 protected:
  // Runs the job and keeps its report or its error, so tests of refused ranges can look at the
  // code and message.
  Result<SalesRangeReport> built(std::optional<year_month_day> from, std::optional<year_month_day> to) {
    auto job = sales_report_job(
        db_,
        SalesReportRequest{
            .device_name = "Front Till", .device_short = "T1", .clock = &clock_, .date_from = from, .date_to = to});
    if (!job) return std::unexpected(job.error());
    // A member of a local object is not moved by a plain return, so the move is spelled out to
    // avoid copying the report.
    return std::move(job->report);
  }

  SalesRangeReport report(std::optional<year_month_day> from = std::nullopt,
                          std::optional<year_month_day> to = std::nullopt) {
    auto out = built(from, to);
    // The fatal assertions of GoogleTest need a function returning void, so this records a plain
    // failure and goes on with an empty report. A caller that indexes into days therefore checks
    // the size first or uses at().
    if (!out) ADD_FAILURE() << out.error().message;
    return out.value_or(SalesRangeReport{});
  }

  // The code is bound as the item's name too, so a report showing "Name TEA" rather than "TEA"
  // took the name from the invoice line, not from this record.
  void item_record(std::string_view code, std::optional<std::string> group) {
    db_.execute(
        "INSERT INTO item (item_code, item_name, item_group, stock_uom, updated_at) VALUES (?1, ?1, ?2, 'Nos', 'x')",
        code, group);
  }

  void group(std::string_view name, std::optional<std::string> name_ar) {
    db_.execute("INSERT INTO item_group (name, name_ar, updated_at) VALUES (?1, ?2, 'x')", name, name_ar);
  }

  // This instant decides what today is: without dates the report covers 2026-12-26 and prints
  // 18:30 as its time.
  testing::FixedClock clock_{sys_days{2026y / 12 / 26} + 18h + 30min};
};

TEST(ParseReportDate, TrimsAndRefusesWhatIsNoDate) {
  // No text and blank text both succeed with an empty optional, so a caller has to tell three
  // results apart: an error, no date, and a date.
  EXPECT_EQ(parse_report_date(std::nullopt).value(), std::optional<year_month_day>());
  EXPECT_EQ(parse_report_date("  ").value(), std::optional<year_month_day>());
  EXPECT_EQ(parse_report_date(" 2025-03-01 ").value(), std::optional(2025y / 3 / 1));
  EXPECT_EQ(parse_report_date("9999-12-30").value(), std::optional(9999y / 12 / 30));
  // The form is strict, with two digits for the month and nothing after the day, and the date must
  // exist. 9999-12-31 is a real date but lies one past the last one accepted.
  for (const char* text : {" 2025-02-30 ", "2025-3-01", "2025-03-01T00:00", "yesterday", "9999-12-31"}) {
    const auto refused = parse_report_date(text);
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error().code, ErrorCode::validation);
    // The message quotes the trimmed text, so " 2025-02-30 " appears without its blanks.
    EXPECT_EQ(refused.error().message, fmt::format("{}: not a date (YYYY-MM-DD)", pos::trim(text)));
  }
}

TEST_F(SalesReport, TheRangeDefaultsToTodayAndHoldsAtMost92Dates) {
  SalesRangeReport today = report();
  EXPECT_EQ(today.business_date_from, "2026-12-26");
  EXPECT_EQ(today.business_date_to, "2026-12-26");
  // With one end given, the other takes the same date, so the report covers that single day and
  // does not stretch to today.
  EXPECT_EQ(report(std::nullopt, 2026y / 12 / 1).business_date_from, "2026-12-01");
  EXPECT_EQ(report(2026y / 12 / 1, std::nullopt).business_date_to, "2026-12-01");
  // Both ends count: 31 days of January, 28 of February, 31 of March and 2 of April make 92. One
  // more day is refused below.
  EXPECT_EQ(report(2026y / 1 / 1, 2026y / 4 / 2).business_date_to, "2026-04-02");  // 92 dates

  const auto too_long = built(2026y / 1 / 1, 2026y / 4 / 3);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().code, ErrorCode::validation);
  EXPECT_EQ(too_long.error().message, "A report covers at most 92 business dates");
  // A reversed range is refused with a message of its own; the ends are not swapped.
  const auto reversed = built(2026y / 1 / 2, 2026y / 1 / 1);
  ASSERT_FALSE(reversed);
  EXPECT_EQ(reversed.error().message, "The first business date is after the last");
}

TEST_F(SalesReport, AnEmptyDayWritesEveryKeyInOrder) {
  // Comparing the whole text pins the order of the keys and the form of empty values. With no
  // bills and no voids the list of days is empty, yet the total is still written, with a blank
  // date and zeros at two places.
  EXPECT_EQ(pos::write_json(sales_range_report_json(report())),
            R"({"businessDateFrom":"2026-12-26","businessDateTo":"2026-12-26","businessDayStart":"00:00",)"
            R"("today":"2026-12-26","printedAt":"2026-12-26 18:30","profileName":"Main Street POS",)"
            R"("deviceName":"Front Till","deviceShort":"T1","currency":"JOD","precision":2,"taxed":false,"days":[],)"
            R"("total":{"date":"","bills":0,"gross":"0.00","discounts":"0.00","serviceCharge":"0.00","tips":"0.00",)"
            R"("netSales":"0.00","taxTotal":"0.00","rounding":"0.00","salesTotal":"0.00","refundsCount":0,)"
            R"("refundsTotal":"0.00","netTotal":"0.00","voidsCount":0,"voidsAmount":"0.00"},"items":[],)"
            R"("categories":[],"providers":[],"payments":[],"cashiers":[],"providerSales":[]})");
}

// Day start 06:00: a bill of 05:59 belongs to the date before, so the first
// date's early bill is left out and the early bill after the last date is in.
TEST_F(SalesReport, BillsFollowTheDayStartAndVoidsOnlyStillMakeADay) {
  // A bare hour is accepted as the day start, and the report gives it back as 06:00. The three
  // dates asked for then run from 06:00 on March 1 up to, but not including, 06:00 on March 4.
  profile(R"({"business_day_start":"6"})");
  // Each bill is twice the one before, so a total tells which bills went into it: 6.00 can only be
  // A and LATE.
  invoice({.local_id = "EARLY", .rounded_minor = 100, .posting_date = "2025-03-01", .posting_time = "05:59:59"});
  invoice({.local_id = "A", .rounded_minor = 200, .posting_date = "2025-03-01", .posting_time = "06:00:00"});
  invoice({.local_id = "LATE", .rounded_minor = 400, .posting_date = "2025-03-04", .posting_time = "05:59"});
  invoice({.local_id = "NEXT", .rounded_minor = 800, .posting_date = "2025-03-04", .posting_time = "06:00"});
  // A time that cannot be read gives the bill no business date, so it is left out without failing
  // the report.
  invoice({.local_id = "BAD", .rounded_minor = 1600, .posting_date = "2025-03-02", .posting_time = "noon"});
  invoice({.local_id = "REFUSED", .rounded_minor = 3200, .posting_date = "2025-03-02", .sync_state = "refused"});
  // Of the three records on March 2 just the first adds an amount: 1.255 rounds to 1.26. The
  // second gives its amount as a number instead of text, with negative lines, and the third is not
  // JSON; neither stops the report.
  audit("order_voided", R"({"lines":3,"amount":"1.255"})", "2025-03-02T07:00:00.000Z");
  audit("order_voided", R"({"lines":-2,"amount":4})", "2025-03-02T08:00:00.000Z");
  audit("order_voided", "not json", "2025-03-02T09:00:00.000Z");
  // 07:00 on March 4 is past the day start, so this void belongs to a date after the range.
  audit("order_voided", R"({"lines":9,"amount":"9"})", "2025-03-04T07:00:00.000Z");
  const SalesRangeReport out = report(2025y / 3 / 1, 2025y / 3 / 3);
  ASSERT_EQ(out.days.size(), 3U);
  EXPECT_EQ(out.days[0].date, "2025-03-01");
  EXPECT_EQ(out.days[0].sales_total, "2.00");
  // March 2 has no bill that counts, but its voids alone give it a row, with every sales figure at
  // zero.
  EXPECT_EQ(out.days[1], (SalesReportDayRow{.date = "2025-03-02",
                                            .bills = 0,
                                            .gross = "0.00",
                                            .discounts = "0.00",
                                            .service_charge = "0.00",
                                            .tips = "0.00",
                                            .net_sales = "0.00",
                                            .tax_total = "0.00",
                                            .rounding = "0.00",
                                            .sales_total = "0.00",
                                            .refunds_count = 0,
                                            .refunds_total = "0.00",
                                            .net_total = "0.00",
                                            .voids_count = 3,
                                            .voids_amount = "1.26"}));
  EXPECT_EQ(out.days[2].date, "2025-03-03");
  EXPECT_EQ(out.days[2].sales_total, "4.00");
  EXPECT_EQ(out.total.bills, 2U);
  EXPECT_EQ(out.total.sales_total, "6.00");
  EXPECT_EQ(out.total.voids_count, 3U);
  EXPECT_EQ(out.business_day_start, "06:00");
}

// At UTC-5 with a 20:00 day start the last date ends at 01:00 UTC two days on.
TEST_F(SalesReport, ALateVoidWestOfUtcStillCounts) {
  profile(R"({"business_day_start":"20:00"})", 2, "America/Bogota");
  // 00:30 UTC on the 3rd is 19:30 on the 2nd in Bogota, still before the 20:00 start, so the void
  // counts for March 1. Half an hour later the next business date begins.
  audit("order_voided", R"({"lines":1,"amount":"2.50"})", "2025-03-03T00:30:00.000Z");
  audit("order_voided", R"({"lines":1,"amount":"7"})", "2025-03-03T01:00:00.000Z");  // the next date
  const SalesRangeReport out = report(2025y / 3 / 1, 2025y / 3 / 1);
  ASSERT_EQ(out.days.size(), 1U);
  EXPECT_EQ(out.days[0].voids_count, 1U);
  EXPECT_EQ(out.days[0].voids_amount, "2.50");
}

// An item takes its name from its first line in the report's order (by
// posting time), whatever order the lines were stored in; its group is the
// item record's.
TEST_F(SalesReport, AnItemIsNamedByItsFirstLineInTheReportsOrder) {
  item_record("TEA", "Drinks");
  // B is stored first but posted an hour after A, so storage order and report order disagree about
  // which line comes first.
  invoice({.local_id = "B", .rounded_minor = 300, .net_minor = 300, .posting_time = "13:00:00"});
  item("B", 1, "TEA", "1", 300, 300, 300);
  invoice({.local_id = "A", .rounded_minor = 300, .net_minor = 300, .posting_time = "12:00:00"});
  item("A", 1, "TEA", "1", 300, 300, 300);
  db_.execute("UPDATE sales_invoice_item SET item_name = 'Later', item_name_ar = 'شاي' WHERE invoice_local_id = 'B'");
  db_.execute("UPDATE sales_invoice_item SET item_name = 'First' WHERE invoice_local_id = 'A'");
  const SalesRangeReport view = report();
  // The Arabic name stays empty although B's line has one: both names come from the first line,
  // and a later line does not fill the gap. Quantity and amount still add up over both.
  EXPECT_EQ(view.items, (std::vector<SalesItemRow>{{.key = "TEA",
                                                    .name = "First",
                                                    .name_ar = std::nullopt,
                                                    .item_group = "Drinks",
                                                    .qty = "2",
                                                    .amount = "6.00"}}));
}

TEST_F(SalesReport, FiguresOfSalesReturnsAndSpecialLines) {
  // The profile names the items that stand for service charge and tips. Their lines feed those two
  // figures and are kept out of gross and out of the item list.
  profile(R"({"service_charge":{"item":"SERVICE"},"tips":{"item":"TIP"}})");
  invoice({.local_id = "SALE", .rounded_minor = 1500, .net_minor = 1300, .posting_date = "2026-12-26"});
  db_.execute(
      "UPDATE sales_invoice SET bill_discount_minor = 100, total_taxes_minor = 195, "
      "rounding_adjustment_minor = 5 WHERE local_id = 'SALE'");
  // Two at 6.00 come to 12.00, and the line amount is 10.00, so this line carries a discount of
  // 2.00.
  item("SALE", 1, "TEA", "2", 600, 500, 1000, "10");
  item("SALE", 2, "SERVICE", "1", 0, 0, 300);
  item("SALE", 3, "TIP", "1", 0, 0, 200);
  // A return is stored with negative amounts, so it lowers the net figures by plain adding: 15.00
  // less 5.00 leaves a net total of 10.00.
  invoice({.local_id = "RET", .rounded_minor = -500, .net_minor = -500, .is_return = true, .against = "SALE"});
  item("RET", 1, "TEA", "-1", 600, 500, -500, "10");
  const SalesRangeReport out = report();
  const SalesReportDayRow& day = out.total;
  EXPECT_EQ(day.bills, 1U);
  EXPECT_EQ(day.refunds_count, 1U);
  EXPECT_EQ(day.discounts, "3.00");  // the bill's 1.00 and the sale line's 2.00
  EXPECT_EQ(day.gross, "7.00");      // 12.00 sold, 5.00 returned
  EXPECT_EQ(day.service_charge, "3.00");
  EXPECT_EQ(day.tips, "2.00");
  // The nets of both bills are added: 13.00 of the sale and -5.00 of the return.
  EXPECT_EQ(day.net_sales, "8.00");
  EXPECT_EQ(day.tax_total, "1.95");
  EXPECT_EQ(day.rounding, "0.05");
  EXPECT_EQ(day.refunds_total, "-5.00");
  EXPECT_EQ(day.net_total, "10.00");
  EXPECT_EQ(out.days.at(0).net_total, day.net_total);
  EXPECT_TRUE(out.taxed);
  // Two sold less one returned leaves 1, and 10.00 less 5.00 leaves 5.00.
  EXPECT_EQ(out.items, (std::vector<SalesItemRow>{{"TEA", "Name TEA", std::nullopt, std::nullopt, "1", "5.00"}}));
}

// Whatever a return line's stored figures, it carries no line discount: it
// lowers gross by its amount, in the sales report and the shift's alike.
TEST_F(SalesReport, AReturnLineLowersGrossByItsAmountInBothReports) {
  invoice({.local_id = "SALE", .rounded_minor = 1000, .net_minor = 1000});
  item("SALE", 1, "TEA", "2", 600, 500, 1000, "10");
  invoice({.local_id = "RET", .rounded_minor = -500, .net_minor = -500, .is_return = true, .against = "SALE"});
  // The sign has to come from the amount: 12.00 sold less 5.00 gives 7.00, whereas the positive
  // quantity times a price would raise gross.
  item("RET", 1, "TEA", "1", 600, 500, -500, "10");  // quantity kept positive
  const SalesRangeReport range = report();
  EXPECT_EQ(range.total.gross, "7.00");
  EXPECT_EQ(range.total.discounts, "2.00");
  // The shift report selects by shift and the sales report by date, but here both cover the same
  // two invoices, so gross and discounts must agree.
  const auto shift = day_report_task(db_, {.local_id = "S1", .opened_at = "2026-12-26T08:00:00Z"},
                                     {.name = "Front Till", .short_name = "T1"}, clock_);
  ASSERT_TRUE(shift) << shift.error().message;
  EXPECT_EQ(shift->gross, range.total.gross);
  EXPECT_EQ(shift->discounts, range.total.discounts);
}

// Weeks reckoned independently (make_sales_weeks.py, decimal and zoneinfo):
// zones with and without a change of clocks, day starts, late and early
// bills and voids, returns under their sales' providers, precisions 0 to 3.
TEST_F(SalesReport, RandomWeeksMatchTheirIndependentReckoning) {
  std::ifstream file(std::filesystem::path(TOVIRA_TESTS_DIR) / "day" / "sales_weeks.json");
  std::stringstream text;
  // If the file cannot be opened nothing is copied, and the parse check below stops the test on
  // the empty text.
  text << file.rdbuf();
  const auto vectors = pos::parse_json(text.str());
  ASSERT_TRUE(vectors) << vectors.error().text();
  const auto text_of = [](const pos::JsonValue& value, std::string_view key) {
    return value.member_or_null(key).as_string();
  };
  // The result is dereferenced unchecked, so each key read this way must hold a whole number in
  // the file; money is in minor units.
  const auto number_of = [](const pos::JsonValue& value, std::string_view key) {
    return *value.member_or_null(key).as_int64();
  };
  const auto date_of = [&](const pos::JsonValue& value, std::string_view key) {
    return *report_date(text_of(value, key));
  };
  const auto& cases = vectors->member_or_null("cases").items();
  // The fixed count keeps the test from passing on a file with no cases, where the loop would
  // compare nothing.
  ASSERT_EQ(cases.size(), 6U);
  for (const pos::JsonValue& week : cases) {
    // Adds the week's zone to each failure message inside the loop.
    SCOPED_TRACE(text_of(week, "zone"));
    // The weeks share one database, so what an earlier week wrote is cleared before the next. The
    // tables of item and payment rows are left alone because this loop writes none.
    db_.execute_batch(
        "DELETE FROM sales_invoice; DELETE FROM rest_order; DELETE FROM rest_invoice_lines; DELETE FROM audit_event");
    profile(fmt::format(R"({{"business_day_start":"{}"}})", text_of(week, "dayStart")), number_of(week, "precision"),
            text_of(week, "zone"));
    for (const pos::JsonValue& o : week.member_or_null("orders").items()) {
      // A null in the file means no platform, which is stored as an absent value and not as empty
      // text.
      const pos::JsonValue& platform = o.member_or_null("platform");
      order(text_of(o, "id"), text_of(o, "orderType"),
            platform.is_string() ? std::optional<std::string>(platform.as_string()) : std::nullopt,
            text_of(o, "source"));
    }
    for (const pos::JsonValue& b : week.member_or_null("bills").items()) {
      const pos::JsonValue& against = b.member_or_null("against");
      invoice({.local_id = text_of(b, "id"),
               .rounded_minor = number_of(b, "rounded"),
               .net_minor = number_of(b, "net"),
               .is_return = b.member_or_null("isReturn").as_bool(),
               .posting_date = text_of(b, "date"),
               .posting_time = text_of(b, "time"),
               .precision = number_of(b, "precision"),
               .against = against.is_string() ? std::optional<std::string>(against.as_string()) : std::nullopt});
      // The update needs the invoice row to exist, so it follows the insert.
      db_.execute("UPDATE sales_invoice SET total_taxes_minor = ?1 WHERE local_id = ?2", number_of(b, "taxes"),
                  text_of(b, "id"));
      // A return may have no order here; its figures then go under the provider of the sale named
      // in against.
      if (b.member_or_null("order").is_string()) link(text_of(b, "id"), text_of(b, "order"));
    }
    for (const pos::JsonValue& v : week.member_or_null("voids").items()) {
      // The amount is put in quotes because a void's amount is counted when it is text, as the
      // test with the 06:00 day start shows.
      audit("order_voided", fmt::format(R"({{"lines":{},"amount":"{}"}})", number_of(v, "lines"), text_of(v, "amount")),
            text_of(v, "at"));
    }

    const SalesRangeReport out = report(date_of(week, "first"), date_of(week, "last"));
    const pos::JsonValue& expect = week.member_or_null("expect");
    // Builds a complete row from the file, so one comparison covers each figure, and a field left
    // out here would be compared as its default.
    const auto row_of = [&](const pos::JsonValue& r) {
      return SalesReportDayRow{.date = text_of(r, "date"),
                               .bills = static_cast<std::uint32_t>(number_of(r, "bills")),
                               .gross = text_of(r, "gross"),
                               .discounts = text_of(r, "discounts"),
                               .service_charge = text_of(r, "serviceCharge"),
                               .tips = text_of(r, "tips"),
                               .net_sales = text_of(r, "netSales"),
                               .tax_total = text_of(r, "taxTotal"),
                               .rounding = text_of(r, "rounding"),
                               .sales_total = text_of(r, "salesTotal"),
                               .refunds_count = static_cast<std::uint32_t>(number_of(r, "refundsCount")),
                               .refunds_total = text_of(r, "refundsTotal"),
                               .net_total = text_of(r, "netTotal"),
                               .voids_count = static_cast<std::uint32_t>(number_of(r, "voidsCount")),
                               .voids_amount = text_of(r, "voidsAmount")};
    };
    std::vector<SalesReportDayRow> days;
    for (const pos::JsonValue& r : expect.member_or_null("days").items()) days.push_back(row_of(r));
    // Comparing the lists whole also catches a missing day, an extra one or a wrong order.
    EXPECT_EQ(out.days, days);
    EXPECT_EQ(out.total, row_of(expect.member_or_null("total")));
    std::vector<std::string> providers;
    // Both sides are flattened to text such as "Talabat 1 1 20.00", which compares key, counts and
    // amount but leaves out the display name and order types, as the file side is built from those
    // four values.
    for (const ReportProviderRow& p : out.providers) {
      providers.push_back(fmt::format("{} {} {} {}", p.key, p.bills, p.refunds_count, p.amount));
    }
    std::vector<std::string> expected_providers;
    for (const pos::JsonValue& p : expect.member_or_null("providers").items()) {
      expected_providers.push_back(fmt::format("{} {} {} {}", text_of(p, "key"), number_of(p, "bills"),
                                               number_of(p, "refundsCount"), text_of(p, "amount")));
    }
    EXPECT_EQ(providers, expected_providers);
  }
}

TEST_F(SalesReport, BreakdownsByProviderPaymentCashierItemAndCategory) {
  // Payments in this mode are listed under the provider of the bill's order instead of under the
  // mode's own name.
  profile(R"({"service_provider_mode":"Delivery"})");
  testing::put_master(db_, "service_provider", "Talabat",
                      R"({"name":"Talabat","provider_name":"Talabat Delivery","commission_percent":"10"})");
  db_.execute(
      "INSERT INTO cashier (user, full_name, enabled, roles_json, updated_at) VALUES ('amy', 'Amy Adams', 1, '[]', "
      "'x')");
  group("Drinks", "مشروبات");
  item_record("TEA", "Drinks");
  item_record("COFFEE", "Drinks");
  item_record("CAKE", std::nullopt);
  order("O1", "delivery", "Talabat");
  // Orders from the source "qr" have no platform; the provider breakdown gathers them under the
  // key QR.
  order("Q1", "dine_in", std::nullopt, "qr");
  order("Q2", "takeaway", std::nullopt, "qr");

  // The blanks around the name are trimmed, so this bill and the return below count for the same
  // cashier.
  invoice({.local_id = "A", .rounded_minor = 3000, .net_minor = 3000, .cashier = " amy "});
  link("A", "O1");
  payment("A", 0, "Cash", 1000);
  payment("A", 1, "Delivery", 1500);
  payment("A", 2, "Delivery", 500);
  item("A", 1, "TEA", "2", 500, 500, 1000);
  item("A", 2, "COFFEE", "1.50", 2000, 2000, 2000);
  // The return has no link of its own and goes under Talabat through its sale A, leaving 30.00
  // less 10.00 there.
  invoice({.local_id = "R",
           .rounded_minor = -1000,
           .net_minor = -1000,
           .is_return = true,
           .against = "A",
           .cashier = "amy"});
  payment("R", 0, "Delivery", -1000);
  item("R", 1, "TEA", "-2", 500, 500, -1000);
  invoice({.local_id = "B", .rounded_minor = 1000, .net_minor = 1000, .cashier = "zed"});
  link("B", "Q1");
  payment("B", 0, "Cash", 1000);
  item("B", 1, "CAKE", "1", 1000, 1000, 1000);
  invoice({.local_id = "C", .rounded_minor = 1000, .net_minor = 1000, .cashier = "zed"});
  link("C", "Q2");
  // This bill is paid in the provider mode, but its order names no platform, so the payment lands
  // in the row with a blank name.
  payment("C", 0, "Delivery", 1000);
  // GHOST has no item record at all, while CAKE has one without a group; both end up in the
  // unnamed category.
  item("C", 1, "GHOST", "1", 1000, 1000, 1000);
  invoice({.local_id = "D", .rounded_minor = 200, .net_minor = 200, .cashier = ""});
  payment("D", 0, "Cash", 200);

  const SalesRangeReport out = report();
  // QR and Talabat both come to 20.00, and the tie is settled in the order of their keys. Bill D
  // has no order, so it falls under the blank key.
  EXPECT_EQ(out.providers, (std::vector<ReportProviderRow>{{"QR", "QR", {"dine_in", "takeaway"}, 2, 0, "20.00"},
                                                           {"Talabat", "Talabat", {"delivery"}, 1, 1, "20.00"},
                                                           {"", std::nullopt, {}, 1, 0, "2.00"}}));
  // The count is of bills, not payment rows: Talabat has three rows, 15.00, 5.00 and -10.00, but
  // they belong to two bills.
  EXPECT_EQ(out.payments, (std::vector<ReportPaymentRow>{{"Cash", std::nullopt, 3, "22.00"},
                                                         {"", "", 1, "10.00"},
                                                         {"Talabat Delivery", "Talabat", 2, "10.00"}}));
  // "zed" has no cashier record, so the user name stands in for the full name.
  EXPECT_EQ(out.cashiers, (std::vector<ReportCashierRow>{{"amy", "Amy Adams", 1, "30.00", 1, "-10.00", "20.00"},
                                                         {"zed", "zed", 2, "20.00", 0, "0.00", "20.00"},
                                                         {"", "", 1, "2.00", 0, "0.00", "2.00"}}));
  // TEA was sold and returned in full; it keeps its row with zero quantity and amount. The stored
  // quantity 1.50 is shown as 1.5.
  EXPECT_EQ(out.items, (std::vector<SalesItemRow>{{"COFFEE", "Name COFFEE", std::nullopt, "Drinks", "1.5", "20.00"},
                                                  {"CAKE", "Name CAKE", std::nullopt, std::nullopt, "1", "10.00"},
                                                  {"GHOST", "Name GHOST", std::nullopt, std::nullopt, "1", "10.00"},
                                                  {"TEA", "Name TEA", std::nullopt, "Drinks", "0", "0.00"}}));
  // The third figure counts distinct items: TEA still counts for Drinks though its quantity and
  // amount cancel out.
  EXPECT_EQ(out.categories, (std::vector<CategorySalesRow>{{"", std::nullopt, 2, "2", "20.00"},
                                                           {"Drinks", "مشروبات", 2, "1.5", "20.00"}}));
  ASSERT_EQ(out.provider_sales.size(), 2U);
  EXPECT_EQ(out.provider_sales[0].provider, "Talabat");
  EXPECT_EQ(out.provider_sales[0].amount, "20.00");
  // Ten percent of the 20.00 left after the return.
  EXPECT_EQ(out.provider_sales[0].commission, "2.00");
  EXPECT_EQ(out.provider_sales[1].provider, "");
}

}  // namespace
}  // namespace restaurant
