// The road every order change of this till takes: applied here on a till of
// its own and on the outlet hub, sent to the hub from a terminal (made here
// with the very event sent while the hub is away), with the hold overrides a
// manager granted carried into whole-bill voids and merges, and void tickets
// for the kitchen after a void made here.

#include "restaurant-core/src/service/orders/order_road.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "pos-core/src/app/outbox_counts.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/bounded_list.hpp"
#include "pos-core/src/repo/device.hpp"
#include "restaurant-core/src/engine/hold_override.hpp"
#include "restaurant-core/src/engine/order_rows.hpp"
#include "restaurant-core/src/engine/order_write.hpp"
#include "restaurant-core/src/engine/rules/event_classes.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/gateway/order_document.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"
#include "restaurant-core/src/kot_queue/kot_queue.hpp"
#include "restaurant-core/src/printing/kitchen_slips.hpp"
#include "restaurant-core/src/service/kitchen/kitchen_print_slot.hpp"
#include "restaurant-core/src/service/kitchen/kitchen_slip_printing.hpp"
#include "restaurant-core/src/service/kitchen/kitchen_ticket_queue.hpp"
#include "restaurant-core/src/service/live/hub_calls.hpp"
#include "restaurant-core/src/service/live/queued_changes.hpp"
#include "restaurant-core/src/service/orders/order_pricing.hpp"
#include "restaurant-core/src/service/owners/order_owners.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

constexpr std::string_view kOrderEventRequest = "order_event";
constexpr std::string_view kTableLetterRequest = "table_letter";
// Compared with the text of the hub's refusal. If the wording here and in the refusal drift apart,
// a terminal stops asking for a new letter and reports the conflict instead.
constexpr std::string_view kHubGivesLetter = "the outlet hub gives the next letter";
// Letters asked of the hub per submission; the next such refusal stands.
constexpr int kLetterRequests = 3;
constexpr std::string_view kMadeAtHubUnread =
    "The outlet hub made the change but its answer could not be read here: open the order again to see it";

// The pointer leads into the payload itself, so it must not be used after the payload is changed
// or moved. Null covers a payload that is no object, a missing key and a value that is not text.
const std::string* string_member(const pos::JsonValue& payload, std::string_view key) {
  const pos::JsonValue* value = payload.is_object() ? payload.find(key) : nullptr;
  return value != nullptr && value->is_string() ? &value->as_string() : nullptr;
}

// Zero, negative, non-integer and out-of-range numbers all come back as none, so hub_down can
// compare two payloads without telling these cases apart.
std::optional<std::int64_t> positive_table_seq(const pos::JsonValue& payload) {
  const pos::JsonValue* seq = payload.is_object() ? payload.find("table_seq") : nullptr;
  if (seq == nullptr || !seq->is_integer()) return std::nullopt;
  const auto value = seq->as_int64();
  if (!value || *value <= 0) return std::nullopt;
  return value;
}

// A merge names two orders, the one that moves and the one it goes into, and both have to be
// guarded or refreshed.
std::vector<std::string> orders_touched_by_event(const pos::JsonValue& payload) {
  static constexpr std::string_view kKeys[] = {"local_id", "merge_into"};
  return event_order_ids(payload, kKeys);
}

// Every applied change queues its outbox event; a create stored before queues none.
bool queued_events(const std::vector<OrderEventResult>& results) {
  return std::ranges::any_of(results, [](const OrderEventResult& result) { return !result.already_stored; });
}

// Each order the results changed once, as the last of them left it, in the
// order first changed; results handed over give up their records.
template <class Results>
std::vector<OrderRecord> changed_orders(Results&& results) {
  // A named variable deduces Results as a reference and its records are copied; a moved argument
  // has them moved out. apply_order_events needs the copy, because it still returns the results
  // afterwards.
  constexpr bool handed_over = !std::is_lvalue_reference_v<Results>;
  std::vector<OrderRecord> orders;
  for (auto& result : results) {
    for (auto& record : result.records) {
      // The first sighting fixes the place and later ones replace the content: results holding A1,
      // B1 and then A2 give A2, B1.
      const auto same = std::ranges::find(orders, record.local_id, &OrderRecord::local_id);
      if constexpr (handed_over) {
        if (same != orders.end()) {
          *same = std::move(record);
        } else {
          orders.push_back(std::move(record));
        }
      } else if (same != orders.end()) {
        *same = record;
      } else {
        orders.push_back(record);
      }
    }
  }
  return orders;
}

}  // namespace

