/*
 * Writes one shift as the JSON object its terminals receive; there is no reader for it here. Small
 * helpers build the nested amounts, and the main function places them among the plain fields.
 * Nothing is sorted afterwards, so the order of the calls is the key order and moving one changes
 * the output.
 */
#include "pos-core/src/records/sales/shift_summary_view.hpp"

#include <span>
#include <utility>

#include "pos-core/src/records/json_or_null.hpp"

namespace pos {
namespace {

JsonValue amounts_json(std::span<const ShiftAmount> amounts) {
  JsonValue list = JsonValue::array();
  for (const ShiftAmount& a : amounts) {
    JsonValue item = JsonValue::object();
    item.set("modeOfPayment", a.mode_of_payment);
    item.set("amount", a.amount);
    list.push_back(std::move(item));
  }
  return list;
}

// Keeps none and empty apart: a shift not yet counted gives null, one counted with no rows gives
// an empty array.
JsonValue amounts_or_null(const std::optional<std::vector<ShiftAmount>>& amounts) {
  return amounts ? amounts_json(*amounts) : JsonValue(nullptr);
}

JsonValue on_account_json(const ShiftOnAccount& figures) {
  JsonValue out = JsonValue::object();
  out.set("salesCount", figures.sales_count);
  out.set("salesAmount", figures.sales_amount);
  out.set("returnedAmount", figures.returned_amount);
  out.set("receivedCount", figures.received_count);
  out.set("receivedAmount", figures.received_amount);
  return out;
}

}  // namespace

JsonValue shift_summary_view_json(const ShiftSummaryView& s) {
  JsonValue out = JsonValue::object();
  out.set("localId", s.local_id);
  out.set("shiftNumber", s.shift_number);
  out.set("cashier", s.cashier);
  // The flag alone decides the status. `closed_at` is written without being consulted, so whoever
  // fills the view has to keep the two in step.
  out.set("status", s.closed ? "closed" : "open");
  out.set("openedAt", s.opened_at);
  out.set("closedAt", json_or_null(s.closed_at));
  out.set("openingFloat", s.opening_float);
  out.set("salesCount", s.sales_count);
  out.set("returnsCount", s.returns_count);
  out.set("salesTotal", s.sales_total);
  out.set("returnsTotal", s.returns_total);
  out.set("netTotal", s.net_total);
  out.set("taxTotal", s.tax_total);
  out.set("expected", amounts_json(s.expected));
  out.set("counted", amounts_or_null(s.counted));
  out.set("difference", amounts_or_null(s.difference));
  out.set("paidOut", amounts_json(s.paid_out));
  out.set("expenseCount", s.expense_count);
  // An empty `received` drops its key, while an empty `expected` or `paidOut` is still written as
  // an empty array.
  if (!s.received.empty()) out.set("received", amounts_json(s.received));
  if (s.on_account) out.set("onAccount", on_account_json(*s.on_account));
  out.set("notes", json_or_null(s.notes));
  out.set("syncState", sync_state_text(s.sync_state));
  out.set("erpName", json_or_null(s.erp_name));
  out.set("tillName", json_or_null(s.till_name));
  return out;
}

}  // namespace pos
