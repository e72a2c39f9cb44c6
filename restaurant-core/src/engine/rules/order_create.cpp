/*
 * Builds the first state of an order in memory. The header comes straight from the input, then the
 * table letter is assigned, then the items become lines, and a QR order that starts open is fired
 * at once. All steps work on one local state, so the first failing step returns its error and the
 * half-built state is dropped. Firing comes last because it needs the finished lines.
 */
#include "restaurant-core/src/engine/rules/order_create.hpp"

#include <algorithm>

#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/engine/rules/firing.hpp"
#include "restaurant-core/src/engine/rules/line_ops.hpp"
#include "restaurant-core/src/engine/rules/tables.hpp"

namespace restaurant {
namespace {

// A QR order waits for staff unless the outlet lets it through: a prepaid one
// by `qr_paid_auto_send`, any other unless `qr_requires_confirmation`.
bool starts_as_draft(const CreateInput& input, const OutletEnv& env) {
  // This flag wins over source and payment: a prepaid QR order with auto send on still starts as a
  // draft when it is set.
  if (input.needs_confirmation) return true;
  // A QR order with `qr_request` set starts open, but the same flag keeps create_order_state from
  // firing it.
  if (input.source != "qr" || input.qr_request) return false;
  return input.prepaid ? !env.qr_paid_auto_send : env.qr_requires_confirmation;
}

OrderState header_of(const CreateInput& input, const RuleContext& ctx, std::string_view device,
                     std::string_view outlet) {
  OrderState state;
  state.local_id = input.local_id;
  state.outlet = input.outlet ? *input.outlet : std::string(outlet);
  state.device = std::string(device);
  state.status = starts_as_draft(input, ctx.env) ? "draft" : "open";
  state.source = input.source;
  state.order_type = input.order_type;
  state.order_number = input.order_number;
  state.table = input.table;
  state.covers = input.covers.value_or(1);
  state.customer = input.customer;
  state.customer_name = input.customer_name;
  state.customer_phone = input.customer_phone;
  // An empty waiter name counts as none, so the state gets no waiter rather than an empty one.
  if (input.waiter && !input.waiter->empty()) state.waiter = input.waiter;
  state.notes = input.notes;
  state.opened_at = event_time_text(ctx, input.opened_at);
  state.prepaid = input.prepaid;
  state.delivery_address = input.delivery_address;
  state.delivery_address_text = input.delivery_address_text;
  state.source_platform = input.source_platform;
  state.external_order_id = input.external_order_id;
  state.qr_request = input.qr_request;
  return state;
}

}  // namespace

Result<OrderState> create_order_state(const CreateInput& input, const RuleContext& ctx, std::string_view device,
                                      std::string_view outlet, Notices& notices) {
  OrderState state = header_of(input, ctx, device, outlet);
  // A table_seq of 0 asks for no letter; the letter rule counts only numbers above 0.
  TRY(assign_table_letter(state, ctx, input.table_seq, notices));
  state.lines.reserve(input.items.size());
  for (const ItemLineInput& item : input.items) TRY(add_line(state, item, ctx, notices));

  // Tests the built lines, not the input: an order without items has no "new" line, so it is
  // neither fired nor given the notice.
  const bool has_new = std::ranges::any_of(state.lines, [](const Line& line) { return line.status == "new"; });
  if (state.source == "qr" && state.status == "open" && !state.qr_request && has_new) {
    const FireInput fire{.local_id = state.local_id, .kots = {}, .line_ids = {}, .fired_at = state.opened_at};
    TRY(fire_order(state, fire, ctx, notices));
    notices.emplace_back("QR order sent to the kitchen without staff confirmation");
  }
  return state;
}

}  // namespace restaurant
