#include "restaurant-core/src/records/bill_view.hpp"

#include <utility>

#include "pos-core/src/records/json_or_null.hpp"

namespace restaurant {

using pos::list_json;
using pos::texts_json;

namespace {

pos::JsonValue share_json(const std::optional<LineShareView>& share) {
  if (!share) return nullptr;
  pos::JsonValue out = pos::JsonValue::object();
  out.set("index", share->index);
  out.set("count", share->count);
  return out;
}

pos::JsonValue bill_line_json(const BillLineView& line) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("lineId", line.line_id);
  out.set("itemCode", line.item_code);
  out.set("itemName", line.item_name);
  out.set("qty", line.qty);
  out.set("rate", line.rate);
  out.set("amount", line.amount);
  out.set("share", share_json(line.share));
  return out;
}

pos::JsonValue quote_line_json(const QuoteLineView& line) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("key", line.key);
  out.set("qty", line.qty);
  out.set("rate", line.rate);
  out.set("amount", line.amount);
  out.set("netAmount", line.net_amount);
  out.set("taxAmount", line.tax_amount);
  return out;
}

pos::JsonValue service_charge_json(const std::optional<ServiceChargeView>& charge) {
  if (!charge) return nullptr;
  pos::JsonValue out = pos::JsonValue::object();
  out.set("amount", charge->amount);
  out.set("percent", charge->percent);
  out.set("mode", charge->mode);
  out.set("taxable", charge->taxable);
  return out;
}

pos::JsonValue tax_row_json(const BillTaxRowView& tax) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("accountHead", tax.account_head);
  out.set("description", tax.description);
  out.set("descriptionAr", pos::json_or_null(tax.description_ar));
  out.set("rate", tax.rate);
  out.set("inclusive", tax.inclusive);
  out.set("serviceCharge", tax.service_charge);
  out.set("taxable", tax.taxable);
  out.set("amount", tax.amount);
  return out;
}

pos::JsonValue totals_json(const QuoteTotalsView& totals) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("totalQty", totals.total_qty);
  out.set("total", totals.total);
  out.set("netTotal", totals.net_total);
  out.set("taxes", list_json(totals.taxes, tax_row_json));
  out.set("totalTaxes", totals.total_taxes);
  out.set("grandTotal", totals.grand_total);
  out.set("roundingAdjustment", totals.rounding_adjustment);
  out.set("roundedTotal", totals.rounded_total);
  return out;
}

pos::JsonValue part_quote_json(const PartQuoteView& quote) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("lines", list_json(quote.lines, quote_line_json));
  out.set("itemsTotal", quote.items_total);
  out.set("serviceCharge", service_charge_json(quote.service_charge));
  out.set("tip", pos::json_or_null(quote.tip));
  out.set("totals", totals_json(quote.totals));
  out.set("payable", quote.payable);
  return out;
}

pos::JsonValue bill_part_json(const BillPartView& part) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("id", part.id);
  out.set("seat", pos::json_or_null(part.seat));
  out.set("lines", list_json(part.lines, bill_line_json));
  out.set("quote", part_quote_json(part.quote));
  out.set("paid", part.paid);
  out.set("invoiceLocalId", pos::json_or_null(part.invoice_local_id));
  return out;
}

pos::JsonValue bill_hold_json(const BillHoldView& hold) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("partId", hold.part_id);
  out.set("deviceName", hold.device_name);
  out.set("cashierName", pos::json_or_null(hold.cashier_name));
  out.set("mine", hold.mine);
  out.set("until", pos::json_or_null(hold.until));
  return out;
}

}  // namespace

pos::JsonValue bill_view_json(const BillView& bill) {
  pos::JsonValue share_errors = pos::JsonValue::object();
  for (const auto& [key, message] : bill.share_errors) share_errors.set(key, message);
  pos::JsonValue out = pos::JsonValue::object();
  out.set("orderLocalId", bill.order_local_id);
  out.set("split", split_request_json(bill.split));
  out.set("locked", bill.locked);
  out.set("parts", list_json(bill.parts, bill_part_json));
  out.set("equalAmounts", bill.equal_amounts ? texts_json(*bill.equal_amounts) : pos::JsonValue(nullptr));
  out.set("paidParts", texts_json(bill.paid_parts));
  out.set("total", bill.total);
  out.set("paid", bill.paid);
  out.set("due", bill.due);
  out.set("shareErrors", std::move(share_errors));
  out.set("holds", list_json(bill.holds, bill_hold_json));
  if (bill.credit_so_far) out.set("creditSoFar", credit_so_far_json(*bill.credit_so_far));
  return out;
}

}  // namespace restaurant