Result<OrderRecord> first_order_of_result(std::vector<OrderRecord> orders) {
  if (orders.empty()) return std::unexpected(RestaurantError(ErrorCode::internal, "no order"));
  return std::move(orders.front());
}

// Both tests are needed: other refusals, such as the ownership check's, also use the conflict
// code, and asking for a new letter would not help them.
bool is_hub_letter_conflict(const RestaurantError& error) {
  return error.code == ErrorCode::conflict && error.message.find(kHubGivesLetter) != std::string::npos;
}

// Empty parts are left out rather than written as empty values, so an override with nothing filled
// in gives an empty object.
pos::JsonValue hold_override_detail(const HoldOverride& override) {
  pos::JsonValue detail = pos::JsonValue::object();
  if (!override.approved_by.empty()) detail.set("approved_by", override.approved_by);
  if (!override.devices.empty()) {
    pos::JsonValue devices = pos::JsonValue::array();
    for (const std::string& device : override.devices) devices.push_back(device);
    detail.set("devices", std::move(devices));
  }
  if (!override.reason.empty()) detail.set("reason", override.reason);
  return detail;
}

// Groups the lines this change cancelled by their kitchen ticket. If L1 was cancelled before and
// L2 and L3 are cancelled now, all on printed ticket K, the result is one entry for K with L2 and
// L3. An empty named_lines means no filter by name.
std::vector<VoidTicket> void_tickets(const OrderRecord& before, const OrderRecord& after,
                                     std::span<const std::string> named_lines) {
  std::vector<VoidTicket> tickets;
  for (const OrderLineRecord& line : after.lines) {
    if (line.status != "cancelled" || !line.kot) continue;
    if (!named_lines.empty() && std::ranges::find(named_lines, line.line_id) == named_lines.end()) continue;
    const auto earlier = std::ranges::find(before.lines, line.line_id, &OrderLineRecord::line_id);
    // A line that is not in the earlier state at all passes this test and counts as newly
    // cancelled.
    if (earlier != before.lines.end() && earlier->status == "cancelled") continue;
    const auto kot = std::ranges::find(after.kots, *line.kot, &KotRecord::local_id);
    // Either a print count or a print time proves that the ticket was printed; without one of them
    // the kitchen has no paper to correct.
    if (kot == after.kots.end() || (kot->print_count < 1 && !kot->printed_at)) continue;
    const auto group = std::ranges::find(tickets, kot->local_id, [](const VoidTicket& t) { return t.kot.local_id; });
    if (group != tickets.end()) {
      group->line_ids.push_back(line.line_id);
    } else {
      tickets.push_back({*kot, {line.line_id}});
    }
  }
  return tickets;
}

// A till in any other role is never offline in this sense, since it does not depend on a link to
// the hub.
bool RestaurantService::working_offline() const {
  return seams_.hub->device_role() == pos::DeviceRole::terminal && !seams_.hub->hub_link_connected();
}

// Call this after the change is committed, as listeners may read the orders again by id. An empty
// list returns early, so it does not wake the sync either.
void RestaurantService::announce_orders_changed(std::span<const OrderRecord> orders) const {
  if (orders.empty()) return;
  std::vector<std::string> ids;
  for (const OrderRecord& order : orders) ids.push_back(order.local_id);
  seams_.events->orders_changed(ids);
  seams_.publisher->publish_order_changes(ids, distinct_line_stations(orders));
  seams_.events->wake_sync();
}

namespace {

// Orders kept from the hub leave no order waiting for a fresh copy.
class KeptOrdersHooks final : public SyncProblemHooks {
 public:
  explicit KeptOrdersHooks(const RestaurantService& service) : service_(service) {}

  void publish_hub_status() override { service_.republish_hub_status(); }
  std::vector<std::string> take_hub_refresh_orders() override { return {}; }

 private:
  const RestaurantService& service_;
};

}  // namespace

