/*
 * Writes the cancel of a House Account bill as one JSON object in a fixed key order, with the
 * print outcome last.
 */
#include "restaurant-core/src/records/credit_cancel_view.hpp"

#include "pos-core/src/records/json_or_null.hpp"

namespace restaurant {

pos::JsonValue cancel_view_json(const CancelView& view) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("returnLocalId", view.return_local_id);
  out.set("creditedToAccount", view.credited_to_account);
  out.set("refunded", view.refunded);
  // "refundMode" keeps its key and is null without a mode, whereas the three optional values after
  // "reason" lose their key when absent, so a consumer must test for the key there.
  out.set("refundMode", pos::json_or_null(view.refund_mode));
  out.set("offline", view.offline);
  out.set("approver", view.approver);
  out.set("reason", view.reason);
  if (view.new_outstanding) out.set("newOutstanding", *view.new_outstanding);
  if (view.as_of) out.set("asOf", *view.as_of);
  if (view.print) out.set("print", print_outcome_json(*view.print));
  return out;
}

}  // namespace restaurant
