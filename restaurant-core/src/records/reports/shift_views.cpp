/*
 * Holds the row writers shared by the day status, the shift report and the sales range report.
 * Each view_json overload turns one struct into a JSON object, and put_rows selects the overload
 * from the element type of the list it is given. Keys are set in field order, and optional texts
 * become null rather than dropping their key. Amounts and quantities stay texts, so no digits are
 * lost or reformatted here, while counts are written as numbers. A new row type needs its own
 * overload before put_rows can take it.
 */
#include "restaurant-core/src/records/reports/shift_views.hpp"

#include <utility>

#include "pos-core/src/records/json_or_null.hpp"

namespace restaurant {

using pos::json_or_null;
using pos::JsonValue;
using pos::texts_json;

// Tests for fixed alone, so a further enumerator would be reported as "percent" until it gets its
// own case. The view returned refers to a string literal and stays valid after the call.
std::string_view commission_type_text(CommissionType type) {
  return type == CommissionType::fixed ? "fixed" : "percent";
}

// "paid" stands beside "total" and what is left to pay is not worked out: an order with total
// "50.00" and paid "20.00" is written with just those two texts.
JsonValue view_json(const OpenOrderSummary& row) {
  JsonValue out = JsonValue::object();
  out.set("localId", row.local_id);
  out.set("label", row.label);
  out.set("table", json_or_null(row.table));
  out.set("orderType", row.order_type);
  out.set("status", row.status);
  out.set("lines", row.lines);
  out.set("total", row.total);
  out.set("paid", row.paid);
  out.set("heldBy", json_or_null(row.held_by));
  return out;
}

JsonValue view_json(const LabelledAmount& row) {
  JsonValue out = JsonValue::object();
  out.set("label", row.label);
  out.set("amount", row.amount);
  return out;
}

JsonValue view_json(const ReportProviderRow& row) {
  JsonValue out = JsonValue::object();
  out.set("key", row.key);
  out.set("platform", json_or_null(row.platform));
  // A list rather than a single text, since one provider row can cover several order types; with
  // none it has no entries, whereas a missing platform is null.
  out.set("orderTypes", texts_json(row.order_types));
  out.set("bills", row.bills);
  out.set("refundsCount", row.refunds_count);
  out.set("amount", row.amount);
  return out;
}

JsonValue view_json(const ReportPaymentRow& row) {
  JsonValue out = JsonValue::object();
  out.set("modeOfPayment", row.mode_of_payment);
  out.set("serviceProvider", json_or_null(row.service_provider));
  out.set("bills", row.bills);
  out.set("amount", row.amount);
  return out;
}

// "net" is taken from its own field and not computed from "sales" and "refunds", so all three must
// agree before the row gets here.
JsonValue view_json(const ReportCashierRow& row) {
  JsonValue out = JsonValue::object();
  out.set("user", row.user);
  out.set("name", row.name);
  out.set("bills", row.bills);
  out.set("sales", row.sales);
  out.set("refundsCount", row.refunds_count);
  out.set("refunds", row.refunds);
  out.set("net", row.net);
  return out;
}

JsonValue view_json(const ProviderSalesRow& row) {
  JsonValue out = JsonValue::object();
  out.set("provider", row.provider);
  out.set("label", row.label);
  out.set("labelAr", json_or_null(row.label_ar));
  out.set("bills", row.bills);
  out.set("refundsCount", row.refunds_count);
  out.set("amount", row.amount);
  out.set("netSales", row.net_sales);
  // Written as a word instead of the enumerator's number, so reordering CommissionType leaves the
  // JSON unchanged.
  out.set("commissionType", commission_type_text(row.commission_type));
  out.set("commission", row.commission);
  return out;
}

JsonValue view_json(const BusinessDayTotal& row) {
  JsonValue out = JsonValue::object();
  out.set("date", row.date);
  out.set("bills", row.bills);
  out.set("total", row.total);
  return out;
}

// The shift report's item row. It differs from SalesItemRow below by having no "itemGroup", so the
// "items" lists of the two reports have different shapes.
JsonValue view_json(const ReportItemRow& row) {
  JsonValue out = JsonValue::object();
  out.set("key", row.key);
  out.set("name", row.name);
  out.set("nameAr", json_or_null(row.name_ar));
  out.set("qty", row.qty);
  out.set("amount", row.amount);
  return out;
}

JsonValue view_json(const SalesItemRow& row) {
  JsonValue out = JsonValue::object();
  out.set("key", row.key);
  out.set("name", row.name);
  out.set("nameAr", json_or_null(row.name_ar));
  out.set("itemGroup", json_or_null(row.item_group));
  out.set("qty", row.qty);
  out.set("amount", row.amount);
  return out;
}

JsonValue view_json(const CategorySalesRow& row) {
  JsonValue out = JsonValue::object();
  out.set("key", row.key);
  out.set("nameAr", json_or_null(row.name_ar));
  // A count of items in the category, as a number; the reports use the same key for a list of
  // rows.
  out.set("items", row.items);
  out.set("qty", row.qty);
  out.set("amount", row.amount);
  return out;
}

JsonValue view_json(const OverrideCount& row) {
  JsonValue out = JsonValue::object();
  out.set("kind", row.kind);
  out.set("count", row.count);
  return out;
}

JsonValue view_json(const ChannelRow& row) {
  JsonValue out = JsonValue::object();
  out.set("orderType", row.order_type);
  out.set("platform", json_or_null(row.platform));
  out.set("bills", row.bills);
  out.set("amount", row.amount);
  return out;
}

JsonValue view_json(const BillListRow& row) {
  JsonValue out = JsonValue::object();
  out.set("invoiceLocalId", row.invoice_local_id);
  out.set("receiptNo", row.receipt_no);
  out.set("at", row.at);
  out.set("businessDate", row.business_date);
  // Both the order and its type can be null, so a reader can't count on reaching an order from a
  // bill.
  out.set("order", json_or_null(row.order));
  out.set("orderType", json_or_null(row.order_type));
  out.set("total", row.total);
  // Returns share the list with sales and are told apart by this flag; "total" is written as
  // given, with no sign applied here.
  out.set("isReturn", row.is_return);
  out.set("modes", texts_json(row.modes));
  return out;
}

JsonValue view_json(const ReportExpenseRow& row) {
  JsonValue out = JsonValue::object();
  out.set("localId", row.local_id);
  out.set("expenseNo", row.expense_no);
  out.set("paidTo", json_or_null(row.paid_to));
  out.set("billNo", json_or_null(row.bill_no));
  out.set("categories", row.categories);
  out.set("categoriesAr", json_or_null(row.categories_ar));
  out.set("modeOfPayment", row.mode_of_payment);
  // A flag of its own, so a reader need not work out from the name of the mode whether the expense
  // was paid in cash.
  out.set("cash", row.cash);
  out.set("amount", row.amount);
  return out;
}

// The only writer here that nests rows of another type: a single collected amount labelled "Card"
// of "75.00" gives "collected": [{"label": "Card", "amount": "75.00"}].
JsonValue view_json(const CreditSummary& summary) {
  JsonValue out = JsonValue::object();
  out.set("soldCount", summary.sold_count);
  out.set("sold", summary.sold);
  // Comes from its own field and is not the length of "collected", whose rows are labelled
  // amounts, so the two numbers need not match.
  out.set("collectedCount", summary.collected_count);
  put_rows(out, "collected", summary.collected);
  out.set("collectedCash", summary.collected_cash);
  out.set("cancelledCount", summary.cancelled_count);
  out.set("cancelledToAccount", summary.cancelled_to_account);
  out.set("refundedCash", summary.refunded_cash);
  return out;
}

// Writes the key in both cases, with null for no summary. Both branches must be JsonValue for the
// conditional to have one type, hence the explicit JsonValue(nullptr).
void put_credit_summary(JsonValue& object, const std::optional<CreditSummary>& summary) {
  object.set("credit", summary ? view_json(*summary) : JsonValue(nullptr));
}

}  // namespace restaurant