Result<std::vector<std::string>> RestaurantService::keep_hub_orders(std::span<const OrderRecord> orders,
                                                                    bool announce) const {
  if (orders.empty()) return std::vector<std::string>{};
  // Taken once outside the job, so that all the orders kept together are given the same time.
  const pos::Instant now = clock_->now();
  auto job = app_->db_task([&](pos::Connection& db) { return keep_hub_orders_job(db, orders, now); });
  // This error means the job itself could not run. A failure part way through the orders travels
  // inside KeptHubOrders instead, next to the ids already written, and is dealt with in
  // hub_orders_kept.
  if (!job) return std::unexpected(RestaurantError::from_core(job.error()));
  return hub_orders_kept(std::move(*job), announce);
}

Result<std::vector<std::string>> RestaurantService::hub_orders_kept(KeptHubOrders kept, bool announce) const {
  // Only the interface: this runs on a terminal, which has no devices of its
  // own to tell. What was written before a failure stays written and is told.
  if (announce && !kept.written.empty()) seams_.events->orders_changed(kept.written);
  // Comes after the announcement, so a partial write is still shown, and before the problem count,
  // which is not charged on this path.
  if (kept.failure) return std::unexpected(std::move(*kept.failure));
  KeptOrdersHooks hooks(*this);
  charge_problem_count(hooks);
  return std::move(kept.written);
}

// The two lists are joined as they are, so an id that stands on both is returned twice.
std::vector<std::string> RestaurantService::take_refresh_list() const {
  std::vector<std::string> ids = shared_->sent_to_terminal.take();
  for (std::string& id : shared_->refused_orders.take()) ids.push_back(std::move(id));
  return ids;
}

namespace {

ApplyOrderEventsInput events_to_apply(const RestaurantService& service, const std::optional<std::string>& actor,
                                      OrderEventCall call) {
  // Has to come before the call is moved into the input below. The mark goes into the payload
  // itself, so it travels with the event.
  if (service.working_offline()) mark_event_offline(call.payload);
  // Moved in: a list in braces would copy the payload.
  ApplyOrderEventsInput input{.events = {}, .acting_user = actor};
  input.events.push_back(std::move(call));
  return input;
}

// The slot carries a restaurant error out of a job whose own result type can hold just a core
// error; the caller joins the two again with slotted_result.
pos::Result<std::vector<OrderEventResult>> apply_and_count(const RestaurantService& service, pos::Connection& db,
                                                           ApplyOrderEventsInput input, ErrorSlot& slot) {
  pos::PosApp& app = service.app();
  auto applied = apply_order_events_job(db, std::move(input), service.clock(), app.registry(), slot);
  // Counted in the same job, as the events it just queued left the outbox.
  if (applied && queued_events(*applied)) pos::recount_outbox(app, db);
  return applied;
}

}  // namespace

// Applies one event in a job of its own and announces the orders after the job has returned. The
// input is moved into the job, so the job cannot be run a second time with it.
Result<std::vector<OrderEventResult>> RestaurantService::apply_order_events(const std::optional<std::string>& actor,
                                                                            OrderEventCall call) const {
  ApplyOrderEventsInput input = events_to_apply(*this, actor, std::move(call));
  TRY_ASSIGN(auto results, run_slotted(*app_, [&](pos::Connection& db, ErrorSlot& slot) {
               // Counted in the write's own transaction, as the events it just
               // queued left the outbox, and shown once committed.
               std::optional<pos::OutboxCounts> counted;
               // The counts come back through the last argument. They are shown only if the write
               // succeeded and actually counted something.
               auto applied = apply_order_events_job(db, std::move(input), *clock_, app_->registry(), slot, &counted);
               if (applied && counted) pos::show_outbox_counts(*app_, pos::outbox_counts_of_turn(db, *counted));
               return applied;
             }));
  // One event's result names each order it changed once already.
  if (results.size() == 1) {
    announce_orders_changed(results.front().records);
  } else {
    announce_orders_changed(changed_orders(results));
  }
  return results;
}

// For a caller that already holds a connection inside a job. Unlike the member function, it
// announces nothing, so telling the listeners about the changed orders is left to the caller.
Result<std::vector<OrderEventResult>> apply_order_events_on(pos::Connection& db, const RestaurantService& service,
                                                            const std::optional<std::string>& actor,
                                                            OrderEventCall call) {
  ApplyOrderEventsInput input = events_to_apply(service, actor, std::move(call));
  ErrorSlot slot;
  return slotted_result(pos::job_guarded([&] { return apply_and_count(service, db, std::move(input), slot); }), slot);
}

