/*
 * Writes the sales of a range of business dates as JSON, alone or paired with the outcome of
 * printing them. Day rows and their total share one writer, so both carry the same keys. The
 * breakdowns go through put_rows, which picks the view_json overload by row type. Nothing is
 * summed or rounded on the way.
 */
#include "restaurant-core/src/records/reports/sales_range_report.hpp"

namespace restaurant {

// put_rows is defined before this overload is declared and finds it by argument-dependent lookup
// when instantiated for day rows, so the overload must stay in the row type's namespace.
pos::JsonValue view_json(const SalesReportDayRow& row) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("date", row.date);
  out.set("bills", row.bills);
  out.set("gross", row.gross);
  out.set("discounts", row.discounts);
  out.set("serviceCharge", row.service_charge);
  out.set("tips", row.tips);
  out.set("netSales", row.net_sales);
  out.set("taxTotal", row.tax_total);
  out.set("rounding", row.rounding);
  out.set("salesTotal", row.sales_total);
  out.set("refundsCount", row.refunds_count);
  out.set("refundsTotal", row.refunds_total);
  out.set("netTotal", row.net_total);
  out.set("voidsCount", row.voids_count);
  out.set("voidsAmount", row.voids_amount);
  return out;
}

pos::JsonValue sales_range_report_json(const SalesRangeReport& report) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("businessDateFrom", report.business_date_from);
  out.set("businessDateTo", report.business_date_to);
  out.set("businessDayStart", report.business_day_start);
  out.set("today", report.today);
  out.set("printedAt", report.printed_at);
  out.set("profileName", report.profile_name);
  out.set("deviceName", report.device_name);
  out.set("deviceShort", report.device_short);
  out.set("currency", report.currency);
  out.set("precision", report.precision);
  out.set("taxed", report.taxed);
  put_rows(out, "days", report.days);
  // Written from its own field, not added up from days, so the builder has to keep the two in
  // step. The total carries a "date" key as well, because it is a day row.
  out.set("total", view_json(report.total));
  put_rows(out, "items", report.items);
  put_rows(out, "categories", report.categories);
  put_rows(out, "providers", report.providers);
  put_rows(out, "payments", report.payments);
  put_rows(out, "cashiers", report.cashiers);
  put_rows(out, "providerSales", report.provider_sales);
  return out;
}

pos::JsonValue sales_report_answer_json(const SalesRangeReport& report, const std::optional<PrintOutcome>& print) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("report", sales_range_report_json(report));
  out.set("print", print ? print_outcome_json(*print) : pos::JsonValue());
  return out;
}

}  // namespace restaurant
