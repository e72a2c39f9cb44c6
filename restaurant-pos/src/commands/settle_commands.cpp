#include "restaurant-pos/src/commands/settle_commands.hpp"

#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/storage.hpp"

namespace tovira::commands {

Answer settle_answer(const restaurant::SettleResult& result) {
  auto written = restaurant::settle_result_json(result);
  if (!written) return std::unexpected(restaurant::serialization_error(written.error().text()));
  return record_answer(*written);
}

pos::JsonValue cancel_view_json(const CancelView& view) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("returnLocalId", view.return_local_id);
  out.set("creditedToAccount", view.credited_to_account);
  out.set("refunded", view.refunded);
  out.set("refundMode", pos::json_or_null(view.refund_mode));
  out.set("offline", view.offline);
  out.set("approver", view.approver);
  out.set("reason", view.reason);
  if (view.new_outstanding) out.set("newOutstanding", *view.new_outstanding);
  if (view.as_of) out.set("asOf", *view.as_of);
  if (view.print) out.set("print", restaurant::print_outcome_json(*view.print));
  return out;
}

}  // namespace tovira::commands