// Passes the raw request on for the job to read; the order id, the unsent lines and the events
// stay empty in the input. Whether the till is offline is decided here, before the job starts.
Result<FireResult> RestaurantService::fire_order(const std::optional<std::string>& actor,
                                                 const pos::JsonValue& request) const {
  const FireOrderJobInput input{.local_id = std::nullopt,
                                .unsent = std::nullopt,
                                .events = {},
                                .request = request,
                                .offline = working_offline(),
                                .acting_user = actor};
  return fire_order(input);
}

// Stores the fire, announces it, then prints the new tickets. Errors up to the commit are returned
// to the caller; after it they are logged and the answer still carries the stored order, because
// an error would invite a second fire.
Result<FireResult> RestaurantService::fire_order(const FireOrderJobInput& input) const {
  const std::optional<std::string>& actor = input.acting_user;
  // The new tickets' printing is planned in the same job, once the fire is
  // committed: a plan that fails leaves the fire as it is.
  std::optional<Result<KitchenPrintRun>> planned;
  TRY_ASSIGN(FireOrderJobOutput fired, run_slotted(*app_, [&](pos::Connection& db, ErrorSlot& slot) {
               auto done = fire_order_job(db, input, *clock_, app_->registry(), slot);
               if (!done) return done;
               // Counted in the same job, as the events it just queued left the outbox.
               if (done->queued > 0) pos::recount_outbox(*app_, db);
               if (!done->tickets.empty()) planned = plan_order_printing_on(db, *this, done->order, actor);
               return done;
             }));
  announce_orders_changed(std::span(&fired.order, 1));
  const std::vector<std::string>& tickets = fired.tickets;

  // Only the order is moved out of fired. The tickets reference above points to another member of
  // it and stays valid, which is why fired must live until the end.
  FireResult out{.order = std::move(fired.order), .kots = {}, .printed = {}, .already_printed = false};
  // Picks the new tickets out of whatever out.order holds at the moment. It clears the list first
  // because it runs again once the order has been replaced by the printed one.
  const auto take_tickets = [&] {
    out.kots.clear();
    for (const KotRecord& kot : out.order.kots) {
      if (std::ranges::find(tickets, kot.local_id) != tickets.end()) out.kots.push_back(kot);
    }
  };
  take_tickets();
  if (out.kots.empty()) return out;
  // The fire is stored: a ticket that could not print stays unprinted on the
  // order for the kitchen commands, and the fire still answers.
  if (!planned) planned = plan_order_printing(*this, out.order, actor);
  const Result<KitchenPrintRun>& run = *planned;
  if (!run) {
    pos::log_warn(fmt::format("kitchen tickets not printed: {}", run.error().message));
    return out;
  }
  // The new tickets' slots are held while they print, so that a command
  // printing the order's tickets again meanwhile leaves them alone; one it
  // holds already is left to it.
  std::vector<PrintSlot> slots;
  std::vector<KotRecord> to_print;
  for (const KotRecord& kot : out.kots) {
    // A slot already taken yields nothing and its ticket is skipped here, though it stays in
    // out.kots. Moving the slot into the vector keeps it claimed until this function returns.
    if (auto slot = PrintSlot::claim(kot.local_id, kTicketSlip, "")) {
      slots.push_back(std::move(*slot));
      to_print.push_back(kot);
    }
  }
  // Receives to_print rather than out.kots, so tickets whose slot belongs to another command are
  // not printed twice.
  auto queued = queue_kitchen_tickets(*this, out.order, actor, to_print, run->env, run->plan);
  if (!queued) {
    pos::log_warn(fmt::format("kitchen tickets not printed: {}", queued.error().message));
    return out;
  }
  // The returned order carries the print marks, so it has to replace the old one before the
  // tickets are picked again.
  out.order = std::move(queued->order);
  out.printed = std::move(queued->printed);
  take_tickets();  // as marked printed
  return out;
}

namespace {

// The steps of one submission.
class Submission {
 public:
  // `void_before`: a void's order as the caller read it before; none to
  // read it here.
  Submission(const RestaurantService& service, OrderEventCall call, const std::optional<std::string>& actor,
             const std::optional<OrderRecord>* void_before = nullptr)
      : service_(service), call_(std::move(call)), actor_(actor), void_before_(void_before) {}

