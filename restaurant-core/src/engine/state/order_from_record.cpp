/*
 * Rebuilds the working state of an order from its stored record. Lines are converted first, then
 * tickets, then the invoiced total, and the first decimal that cannot be read ends the conversion
 * with an error. Line amounts and the subtotal are not carried over, because
 * order_record_from_state works them out again from quantities, rates and modifiers.
 */
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/write.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"

namespace restaurant {

using pos::Decimal;

// The text is trimmed before parsing, but the error quotes it as it came, escaped as a JSON
// string, after the label of the field that held it.
Result<Decimal> parse_order_decimal(std::string_view text, std::string_view label) {
  // Records come from other systems, so excess places round rather than fail.
  if (auto value = Decimal::parse_rounding_places(pos::trim(text))) return *value;
  std::string message = "restaurant_order: invalid ";
  message += label;
  message += ' ';
  pos::escape_json_string(text, message);
  return std::unexpected(RestaurantError(ErrorCode::internal, message));
}

namespace {

// Zero and negative numbers mean "no number" in these fields: 3 stays 3, while 0 becomes none.
std::optional<std::int64_t> positive(const std::optional<std::int64_t>& value) {
  if (value && *value > 0) return value;
  return std::nullopt;
}

Result<Line> line_from_record(const OrderLineRecord& record) {
  Line line;
  // Share quantities are read only when the count and the list both say the line is split. The
  // count itself is copied either way.
  if (record.share_count != 0 && !record.shares.empty()) {
    std::vector<const LineShareRecord*> shares;
    shares.reserve(record.shares.size());
    for (const LineShareRecord& share : record.shares) shares.push_back(&share);
    // The state keeps no share number beside a quantity: order_record_from_state writes position 0
    // as share 1, position 1 as share 2. The quantities must therefore be in share number order,
    // and sorting pointers leaves the record untouched.
    std::ranges::stable_sort(shares, {}, &LineShareRecord::share_no);
    line.share_qtys.reserve(shares.size());
    for (const LineShareRecord* share : shares) {
      TRY_ASSIGN(Decimal qty, parse_order_decimal(share->qty, "share qty"));
      line.share_qtys.push_back(qty);
      // Only a share with an invoice gets an entry, so a missing key means the share is unpaid. If
      // a number occurs twice, the later one in the list wins.
      if (share->sales_invoice) line.paid_shares.insert_or_assign(share->share_no, *share->sales_invoice);
    }
  }

  line.modifiers.reserve(record.modifiers.size());
  for (const LineModifierRecord& modifier : record.modifiers) {
    TRY_ASSIGN(Decimal price_delta, parse_order_decimal(modifier.price_delta, "price_delta"));
    TRY_ASSIGN(Decimal qty, parse_order_decimal(modifier.qty, "modifier qty"));
    line.modifiers.push_back(
        Modifier{modifier.group, modifier.option, modifier.name, price_delta, modifier.item_code, qty});
  }

  TRY_ASSIGN(line.qty, parse_order_decimal(record.qty, "qty"));
  TRY_ASSIGN(line.rate, parse_order_decimal(record.rate, "rate"));
  line.line_id = record.line_id;
  line.item_code = record.item_code;
  line.item_name = record.item_name;
  line.uom = record.uom;
  line.notes = record.notes;
  line.seat = positive(record.seat);
  line.course = record.course;
  line.station = record.station;
  line.source = record.source;
  line.status = record.status;
  line.kot = record.kot;
  line.kot_no = record.kot_no;
  line.refired = record.refired != 0;
  line.sent_at = record.sent_at;
  line.ready_at = record.ready_at;
  line.served_at = record.served_at;
  line.void_reason = record.void_reason;
  line.voided_by = record.voided_by;
  line.approved_by = record.approved_by;
  line.voided_at = record.voided_at;
  line.share_count = record.share_count;
  return line;
}

// A ticket record does not list its lines, so they are found through each line's ticket reference
// and kept in line order. A line without a reference matches no ticket, and a ticket that no line
// names ends with an empty list.
Kot kot_from_record(const KotRecord& record, const std::vector<OrderLineRecord>& lines) {
  Kot kot;
  kot.local_id = record.local_id;
  kot.station = record.station;
  for (const OrderLineRecord& line : lines) {
    if (line.kot == record.local_id) kot.line_ids.push_back(line.line_id);
  }
  kot.status = record.status;
  kot.rush = record.rush != 0;
  kot.refire = record.refire != 0;
  kot.printed_no = record.printed_no;
  kot.printed_at = record.printed_at;
  // A negative count is held as 0.
  kot.print_count = std::max<std::int64_t>(record.print_count, 0);
  kot.fired_at = record.fired_at;
  kot.bumped_at = record.bumped_at;
  // A ticket without a number is stored as 0, which becomes none here; order_record_from_state
  // turns none back into 0.
  kot.kot_no = positive(record.kot_no);
  return kot;
}

}  // namespace

// The outlet comes from the caller because the record has no key for it.
Result<OrderState> OrderState::from_record(const OrderRecord& record, const std::optional<std::string>& outlet) {
  OrderState state;
  state.lines.reserve(record.lines.size());
  for (const OrderLineRecord& record_line : record.lines) {
    TRY_ASSIGN(Line line, line_from_record(record_line));
    state.lines.push_back(std::move(line));
  }
  state.kots.reserve(record.kots.size());
  for (const KotRecord& kot : record.kots) state.kots.push_back(kot_from_record(kot, record.lines));
  TRY_ASSIGN(state.invoiced_total, parse_order_decimal(record.invoiced_total, "invoiced_total"));

  state.local_id = record.local_id;
  state.outlet = outlet;
  state.device = record.device;
  state.status = record.status;
  state.source = record.source;
  state.order_type = record.order_type;
  state.order_number = record.order_number;
  state.table = record.table;
  state.table_seq = positive(record.table_seq);
  state.table_order_label = record.table_order_label;
  state.covers = record.covers;
  state.customer = record.customer;
  state.customer_name = record.customer_name;
  state.customer_phone = record.customer_phone;
  state.waiter = record.waiter;
  state.notes = record.notes;
  state.opened_at = record.opened_at;
  state.billed_at = record.billed_at;
  state.paid_at = record.paid_at;
  state.closed_at = record.closed_at;
  state.void_reason = record.void_reason;
  state.voided_by = record.voided_by;
  state.merged_into = record.merged_into;
  state.prepaid = record.prepaid != 0;
  // Without a delivery record the state's delivery fields keep their initial values.
  if (const auto& delivery = record.delivery) {
    state.delivery_address = delivery->address;
    state.delivery_address_text = delivery->address_text;
    state.delivery_driver = delivery->driver;
    state.delivery_driver_name = delivery->driver_name;
    state.delivery_status = delivery->status;
    state.delivery_assigned_at = delivery->assigned_at;
    state.out_for_delivery_at = delivery->out_for_delivery_at;
    state.delivered_at = delivery->delivered_at;
    state.returned_at = delivery->returned_at;
  }
  state.source_platform = record.source_platform;
  state.external_order_id = record.external_order_id;
  state.qr_request = record.qr_request;
  // Either sign is enough: an order with an invoiced total of 12.50 counts as invoiced even when
  // it names no sales invoice.
  state.invoiced = record.sales_invoice.has_value() || state.invoiced_total > Decimal();
  state.sales_invoice = record.sales_invoice;
  state.removed = record.removed_line_ids;
  return state;
}

}  // namespace restaurant
