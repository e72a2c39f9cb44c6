/*
 * Turns the hub's typed answers into the JSON values it replies with. The reply_value overloads
 * are picked by the argument's type and take it by value, so that its parts can be moved into the
 * reply. Orders and kitchen tickets are written by the shared list helpers. A record that cannot
 * be written fails the whole reply, so the asker never receives a partial list.
 */
#include "restaurant-core/src/service/hub/hub_replies.hpp"

#include <utility>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/records/json_or_null.hpp"

namespace restaurant {

namespace {

// A record that fails to become JSON is reported as the hub's internal error, with the writer's
// text.
pos::HubError writer_error(const pos::JsonError& error) { return pos::hub_internal_error(error.text()); }

// Stops at the first ticket that fails and drops those already written. No tickets give an empty
// array.
pos::HubResult<pos::JsonValue> kots_json(const std::vector<KotRecord>& kots) {
  pos::JsonValue out = pos::JsonValue::array();
  for (const KotRecord& kot : kots) {
    auto value = kot.to_value();
    if (!value) return std::unexpected(writer_error(value.error()));
    out.push_back(std::move(*value));
  }
  return out;
}

}  // namespace

pos::HubResult<pos::JsonValue> write_orders_json(std::vector<OrderRecord> orders) {
  pos::JsonValue out = pos::JsonValue::array();
  for (const OrderRecord& order : orders) {
    auto value = order.to_value();
    if (!value) return std::unexpected(writer_error(value.error()));
    out.push_back(std::move(*value));
  }
  return out;
}

// Returns a plain value, since writing a printed ticket has no failure to pass on.
pos::JsonValue write_printed_kots_json(std::vector<PrintedKot> printed) {
  pos::JsonValue out = pos::JsonValue::array();
  for (const PrintedKot& kot : printed) out.push_back(kot.to_value());
  return out;
}

pos::HubResult<pos::JsonValue> reply_value(HubApplied applied) {
  auto orders = write_orders_json(std::move(applied.orders));
  if (!orders) return orders;
  pos::JsonValue out = pos::JsonValue::object();
  out.set("orders", std::move(*orders));
  out.set("newKots", pos::texts_json(applied.new_kots));
  return out;
}

// The order and tickets are written before the reply object is begun, as both can fail; the
// remaining fields cannot.
pos::HubResult<pos::JsonValue> reply_value(FireResult fired) {
  auto order = fired.order.to_value();
  if (!order) return std::unexpected(writer_error(order.error()));
  auto kots = kots_json(fired.kots);
  if (!kots) return kots;
  pos::JsonValue out = pos::JsonValue::object();
  out.set("order", std::move(*order));
  out.set("kots", std::move(*kots));
  out.set("printed", write_printed_kots_json(std::move(fired.printed)));
  out.set("alreadyPrinted", fired.already_printed);
  return out;
}

pos::HubResult<pos::JsonValue> reply_value(PrintOutcome outcome) { return print_outcome_json(outcome); }

pos::HubResult<pos::JsonValue> reply_value(HubApproval approval) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("token", std::move(approval.token));
  out.set("user", std::move(approval.user));
  out.set("fullName", std::move(approval.full_name));
  return out;
}

pos::HubResult<pos::JsonValue> reply_value(HubStatusView status) { return status.to_value(); }

pos::HubResult<pos::JsonValue> reply_value(Hold hold) { return hold_to_value(hold); }

// The paid pairs become an object keyed by part, while the payments stay an array in their order.
// With nothing paid yet these are an empty object and an empty array.
pos::HubResult<pos::JsonValue> reply_value(StoredBill progress) {
  pos::JsonValue paid = pos::JsonValue::object();
  for (auto& [part, invoice] : progress.paid) paid.set(part, std::move(invoice));
  pos::JsonValue payments = pos::JsonValue::array();
  for (pos::JsonValue& payment : progress.payments) payments.push_back(std::move(payment));
  pos::JsonValue out = pos::JsonValue::object();
  out.set("request", std::move(progress.request));
  out.set("paid", std::move(paid));
  out.set("paid_amount", std::move(progress.paid_amount));
  out.set("payments", std::move(payments));
  return out;
}

// The snapshot is written as text and parsed back, so the reply has exactly the shape its
// serializer gives. A parse failure becomes an internal error.
pos::HubResult<pos::JsonValue> reply_value(OutletSnapshot snapshot) {
  auto value = pos::parse_json(serialize_outlet_snapshot(snapshot));
  if (!value) return std::unexpected(writer_error(value.error()));
  return std::move(*value);
}

}  // namespace restaurant