  // The order of steps matters: the event is priced, checked for ownership and given its hold
  // override before either road sees it. A terminal tries the hub first and takes the local road
  // if terminal_road yields none; other tills go straight to the local road. The override for a
  // merge target is remembered after the change has succeeded.
  Result<std::vector<OrderRecord>> run() {
    if (call_.price_items && service_.device_role() == pos::DeviceRole::terminal) {
      // The hub takes the event as this till priced it.
      TRY_ASSIGN(call_.payload, price_order_event(service_, operation(), std::move(call_.payload)));
      // The payload now holds its prices, so a change that ends on the local road must not ask for
      // pricing again.
      call_.price_items = false;
    }
    TRY(check_ownership_on_hub());
    // Read now because local_road moves the call away, and with it the ids this needs.
    const std::optional<std::pair<std::string, HoldOverride>> carried = merge_carry_over();
    carry_override_into_void();

    std::optional<std::vector<OrderRecord>> changed;
    if (service_.device_role() == pos::DeviceRole::terminal) {
      TRY_ASSIGN(changed, terminal_road());
    }
    if (!changed) {
      TRY_ASSIGN(changed, local_road());
    }

    if (carried) {
      // The override is filed under this till's device id. Without an outlet profile there is no
      // such id, and the submission succeeds without carrying the override over.
      if (const auto till = service_.require_outlet_profile()) {
        remember_hold_override(service_.shared().hold_overrides, carried->first, till->device_id, carried->second,
                               service_.clock().now());
      }
    }
    return std::move(*changed);
  }

 private:
  const std::string& operation() const { return call_.operation; }
  pos::JsonValue& payload() { return call_.payload; }

  // The change is made on the hub itself, so the hub's own device is the one
  // asking.
  Result<void> check_ownership_on_hub() {
    if (service_.device_role() != pos::DeviceRole::hub) return {};
    // Events that neither change charges nor touch the whole bill skip the check and its database
    // job.
    if (!event_changes_charges(operation(), payload()) && !event_touches_whole_bill(operation(), payload())) return {};
    // Two kinds of failure are kept apart: an error means the check could not be made, while a
    // text is a refusal by the owner rules and becomes a conflict.
    TRY_ASSIGN(const std::optional<std::string> refusal, job_result(service_.app().db_task([&](pos::Connection& db) {
                 return order_event_owner_check(db, operation(), payload(), std::nullopt, service_.clock().now(),
                                                service_.shared());
               })));
    if (refusal) return std::unexpected(RestaurantError(ErrorCode::conflict, *refusal));
    return {};
  }

  // Merging A into B while this till holds an override for A gives B paired with that override. A
  // transfer without a merge target carries nothing.
  std::optional<std::pair<std::string, HoldOverride>> merge_carry_over() {
    if (operation() != "transfer") return std::nullopt;
    std::optional<std::string> target = op_merge_into(payload());
    const std::string* local_id = string_member(payload(), "local_id");
    if (!target || local_id == nullptr) return std::nullopt;
    std::optional<HoldOverride> override = service_.hold_override_for_this_till(*local_id);
    if (!override) return std::nullopt;
    return std::pair{std::move(*target), std::move(*override)};
  }

  // Runs before the road is chosen, so the hub and the local road receive the same override. A
  // void that does not touch the whole bill goes out without it.
  void carry_override_into_void() {
    if (operation() != "void" || !event_touches_whole_bill(operation(), payload())) return;
    const std::string* local_id = string_member(payload(), "local_id");
    if (local_id == nullptr) return;
    if (const auto override = service_.hold_override_for_this_till(*local_id)) {
      // local_id points into this payload and must not be read after the payload is changed here.
      payload().set("hold_override", hold_override_detail(*override));
    }
  }

