/*
 * Writes an order's state as JSON text, reads it back, and turns a stored row into a StoredOrder.
 * The writers and readers mirror each other: to_json nests write_line, write_modifier and
 * write_kot, while from_json goes through read_order_state to read_line, read_modifier and
 * read_kot. Both sides are tied only by their key names, so a field has to appear under the same
 * key in each. StoredOrder::from_row is where storage meets this code: it asks the state memo
 * first, by the row's JSON text, and parses only when the memo has no state for it.
 */
#include "restaurant-core/src/engine/state/order_state.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/member_writer.hpp"
#include "pos-core/src/json/number_text.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/json_keys.hpp"
#include "restaurant-core/src/engine/state/order_state_memo.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

// An exact, case-sensitive comparison with the entries of kLiveOrderStatuses, so a status missing
// from that list counts as not live.
bool is_live_order_status(std::string_view status) {
  return std::ranges::find(kLiveOrderStatuses, status) != kLiveOrderStatuses.end();
}

using pos::Decimal;
using pos::field;
using pos::JsonResult;
using pos::JsonValue;

namespace {

// ---- Writing ----

using pos::append_integer;
using pos::append_key;
using pos::put;
using pos::put_bool;
using pos::put_list;

// A decimal's text is digits, a point and a sign: nothing to escape.
void append_decimal(std::string& out, const Decimal& value) {
  // Quoted so that the amount stays text: a bare JSON number could pass through a double in some
  // reader and lose digits.
  out += '"';
  out += value.to_string();
  out += '"';
}

// Joins the pos::put overloads brought in above, so decimals are written with the same call as
// other fields. The separating comma is left to append_key, as none is written here.
void put(std::string& out, const pos::JsonKey& name, const Decimal& value) {
  append_key(out, name);
  append_decimal(out, value);
}

void write_modifier(std::string& out, const Modifier& modifier) {
  out += '{';
  put(out, "group", modifier.group);
  put(out, "option", modifier.option);
  put(out, "name", modifier.name);
  put(out, "price_delta", modifier.price_delta);
  put(out, "item_code", modifier.item_code);
  put(out, "qty", modifier.qty);
  out += '}';
}

// Stores qty and rate, and through write_modifier each modifier's price_delta and qty, but no line
// amount; that exists only in OrderLineRecord.
void write_line(std::string& out, const Line& line) {
  out += '{';
  put(out, "line_id", line.line_id);
  put(out, "item_code", line.item_code);
  put(out, "item_name", line.item_name);
  put(out, "qty", line.qty);
  put(out, "uom", line.uom);
  put(out, "rate", line.rate);
  put_list(out, "modifiers", line.modifiers, write_modifier);
  put(out, "notes", line.notes);
  put(out, "seat", line.seat);
  put(out, "course", line.course);
  put(out, "station", line.station);
  put(out, "source", line.source);
  put(out, "status", line.status);
  put(out, "kot", line.kot);
  put(out, "kot_no", line.kot_no);
  put_bool(out, "refired", line.refired);
  put(out, "sent_at", line.sent_at);
  put(out, "ready_at", line.ready_at);
  put(out, "served_at", line.served_at);
  put(out, "void_reason", line.void_reason);
  put(out, "voided_by", line.voided_by);
  put(out, "approved_by", line.approved_by);
  put(out, "voided_at", line.voided_at);
  // Widened to 64 bits explicitly; the braces make a narrowing conversion a compile error.
  put(out, "share_count", std::int64_t{line.share_count});
  // append_decimal serves as the element writer, so each share quantity is a quoted string, the
  // form read_state_decimal takes back.
  put_list(out, "share_qtys", line.share_qtys, append_decimal);
  // The map's order is the numeric order of the shares.
  append_key(out, "paid_shares");
  out += '{';
  bool first = true;
  // JSON keys must be strings, so the share number is put in quotes by hand and the commas are
  // tracked with `first`. Shares 2 and 1, paid by invoices B and A, come out as {"1":"A","2":"B"};
  // with no paid shares the result is {}.
  for (const auto& [share, invoice] : line.paid_shares) {
    if (!first) out += ',';
    first = false;
    out += '"';
    append_integer(out, share);
    out += "\":";
    pos::escape_json_string(invoice, out);
  }
  out += '}';
  out += '}';
}

// Includes line_ids, which KotRecord lacks, so a ticket in the stored state and a ticket record
// are different forms and are not read by each other's reader.
void write_kot(std::string& out, const Kot& kot) {
  out += '{';
  put(out, "local_id", kot.local_id);
  put(out, "station", kot.station);
  put(out, "line_ids", kot.line_ids);
  put(out, "status", kot.status);
  put_bool(out, "rush", kot.rush);
  put_bool(out, "refire", kot.refire);
  put(out, "printed_no", kot.printed_no);
  put(out, "printed_at", kot.printed_at);
  put(out, "print_count", kot.print_count);
  put(out, "fired_at", kot.fired_at);
  put(out, "bumped_at", kot.bumped_at);
  put(out, "kot_no", kot.kot_no);
  out += '}';
}

// ---- Reading ----

JsonResult<Decimal> invalid_decimal(const JsonValue& value) {
  // The message repeats the refused value as JSON, so a string shows with its quotes: "abc" gives
  // invalid decimal: "abc".
  return std::unexpected(pos::json_error_at(value, "invalid decimal: " + pos::write_json(value)));
}

// Share numbers: decimal digits within u32; an empty key or a sign is refused.
JsonResult<std::map<std::uint32_t, std::string>> read_paid_shares(const JsonValue& value) {
  if (!value.is_object()) return std::unexpected(pos::invalid_type(value, "a map"));
  std::map<std::uint32_t, std::string> out;
  for (const auto& [share_key, invoice] : value.members()) {
    std::uint32_t share = 0;
    const char* begin = share_key.data();
    const char* end = begin + share_key.size();
    // from_chars skips no spaces, accepts no plus sign and reports overflow, and stop tells how
    // far it got. "12" gives 12; "12a" stops before the end; "4294967296" is one past the u32
    // range. Leading zeros pass, so "1" and "01" name the same share.
    const auto [stop, fault] = std::from_chars(begin, end, share);
    if (share_key.empty() || share_key.front() == '-' || fault != std::errc{} || stop != end) {
      pos::JsonError error = pos::invalid_value(JsonValue(share_key), "a share number (u32)");
      // The JsonValue made from the key has no place in the source text, so the error borrows the
      // line and column of the invoice beside it.
      error.line = invoice.line();
      error.column = invoice.column();
      return std::unexpected(std::move(error));
    }
    TRY_ASSIGN(std::string name, pos::read_string(invoice));
    // A repeated share keeps the later invoice.
    out.insert_or_assign(share, std::move(name));
  }
  return out;
}

}  // namespace

