/*
 * Answers the restaurant commands that reach the outlet hub. OutletHubCommands::run locks the
 * service and builds a short-lived Command, whose run() switches on the command and gives a JSON
 * value or a HubError. A body checks its arguments, runs its database jobs or service calls, then
 * writes the reply. Order changes of a paired till go through record_change, which checks the
 * order and its owner, hands the event to the hub's intake and collects the orders the intake
 * applied through live_path_event_ids. attach_outlet_hub has to run for this to take effect: it
 * gives the hub extension its bodies and the order push handler its hooks, which hold the service
 * weakly.
 */
#include "restaurant-core/src/service/hub/outlet_hub_commands.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/expense_record.hpp"
#include "pos-core/src/repo/cashier.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"
#include "restaurant-core/src/bills/bill_hold_steps.hpp"
#include "restaurant-core/src/bills/bill_now_reason.hpp"
#include "restaurant-core/src/day/expense_day.hpp"
#include "restaurant-core/src/engine/hold_override.hpp"
#include "restaurant-core/src/engine/hub_approvals.hpp"
#include "restaurant-core/src/engine/order_hold.hpp"
#include "restaurant-core/src/engine/order_write.hpp"
#include "restaurant-core/src/engine/rules/tables.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/gateway/hub_extension.hpp"
#include "restaurant-core/src/gateway/order_document.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"
#include "restaurant-core/src/outlet_version.hpp"
#include "restaurant-core/src/printing/printer_store.hpp"
#include "restaurant-core/src/qr/qr_views.hpp"
#include "restaurant-core/src/records/bills/bill_request.hpp"
#include "restaurant-core/src/records/printing/printer_config.hpp"
#include "restaurant-core/src/service/credit/credit_outstanding.hpp"
#include "restaurant-core/src/service/erp_result.hpp"
#include "restaurant-core/src/service/hub/hub_replies.hpp"
#include "restaurant-core/src/service/kitchen/kitchen_queue.hpp"
#include "restaurant-core/src/service/kitchen/kitchen_ticket_queue.hpp"
#include "restaurant-core/src/service/order_jobs.hpp"
#include "restaurant-core/src/service/orders/order_road.hpp"
#include "restaurant-core/src/service/outlet_snapshot.hpp"
#include "restaurant-core/src/service/owners/order_owners.hpp"
#include "restaurant-core/src/service/settle/bill_print.hpp"