  // None when the change is to be made on this till.
  Result<std::optional<std::vector<OrderRecord>>> terminal_road() {
    // Any route other than to_hub returns none, which sends run() on to the local road.
    TRY_ASSIGN(const ChangeRoute route, route_order_change(service_, operation(), payload()));
    if (route != ChangeRoute::to_hub) return std::nullopt;

    pos::PosApp& app = service_.app();
    // Prepared once, outside the loop: a repeated attempt changes nothing but the table number and
    // builds a new event from the same payload.
    TRY_ASSIGN(PreparedChange prepared, job_result(app.db_task([&](pos::Connection& db) {
                 return prepare_order_change(db, actor_, operation(), payload(), service_.clock());
               })));
    int letters_asked = 0;
    // Repeats only for letter refusals. With a limit of three, the event can be sent four times:
    // the first three refusals each fetch a new number, and the fourth is returned as the error.
    for (;;) {
      TRY_ASSIGN(pos::OutboxEventRecord event, build_event(prepared));
      std::optional<pos::JsonResult<HubApplied>> applied;
      // The callback returns a view of the orders held in applied, so applied is declared outside
      // it and outlives the call. An unreadable answer gives an empty view, which means no orders
      // to keep, and is handled further down.
      auto reply = send_change_to_hub(service_, kOrderEventRequest, pos::JsonValue::object(), event,
                                      [&](const pos::JsonValue& answer) -> std::span<const OrderRecord> {
                                        applied = read_hub_applied(answer);
                                        if (!*applied) return {};
                                        return (*applied)->orders;
                                      });
      if (!reply) {
        if (!is_hub_letter_conflict(reply.error()) || letters_asked >= kLetterRequests) {
          return std::unexpected(std::move(reply).error());
        }
        ++letters_asked;
        TRY_ASSIGN(const std::int64_t seq, next_letter(prepared.payload, reply.error()));
        prepared.payload.set("table_seq", seq);
        continue;
      }
      // No reply means the hub is away or busy, not that it refused. The event is handed over as
      // sent so that the change stored here can carry the same one.
      if (!reply->reply) return hub_down(std::move(prepared), std::move(event), reply->hub_busy);

      // The hub has made the change and this till holds its event as sent:
      // nothing after this turns the change into a failure, or the cashier's
      // retry would make it twice.
      if (!*applied) {
        pos::log_warn("hub orders not kept", {{"error", applied->error().text()}});
        return orders_refreshed_from_hub();
      }
      // The hub's orders are returned even though this till could not store them; a fresh copy of
      // the touched orders is asked for so that the till catches up.
      if (!reply->kept) {
        pos::log_warn("hub orders not kept", {{"error", reply->kept.error().message}});
        service_.outlet_hub().refresh_orders_from_hub(orders_touched_by_event(payload()));
      }
      return std::move((*applied)->orders);
    }
  }

  // The orders the event touched, each fetched from the hub again and read
  // here; those this till cannot load are left out. With none of them the
  // cashier is told the change was made, so that it is not made again.
  Result<std::optional<std::vector<OrderRecord>>> orders_refreshed_from_hub() {
    std::vector<OrderRecord> orders;
    for (const std::string& local_id : orders_touched_by_event(payload())) {
      if (auto order = service_.order_by_local_id(local_id)) orders.push_back(std::move(*order));
    }
    if (orders.empty()) return std::unexpected(RestaurantError(ErrorCode::server, kMadeAtHubUnread));
    return orders;
  }

  Result<pos::OutboxEventRecord> build_event(const PreparedChange& prepared) {
    pos::PosApp& app = service_.app();
    return job_result(app.db_task([&](pos::Connection& db) {
      return build_order_outbox_event(db, prepared, app.registry(), service_.clock().now());
    }));
  }

  // The table number the hub gives for the order, else the refusal stands.
  Result<std::int64_t> next_letter(const pos::JsonValue& prepared, const RestaurantError& refusal) {
    // When the table, the order id or a usable answer is missing, the cashier gets the hub's first
    // refusal. An error from the call itself is returned as that error.
    const std::string* table = string_member(prepared, "table");
    const std::string* local_id = string_member(prepared, "local_id");
    if (table == nullptr || local_id == nullptr) return std::unexpected(refusal);
    pos::JsonValue arguments = pos::JsonValue::object();
    arguments.set("local_id", *local_id);
    arguments.set("table", *table);
    TRY_ASSIGN(const HubReply letter, service_.outlet_hub().call_outlet_hub(kTableLetterRequest, arguments));
    if (letter.hub_away || !letter.answer.is_object()) return std::unexpected(refusal);
    const pos::JsonValue* seq = letter.answer.find("table_seq");
    const auto value = seq != nullptr && seq->is_integer() ? seq->as_int64() : std::nullopt;
    if (!value) return std::unexpected(refusal);
    return *value;
  }