// Takes a decimal as a JSON string or a JSON number and sends both through numeral_decimal as
// text, so "2.5" and 2.5 follow one path. Text that is no numeral gives the invalid decimal error;
// another kind of value, such as true or null, gives a type error instead.
JsonResult<Decimal> read_state_decimal(const JsonValue& value) {
  if (value.is_string() || value.is_number()) {
    if (auto read = pos::numeral_decimal(value.is_string() ? value.as_string() : pos::number_text(value))) return *read;
    return invalid_decimal(value);
  }
  return std::unexpected(pos::invalid_type(value, "a decimal"));
}

JsonResult<Modifier> read_modifier(const JsonValue& value) {
  static constexpr std::string_view kExpecting = "struct Modifier";
  // Checked before read_record so that only an object is accepted; the order record's readers also
  // take a positional array, the stored state does not.
  TRY(pos::require_object(value, kExpecting));
  Modifier out;
  // Decimal fields name read_state_decimal explicitly, while the others use the default reader for
  // their type. An error returns through TRY, so a half-filled modifier never reaches the caller.
  TRY(pos::read_record(value, {.expecting = kExpecting}, field("group", out.group), field("option", out.option),
                       field("name", out.name), field("price_delta", out.price_delta, read_state_decimal),
                       field("item_code", out.item_code), field("qty", out.qty, read_state_decimal)));
  return out;
}