namespace restaurant {

namespace {

using pos::HubError;
using pos::HubResult;
using pos::JsonValue;

// A longer list is cut, not refused: 250 ids sent to get_orders or get_holds are answered for the
// first 200 texts.
constexpr std::size_t kMaxReadIds = 200;
constexpr std::size_t kMaxReportedIds = 500;
// Counted in code points after trimming, not in bytes, and inclusive: 140 characters pass in any
// script, 141 are refused.
constexpr std::size_t kMaxInvoiceChars = 140;
// "fire" is in the list although order_event refuses it: both commands share this check, and
// read_till_change then sends each operation down its own road.
constexpr std::array<std::string_view, 6> kOrderOperations = {"create", "update", "fire", "void", "transfer", "close"};
// The ops a kitchen screen or kitchen display may put in an update. Names are compared exactly, so
// another spelling or letter case is refused.
constexpr std::array<std::string_view, 5> kKitchenOps = {"status", "kot_bump", "kot_recall", "kot_rush", "kot_printed"};
// One text for a forced bill release and a hold override alike, given when the hub finds no
// approval to spend.
constexpr std::string_view kNoPinForTill =
    "The outlet hub did not check this manager's PIN for this till: enter it again";

// Turns a restaurant Result into the hub's result, so that a body can pass a failure on with
// TRY_ASSIGN. The kind of error is carried over by hub_error_of.
template <class T>
HubResult<T> hub_result(Result<T> result) {
  if (!result) return std::unexpected(hub_error_of(result.error()));
  // A void Result holds no value to move out, so its success is the empty return; the split must
  // be made at compile time because the other branch would not compile for void.
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// Overload resolution picks the reply_value for T, so a new record type needs its own overload. A
// record that does not turn into JSON also comes back as a HubError.
template <class T>
HubResult<JsonValue> reply(Result<T> result) {
  if (!result) return std::unexpected(hub_error_of(result.error()));
  return reply_value(std::move(*result));
}

// Null for an absent key and for a value that is no object, so lookups can be chained without a
// type check. A key that holds JSON null gives a pointer to that null; callers for whom it means
// "absent" test is_null themselves.
const JsonValue* member(const JsonValue& object, std::string_view key) {
  return object.is_object() ? object.find(key) : nullptr;
}

// A value of another type counts as absent: {"kot": 12} gives nothing. An empty or blank text is
// still returned, so callers that need content test is_blank as well.
std::optional<std::string> text_of(const JsonValue& object, std::string_view key) {
  const JsonValue* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->as_string();
}

// A required text under `key` or its camelCase twin, trimmed and not empty;
// "{} is required" names the camelCase form.
HubResult<std::string> required_text(const JsonValue& arguments, std::string_view key, std::string_view camel) {
  // The snake_case key is tried first, and a blank text there falls through to the twin:
  // {"local_id": " ", "localId": " A1 "} gives "A1".
  for (const std::string_view name : {key, camel}) {
    if (auto text = text_of(arguments, name); text && !pos::is_blank(*text)) return std::string(pos::trim(*text));
  }
  return std::unexpected(pos::hub_validation_error(fmt::format("{} is required", camel)));
}

// The texts of a list, other elements skipped, at most `limit`.
std::vector<std::string> texts_of(const JsonValue* list, std::size_t limit) {
  std::vector<std::string> out;
  if (list == nullptr || !list->is_array()) return out;
  for (const JsonValue& item : list->items()) {
    // The limit counts the texts kept, not the elements seen: [1, "a", "b"] with a limit of 1
    // gives "a".
    if (out.size() == limit) break;
    if (item.is_string()) out.push_back(item.as_string());
  }
  return out;
}

// db_task wraps the job's own Result in a second one for the task itself; job_result folds the
// two, so callers see one error. The jobs capture locals by reference and fill some of them, which
// works because the task has finished when its result comes back.
template <class Job>
auto on_database(const RestaurantService& service, Job&& job) {
  return job_result(service.app().db_task(std::forward<Job>(job)));
}

// For jobs that only read. They run beside the writer, so what such a job saw may have changed by
// the time a later write job runs.
template <class Job>
auto on_read_database(const RestaurantService& service, Job&& job) {
  return job_result(service.app().db_read_task(std::forward<Job>(job)));
}

// The till's change of an order as order_event and order_fire carry it.
struct TillChange {
  // Points into the call's arguments, or into a local of till_update, and does not own the value:
  // that JSON must outlive the TillChange. The payload below is a copy.
  const JsonValue* event = nullptr;
  std::string operation;
  JsonValue payload;
  std::string event_id;
};

// `fire` tells which command is asking. A fire is taken only from order_fire and the other
// operations only from order_event, because only order_fire prints the tickets and answers with
// them.
HubResult<TillChange> read_till_change(const JsonValue& arguments, bool fire) {
  const JsonValue* event = member(arguments, "event");
  if (event == nullptr || !event->is_object()) {
    return std::unexpected(pos::hub_validation_error("The till's change is missing"));
  }
  // A missing aggregate_type is refused too: an empty optional is unequal to every text.
  if (text_of(*event, "aggregate_type") != kOrderDocType) {
    return std::unexpected(pos::hub_validation_error("Not an order change"));
  }
  const std::optional<std::string> operation = text_of(*event, "operation");
  if (!operation || std::ranges::find(kOrderOperations, *operation) == kOrderOperations.end()) {
    return std::unexpected(pos::hub_validation_error("op must be an order operation"));
  }
  if (fire && *operation != "fire") return std::unexpected(pos::hub_validation_error("order_fire sends a fire"));
  if (!fire && *operation == "fire") return std::unexpected(pos::hub_validation_error("A fire goes with order_fire"));
  // A missing payload is not refused here. It goes on as JSON null, in which payload_local_id
  // finds no local_id.
  const JsonValue* payload = event->find("payload");
  return TillChange{.event = event,
                    .operation = *operation,
                    .payload = payload != nullptr ? *payload : JsonValue(),
                    .event_id = text_of(*event, "event_id").value_or("")};
}

// The id comes back trimmed. The same trimmed text is used to load the order and to find it among
// the records the intake applied, so the two lookups agree.
HubResult<std::string> payload_local_id(const JsonValue& payload) {
  if (auto id = text_of(payload, "local_id"); id && !pos::is_blank(*id)) return std::string(pos::trim(*id));
  return std::unexpected(hub_error_of(RestaurantError(ErrorCode::validation, "local_id is required")));
}

// The refusal of the core's answer to a recorded change; none for a success.
std::optional<HubError> refused_change(const JsonValue& answer) {
  const std::optional<std::string> status = text_of(answer, "status");
  // "duplicate" is a success: a till that sends a change again after a lost answer must get its
  // reply, not a refusal. An answer without a status matches neither text and is refused.
  if (status == "ok" || status == "duplicate") return std::nullopt;
  const JsonValue* error = member(answer, "error");
  std::string message = error ? text_of(*error, "message").value_or("") : "";
  // The till always gets some text: an answer with no error object, or with an empty message, is
  // refused with "Refused".
  if (message.empty()) message = "Refused";
  const std::string code = error ? text_of(*error, "code").value_or("") : "";
  // The code decides the kind of error the till sees. Permission and payload_conflict keep their
  // meaning; any other code, or none, becomes a validation error.
  if (code == "permission") return pos::hub_permission_error(std::move(message));
  if (code == "payload_conflict") return hub_error_of(RestaurantError::conflict(message));
  return pos::hub_validation_error(std::move(message));
}

// Goes through the list writer so that a single order has the same form as one in a list. One
// order goes in, so the list of a successful write has a first element.
HubResult<JsonValue> one_order_json(OrderRecord order) {
  std::vector<OrderRecord> one;
  one.push_back(std::move(order));
  TRY_ASSIGN(const JsonValue list, write_orders_json(std::move(one)));
  return list.items().front();
}

// `ops` must be an array; the caller has checked that. One element without a text "op" makes the
// whole list fail, while an empty list passes, since it holds nothing that is not a kitchen op.
bool kitchen_ops_only(const JsonValue& ops) {
  return std::ranges::all_of(ops.items(), [](const JsonValue& op) {
    const std::optional<std::string> name = text_of(op, "op");
    return name && std::ranges::find(kKitchenOps, *name) != kKitchenOps.end();
  });
}

// The restaurant service as the order kind sees it while the hub records a
// paired device's change.
class ServiceOrderHooks final : public OrderServiceHooks, public OrderChangeNotifier {
 public:
  // The hooks are handed to the order push handler, so they hold the service weakly and do not
  // prolong its life. Each method locks it anew, and the local shared_ptr keeps it alive until
  // that call ends.
  explicit ServiceOrderHooks(std::weak_ptr<const RestaurantService> service) : service_(std::move(service)) {}

  std::optional<pos::Instant> now() const override {
    const auto service = service_.lock();
    // Without the service there is no clock to ask, so no time is given rather than one from
    // another clock.
    if (!service) return std::nullopt;
    return service->clock().now();
  }
  Result<OutletEnv> load_outlet_env(pos::Connection& db) const override {
    const auto service = service_.lock();
    if (!service) return std::unexpected(RestaurantError(ErrorCode::server, "The restaurant is starting"));
    // The namespace must be written out: this method has the same name and hides the free
    // function, so a plain call would look up the method itself.
    return restaurant::load_outlet_env(db, std::nullopt, service->clock());
  }
  // Applies the same order_event_owner_check as record_change, but on the connection and at the
  // time the caller gives. The report memory passed in is left aside; the check reads the
  // service's shared state.
  Result<void> check_order_owner(pos::Connection& db, std::string_view operation, const JsonValue& payload,
                                 std::string_view device_id, pos::Instant now, DeviceReportMemory&) const override {
    const auto service = service_.lock();
    if (!service) return std::unexpected(RestaurantError(ErrorCode::server, "The restaurant is starting"));
    TRY_ASSIGN(const std::optional<std::string> refusal,
               order_event_owner_check(db, operation, payload, std::string(device_id), now, service->shared()));
    // The check gives a text when the change is refused and nothing when it may go on. A refusal
    // becomes a conflict, while a failure of the check itself has already left above with its own
    // error.
    if (refusal) return std::unexpected(RestaurantError::conflict(*refusal));
    return {};
  }
  void orders_changed(std::span<const std::string> local_ids) override {
    // With the service gone there is nobody to tell, and the notice is dropped.
    if (const auto service = service_.lock()) service->events().orders_changed(local_ids);
  }

 private:
  std::weak_ptr<const RestaurantService> service_;
};

// One command's body with the service it runs in.
class Command {
 public:
  // Keeps references only. The service and the call must outlive the object, which holds because
  // OutletHubCommands::run builds it, runs it and drops it within one statement.
  Command(const RestaurantService& service, const HubCommandCall& call) : service_(service), call_(call) {}

  HubResult<JsonValue> run() {
    // There is no default case, so a compiler that checks switches over enums can report a command
    // without a body.
    switch (call_.entry.command) {
      case HubCommand::outlet_snapshot: return outlet_snapshot();
      case HubCommand::outlet_version: return outlet_version();
      case HubCommand::hub_status: return reply(service_.link_status());
      case HubCommand::device_report: return device_report();
      case HubCommand::list_orders: return list_orders();
      case HubCommand::get_order: return get_order();
      case HubCommand::get_orders: return get_orders();
      case HubCommand::order_update: return order_update();
      case HubCommand::order_event: return order_event();
      case HubCommand::order_fire: return order_fire();
      case HubCommand::table_letter: return table_letter();
      case HubCommand::get_bill: return get_bill();
      case HubCommand::get_holds: return get_holds();
      case HubCommand::bill_reserve: return bill_reserve();
      case HubCommand::bill_release: return bill_release();
      case HubCommand::hold_override: return hold_override();
      case HubCommand::approve: return approve();
      case HubCommand::print_bill: return print_bill();
      case HubCommand::print_kots: return print_kots();
      case HubCommand::kot_queue: return kot_queue();
      case HubCommand::reprint_slip: return reprint_slip();
      case HubCommand::printer_settings: return printer_settings();
      case HubCommand::qr_list: return qr_list();
      case HubCommand::qr_approve: return qr_approve();
      case HubCommand::qr_reject: return qr_decide("reject");
      case HubCommand::qr_done: return qr_decide("done");
      case HubCommand::credit_invoice_outstanding: return credit_invoice_outstanding();
      case HubCommand::expense_photo: return expense_photo();
    }
    // Reached only when the entry's command matches no case above; the caller then gets an
    // internal error that names the command.
    return std::unexpected(pos::hub_internal_error(fmt::format("Command {} has no body", call_.entry.name)));
  }

 private:
  const JsonValue& args() const { return call_.arguments; }
  const HubCommandSender& sender() const { return call_.sender; }
  // Null when the caller is not a paired terminal, such as a kitchen screen. order_event,
  // order_fire, bill_reserve, bill_release, hold_override and approve use it without a check, so a
  // paired terminal is their precondition.
  const pos::HubTerminalCaller* device() const { return call_.ctx.caller().terminal(); }
  // A body that needs the time in several steps reads it once and passes it on, so that its check
  // and its write judge expiry by the same moment.
  pos::Instant now() const { return service_.clock().now(); }

  // Outlet reads.

  HubResult<JsonValue> outlet_snapshot() {
    return reply(
        on_database(service_, [&](pos::Connection& db) { return load_outlet_snapshot(db, service_.clock()); }));
  }

  HubResult<JsonValue> outlet_version() {
    // The two layers are opened by hand here. A task that failed gives an internal error with the
    // database's message; an error of the job itself goes through hub_error_of and keeps its kind.
    auto version = service_.app().db_task([](pos::Connection& db) { return outlet_data_version(db); });
    if (!version) return std::unexpected(pos::hub_internal_error(version.error().message));
    if (!*version) return std::unexpected(hub_error_of(version->error()));
    return JsonValue(std::move(**version));
  }

  HubResult<JsonValue> device_report() {
    if (!device()) {
      return std::unexpected(
          hub_error_of(RestaurantError(ErrorCode::permission, "Only a paired device reports its queue")));
    }
    const JsonValue* unsent = member(args(), "unsent");
    // Only a device whose type takes orders has its queue kept. Others, and senders of unknown
    // type, still get the answer below, but nothing is stored for them.
    if (unsent != nullptr && unsent->is_array() && sender().device_type && takes_orders(*sender().device_type)) {
      std::vector<std::string> ids = texts_of(unsent, kMaxReportedIds);
      // Only the log line is skipped for an empty list. The empty report itself is kept below,
      // which is how a device says that nothing is waiting any more.
      if (!ids.empty()) {
        pos::log_info("paired device has changes still to send",
                      {{"device", device()->device_id}, {"unsent", std::to_string(ids.size())}});
      }
      // The time of the report is the hub's, not the device's, so reports of several devices can
      // be compared by one clock.
      service_.shared().device_reports.keep(device()->device_id,
                                            OwnerReport{.order_local_ids = std::move(ids), .reported_at = now()});
    }
    JsonValue out = JsonValue::object();
    // The key is present in every answer, with null while the sender has no confirmed type.
    out.set("confirmedType", sender().confirmed_type ? JsonValue(*sender().confirmed_type) : JsonValue());
    return out;
  }

  HubResult<JsonValue> list_orders() {
    // No scope, or one that is not a text, reads the active orders.
    const std::string scope = text_of(args(), "scope").value_or("active");
    TRY_ASSIGN(std::vector<OrderRecord> orders, hub_result(service_.orders_for_scope(scope)));
    return write_orders_json(std::move(orders));
  }

  HubResult<JsonValue> get_order() {
    TRY_ASSIGN(const std::string local_id, required_text(args(), "local_id", "localId"));
    TRY_ASSIGN(OrderRecord order, hub_result(load_record(local_id)));
    return one_order_json(std::move(order));
  }

  HubResult<JsonValue> get_orders() {
    const JsonValue* list = member(args(), "local_ids");
    // The camelCase twin is tried only when the first key is absent. A "local_ids" of the wrong
    // type gives an empty list and does not fall through.
    if (list == nullptr) list = member(args(), "localIds");
    const std::vector<std::string> ids = texts_of(list, kMaxReadIds);
    auto loaded = service_.app().db_read_task([&](pos::Connection& db) -> pos::Result<std::vector<OrderRecord>> {
      std::vector<OrderRecord> orders;
      const auto precision = outlet_precision(db);
      // Order records cannot be loaded without the outlet's precision, so until the hub has one
      // the answer is an empty list, not an error.
      if (!precision) return orders;
      for (const std::string& id : ids) {
        // An id whose record does not load is left out. The reply may be shorter than the request,
        // so callers must match orders by id, not by position: asking for A, B, C without B gives
        // A, C.
        if (auto order = load_order_record(db, *precision, id)) orders.push_back(std::move(*order));
      }
      return orders;
    });
    if (!loaded) return std::unexpected(pos::hub_internal_error(loaded.error().message));
    return write_orders_json(std::move(*loaded));
  }

  Result<OrderRecord> load_record(std::string_view local_id) const {
    return on_read_database(service_, [&](pos::Connection& db) { return load_order_state_record(db, local_id); });
  }

  // Order changes.

  HubResult<JsonValue> order_update() {
    const JsonValue* given = member(args(), "payload");
    // The change may stand under "payload" or be the arguments themselves.
    const JsonValue payload = given != nullptr ? *given : args();
    const JsonValue* ops = member(payload, "ops");
    // A caller that is no paired terminal counts as a kitchen screen. A paired device of unknown
    // type is not held to kitchen work: an empty device_type is unequal to kds, and its update
    // takes the till's road.
    const bool kitchen_only = !device() || sender().device_type == DeviceType::kds;
    if (kitchen_only && ops != nullptr && ops->is_array() && !kitchen_ops_only(*ops)) {
      return std::unexpected(pos::hub_permission_error("A kitchen display only moves items through the kitchen"));
    }
    if (!kitchen_only) return till_update(payload);
    pos::log_event(pos::LogLevel::debug, "kitchen update over the hub",
                   {{"by", device() ? device()->device_id : "screen"}});
    // A kitchen update is applied by the service directly. It does not pass record_change, so no
    // event is made for it here and no paired device is named as its origin.
    TRY_ASSIGN(std::vector<OrderEventResult> results,
               hub_result(service_.apply_order_events(std::nullopt, OrderEventCall{"update", payload, {}})));
    // The first result that carries a record is the answer. Results without records are passed
    // over, and if none has one the update counts as failed.
    for (OrderEventResult& result : results) {
      if (!result.records.empty()) return one_order_json(std::move(result.records.front()));
    }
    return std::unexpected(pos::hub_internal_error("The order update changed no order"));
  }

  // A paired till's update goes the road of its order events: the owner and
  // held-bill rules, then the hub's intake, which records the till as the
  // change's origin. The hub makes the event the till did not send.
  HubResult<JsonValue> till_update(const JsonValue& payload) {
    TRY_ASSIGN(const std::string local_id, payload_local_id(payload));
    pos::PosApp& app = service_.app();
    TRY_ASSIGN(const pos::OutboxEventRecord made,
               hub_result(job_result(app.db_task([&](pos::Connection& db) -> Result<pos::OutboxEventRecord> {
                 // The order number in the label is looked up in the same job that builds the
                 // event, so both come from one state of the database.
                 const PreparedChange change{
                     .local_id = local_id,
                     .label = fmt::format("Order {} · update", order_number_for_event(db, local_id, payload)),
                     .payload = payload,
                     .operation = "update"};
                 return build_order_outbox_event(db, change, app.registry(), now());
               }))));
    // Must be a named local: the TillChange below keeps a pointer to it, and record_change reads
    // the event through that pointer.
    const JsonValue event = outbox_event_json(made);
    const TillChange change{.event = &event, .operation = "update", .payload = payload, .event_id = made.event_id};
    // No earlier record is asked for, so record_change only checks that the order exists and does
    // not build its full record.
    TRY_ASSIGN(RecordedChange recorded, record_change(change, nullptr));
    TRY_ASSIGN(OrderRecord order, recorded.order(*this, local_id));
    return one_order_json(std::move(order));
  }

  // Whether the hub had recorded the change before, and the orders its
  // intake applied it to, as they were committed.
  struct RecordedChange {
    // Set when the core says it had recorded this event before. order_event and order_fire then
    // answer again but print nothing.
    bool repeated = false;
    std::vector<OrderRecord> applied;

    // The order as the change left it: from the intake, else as stored.
    HubResult<OrderRecord> order(const Command& command, const std::string& local_id) {
      // The found record is moved out of `applied`, so each id should be asked for once; its slot
      // is spent afterwards.
      const auto found = std::ranges::find(applied, local_id, &OrderRecord::local_id);
      if (found != applied.end()) return std::move(*found);
      // Used when the intake applied nothing to this order, for example when a repeated event
      // changed nothing: the stored record is then the answer.
      return hub_result(command.load_record(local_id));
    }
  };

  // Records the till's change through the hub's intake once its order and
  // owner allow it.
  HubResult<RecordedChange> record_change(const TillChange& change, std::optional<OrderRecord>* before) {
    // A create names an order the hub need not have yet, so there is no row to find and no owner
    // to ask. Every other operation needs both checks.
    if (change.operation != "create") {
      TRY_ASSIGN(const std::string local_id, payload_local_id(change.payload));
      // The owner rule is applied here only while this device acts as the hub. In another role the
      // job still makes sure the order exists.
      const bool guarded = service_.device_role() == pos::DeviceRole::hub;
      const pos::Instant at = now();
      // The order row, then its owner: only reads, in one job beside the
      // writer, whose next job records the change. The whole record is made
      // only for a caller that keeps it.
      TRY_ASSIGN(const std::optional<std::string> refusal,
                 hub_result(on_read_database(service_, [&](pos::Connection& db) -> Result<std::optional<std::string>> {
                   if (before != nullptr) {
                     TRY_ASSIGN(*before, load_order_state_record(db, local_id));
                   } else {
                     TRY(load_order_or_not_found(db, local_id));
                   }
                   if (!guarded) return std::nullopt;
                   return order_event_owner_check(db, change.operation, change.payload, device()->device_id, at,
                                                  service_.shared());
                 })));
      if (refusal) return std::unexpected(hub_error_of(RestaurantError::conflict(*refusal)));
    }
    // Must come before accept_event: the intake leaves the orders it applied under this event id,
    // and only an id entered beforehand marks the event as one this command is waiting for.
    service_.shared().live_path_event_ids.insert(change.event_id);
    auto answer = call_.ctx.accept_event(*change.event);
    // Taken out before the answer is looked at, so a refused or failed event leaves no entry
    // behind. The erase hands back the records collected under the id.
    RecordedChange recorded{.repeated = false, .applied = service_.shared().live_path_event_ids.erase(change.event_id)};
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (!answer->is_object()) return std::unexpected(pos::hub_internal_error("The till's change was not recorded"));
    // The intake can answer without an error and still refuse the change inside its JSON. Without
    // this step a refused change would be announced and answered as recorded.
    if (auto refused = refused_change(*answer)) return std::unexpected(std::move(*refused));
    // Told once the intake's job is over, never from inside its turn.
    if (!recorded.applied.empty()) {
      // The ids are copied out because the records stay in `applied`, from which order() later
      // moves them into the reply.
      std::vector<std::string> ids;
      for (const OrderRecord& order : recorded.applied) ids.push_back(order.local_id);
      service_.events().orders_changed(ids);
    }
    const JsonValue* before_flag = answer->find("recorded_before");
    // Anything but a plain true counts as a first recording, and the callers then print what the
    // change calls for.
    recorded.repeated = before_flag != nullptr && before_flag->is_bool() && before_flag->as_bool();
    pos::log_event(
        pos::LogLevel::debug, "till order change on the hub",
        {{"by", device()->device_id}, {"op", change.operation}, {"repeated", recorded.repeated ? "true" : "false"}});
    return recorded;
  }

  HubResult<JsonValue> order_event() {
    TRY_ASSIGN(const TillChange change, read_till_change(args(), false));
    // Holds the order as it stood before the change, which the void slips need because the stored
    // order no longer shows that state. It stays empty for a create.
    std::optional<OrderRecord> before;
    TRY_ASSIGN(RecordedChange recorded, record_change(change, &before));
    const bool repeated = recorded.repeated;
    TRY_ASSIGN(const std::string local_id, payload_local_id(change.payload));

    // The order of this list matters. A transfer of A into B answers [B, A]: the target comes
    // first and the order the change names is last, so applied.orders.back() is that order in
    // every case.
    std::vector<std::string> answered;
    if (change.operation == "transfer") {
      if (auto target = text_of(change.payload, "merge_into")) answered.push_back(*target);
    }
    answered.push_back(local_id);
    HubApplied applied;
    for (const std::string& id : answered) {
      TRY_ASSIGN(OrderRecord order, recorded.order(*this, id));
      applied.orders.push_back(std::move(order));
    }
    // New tickets are named on the first recording only. A create sent twice would otherwise
    // present the same tickets as new a second time.
    if (change.operation == "create" && !repeated) {
      for (const KotRecord& kot : applied.orders.front().kots) applied.new_kots.push_back(kot.local_id);
    }
    // Slips go out on the first recording only, so a void sent again does not tell the kitchen
    // twice. Both states are passed on: `before` is the order prior to the void, back() the order
    // after it.
    if (change.operation == "void" && !repeated && before) {
      const std::vector<std::string> lines = void_line_ids(change.payload);
      print_void_slips(service_, *before, applied.orders.back(), lines, std::nullopt);
    }
    return reply_value(std::move(applied));
  }

  HubResult<JsonValue> order_fire() {
    TRY_ASSIGN(const TillChange change, read_till_change(args(), true));
    TRY_ASSIGN(RecordedChange recorded, record_change(change, nullptr));
    const bool repeated = recorded.repeated;
    TRY_ASSIGN(const std::string local_id, payload_local_id(change.payload));
    // The ids come from the till's payload, because the order may also carry tickets of earlier
    // fires that must not be printed again.
    const std::vector<std::string> fired = fired_tickets(change.payload);
    TRY_ASSIGN(OrderRecord order, recorded.order(*this, local_id));

    FireResult out{.order = std::move(order), .kots = {}, .printed = {}, .already_printed = repeated};
    // Picks this fire's tickets out of out.order, in the order's own sequence; an id the order
    // does not have is dropped. It copies them, so it must run again whenever out.order is
    // replaced, and it clears the list first so that no ticket stands there twice.
    const auto take_tickets = [&] {
      out.kots.clear();
      for (const KotRecord& kot : out.order.kots) {
        if (std::ranges::find(fired, kot.local_id) != fired.end()) out.kots.push_back(kot);
      }
    };
    take_tickets();
    // A repeated fire sends nothing to the printers. It reports how the tickets stand now: a
    // print_count of 1 gives ok true, 0 gives ok false with no problem text.
    if (repeated) {
      for (const KotRecord& kot : out.kots) {
        out.printed.push_back(PrintedKot{.kot = kot.local_id,
                                         .station = kot.station.value_or(""),
                                         .printer = std::nullopt,
                                         .ok = kot.print_count > 0,
                                         .problem = std::nullopt,
                                         .unconfirmed = false,
                                         .slips = {}});
      }
      return reply_value(std::move(out));
    }
    // With no ticket of this fire on the order there is nothing to print, and the order is still
    // the answer.
    if (out.kots.empty()) return reply_value(std::move(out));
    // The fire is recorded: a ticket that does not print stays in the
    // kitchen print queue, and the fire still answers.
    auto printed = print_order_kitchen_tickets(service_, out.order, false, out.kots, std::nullopt);
    if (!printed) {
      pos::log_warn(fmt::format("kitchen tickets not printed: {}", printed.error().message));
      return reply_value(std::move(out));
    }
    out.order = std::move(printed->order);
    out.printed = std::move(printed->printed);
    // Printing gave back a newer order, so the tickets are picked again; otherwise "kots" would
    // show them as they were before printing.
    take_tickets();
    return reply_value(std::move(out));
  }

  // Tickets without a text local_id are passed over. A missing list gives no ids, and order_fire
  // then answers without printing.
  static std::vector<std::string> fired_tickets(const JsonValue& payload) {
    std::vector<std::string> ids;
    const JsonValue* kots = member(payload, "kots");
    if (kots == nullptr || !kots->is_array()) return ids;
    for (const JsonValue& kot : kots->items()) {
      if (auto id = text_of(kot, "local_id")) ids.push_back(*id);
    }
    return ids;
  }

  HubResult<JsonValue> table_letter() {
    // "table" has no camelCase twin, so the same name is given for both.
    TRY_ASSIGN(const std::string table, required_text(args(), "table", "table"));
    TRY_ASSIGN(const std::string local_id, required_text(args(), "local_id", "localId"));
    TRY_ASSIGN(const std::int64_t seq,
               hub_result(on_database(service_, [&](pos::Connection& db) -> Result<std::int64_t> {
                 // The result is not used: the load stands here as a condition, and when it fails
                 // the job ends before a letter is looked up.
                 TRY(restaurant::load_outlet_env(db, std::nullopt, service_.clock()));
                 TRY_ASSIGN(const std::optional<StoredOrder> stored, load_order_row(db, local_id));
                 // An order that already has a letter at this table keeps it, so asking twice
                 // gives the same answer. An order stored at T4 with 2 gets 2 for T4 again, but a
                 // newly found letter when T5 is asked.
                 if (stored && stored->state.table == table && stored->state.table_seq) return *stored->state.table_seq;
                 return next_table_letter(db, table, local_id);
               })));
    JsonValue out = JsonValue::object();
    out.set("table_seq", JsonValue(seq));
    return out;
  }

  // Bills, holds and approvals.

  // Read beside the writer as get_holds reads. With "with_order" true the
  // order's record comes along under "order" (null when the hub has none),
  // read with the bill: a terminal about to bill the order asks once.
  HubResult<JsonValue> get_bill() {
    TRY_ASSIGN(const std::string local_id, required_text(args(), "local_id", "localId"));
    const JsonValue* with_order = member(args(), "with_order");
    // Only a plain true asks for the order; a text such as "true" does not, and the reply then has
    // no "order" key at all.
    const bool order_asked = with_order != nullptr && with_order->is_bool() && with_order->as_bool();
    const pos::Instant at = now();
    struct BillRead {
      std::optional<StoredBill> progress;
      std::vector<Hold> holds;
      std::optional<OrderRecord> order;
      bool expired = false;
    };
    TRY_ASSIGN(BillRead read, hub_result(on_read_database(service_, [&](pos::Connection& db) -> Result<BillRead> {
                 BillRead out;
                 TRY_ASSIGN(out.progress, load_order_bill(db, local_id));
                 TRY_ASSIGN(out.holds, list_live_bill_holds(db, local_id, at));
                 // The read job can only notice expired holds. Whether there are any is carried
                 // out of it, so that the purge can be given to the writer.
                 TRY_ASSIGN(out.expired, has_expired_bill_holds(db, at));
                 if (order_asked) {
                   if (const auto precision = outlet_precision(db)) {
                     if (auto order = load_order_record(db, *precision, local_id)) out.order = std::move(*order);
                   }
                 }
                 return out;
               })));
    TRY(purge_expired_holds(read.expired, at));
    JsonValue out = JsonValue::object();
    if (read.progress) {
      TRY_ASSIGN(JsonValue value, reply_value(std::move(*read.progress)));
      out.set("progress", std::move(value));
    } else {
      // "progress" is present in every reply, so null tells the terminal that no bill is stored
      // for the order.
      out.set("progress", JsonValue());
    }
    out.set("holds", holds_json(read.holds));
    if (order_asked) {
      if (read.order) {
        TRY_ASSIGN(JsonValue order, one_order_json(std::move(*read.order)));
        out.set("order", std::move(order));
      } else {
        out.set("order", JsonValue());
      }
    }
    return out;
  }

  static JsonValue holds_json(const std::vector<Hold>& holds) {
    JsonValue list = JsonValue::array();
    for (const Hold& hold : holds) list.push_back(hold_to_value(hold));
    return list;
  }

  // Read beside the writer, expired holds left out; the writer purges them
  // only when there are some.
  // Holds are read beside the writer with the expired ones left out; when the
  // read found some expired, a write job purges them.
  HubResult<void> purge_expired_holds(bool expired, pos::Instant at) {
    // The usual case: nothing has expired, so a read does not queue a job behind the writer.
    if (!expired) return {};
    // Uses the same moment as the read, so the purge and the list already made agree on which
    // holds have expired.
    TRY(hub_result(on_database(service_, [&](pos::Connection& db) { return purge_expired_bill_holds(db, at); })));
    return {};
  }

  HubResult<JsonValue> get_holds() {
    const std::vector<std::string> ids = texts_of(member(args(), "local_ids"), kMaxReadIds);
    const pos::Instant at = now();
    bool expired = false;
    TRY_ASSIGN(JsonValue out, hub_result(on_read_database(service_, [&](pos::Connection& db) -> Result<JsonValue> {
                 JsonValue holds = JsonValue::object();
                 for (const std::string& id : ids) {
                   // Every id asked for gets an entry, also one without holds: asking for A1 alone
                   // may give {"A1": []}.
                   TRY_ASSIGN(const std::vector<Hold> listed, list_live_bill_holds(db, id, at));
                   holds.set(id, holds_json(listed));
                 }
                 // Asked once after the loop and without an order id, because the purge is not
                 // tied to the orders in the request either.
                 TRY_ASSIGN(expired, has_expired_bill_holds(db, at));
                 return holds;
               })));
    TRY(purge_expired_holds(expired, at));
    return out;
  }

  HubResult<JsonValue> bill_reserve() {
    auto read = read_hold_request(args());
    if (!read) {
      return std::unexpected(pos::hub_validation_error(fmt::format("bad reservation: {}", read.error().text())));
    }
    HoldRequest request = std::move(*read);
    // The device's id and name are overwritten with those of the hub's registry, so whatever the
    // request carried in these fields has no effect on who holds the reservation.
    request.device_id = device()->device_id;
    request.device_name = device()->name;
    const pos::Instant at = now();
    // Only reads: beside the writer, whose next job makes the reservation.
    TRY_ASSIGN(const std::optional<std::string> refusal,
               hub_result(on_read_database(service_, [&](pos::Connection& db) {
                 return check_order_billing_owner(db, request.order_local_id, request.device_id, at, service_.shared());
               })));
    // A refusal ends here, before a write job is queued, and reaches the till as a conflict with
    // the owner check's own text.
    if (refusal) return std::unexpected(hub_error_of(RestaurantError::conflict(*refusal)));
    TRY_ASSIGN(Hold hold, hub_result(on_database(
                              service_, [&](pos::Connection& db) { return reserve_bill_hold(db, request, at); })));
    // Comes after the write has succeeded, so nobody is told of a reservation that was not made.
    service_.announce_order_change(request.order_local_id);
    return reply_value(std::move(hold));
  }

  HubResult<JsonValue> bill_release() {
    TRY_ASSIGN(const std::string local_id, required_text(args(), "local_id", "localId"));
    TRY_ASSIGN(const std::string part_id, required_text(args(), "part_id", "partId"));
    const JsonValue* force_flag = member(args(), "force");
    const bool force = force_flag != nullptr && force_flag->is_bool() && force_flag->as_bool();
    std::optional<std::string> approver;
    // A blank name counts as none, so a forced release with "approver": " " is refused below.
    if (auto named = text_of(args(), "approver"); named && !pos::is_blank(*named)) approver = pos::trim(*named);
    const std::string token = text_of(args(), "approval").value_or("");
    // Starts as a till's release of its own reservation, tied to its device id. The forced case
    // below changes this.
    BillHoldRelease release{.order_local_id = local_id,
                            .part_id = part_id,
                            .device_id = device()->device_id,
                            .approver = std::nullopt,
                            .now = now()};
    if (force && !approver) {
      return std::unexpected(pos::hub_validation_error("A manager releases another till's reservation"));
    }
    if (force) {
      // A forced release is aimed at another till's hold, so the limit to the sender's device is
      // lifted and the manager is recorded instead. An approver named without "force" is ignored.
      release.device_id.reset();
      release.approver = approver;
    }
    // A forced release spends its approval in the release's own transaction:
    // a release refused keeps the token for the next try.
    TRY_ASSIGN(const bool released, hub_result(on_database(service_, [&](pos::Connection& db) -> Result<bool> {
                 // Immediate takes SQLite's write lock at the start, so no other connection can
                 // write between the look at the approval and the release.
                 pos::Transaction transaction(db, pos::TransactionKind::immediate);
                 if (force) {
                   // The approval is asked for under a text that names both order and part: order
                   // A1 with part p2 gives "bill_release:A1/p2".
                   TRY_ASSIGN(const bool spent,
                              consume_hub_approval(db, token, device()->device_id, *approver,
                                                   fmt::format("bill_release:{}/{}", local_id, part_id), release.now));
                   // Returns false without commit, which tells a missing approval apart from a
                   // database error, and the release step is not reached.
                   if (!spent) return false;
                 }
                 TRY(release_bill_hold(db, release));
                 transaction.commit();
                 return true;
               })));
    if (!released) {
      // Only a forced release can come back false, and it was refused above without an approver,
      // so `approver` has a value here.
      pos::log_warn("forced release refused: no approval of the hub",
                    {{"by", device()->device_id}, {"approver", *approver}});
      return std::unexpected(pos::hub_permission_error(std::string(kNoPinForTill)));
    }
    service_.announce_order_change(local_id);
    // Success has nothing more to say and is an empty object.
    return JsonValue::object();
  }

  HubResult<JsonValue> hold_override() {
    const std::optional<std::string> local_id = text_of(args(), "local_id");
    const std::optional<std::string> approver = text_of(args(), "approver");
    if (!local_id || pos::is_blank(*local_id) || !approver || pos::is_blank(*approver)) {
      return std::unexpected(
          hub_error_of(RestaurantError(ErrorCode::validation, "local_id and approver are required")));
    }
    const std::string order(pos::trim(*local_id));
    const std::string manager(pos::trim(*approver));
    const std::string token(pos::trim(text_of(args(), "approval").value_or("")));
    // Checked before the transaction opens, so a reason that is not accepted costs the manager no
    // approval.
    TRY_ASSIGN(std::string reason, hub_result(require_bill_now_reason(text_of(args(), "reason").value_or(""))));
    // This local hides the method by() for the rest of the body. The reference points into the
    // caller's terminal record, which lasts as long as the call.
    const std::string& by = device()->device_id;
    const pos::Instant at = now();

    // The approval is spent, the holder found and the override audited in
    // one transaction: a failed write leaves the approval as it was.
    std::optional<HoldOverride> granted;
    std::string held_by;
    TRY_ASSIGN(const bool spent, hub_result(on_database(service_, [&](pos::Connection& db) -> Result<bool> {
                 pos::Transaction transaction(db, pos::TransactionKind::immediate);
                 TRY_ASSIGN(const bool used,
                            consume_hub_approval(db, token, by, manager, fmt::format("hold_override:{}", order), at));
                 if (!used) return false;
                 TRY_ASSIGN(const std::optional<OwnerConflict> hold,
                            find_order_hold(db, order, by, at, service_.shared().device_reports));
                 if (!hold) {
                   // Nothing is granted, and the approval is spent all the
                   // same: left open, a void naming this manager from this
                   // device would pass without a PIN.
                   transaction.commit();
                   return true;
                 }
                 // Filled before the audit is written. If the audit fails, TRY_ASSIGN leaves the
                 // method, so the value is not used.
                 granted = HoldOverride{.devices = {hold->device_id}, .approved_by = manager, .reason = reason};
                 held_by = hold->name;
                 TRY(record_order_hold_override(db, OrderHoldOverrideAudit{.order_local_id = order,
                                                                           .device = by,
                                                                           .held_by = held_by,
                                                                           .approved_by = manager,
                                                                           .reason = reason,
                                                                           .at = at}));
                 transaction.commit();
                 return true;
               })));
    if (!spent) return std::unexpected(hub_error_of(RestaurantError(ErrorCode::permission, kNoPinForTill)));
    // JSON null tells the till that no other device held the order; it is not an error.
    if (!granted) return JsonValue();
    // Remembered only once the transaction is committed, so a failed audit leaves no override in
    // the shared state.
    remember_hold_override(service_.shared().hold_overrides, order, by, *granted, at);
    pos::log_warn("manager overrode a held bill",
                  {{"order", order}, {"device", by}, {"held_by", held_by}, {"approver", manager}});
    return granted->to_value();
  }

  HubResult<JsonValue> approve() {
    TRY_ASSIGN(const std::string user, required_text(args(), "user", "user"));
    // A missing PIN goes on as an empty text; the service decides on it, and this body has no
    // answer of its own for it.
    const std::string pin = text_of(args(), "pin").value_or("");
    // Both ids come from the hub's registry and not from the arguments, so an approval is made out
    // to the terminal that asked for it.
    return reply(service_.approve_for_paired_till(
        PairedTillCaller{.terminal_id = device()->terminal_id, .device_id = device()->device_id}, user, pin));
  }

  // Printing and the kitchen queue.

  HubResult<JsonValue> print_bill() {
    const JsonValue* given = member(args(), "request");
    // An explicit null is treated like a missing request and gets the plain message instead of a
    // parser's text.
    if (given == nullptr || given->is_null()) return std::unexpected(pos::hub_validation_error("request is required"));
    auto request = read_bill_request(*given);
    if (!request) {
      return std::unexpected(pos::hub_validation_error(fmt::format("bad bill request: {}", request.error().text())));
    }
    pos::log_event(pos::LogLevel::debug, "bill printed for a paired device", {{"by", by()}});
    return reply(print_bill_at_hub(service_, *request));
  }

  HubResult<JsonValue> print_kots() {
    std::optional<std::string> local_id = text_of(args(), "local_id");
    if (!local_id) local_id = text_of(args(), "localId");
    if (!local_id) return std::unexpected(hub_error_of(RestaurantError(ErrorCode::validation, "local_id is required")));
    // Only the order's own tickets are taken, so the list needs no cap.
    const std::vector<std::string> ids = texts_of(member(args(), "kot_ids"), SIZE_MAX);
    // The error here is one of the whole call. A single ticket that did not print is still a
    // successful reply, with "ok" and "problem" in its own result.
    TRY_ASSIGN(std::vector<PrintedKot> printed, hub_result(print_kots_at_hub(service_, *local_id, ids)));
    return write_printed_kots_json(std::move(printed));
  }

  HubResult<JsonValue> kot_queue() {
    TRY_ASSIGN(const std::vector<KotPrintJob> jobs, hub_result(local_kitchen_queue(service_)));
    return kot_jobs_json(jobs);
  }

  HubResult<JsonValue> reprint_slip() {
    const std::optional<std::string> kot = text_of(args(), "kot");
    if (!kot) return std::unexpected(hub_error_of(RestaurantError(ErrorCode::validation, "kot is required")));
    // Without a kind the ticket itself is meant.
    const std::string kind = text_of(args(), "kind").value_or(std::string(kTicketSlip));
    const std::string printer_key = text_of(args(), "printer_key").value_or("");
    std::optional<std::string> to = text_of(args(), "to");
    // A blank target is the same as none.
    if (to && pos::is_blank(*to)) to.reset();
    TRY_ASSIGN(const std::vector<KotPrintJob> jobs,
               hub_result(reprint_queued_job(service_, *kot, kind, printer_key, to)));
    return kot_jobs_json(jobs);
  }

  HubResult<JsonValue> printer_settings() {
    TRY_ASSIGN(const std::vector<PrinterConfig> printers,
               hub_result(on_database(service_, [](pos::Connection& db) { return load_printer_configs(db); })));
    JsonValue list = JsonValue::array();
    for (const PrinterConfig& printer : printers) list.push_back(printer_config_value(printer));
    return list;
  }

  // QR requests. The deciding user is the one the device names; the log line
  // of each decision names the device as the hub's registry knows it.

  HubResult<JsonValue> qr_list() {
    TRY_ASSIGN(const std::vector<QrRequestView> views, hub_result(service_.stored_qr_list()));
    return qr_request_views_json(views);
  }

  // Three outcomes: no user named, and the decision goes on without one; a user the hub finds
  // among its cashiers; or a permission error. An unknown name is refused and not quietly dropped,
  // so a recorded user is one the outlet knows.
  HubResult<std::optional<std::string>> deciding_user() {
    std::optional<std::string> user = pos::trimmed_or_none(text_of(args(), "user"));
    if (!user) return std::nullopt;
    TRY_ASSIGN(const bool staff, hub_result(on_database(service_, [&](pos::Connection& db) -> Result<bool> {
                 // The cashier lookup reports errors of the core, which from_core turns into the
                 // restaurant's, so a database failure is not taken for "not a staff member".
                 TRY_ASSIGN(const auto cashier, from_core(pos::cashier_by_user(db, *user)));
                 return cashier.has_value();
               })));
    if (!staff) {
      return std::unexpected(hub_error_of(RestaurantError(ErrorCode::permission, "Not a staff member of this outlet")));
    }
    return user;
  }

  void log_decision(std::string_view decision, std::string_view request, const std::optional<std::string>& user) {
    pos::log_info("QR request decided for a paired device", {{"request", std::string(request)},
                                                             {"decision", std::string(decision)},
                                                             {"user", user.value_or("")},
                                                             {"device", by()},
                                                             {"device_name", device() ? device()->name : ""}});
  }

  HubResult<JsonValue> qr_decide(std::string_view decision) {
    TRY_ASSIGN(const std::optional<std::string> user, deciding_user());
    // Only a rejection carries a reason; one sent with "done" is dropped.
    const std::optional<std::string> reason = decision == "reject" ? text_of(args(), "reason") : std::nullopt;
    const std::optional<std::string> request = text_of(args(), "request");
    if (!request) return std::unexpected(hub_error_of(RestaurantError(ErrorCode::validation, "request is required")));
    TRY_ASSIGN(const QrRequestView view, hub_result(service_.finish_qr_request(*request, decision, user, reason)));
    // Logged after the request is finished, so a decision that failed leaves no line saying it was
    // made.
    log_decision(decision, *request, user);
    return qr_request_view_json(view);
  }

  HubResult<JsonValue> qr_approve() {
    TRY_ASSIGN(const std::optional<std::string> user, deciding_user());
    const JsonValue* input = member(args(), "input");
    // The approval may stand under "input" or be the arguments themselves. The user above is read
    // from the arguments in both cases.
    auto approval = read_qr_approve_input(input != nullptr && !input->is_null() ? *input : args());
    if (!approval) {
      return std::unexpected(hub_error_of(
          RestaurantError(ErrorCode::validation, fmt::format("bad approval: {}", approval.error().text()))));
    }
    TRY_ASSIGN(const QrApproveResult approved, hub_result(service_.approve_qr_request(*approval, user)));
    log_decision("approve", approval->request, user);
    // The result has a writer that gives text, while a reply must be a JSON value. The text is
    // read back here, so the form is still defined in one place.
    auto written = pos::parse_json(serialize_qr_approve_result(approved));
    if (!written) return std::unexpected(pos::hub_internal_error(written.error().message));
    return std::move(*written);
  }

  // The back office, reached through the hub's own link for its tills.

  HubResult<JsonValue> credit_invoice_outstanding() {
    const std::string invoice(pos::trim(text_of(args(), "invoice").value_or("")));
    // A missing, blank or too long name gets the same answer, before the back office is asked.
    if (invoice.empty() || pos::code_point_count(invoice) > kMaxInvoiceChars) {
      return std::unexpected(hub_error_of(RestaurantError(ErrorCode::validation, "invoice is required")));
    }
    return hub_result(invoice_outstanding_for_device(service_, invoice, by()));
  }

  HubResult<JsonValue> expense_photo() {
    std::array<std::string, 3> texts;
    // The positions are used below: texts[0] is the expense and texts[1] the photo. A new key must
    // go at the end.
    constexpr std::array<std::string_view, 3> kKeys = {"local_id", "photo", "sha256"};
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      std::optional<std::string> given = text_of(args(), kKeys[i]);
      if (!given || pos::is_blank(*given)) {
        return std::unexpected(pos::hub_validation_error(fmt::format("{} is required", kKeys[i])));
      }
      // Kept as the till sent it. The lookup and the photo check use trimmed text, while the call
      // to ERPNext passes these texts unchanged.
      texts[i] = std::move(*given);
    }
    const std::string local_id(pos::trim(texts[0]));
    const pos::ExpenseHost* host = service_.app().config().extensions.expense_host.get();
    struct Checked {
      bool sent_here = false;
      // Stands when the hub has no cached profile or no expense host; otherwise the outlet's own
      // setting replaces it.
      std::uint64_t max_bytes = pos::kDefaultPhotoMaxBytes;
    };
    TRY_ASSIGN(const Checked checked, hub_result(on_database(service_, [&](pos::Connection& db) -> Result<Checked> {
                 Checked out;
                 TRY_ASSIGN(out.sent_here, from_core(pos::expense_sent_by_device(db, local_id, by())));
                 TRY_ASSIGN(const std::optional<pos::Bootstrap> profile, from_core(pos::Bootstrap::load_cached(db)));
                 if (profile && host != nullptr) out.max_bytes = host->settings_from_profile(*profile).photo_max_bytes;
                 return out;
               })));
    // Comes before the photo is looked at: a till that did not send the expense learns only that,
    // whatever photo it attached.
    if (!checked.sent_here) {
      pos::log_event(pos::LogLevel::warn, "bill photo refused: not this till's expense",
                     {{"expense", local_id}, {"by", by()}});
      return std::unexpected(
          hub_error_of(RestaurantError(ErrorCode::permission, "This till did not record that expense")));
    }
    // Done before the link is asked for, so a photo that fails the check is refused with its real
    // reason even while the hub is offline.
    if (auto photo = pos::check_bill_photo(pos::trim(texts[1]), checked.max_bytes); !photo) {
      return std::unexpected(hub_error_of(RestaurantError::from_core(photo.error())));
    }
    const std::optional<pos::ErpClient> link = service_.app().erp_link();
    if (!link) {
      return std::unexpected(
          hub_error_of(RestaurantError(ErrorCode::offline, "The outlet hub is not connected to ERPNext")));
    }
    JsonValue sent = JsonValue::object();
    // Set from the hub's view of the caller, not from the arguments, so ERPNext is told the device
    // that really asked.
    sent.set("device_id", JsonValue(by()));
    for (std::size_t i = 0; i < kKeys.size(); ++i) sent.set(kKeys[i], JsonValue(texts[i]));
    return hub_result(from_erp(link->call(kExpensePhotoMethod, sent)));
  }

  // The sending device's id; "screen" for a kitchen screen.
  std::string by() const { return device() ? device()->device_id : "screen"; }

  const RestaurantService& service_;
  const HubCommandCall& call_;
};

}  // namespace

pos::HubResult<pos::JsonValue> OutletHubCommands::run(const HubCommandCall& call) const {
  // The local shared_ptr keeps the service alive until the command has finished, even if its owner
  // lets go meanwhile. If it is already gone, the caller hears that the restaurant is starting.
  const auto service = service_.lock();
  if (!service) return std::unexpected(restaurant_starting_error());
  return Command(*service, call).run();
}

void attach_outlet_hub(const std::shared_ptr<const RestaurantService>& service) {
  const pos::PosApp& app = service->app();
  for (const auto& extension : app.registry().hub_extensions) {
    // The registry may hold extensions of other kinds; these give null here and are left as they
    // are.
    if (const auto* restaurant = dynamic_cast<const RestaurantHubExtension*>(extension.get())) {
      restaurant->set_bodies(std::make_shared<OutletHubCommands>(service));
    }
  }
  // An app without the restaurant's order handler gets no hooks, and this is not treated as an
  // error.
  if (const auto* orders = dynamic_cast<const OrderPushHandler*>(app.registry().find_push_handler(kOrderDocType))) {
    // One object serves as both hooks and notifier, so the checks and the notices look at the same
    // service.
    const auto hooks = std::make_shared<ServiceOrderHooks>(service);
    orders->set_hooks(hooks);
    orders->set_notifier(hooks);
  }
}

}  // namespace restaurant
