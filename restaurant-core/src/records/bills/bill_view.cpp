/*
 * Writes a bill view as JSON text straight into one string that is passed from writer to writer.
 * Each writer appends its braces by hand and its members through the `pos` helpers, so the order
 * of the calls fixes the order of the members. No writer here adds a comma or tracks whether one
 * is due: that is left to the helpers. The split and the credit figures are built as `JsonValue`s
 * first and then appended.
 */
#include "restaurant-core/src/records/bills/bill_view.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos-core/src/json/member_writer.hpp"

namespace restaurant {

namespace {

using pos::append_key;
using pos::put;
using pos::put_bool;
using pos::put_list;
using pos::put_null;

// Adds unsigned numbers to the overloads brought in from `pos`. The widening is needed: passing
// `value` on as it is would pick this same overload again and recurse without end. Any 32-bit
// value fits, up to 4294967295.
void put(std::string& out, const pos::JsonKey& name, std::uint32_t value) { put(out, name, std::int64_t{value}); }

// Lets an optional number such as "seat" be written with the same call as a plain one, null
// standing for none.
void put(std::string& out, const pos::JsonKey& name, const std::optional<std::uint32_t>& value) {
  if (!value) return put_null(out, name);
  put(out, name, *value);
}

void write_line(std::string& out, const BillLineView& line) {
  out += '{';
  put(out, "lineId", line.line_id);
  put(out, "itemCode", line.item_code);
  put(out, "itemName", line.item_name);
  put(out, "qty", line.qty);
  put(out, "rate", line.rate);
  put(out, "amount", line.amount);
  if (line.share) {
    // The key goes in before the brace, since the object is this member's value; the inner brace
    // must be closed before the line's own.
    append_key(out, "share");
    out += '{';
    put(out, "index", line.share->index);
    put(out, "count", line.share->count);
    out += '}';
  } else {
    put_null(out, "share");
  }
  out += '}';
}

void write_quote_line(std::string& out, const QuoteLineView& line) {
  out += '{';
  put(out, "key", line.key);
  put(out, "qty", line.qty);
  put(out, "rate", line.rate);
  put(out, "amount", line.amount);
  put(out, "netAmount", line.net_amount);
  put(out, "taxAmount", line.tax_amount);
  out += '}';
}

void write_service_charge(std::string& out, const std::optional<ServiceChargeView>& charge) {
  // Returns before a brace is opened, so there is nothing to close.
  if (!charge) return put_null(out, "serviceCharge");
  append_key(out, "serviceCharge");
  out += '{';
  put(out, "amount", charge->amount);
  put(out, "percent", charge->percent);
  put(out, "mode", charge->mode);
  put_bool(out, "taxable", charge->taxable);
  out += '}';
}

void write_tax_row(std::string& out, const BillTaxRowView& tax) {
  out += '{';
  put(out, "accountHead", tax.account_head);
  put(out, "description", tax.description);
  put(out, "descriptionAr", tax.description_ar);
  put(out, "rate", tax.rate);
  put_bool(out, "inclusive", tax.inclusive);
  put_bool(out, "serviceCharge", tax.service_charge);
  put(out, "taxable", tax.taxable);
  put(out, "amount", tax.amount);
  out += '}';
}

void write_totals(std::string& out, const QuoteTotalsView& totals) {
  // Writes its own key and so belongs inside an open object. Writers passed to `put_list`, such as
  // `write_tax_row`, write a bare object instead.
  append_key(out, "totals");
  out += '{';
  put(out, "totalQty", totals.total_qty);
  put(out, "total", totals.total);
  put(out, "netTotal", totals.net_total);
  put_list(out, "taxes", totals.taxes, write_tax_row);
  put(out, "totalTaxes", totals.total_taxes);
  put(out, "grandTotal", totals.grand_total);
  put(out, "roundingAdjustment", totals.rounding_adjustment);
  put(out, "roundedTotal", totals.rounded_total);
  out += '}';
}

void write_part_quote(std::string& out, const PartQuoteView& quote) {
  append_key(out, "quote");
  out += '{';
  put_list(out, "lines", quote.lines, write_quote_line);
  put(out, "itemsTotal", quote.items_total);
  write_service_charge(out, quote.service_charge);
  put(out, "tip", quote.tip);
  write_totals(out, quote.totals);
  put(out, "payable", quote.payable);
  out += '}';
}

void write_part(std::string& out, const BillPartView& part) {
  out += '{';
  put(out, "id", part.id);
  put(out, "seat", part.seat);
  put_list(out, "lines", part.lines, write_line);
  write_part_quote(out, part.quote);
  put_bool(out, "paid", part.paid);
  put(out, "invoiceLocalId", part.invoice_local_id);
  out += '}';
}

void write_hold(std::string& out, const BillHoldView& hold) {
  out += '{';
  put(out, "partId", hold.part_id);
  put(out, "deviceName", hold.device_name);
  put(out, "cashierName", hold.cashier_name);
  put_bool(out, "mine", hold.mine);
  put(out, "until", hold.until);
  out += '}';
}

}  // namespace

std::string bill_view_text(const BillView& bill) {
  std::string out;
  // Room to start with, so that a typical append needs no regrowth; it does not limit the length.
  out.reserve(4096);
  out += '{';
  put(out, "orderLocalId", bill.order_local_id);
  pos::put_value(out, "split", split_request_json(bill.split));
  put_bool(out, "locked", bill.locked);
  put_list(out, "parts", bill.parts, write_part);
  // None is written as null, which keeps it apart from a list that is present but empty.
  if (bill.equal_amounts) {
    put(out, "equalAmounts", *bill.equal_amounts);
  } else {
    put_null(out, "equalAmounts");
  }
  put(out, "paidParts", bill.paid_parts);
  put(out, "total", bill.total);
  put(out, "paid", bill.paid);
  put(out, "due", bill.due);
  append_key(out, "shareErrors");
  out += '{';
  // These keys are data, not fixed names, so they go through the escaping helper. The message must
  // follow its key directly, with nothing appended between them. With no errors the object stays
  // {}.
  for (const auto& [key, message] : bill.share_errors) {
    pos::append_escaped_key(out, key);
    pos::escape_json_string(message, out);
  }
  out += '}';
  put_list(out, "holds", bill.holds, write_hold);
  // The key is omitted when there is no value, while the optional members above are written as
  // null.
  if (bill.credit_so_far) pos::put_value(out, "creditSoFar", credit_so_far_json(*bill.credit_so_far));
  out += '}';
  return out;
}

}  // namespace restaurant