JsonResult<Line> read_line(const JsonValue& value) {
  static constexpr std::string_view kExpecting = "struct Line";
  TRY(pos::require_object(value, kExpecting));
  Line out;
  // read_record wants a reader for the whole field, so these lambdas wrap read_list around the
  // reader of one element.
  const auto read_modifiers = [](const JsonValue& list) { return pos::read_list(list, read_modifier); };
  const auto read_share_qtys = [](const JsonValue& list) { return pos::read_list(list, read_state_decimal); };
  TRY(pos::read_record(
      value, {.expecting = kExpecting}, field("line_id", out.line_id), field("item_code", out.item_code),
      field("item_name", out.item_name), field("qty", out.qty, read_state_decimal), field("uom", out.uom),
      field("rate", out.rate, read_state_decimal), field("modifiers", out.modifiers, read_modifiers),
      field("notes", out.notes), field("seat", out.seat), field("course", out.course), field("station", out.station),
      field("source", out.source), field("status", out.status), field("kot", out.kot), field("kot_no", out.kot_no),
      field("refired", out.refired), field("sent_at", out.sent_at), field("ready_at", out.ready_at),
      field("served_at", out.served_at), field("void_reason", out.void_reason), field("voided_by", out.voided_by),
      field("approved_by", out.approved_by), field("voided_at", out.voided_at), field("share_count", out.share_count),
      field("share_qtys", out.share_qtys, read_share_qtys), field("paid_shares", out.paid_shares, read_paid_shares)));
  return out;
}

// The counterpart of write_kot; its twelve keys must stay the same as the ones written there.
JsonResult<Kot> read_kot(const JsonValue& value) {
  static constexpr std::string_view kExpecting = "struct Kot";
  TRY(pos::require_object(value, kExpecting));
  Kot out;
  TRY(pos::read_record(value, {.expecting = kExpecting}, field("local_id", out.local_id), field("station", out.station),
                       field("line_ids", out.line_ids), field("status", out.status), field("rush", out.rush),
                       field("refire", out.refire), field("printed_no", out.printed_no),
                       field("printed_at", out.printed_at), field("print_count", out.print_count),
                       field("fired_at", out.fired_at), field("bumped_at", out.bumped_at),
                       field("kot_no", out.kot_no)));
  return out;
}

// Reads the top level by key and hands lines and kots to their own readers. A key written by
// to_json but not listed here would lose its value the next time the order is read and stored.
JsonResult<OrderState> read_order_state(const JsonValue& value) {
  static constexpr std::string_view kExpecting = "struct OrderState";
  TRY(pos::require_object(value, kExpecting));
  OrderState out;
  const auto read_lines = [](const JsonValue& list) { return pos::read_list(list, read_line); };
  const auto read_kots = [](const JsonValue& list) { return pos::read_list(list, read_kot); };
  TRY(pos::read_record(
      value, {.expecting = kExpecting}, field("local_id", out.local_id), field("outlet", out.outlet),
      field("device", out.device), field("status", out.status), field("source", out.source),
      field("order_type", out.order_type), field("order_number", out.order_number), field("table", out.table),
      field("table_seq", out.table_seq), field("table_order_label", out.table_order_label), field("covers", out.covers),
      field("customer", out.customer), field("customer_name", out.customer_name),
      field("customer_phone", out.customer_phone), field("waiter", out.waiter), field("notes", out.notes),
      field("opened_at", out.opened_at), field("billed_at", out.billed_at), field("paid_at", out.paid_at),
      field("closed_at", out.closed_at), field("void_reason", out.void_reason), field("voided_by", out.voided_by),
      field("merged_into", out.merged_into), field("prepaid", out.prepaid),
      field("delivery_address", out.delivery_address), field("delivery_address_text", out.delivery_address_text),
      field("delivery_driver", out.delivery_driver), field("delivery_driver_name", out.delivery_driver_name),
      field("delivery_status", out.delivery_status), field("delivery_assigned_at", out.delivery_assigned_at),
      field("out_for_delivery_at", out.out_for_delivery_at), field("delivered_at", out.delivered_at),
      field("returned_at", out.returned_at), field("source_platform", out.source_platform),
      field("external_order_id", out.external_order_id), field("qr_request", out.qr_request),
      field("invoiced", out.invoiced), field("invoiced_total", out.invoiced_total, read_state_decimal),
      field("sales_invoice", out.sales_invoice), field("settled_invoices", out.settled_invoices),
      field("lines", out.lines, read_lines), field("removed", out.removed), field("kots", out.kots, read_kots)));
  return out;
}