  // The hub is away or busy: the change is made here with the event meant
  // for it.
  Result<std::optional<std::vector<OrderRecord>>> hub_down(PreparedChange prepared, pos::OutboxEventRecord event,
                                                           bool hub_busy) {
    // Asked before anything is written, so a change that is not allowed without the hub leaves no
    // trace on this till.
    if (auto guarded = service_.guard_offline_order_change(operation(), orders_touched_by_event(prepared.payload));
        !guarded) {
      return std::unexpected(hub_away_refusal(std::move(guarded).error(), hub_busy));
    }
    pos::log_info("outlet hub down: working on this till");
    pos::PosApp& app = service_.app();
    const auto sent_seq = positive_table_seq(prepared.payload);
    // The number sent may not be the one this till would give, so it is worked out again here. If
    // 3 was sent and 3 comes back, the event stays as sent; if 4 comes back, payload and event are
    // both replaced so that they agree on 4.
    if ((operation() == "create" || operation() == "transfer") && sent_seq) {
      pos::JsonValue renumbered = prepared.payload;
      // Cleared on a copy, so the number is assigned afresh while prepared keeps the one that was
      // sent for the comparison.
      renumbered.set("table_seq", pos::JsonValue());
      TRY(job_result(app.db_task([&](pos::Connection& db) -> Result<void> {
        TRY_ASSIGN(const OutletEnv env, load_outlet_env(db, actor_, service_.clock()));
        std::optional<StoredOrder> stored;
        return assign_table_seq(db, env, operation(), renumbered, stored);
      })));
      if (positive_table_seq(renumbered) != sent_seq) {
        prepared.payload = std::move(renumbered);
        TRY_ASSIGN(event, build_event(prepared));
      }
    }

    TRY_ASSIGN(OrderEventResult result,
               run_slotted(app, [&](pos::Connection& db, ErrorSlot& slot) -> pos::Result<OrderEventResult> {
                 TRY_ASSIGN(EventOrigin origin, this_till_origin(db));
                 const SaveOrderWithEventInput input{.payload = prepared.payload,
                                                     .event = event,
                                                     .origin = std::move(origin),
                                                     .proof = call_.proof,
                                                     .acting_user = actor_};
                 auto saved = save_order_with_event_job(db, input, service_.clock(), app.registry(), slot);
                 // A change that was already stored queued no new event, so the outbox count still
                 // holds.
                 if (saved && !saved->already_stored) pos::recount_outbox(app, db);
                 return saved;
               }));
    // Must precede the return, which moves the records away.
    service_.announce_orders_changed(result.records);
    return std::move(result.records);
  }

  // Applies the change on this till and prints void slips if it was a void. The line ids and the
  // earlier state are gathered first, since applying consumes the payload and alters the stored
  // order.
  Result<std::vector<OrderRecord>> local_road() {
    std::vector<std::string> voided_lines;
    std::optional<OrderRecord> before;
    const bool voiding = operation() == "void";
    if (voiding) {
      voided_lines = void_line_ids(payload());
      // A null pointer means the caller did not look, so the order is read here. A pointer to an
      // empty optional means the caller looked and has no earlier state; then nothing is read and
      // no slips are printed.
      if (void_before_ != nullptr) {
        before = *void_before_;
      } else if (const std::string* local_id = string_member(payload(), "local_id")) {
        // What the kitchen already had cancelled gets no second ticket.
        auto loaded = job_result(
            service_.app().db_task([&](pos::Connection& db) { return load_order_state_record(db, *local_id); }));
        // A failed read does not stop the void; it leaves before empty, and the slips are skipped.
        if (loaded) before = std::move(*loaded);
      }
    }
    // The call is done with here.
    TRY_ASSIGN(auto results, service_.apply_order_events(actor_, std::move(call_)));
    std::vector<OrderRecord> orders = changed_orders(std::move(results));
    // Uses the saved flag, as operation() can no longer be relied on once the call has been moved.
    if (voiding && !orders.empty() && before) print_void_slips(service_, *before, orders.front(), voided_lines, actor_);
    return orders;
  }

  const RestaurantService& service_;
  OrderEventCall call_;
  // This and void_before_ refer to the caller's objects. Both submit functions run the Submission
  // within the statement that creates it, so the arguments outlive it; a stored Submission would
  // need the same guarantee.
  const std::optional<std::string>& actor_;
  const std::optional<OrderRecord>* void_before_;
};

}  // namespace

