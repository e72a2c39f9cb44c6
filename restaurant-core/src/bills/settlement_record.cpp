/*
 * Writes a settled bill part as the JSON kept with its sales invoice, reads that JSON back, and
 * applies the settlement to the stored order. The top-level members and the "bill" object are
 * built separately, and the reader needs both, since the order id, the shares and the settles flag
 * lie outside "bill". Applying first updates the bill progress, which also tells whether the
 * invoice was applied before, and then the order's own state. Both writes use the caller's
 * connection and depend on its transaction to stand or fall together.
 */
#include "restaurant-core/src/bills/settlement_record.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "restaurant-core/src/bills/bill_progress.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/engine/state/order_state_memo.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

// The statuses a settlement may turn into "paid"; an order in another status keeps it.
constexpr std::string_view kLiveUnpaid[] = {"draft", "open", "billed"};

RestaurantError validation(std::string message) { return RestaurantError(ErrorCode::validation, message); }

// Every sum of money in a settlement goes through here, so an overflow ends it with an error
// instead of storing a wrong total.
Result<pos::Decimal> summed(const pos::Decimal& a, const pos::Decimal& b) {
  auto sum = a.add(b);
  if (!sum) return std::unexpected(serialization_error("an amount is out of range"));
  return *sum;
}

// A decimal text of the bill; absent or of another type reads as 0.
Result<pos::Decimal> bill_amount(const pos::JsonValue& bill, std::string_view key) {
  const pos::JsonValue* member = bill.find(key);
  // Only a text can fail: a missing "payable" or the JSON number 12.5 gives 0, while the text
  // "abc" is refused with "bill.payable is not an amount".
  if (member == nullptr || !member->is_string()) return pos::Decimal{};
  auto read = pos::Decimal::parse(member->as_string());
  if (!read) return std::unexpected(validation(fmt::format("bill.{} is not an amount", key)));
  return *read;
}

}  // namespace

pos::JsonResult<CopyLine> read_copy_line(const pos::JsonValue& value) {
  using pos::field;
  CopyLine out;
  TRY(pos::read_record(value, {.expecting = "struct CopyLine"}, field("line_id", out.line_id),
                       field("item_code", out.item_code), field("qty", out.qty, read_state_decimal),
                       field("amount", out.amount, read_state_decimal)));
  return out;
}

pos::JsonValue copy_lines_value(const std::vector<CopyLine>& lines) {
  pos::JsonValue list = pos::JsonValue::array();
  for (const CopyLine& line : lines) {
    pos::JsonValue entry = pos::JsonValue::object();
    // The setters run in key order, here and in the two builders below; a new member belongs at
    // its sorted place.
    entry.set("amount", line.amount.to_string());
    entry.set("item_code", line.item_code);
    entry.set("line_id", line.line_id);
    entry.set("qty", line.qty.to_string());
    list.push_back(std::move(entry));
  }
  return list;
}

pos::JsonValue settlement_extension_base(std::string_view order_local_id, bool settles_order,
                                         const std::vector<ShareRef>& shares, const std::optional<std::string>& table,
                                         std::int64_t covers, const std::optional<std::string>& waiter,
                                         const std::vector<std::string>& line_ids) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("covers", covers);
  // Empty lists and absent options leave their key out instead of writing null or []. The reader
  // takes a missing "shares" as no shares.
  if (!line_ids.empty()) out.set("line_ids", pos::texts_json(line_ids));
  out.set("order_local_id", order_local_id);
  out.set("settles_order", settles_order);
  if (!shares.empty()) {
    pos::JsonValue list = pos::JsonValue::array();
    for (const ShareRef& share : shares) {
      pos::JsonValue entry = pos::JsonValue::object();
      entry.set("line_id", share.line_id);
      entry.set("share_no", share.share_no);
      list.push_back(std::move(entry));
    }
    out.set("shares", std::move(list));
  }
  if (table) out.set("table", *table);
  if (waiter) out.set("waiter", *waiter);
  return out;
}

// Holds two amounts that must not be swapped: "amount" is what the bill progress counts as paid,
// "payable" is what the order counts as invoiced. Copy lines are written whenever the option is
// set, so an empty list stays distinct from none.
pos::JsonValue settlement_bill_value(const Settlement& settlement, std::string_view receipt_no) {
  const PendingSettlement& pending = settlement.pending;
  pos::JsonValue bill = pos::JsonValue::object();
  bill.set("amount", pending.amount.to_string());
  if (pending.copy_lines) bill.set("copy_lines", copy_lines_value(*pending.copy_lines));
  bill.set("earlier_amount", pending.earlier_amount.to_string());
  bill.set("equal_parts", pos::texts_json(pending.equal_parts));
  bill.set("part_id", pending.part_id);
  bill.set("payable", settlement.payable.to_string());
  bill.set("receipt_no", receipt_no);
  bill.set("request", pending.request);
  return bill;
}

