/*
 * Writes one shift's report as a flat JSON object, and pairs it with the print outcome for the
 * answer to a request. The same writer serves running and closing reports, whose differences lie
 * in the values and in which optional fields are set. Row lists go through put_rows, and amounts
 * per mode of payment through the two local helpers. Texts, counts and totals are passed on as the
 * struct holds them, with no cross-check between a total and its rows.
 */
#include "restaurant-core/src/records/reports/sales_report_view.hpp"

#include <span>
#include <string_view>

#include "pos-core/src/records/json_or_null.hpp"

namespace restaurant {
namespace {

// Builds its rows by hand because shift_views.hpp declares no view_json for pos::ShiftAmount. The
// order of the amounts is kept, and an empty span gives [].
pos::JsonValue shift_amounts_json(std::span<const pos::ShiftAmount> amounts) {
  pos::JsonValue list = pos::JsonValue::array();
  for (const pos::ShiftAmount& amount : amounts) {
    pos::JsonValue row = pos::JsonValue::object();
    row.set("modeOfPayment", amount.mode_of_payment);
    row.set("amount", amount.amount);
    list.push_back(std::move(row));
  }
  return list;
}

// Keeps "no amounts recorded" apart from "recorded, but empty": an absent vector becomes null,
// while a present vector with no entries becomes []. A reader must handle both.
pos::JsonValue optional_shift_amounts_json(const std::optional<std::vector<pos::ShiftAmount>>& amounts) {
  return amounts ? shift_amounts_json(*amounts) : pos::JsonValue();
}

}  // namespace

// Sixty keys are written on every call, and "credit" makes 61 when present. A field added to the
// struct appears in the JSON only once it gets a line here, at the place that matches its
// position.
pos::JsonValue sales_report_view_json(const SalesReportView& view) {
  using pos::json_or_null;
  pos::JsonValue out = pos::JsonValue::object();
  out.set("kind", view.kind);
  out.set("shiftLocalId", view.shift_local_id);
  out.set("shiftNumber", view.shift_number);
  out.set("businessDateFrom", view.business_date_from);
  out.set("businessDateTo", view.business_date_to);
  out.set("businessDayStart", view.business_day_start);
  out.set("openedAt", view.opened_at);
  out.set("closedAt", json_or_null(view.closed_at));
  out.set("printedAt", view.printed_at);
  out.set("profileName", view.profile_name);
  out.set("deviceName", view.device_name);
  out.set("deviceShort", view.device_short);
  out.set("openedBy", view.opened_by);
  out.set("closedBy", json_or_null(view.closed_by));
  out.set("approvedBy", json_or_null(view.approved_by));
  out.set("currency", view.currency);
  out.set("precision", view.precision);
  out.set("taxed", view.taxed);
  out.set("bills", view.bills);
  out.set("gross", view.gross);
  out.set("discounts", view.discounts);
  out.set("serviceCharge", view.service_charge);
  out.set("tips", view.tips);
  out.set("netSales", view.net_sales);
  put_rows(out, "taxRows", view.tax_rows);
  out.set("taxTotal", view.tax_total);
  out.set("rounding", view.rounding);
  out.set("salesTotal", view.sales_total);
  out.set("refundsCount", view.refunds_count);
  out.set("refundsTotal", view.refunds_total);
  out.set("netTotal", view.net_total);
  put_rows(out, "payments", view.payments);
  put_rows(out, "providerSales", view.provider_sales);
  out.set("providerSalesBills", view.provider_sales_bills);
  out.set("providerSalesTotal", view.provider_sales_total);
  out.set("voidsCount", view.voids_count);
  out.set("voidsQty", view.voids_qty);
  out.set("voidsAmount", view.voids_amount);
  put_rows(out, "overrides", view.overrides);
  put_rows(out, "channels", view.channels);
  put_rows(out, "items", view.items);
  out.set("itemSalesShown", view.item_sales_shown);
  put_rows(out, "billList", view.bill_list);
  put_rows(out, "businessDays", view.business_days);
  out.set("cashMode", view.cash_mode);
  out.set("openingFloat", view.opening_float);
  // Expected amounts are not optional, so this key is a list even when empty, unlike "counted" and
  // "difference" below, which can be null.
  out.set("expected", shift_amounts_json(view.expected));
  out.set("counted", optional_shift_amounts_json(view.counted));
  out.set("difference", optional_shift_amounts_json(view.difference));
  out.set("carriedOrders", view.carried_orders);
  out.set("carriedAmount", view.carried_amount);
  out.set("notes", json_or_null(view.notes));
  put_rows(out, "expenses", view.expenses);
  out.set("expensesTotal", view.expenses_total);
  put_rows(out, "expensesByMode", view.expenses_by_mode);
  out.set("expectedCash", view.expected_cash);
  out.set("cashSales", view.cash_sales);
  out.set("cashExpenses", view.cash_expenses);
  out.set("netCash", view.net_cash);
  out.set("cashLabel", view.cash_label);
  // The one key that can be missing. put_credit_summary would write null instead, so swapping it
  // in here would change what readers see for a shift without credit activity.
  if (view.credit) out.set("credit", view_json(*view.credit));
  return out;
}

// The report is written in full whether or not it was printed; without a print outcome only
// "print" changes, to null.
pos::JsonValue day_report_answer_json(const SalesReportView& view, const std::optional<PrintOutcome>& print) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("report", sales_report_view_json(view));
  out.set("print", print ? print_outcome_json(*print) : pos::JsonValue());
  return out;
}

}  // namespace restaurant
