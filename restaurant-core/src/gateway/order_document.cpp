/*
 * Checks order events that paired devices send to the outlet hub, applies them to the hub's own
 * copy of the order, and builds small pieces of order payloads. ingest_terminal_order_event leads
 * the way: device type, manager approvals, owner, application, then the label and dependency for
 * the queue. A failure at one step returns at once, so the later steps do not run.
 * OrderPushHandler passes answers, sync states and dismissals on to other functions and holds the
 * running service's hooks and notifier; without hooks an event can still be labelled, but it is
 * not applied.
 */
#include "restaurant-core/src/gateway/order_document.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"
#include "restaurant-core/src/engine/apply_event.hpp"
#include "restaurant-core/src/engine/hub_approvals.hpp"
#include "restaurant-core/src/engine/state/line_stations.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/gateway/hub_extension.hpp"
#include "restaurant-core/src/gateway/order_sync.hpp"
#include "restaurant-core/src/records/setup/device_type.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {
namespace {

constexpr std::array<std::string_view, 6> kOrderOperations = {"create", "update", "fire", "void", "transfer", "close"};
constexpr std::array<std::string_view, 5> kKitchenOps = {"status", "kot_bump", "kot_recall", "kot_rush", "kot_printed"};
// "void" is left out, and "close" is judged separately in check_waiter_phone before this list is
// used.
constexpr std::array<std::string_view, 4> kWaiterOperations = {"create", "update", "fire", "transfer"};
// "price" is not among them, so a waiter phone's price change is refused before approvals are
// looked up. "status" is limited further, to the value "served".
constexpr std::array<std::string_view, 11> kWaiterOps = {"add",    "remove", "qty",  "notes",  "modifiers",  "seat",
                                                         "course", "header", "bill", "status", "kot_printed"};

bool listed(std::span<const std::string_view> names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

pos::CoreError validation(std::string text) { return pos::CoreError::validation(std::move(text)); }

// The op name of an element of "ops": the empty text when it has none.
std::string_view op_name(const pos::JsonValue& op) {
  // The returned view borrows the text held in `op`, so it must not outlive the payload or a
  // change to it.
  const pos::JsonValue* name = op.is_object() ? op.find("op") : nullptr;
  return name != nullptr && name->is_string() ? std::string_view(name->as_string()) : std::string_view();
}

// Null when the payload is not an object or its "ops" is not an array; otherwise a pointer into
// the payload itself.
const pos::JsonValue* ops_list(const pos::JsonValue& payload) {
  const pos::JsonValue* ops = payload.is_object() ? payload.find("ops") : nullptr;
  return ops != nullptr && ops->is_array() ? ops : nullptr;
}

pos::Result<void> check_kitchen_display(const pos::HubEventContext& event) {
  constexpr std::string_view kRefusal = "A kitchen display only moves items through the kitchen";
  if (event.operation != "update") return std::unexpected(validation(std::string(kRefusal)));
  if (const pos::JsonValue* ops = ops_list(event.payload)) {
    for (const pos::JsonValue& op : ops->items()) {
      // One op outside the list refuses the whole event. An op without a name yields the empty
      // text, which is not in the list, so it is refused too.
      if (!op.is_object() || !listed(kKitchenOps, op_name(op)))
        return std::unexpected(validation(std::string(kRefusal)));
    }
  }
  return {};
}

pos::Result<void> check_waiter_phone(const pos::HubEventContext& event) {
  // A close is judged by "settled_by": a missing or empty list passes, a list with a single entry
  // already counts as taking payment.
  if (event.operation == "close") {
    const pos::JsonValue* settled = event.payload.is_object() ? event.payload.find("settled_by") : nullptr;
    if (settled != nullptr && settled->is_array() && !settled->items().empty()) {
      return std::unexpected(validation("A waiter phone takes no payments"));
    }
    return {};
  }
  if (!listed(kWaiterOperations, event.operation)) {
    return std::unexpected(validation(fmt::format("A waiter phone cannot {} an order", event.operation)));
  }
  // The operations "create", "fire" and "transfer" are settled by their name; only an update has
  // its ops examined.
  if (event.operation != "update") return {};
  if (const pos::JsonValue* ops = ops_list(event.payload)) {
    for (const pos::JsonValue& op : ops->items()) {
      const std::string_view name = op_name(op);
      if (!listed(kWaiterOps, name)) {
        return std::unexpected(validation(fmt::format("A waiter phone cannot change an order with {}", name)));
      }
      // Looked up for "status" ops only. A missing or non-text status is refused in the same way
      // as a value other than "served".
      const pos::JsonValue* status = name == "status" ? op.find("status") : nullptr;
      if (name == "status" && (status == nullptr || !status->is_string() || status->as_string() != "served")) {
        return std::unexpected(validation("A waiter phone only marks items served"));
      }
    }
  }
  return {};
}

pos::Result<void> check_device_type(const pos::HubEventContext& event) {
  // A type that was not confirmed and one that does not parse both end as none, and both are
  // refused.
  const auto type = event.confirmed_type ? parse_device_type(*event.confirmed_type) : std::nullopt;
  if (!type)
    return std::unexpected(pos::CoreError::server("A manager has not confirmed this device on the outlet hub yet"));
  switch (*type) {
    case DeviceType::kds: return check_kitchen_display(event);
    case DeviceType::waiter: return check_waiter_phone(event);
    case DeviceType::restaurant_pos: return {};
  }
  return {};
}

// Builds the one refusal used both when no approval is found and when a found one can no longer be
// spent, so the device sees the same message for either.
pos::CoreError no_hub_approval(const pos::HubEventContext& event, std::string_view approver) {
  pos::log_warn("void refused: no approval of the hub", {{"order", event.local_id}, {"approver", approver}});
  return validation(fmt::format(
      "The outlet hub did not check this manager's PIN for this till: void it again with the manager's PIN ({})",
      approver));
}

// The oldest approval the hub gave this device for the manager.
pos::Result<std::string> open_hub_approval(const pos::HubEventContext& event, pos::Connection& db,
                                           std::string_view approver, pos::Instant now) {
  // Only looks the token up; spend_hub_approval uses it later, once the other approvers have been
  // found too.
  TRY_ASSIGN(auto token, to_core(oldest_open_hub_approval(db, event.device_id, approver, now)));
  if (!token) return std::unexpected(no_hub_approval(event, approver));
  return std::move(*token);
}

pos::Result<void> spend_hub_approval(pos::Connection& db, const pos::HubEventContext& event, std::string_view approver,
                                     std::string_view token, pos::Instant now) {
  // The approval is consumed for this event's id, device and approver together. A false result
  // means nothing was spent and refuses the event.
  TRY_ASSIGN(const bool spent,
             to_core(consume_hub_approval(db, token, event.device_id, approver, event.event_id, now)));
  if (!spent) return std::unexpected(no_hub_approval(event, approver));
  return {};
}

// The environment's and the engine's refusals reach the device as
// validation errors; only an internal failure is the hub's own.
pos::CoreError hub_apply_error(const RestaurantError& error) {
  if (error.code == ErrorCode::internal) return pos::CoreError::database(error.message);
  return validation(error.message);
}

// An event of the live path leaves the orders it applied to with the path,
// which answers with them and tells of them once the intake committed. The
// event's own order's number, when it applied to it.
pos::Result<std::optional<std::string>> apply_at_hub(const OrderPushHandler& handler, const OrderServiceHooks& hooks,
                                                     pos::Connection& db, const pos::HubEventContext& event, bool live,
                                                     pos::Instant now) {
  auto env = hooks.load_outlet_env(db);
  if (!env) return std::unexpected(hub_apply_error(env.error()));
  // A missing "enabled" counts as off. The result is then none rather than an error, so the caller
  // still labels and queues the event although the hub changes no order.
  if (!json_flag(env->settings, "enabled", false)) return std::nullopt;
  // An event that did not come by the live path is marked late for the engine.
  const EventOrigin origin{.device = event.device_id, .device_short = event.device_short.value_or(""), .late = !live};
  auto applied = apply_order_event(db, *env, event.operation, event.payload, origin);
  if (!applied) {
    // A change to an order the hub does not hold is no failure here. A "create" is excepted, since
    // it needs no earlier copy, so its not_found goes back to the device as a refusal.
    if (applied.error().code == ErrorCode::not_found && event.operation != "create") {
      pos::log_info("the hub has no copy of this order: relayed only", {{"order", event.local_id}});
      return std::nullopt;
    }
    return std::unexpected(hub_apply_error(applied.error()));
  }
  std::vector<std::string> ids;
  std::optional<std::string> number;
  // One event may change several orders. Each is marked "queued", but only the event's own order
  // supplies the returned number.
  for (const OrderRecord& record : applied->records) {
    TRY(to_core(set_order_sync_state(db, record.local_id, "queued", std::nullopt, std::nullopt, now)));
    ids.push_back(record.local_id);
    if (record.local_id == event.local_id) number = record.order_number;
  }
  // With no order changed there is nothing to record or announce, and the number is still none.
  if (ids.empty()) return number;
  // Has to come before the live branch, which moves the records away while the stations are still
  // read from them here.
  TRY(store_orders_changed(db, ids, distinct_line_stations(applied->records), now));
  if (live) {
    handler.shared().live_path_event_ids.keep_orders(event.event_id, std::move(applied->records));
  } else if (const auto notifier = handler.notifier()) {
    // The notifier is held weakly, so it may be gone; the stored change stands without the
    // announcement.
    notifier->orders_changed(ids);
  }
  return number;
}

}  // namespace

OrderPushHandler::OrderPushHandler(std::shared_ptr<RestaurantSharedState> shared) : shared_(std::move(shared)) {}

// The span points at a constant array with static lifetime, so callers may keep it.
std::span<const std::string_view> OrderPushHandler::operations() const { return kOrderOperations; }

pos::Result<void> OrderPushHandler::apply_answer(pos::Connection& db, std::string_view local_id,
                                                 const pos::AnswerRecord& answer, pos::Instant now) const {
  return to_core(apply_order_answer(db, *shared_, local_id, answer, now));
}

pos::Result<void> OrderPushHandler::set_sync_state(pos::Connection& db, std::string_view local_id, pos::SyncState state,
                                                   std::optional<std::string_view> error, pos::Instant now) const {
  return to_core(mark_order_sync_state(db, *shared_, local_id, state, error, now));
}

pos::Result<pos::EventDescription> OrderPushHandler::describe_hub_event(pos::Connection& db,
                                                                        const pos::HubEventContext& context) const {
  return ingest_terminal_order_event(*this, db, context);
}

pos::Result<std::set<std::string>> OrderPushHandler::on_dismiss(pos::WriteContext& context,
                                                                const pos::DismissedChange& change) const {
  return to_core(dismiss_refused_order_change(context.connection, *shared_, change, context.now));
}

void OrderPushHandler::set_hooks(std::shared_ptr<const OrderServiceHooks> hooks) const {
  const std::lock_guard lock(hooks_mutex_);
  hooks_ = std::move(hooks);
}

// Hands out a shared owner taken under the lock: an event already running keeps its hooks alive
// even if set_hooks clears them meanwhile.
std::shared_ptr<const OrderServiceHooks> OrderPushHandler::hooks() const {
  const std::lock_guard lock(hooks_mutex_);
  return hooks_;
}

void OrderPushHandler::set_notifier(std::weak_ptr<OrderChangeNotifier> notifier) const {
  // Only the first call takes effect; later ones are ignored. notifier() reads the field without
  // the mutex, so this call belongs before other threads use the handler.
  std::call_once(notifier_once_, [&] { notifier_ = std::move(notifier); });
}

// Null before a notifier is set and after it has been destroyed, so callers test the result.
std::shared_ptr<OrderChangeNotifier> OrderPushHandler::notifier() const { return notifier_.lock(); }

pos::Result<pos::EventDescription> ingest_terminal_order_event(const OrderPushHandler& handler, pos::Connection& db,
                                                               const pos::HubEventContext& context) {
  // Comes first, so an event the device may not send ends before it touches an approval or an
  // order.
  TRY(check_device_type(context));
  const auto hooks = handler.hooks();
  // None covers two cases: no hooks are set, or the service cannot tell the time yet. The owner
  // check and the application below need both the hooks and a time.
  const std::optional<pos::Instant> now = hooks ? hooks->now() : std::nullopt;
  const std::vector<std::string> approvers = order_event_approvers(context.operation, context.payload);
  // Approvals are looked up and spent against the current time, so an event that names an approver
  // cannot go on without one. Events without approvers continue and are at least labelled.
  if (!approvers.empty() && !now) return std::unexpected(pos::CoreError::server("The restaurant is starting"));
  // Every approver's approval is found before any is spent: a refused event
  // spends none.
  std::vector<std::string> tokens;
  for (const std::string& approver : approvers) {
    TRY_ASSIGN(std::string token, open_hub_approval(context, db, approver, *now));
    tokens.push_back(std::move(token));
  }
  // tokens[i] belongs to approvers[i]: the loop above adds one token per name or returns. With
  // approvers M1 and M2 and no approval for M2, that loop has already returned and M1's approval
  // is still open.
  for (std::size_t i = 0; i < approvers.size(); ++i) {
    TRY(spend_hub_approval(db, context, approvers[i], tokens[i], *now));
  }
  // The live path checked the owner already before it recorded the event.
  const bool live = handler.shared().live_path_event_ids.contains(context.event_id);
  if (!live && hooks && now) {
    TRY(to_core(hooks->check_order_owner(db, context.operation, context.payload, context.device_id, *now,
                                         handler.shared().device_reports)));
  }
  // The latest event still open in the outbox for the same order, if there is one; the new event
  // is described as depending on it.
  TRY_ASSIGN(auto dependency, pos::latest_open_outbox_event(db, kOrderDocType, context.local_id));
  std::optional<std::string> number;
  if (hooks && now) {
    TRY_ASSIGN(number, apply_at_hub(handler, *hooks, db, context, live, *now));
  }
  // The payload's number goes first, as for an order the hub did not apply.
  const pos::JsonValue* given = context.payload.find("order_number");
  // If the hub applied the event as number 12 and the payload names none, the label says 12. If
  // the payload carries a text number, or the hub gave none, order_number_for_event decides
  // instead.
  if (!number || (given != nullptr && given->is_string())) {
    number = order_number_for_event(db, context.local_id, context.payload);
  }
  // A "fire" for order 12 from a device named Till 2 reads "Order 12 · fire · Till 2"; without a
  // device name the part after the last dot is empty.
  return pos::EventDescription{
      .label = fmt::format("Order {} · {} · {}", *number, context.operation, context.device_name.value_or("")),
      .depends_on_event_id = dependency ? std::optional(std::move(dependency->event_id)) : std::nullopt,
  };
}

std::vector<std::string> order_event_approvers(std::string_view operation, const pos::JsonValue& payload) {
  std::vector<std::string> approvers;
  // Names are trimmed before they are compared, so " M1 " and "M1" count as one approver and need
  // one approval. The search is linear, which keeps the order of first mention.
  const auto add_named = [&](const pos::JsonValue& object) {
    const pos::JsonValue* approver = object.find("approved_by");
    if (approver == nullptr || !approver->is_string() || pos::is_blank(approver->as_string())) return;
    std::string name(pos::trim(approver->as_string()));
    if (std::ranges::find(approvers, name) == approvers.end()) approvers.push_back(std::move(name));
  };
  if (!payload.is_object()) return approvers;
  if (operation == "void") add_named(payload);
  if (operation != "update") return approvers;
  // Only "price" ops are read for names. Ops of price by M1, qty by M2 and price by M1 again give
  // just M1.
  if (const pos::JsonValue* ops = ops_list(payload)) {
    for (const pos::JsonValue& op : ops->items()) {
      if (op_name(op) == "price" && op.is_object()) add_named(op);
    }
  }
  return approvers;
}

std::vector<pos::JsonValue> kot_printed_ops(std::span<const PrintedKot> printed) {
  std::vector<pos::JsonValue> ops;
  for (const PrintedKot& kot : printed) {
    // One good slip is enough: a ticket marked not ok with slips {failed, ok} still gets its op,
    // while one with no success at all is skipped and so not reported as printed.
    const bool any_slip = std::ranges::any_of(kot.slips, [](const PrintedSlip& slip) { return slip.ok; });
    if (!kot.ok && !any_slip) continue;
    auto op = pos::JsonValue::object();
    op.set("kot", kot.kot);
    op.set("op", "kot_printed");
    ops.push_back(std::move(op));
  }
  return ops;
}

void mark_event_offline(pos::JsonValue& payload) {
  if (payload.is_object()) payload.set("offline", true);
}

}  // namespace restaurant