// Runs after the void is stored and therefore returns no error: a slip that fails is logged or
// kept for later, and the void stands.
void print_void_slips(const RestaurantService& service, const OrderRecord& before, const OrderRecord& after,
                      std::span<const std::string> lines, const std::optional<std::string>& actor) {
  const std::vector<VoidTicket> tickets = void_tickets(before, after, lines);
  if (tickets.empty()) return;
  const auto run = plan_order_printing(service, after, actor);
  if (!run) {
    pos::log_warn(fmt::format("void slips not printed: {}", run.error().message));
    return;
  }
  for (const VoidTicket& ticket : tickets) {
    const auto kot = std::ranges::find(run->order.kots, ticket.kot.local_id, &Kot::local_id);
    // The plan has its own list of tickets; one that it lacks is passed over, and the remaining
    // tickets still print.
    if (kot == run->order.kots.end()) continue;
    const KitchenTicketJob job{.order = run->order, .tickets = std::span(&*kot, 1), .voided_line_ids = ticket.line_ids};
    for (const PrintedKot& outcome : print_kitchen_ticket(service, job, run->env, run->plan)) {
      // Two ways to keep what did not print: if the outcome lists its slips, those are kept;
      // otherwise a failure with a known printer is stored as one void slip with its lines and the
      // error text. A failure without either is not stored here.
      if (!outcome.slips.empty()) {
        keep_unprinted_slips(service, outcome.slips, after, ticket.kot, "void");
      } else if (!outcome.ok && outcome.printer) {
        const pos::Instant now = service.clock().now();
        const std::string failure = print_error_text(outcome.problem);
        const auto kept = job_result(service.app().db_task([&](pos::Connection& db) {
          return keep_void_slip(db, after, ticket.kot, ticket.line_ids, *outcome.printer, failure, now);
        }));
        if (!kept) pos::log_warn(fmt::format("void slip not kept: {}", kept.error().message));
      }
    }
  }
}

Result<std::vector<OrderRecord>> RestaurantService::submit_order_event(
    OrderEventCall call, const std::optional<std::string>& acting_user) const {
  return Submission(*this, std::move(call), acting_user).run();
}

// Copies the call, so the caller can still use its own. The address of before is passed even when
// it is empty, which tells local_road not to read the order again.
Result<std::vector<OrderRecord>> RestaurantService::submit_void_event(const OrderEventCall& call,
                                                                      const std::optional<std::string>& acting_user,
                                                                      const std::optional<OrderRecord>& before) const {
  return Submission(*this, call, acting_user, &before).run();
}

// Entries that are not text are skipped. An empty result makes void_tickets consider every line,
// so a payload without line_ids covers the whole order.
std::vector<std::string> void_line_ids(const pos::JsonValue& payload) {
  std::vector<std::string> ids;
  const pos::JsonValue* lines = payload.is_object() ? payload.find("line_ids") : nullptr;
  if (lines == nullptr || !lines->is_array()) return ids;
  for (const pos::JsonValue& id : lines->items()) {
    if (id.is_string()) ids.push_back(id.as_string());
  }
  return ids;
}

pos::JsonResult<HubApplied> read_hub_applied(const pos::JsonValue& value) {
  HubApplied out;
  TRY(pos::read_record(value, {.expecting = "struct HubApplied"},
                       pos::field("orders", out.orders,
                                  [](const pos::JsonValue& v) {
                                    return pos::read_bounded_list(v, kMaxHubAppliedOrders, read_order_record);
                                  }),
                       pos::defaulted("newKots", out.new_kots, [](const pos::JsonValue& v) {
                         return pos::read_bounded_list(v, kMaxHubAppliedKots,
                                                       [](const pos::JsonValue& kot) -> pos::JsonResult<std::string> {
                                                         // A new ticket may arrive as a plain id or as a full
                                                         // record; both are reduced to the ticket's local id,
                                                         // so callers see one form.
                                                         if (kot.is_string()) return kot.as_string();
                                                         TRY_ASSIGN(KotRecord record, read_kot_record(kot));
                                                         return std::move(record.local_id);
                                                       });
                       })));
  return out;
}

}  // namespace restaurant
