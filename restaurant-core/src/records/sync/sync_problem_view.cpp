/*
 * Decides which outbox rows count as sync problems and what may be done about them, then writes
 * such an entry as JSON. The row's state is combined with what the caller knows about put-off and
 * waiting events, and rows that match none of these yield nothing. The remaining functions collect
 * texts from payments and receipts, passing over elements of the wrong type instead of failing.
 */
#include "restaurant-core/src/records/sync/sync_problem_view.hpp"

#include <utility>

#include "pos-core/src/records/json_or_null.hpp"

namespace restaurant {

namespace {

using pos::JsonValue;

bool is_dismissible_type(std::string_view type) {
  return type == "Tovira Order" || type == "Tovira Table" || type == "Tovira Menu Item";
}

void append_names(const JsonValue& receipt, std::string_view key, std::vector<std::string>& out) {
  const JsonValue* list = receipt.find(key);
  if (list == nullptr || !list->is_array()) return;
  for (const JsonValue& item : list->items()) {
    if (item.is_string()) out.push_back(item.as_string());
  }
}

}  // namespace

std::string sync_problem_kind(std::string_view aggregate_type) {
  // Both customer types share one kind, so code that must tell them apart has to test the
  // aggregate type, as sync_problem_view does.
  if (aggregate_type == "Customer" || aggregate_type == "Customer Credit Facility") return "customer";
  if (aggregate_type == "Tovira Order") return "order";
  if (aggregate_type == "Sales Invoice") return "sale";
  if (aggregate_type == "Tovira POS Shift") return "shift";
  return std::string(aggregate_type);
}

std::optional<SyncProblemView> sync_problem_view(const pos::OutboxProblemRow& row, const SyncProblemSources& sources) {
  const bool blocked = row.state == pos::OutboxState::blocked;
  const auto put_off = sources.put_off.find(row.event_id);
  const bool is_put_off = put_off != sources.put_off.end();
  // Waiting counts only when the row is neither blocked nor put off. Those two do not exclude each
  // other: a blocked row can also be marked put off.
  const bool waits = !blocked && !is_put_off && sources.waiting_for_order.contains(row.event_id);
  if (!blocked && !is_put_off && !waits) return std::nullopt;

  const bool held_back = row.last_error_code == "dependency_blocked";
  // The charge and the two flags cancel_refused and facility_refused are not filled here; they
  // keep their defaults until a caller sets them.
  SyncProblemView view{
      .event_id = row.event_id,
      .kind = sync_problem_kind(row.aggregate_type),
      .local_id = row.aggregate_local_id,
      .label = row.label,
      .error = row.last_error_text,
      .held_back = held_back,
      .dismissible = blocked && is_dismissible_type(row.aggregate_type),
      .put_off = is_put_off,
      .waits_for_order = waits,
      .created_at = row.created_at,
  };
  // The row's own error wins. The text kept with the put-off event only fills a gap, and may
  // itself be none.
  if (!view.error && is_put_off) view.error = put_off->second;
  // Rows held back by a dependency, or not blocked at all, keep both flags false. Otherwise
  // exactly one is set: with refusals from the hub, a "Sales Invoice" is refused_by_hub and not
  // retryable, while a "Customer Credit Facility" with "hub_unsupported" stays retryable.
  if (blocked && !held_back) {
    const bool always_retryable =
        row.aggregate_type == "Customer Credit Facility" && row.last_error_code == "hub_unsupported";
    view.refused_by_hub = sources.refusals_from_hub && !always_retryable;
    view.retryable = !view.refused_by_hub;
  }
  return view;
}

JsonValue sync_problem_view_json(const SyncProblemView& view) {
  JsonValue out = JsonValue::object();
  // Members are appended directly, so the order of these lines is the order of the keys, with
  // "charge" in the middle when present.
  auto& members = out.members();
  members.emplace_back("eventId", JsonValue(view.event_id));
  members.emplace_back("kind", JsonValue(view.kind));
  members.emplace_back("localId", JsonValue(view.local_id));
  members.emplace_back("label", JsonValue(view.label));
  members.emplace_back("error", pos::json_or_null(view.error));
  members.emplace_back("heldBack", JsonValue(view.held_back));
  members.emplace_back("dismissible", JsonValue(view.dismissible));
  members.emplace_back("putOff", JsonValue(view.put_off));
  members.emplace_back("waitsForOrder", JsonValue(view.waits_for_order));
  members.emplace_back("createdAt", JsonValue(view.created_at));
  if (view.charge) members.emplace_back("charge", *view.charge);
  members.emplace_back("retryable", JsonValue(view.retryable));
  members.emplace_back("refusedByHub", JsonValue(view.refused_by_hub));
  members.emplace_back("cancelRefused", JsonValue(view.cancel_refused));
  members.emplace_back("facilityRefused", JsonValue(view.facility_refused));
  return out;
}

std::vector<std::string> payment_modes_of(std::span<const JsonValue> payments) {
  std::vector<std::string> out;
  for (const JsonValue& payment : payments) {
    // The lookup is made only on objects; other rows are skipped, so the result can be shorter
    // than the payments and positions need not match.
    const JsonValue* mode = payment.is_object() ? payment.find("mode_of_payment") : nullptr;
    if (mode != nullptr && mode->is_string()) out.push_back(mode->as_string());
  }
  return out;
}

std::vector<std::string> receipt_invoice_names(std::optional<std::span<const std::string>> names,
                                               const JsonValue& receipt) {
  std::vector<std::string> out;
  if (names) out.assign(names->begin(), names->end());
  // A receipt that is no object still yields the given names. Names found in several places are
  // kept each time.
  if (!receipt.is_object()) return out;
  append_names(receipt, "invoices", out);
  append_names(receipt, "skipped", out);
  return out;
}

}  // namespace restaurant