std::string OrderState::to_json() const {
  std::string out;
  // An estimate that saves regrowth, not a limit: 10 lines and 2 tickets reserve 1024 + 6400 + 512
  // = 7936 bytes, and longer text still grows the string.
  out.reserve(1024 + lines.size() * 640 + kots.size() * 256);
  // The keys go out in this fixed order, not sorted as in OrderRecord::to_value. The subtotal,
  // back-office name and modified stamp are not part of this text; the last two come from the row
  // in from_row.
  out += '{';
  put(out, "local_id", local_id);
  put(out, "outlet", outlet);
  put(out, "device", device);
  put(out, "status", status);
  put(out, "source", source);
  put(out, "order_type", order_type);
  put(out, "order_number", order_number);
  put(out, "table", table);
  put(out, "table_seq", table_seq);
  put(out, "table_order_label", table_order_label);
  put(out, "covers", covers);
  put(out, "customer", customer);
  put(out, "customer_name", customer_name);
  put(out, "customer_phone", customer_phone);
  put(out, "waiter", waiter);
  put(out, "notes", notes);
  put(out, "opened_at", opened_at);
  put(out, "billed_at", billed_at);
  put(out, "paid_at", paid_at);
  put(out, "closed_at", closed_at);
  put(out, "void_reason", void_reason);
  put(out, "voided_by", voided_by);
  put(out, "merged_into", merged_into);
  put_bool(out, "prepaid", prepaid);
  put(out, "delivery_address", delivery_address);
  put(out, "delivery_address_text", delivery_address_text);
  put(out, "delivery_driver", delivery_driver);
  put(out, "delivery_driver_name", delivery_driver_name);
  put(out, "delivery_status", delivery_status);
  put(out, "delivery_assigned_at", delivery_assigned_at);
  put(out, "out_for_delivery_at", out_for_delivery_at);
  put(out, "delivered_at", delivered_at);
  put(out, "returned_at", returned_at);
  put(out, "source_platform", source_platform);
  put(out, "external_order_id", external_order_id);
  put(out, "qr_request", qr_request);
  put_bool(out, "invoiced", invoiced);
  put(out, "invoiced_total", invoiced_total);
  put(out, "sales_invoice", sales_invoice);
  put(out, "settled_invoices", settled_invoices);
  put_list(out, "lines", lines, write_line);
  put(out, "removed", removed);
  put_list(out, "kots", kots, write_kot);
  out += '}';
  return out;
}

// Parse errors and field errors both come back as the JsonResult's error, which from_row turns
// into a serialization error.
JsonResult<OrderState> OrderState::from_json(std::string_view text) {
  return pos::read_json_text(text, read_order_state);
}

// The state comes from the row's JSON, while the sync fields, erp_name and modified are moved from
// the row's own columns. The row is taken by value, so a caller that still needs it must pass a
// copy.
Result<StoredOrder> StoredOrder::from_row(OrderRow row, bool to_change) {
  // to_change selects how the memo is asked: take_order_state for a state about to be changed,
  // recall_order_state for one only read. Either may give nothing, and then the text is parsed
  // below.
  std::optional<OrderState> state = to_change ? take_order_state(row.state_json) : recall_order_state(row.state_json);
  if (!state) {
    auto read = OrderState::from_json(row.state_json);
    if (!read) return std::unexpected(serialization_error(read.error().text()));
    // Only a state read without to_change is kept, under the exact text it was parsed from. This
    // has to come before the move on the next line, which empties the parsed state.
    if (!to_change) keep_order_state(row.state_json, *read);
    state = std::move(*read);
  }
  return StoredOrder{std::move(*state), std::move(row.sync_state), std::move(row.sync_error), std::move(row.erp_name),
                     std::move(row.modified)};
}

}  // namespace restaurant