Result<std::string> bill_text_field(const pos::JsonValue& object, std::string_view key) {
  const pos::JsonValue* member = object.find(key);
  if (member != nullptr && member->is_string()) {
    // A text of blanks only counts as missing, so an id taken from here is never empty.
    const std::string_view trimmed = pos::trim(member->as_string());
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::unexpected(validation(fmt::format("bill.{} is missing", key)));
}

std::optional<ShareRef> share_ref_from_json(const pos::JsonValue& value) {
  if (!value.is_object()) return std::nullopt;
  const pos::JsonValue* line_id = value.find("line_id");
  const pos::JsonValue* share_no = value.find("share_no");
  if (line_id == nullptr || !line_id->is_string() || share_no == nullptr || !share_no->is_integer()) {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> number = share_no->as_uint64();
  // The range is checked before the cast: 4294967296 would otherwise wrap to 0 and mark a
  // different share as paid.
  if (!number || *number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return ShareRef{line_id->as_string(), static_cast<std::uint32_t>(*number)};
}

std::optional<std::string> bill_receipt_no(const pos::JsonValue& extension) {
  const pos::JsonValue* bill = extension.is_object() ? extension.find("bill") : nullptr;
  if (bill == nullptr || !bill->is_object()) return std::nullopt;
  const pos::JsonValue* receipt = bill->find("receipt_no");
  // An empty receipt number reads as none, so callers need not tell the two apart.
  if (receipt == nullptr || !receipt->is_string() || receipt->as_string().empty()) return std::nullopt;
  return receipt->as_string();
}

Result<std::optional<Settlement>> read_relayed_settlement(std::string_view invoice_local_id,
                                                          const pos::JsonValue& extension) {
  const pos::JsonValue* bill = extension.is_object() ? extension.find("bill") : nullptr;
  // No "bill" object is a normal outcome, not an error: the result is an empty option and the
  // caller has nothing to apply.
  if (bill == nullptr || !bill->is_object()) return std::nullopt;

  Settlement out;
  out.invoice_local_id = std::string(invoice_local_id);
  PendingSettlement& pending = out.pending;
  // The order id and the part id are required, because applying the settlement looks up the order
  // by one and marks the other as paid. Without either the whole read fails.
  TRY_ASSIGN(pending.order_local_id, bill_text_field(extension, "order_local_id"));
  if (const pos::JsonValue* shares = extension.find("shares"); shares != nullptr && shares->is_array()) {
    for (const pos::JsonValue& item : shares->items()) {
      // A malformed share is skipped and the others are kept; the same goes for equal parts that
      // are not texts.
      if (auto share = share_ref_from_json(item)) pending.shares.push_back(std::move(*share));
    }
  }
  TRY_ASSIGN(out.payable, bill_amount(*bill, "payable"));
  TRY_ASSIGN(pending.part_id, bill_text_field(*bill, "part_id"));
  if (const pos::JsonValue* parts = bill->find("equal_parts"); parts != nullptr && parts->is_array()) {
    for (const pos::JsonValue& item : parts->items()) {
      if (item.is_string()) pending.equal_parts.push_back(item.as_string());
    }
  }
  TRY_ASSIGN(pending.amount, bill_amount(*bill, "amount"));
  TRY_ASSIGN(pending.earlier_amount, bill_amount(*bill, "earlier_amount"));
  const pos::JsonValue* settles = extension.find("settles_order");
  // Only an explicit false keeps the order open. A missing or non-boolean member means true,
  // although the struct's own default is false.
  pending.settles_order = settles == nullptr || !settles->is_bool() || settles->as_bool();
  if (const pos::JsonValue* request = bill->find("request")) pending.request = *request;
  if (const pos::JsonValue* copies = bill->find("copy_lines"); copies != nullptr && copies->is_array()) {
    auto lines = pos::read_list(*copies, read_copy_line);
    // One unreadable line drops the whole list, leaving the option unset, and the settlement is
    // still read.
    if (lines) pending.copy_lines = std::move(*lines);
  }
  return out;
}

Result<bool> apply_settlement(pos::Connection& connection, const Settlement& settlement, pos::Instant now,
                              SettledOrder* shown) {
  const PendingSettlement& pending = settlement.pending;
  TRY_ASSIGN(std::optional<BillProgress> stored, load_order_bill(connection, pending.order_local_id));
  // The first settlement of an order has no stored progress, so one is started from the request in
  // force with "0" paid.
  BillProgress progress = stored ? std::move(*stored) : BillProgress{pending.request, {}, "0", {}};
  // Makes a repeat harmless: each applied invoice is entered under its part id further down, so a
  // second run finds it here and leaves before any write or sum.
  for (const auto& [part, invoice] : progress.paid) {
    if (invoice == settlement.invoice_local_id) return false;
  }

  // Must run before the loop that marks the equal parts as paid, or every id would be found. With
  // 20.00 paid earlier and 10.00 now, a progress that lacks those parts goes from 0 to 30.00; one
  // that already holds them with 20.00 adds only 10.00 and also ends at 30.00.
  const bool earlier_unknown = std::any_of(pending.equal_parts.begin(), pending.equal_parts.end(),
                                           [&](const std::string& id) { return !progress.paid.contains(id); });
  const pos::Decimal extra = earlier_unknown ? pending.earlier_amount : pos::Decimal{};
  // Earlier equal parts are pointed at this invoice too, replacing what was entered for them,
  // since it settles them as well.
  for (const std::string& id : pending.equal_parts) progress.paid[id] = settlement.invoice_local_id;
  progress.paid[pending.part_id] = settlement.invoice_local_id;
  // A stored text that does not parse counts as 0 and does not stop the settlement.
  const pos::Decimal paid_before = pos::Decimal::parse(progress.paid_amount).value_or(pos::Decimal{});
  TRY_ASSIGN(const pos::Decimal with_extra, summed(paid_before, extra));
  TRY_ASSIGN(const pos::Decimal paid_now, summed(with_extra, pending.amount));
  progress.paid_amount = paid_now.to_string();
  progress.payments.clear();
  // Saved before the order is loaded, so the progress is recorded even when there turns out to be
  // no order row.
  TRY(save_order_bill(connection, pending.order_local_id, progress, now));

  // The state is changed and saved here, and the saved one kept for the next
  // read in its place: neither is copied.
  Result<StoredOrder> row = load_order_to_change(connection, pending.order_local_id);
  // A missing order row still counts as applied, with `shown` left without a record. Any other
  // load error is passed on by the next line.
  if (!row && row.error().code == ErrorCode::not_found) return true;
  TRY(row);
  OrderState& order = row->state;
  for (const ShareRef& share : pending.shares) {
    const auto line = std::find_if(order.lines.begin(), order.lines.end(),
                                   [&](const Line& candidate) { return candidate.line_id == share.line_id; });
    // A line no longer on the order is passed over; the invoice total below still counts the full
    // payable.
    if (line != order.lines.end()) line->paid_shares[share.share_no] = settlement.invoice_local_id;
  }
  order.invoiced = true;
  // Adds the payable, not the part's amount: the invoiced total follows what invoices charge,
  // while the bill progress follows what was paid.
  TRY_ASSIGN(order.invoiced_total, summed(order.invoiced_total, settlement.payable));
  order.sales_invoice = settlement.invoice_local_id;
  // `sales_invoice` holds just the latest invoice, this list every one of them, each entered once.
  if (std::find(order.settled_invoices.begin(), order.settled_invoices.end(), settlement.invoice_local_id) ==
      order.settled_invoices.end()) {
    order.settled_invoices.push_back(settlement.invoice_local_id);
  }
  // A part that leaves the bill open still sets the invoice fields above but not the status. A
  // `paid_at` already present is kept, so the first time of payment stands.
  if (pending.settles_order &&
      std::find(std::begin(kLiveUnpaid), std::end(kLiveUnpaid), order.status) != std::end(kLiveUnpaid)) {
    order.status = "paid";
    if (!order.paid_at) order.paid_at = pos::format_utc_millis(now);
  }
  // In its record's forms, as the engine stores an order: the hub's copy a
  // terminal reads back is this text.
  const pos::Result<std::optional<std::uint32_t>> precision =
      shown != nullptr ? pos::Result<std::optional<std::uint32_t>>(shown->precision)
                       : pos::cached_currency_precision(connection);
  // Without a known precision the order is stored with its amounts as they are; a failed lookup
  // does not fail the settlement.
  if (precision && *precision) hold_in_record_forms(order, **precision);
  // As `save_order_state` saves it, with the record made before the state is
  // kept, so that neither is copied; its modification time is the one the row
  // was written with.
  TRY_ASSIGN(WrittenOrder written, write_order_state(connection, order, now));
  // Has to come before the state is moved away below. A record that cannot be made is left out
  // without an error, as the order is already written by then.
  if (shown != nullptr) {
    auto record = order_record_from_state(order, row->erp_name, written.saved_at, shown->precision);
    if (record) shown->record = std::move(*record);
  }
  // Hands over both the written text and the state, so neither `written.text` nor `order` may be
  // read after this.
  keep_order_state(std::move(written.text), std::move(order));
  return true;
}

}  // namespace restaurant
