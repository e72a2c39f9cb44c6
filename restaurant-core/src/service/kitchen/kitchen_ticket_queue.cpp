#include "restaurant-core/src/service/kitchen/kitchen_ticket_queue.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/gateway/order_document.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"
#include "restaurant-core/src/kot_queue/kot_queue.hpp"
#include "restaurant-core/src/qr/kitchen_report.hpp"
#include "restaurant-core/src/service/kitchen/kitchen_print_slot.hpp"
#include "restaurant-core/src/service/kitchen/kitchen_slip_printing.hpp"
#include "restaurant-core/src/service/order_jobs.hpp"
#include "restaurant-core/src/service/orders/order_road.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {
namespace {

// The slips of each ticket that did not print kept, and the waiting rows of
// those that printed ended, each ticket in a write of its own. A write whose
// error rolled the caller's transaction back ends the keeping.
void keep_printer_slips(pos::Connection& db, const RestaurantService& service, const OrderRecord& order,
                        std::span<const PrintedKot> printed) {
  const bool together = db.in_transaction();
  for (const PrintedKot& outcome : printed) {
    if (together && !db.in_transaction()) return;
    if (outcome.slips.empty()) continue;
    const auto kot = std::ranges::find(order.kots, outcome.kot, &KotRecord::local_id);
    if (kot != order.kots.end()) keep_unprinted_slips(db, service, outcome.slips, order, *kot, kTicketSlip);
  }
}

void warn_tickets_not_kept(std::string_view why) { pos::log_warn(fmt::format("unprinted tickets not kept: {}", why)); }

void keep_whole_tickets(pos::Connection& db, const RestaurantService& service, const OrderRecord& order,
                        std::span<const PrintedKot> printed) {
  if (std::ranges::none_of(printed, keeps_ticket_row)) return;
  const pos::Instant now = service.clock().now();
  const auto kept =
      job_result(pos::job_guarded([&] { return keep_unprinted_tickets(db, order.local_id, printed, now); }));
  if (!kept) warn_tickets_not_kept(kept.error().message);
}

// The local ids of the order's tickets with a printer slip waiting: the
// retry task owns those.
Result<std::vector<std::string>> queued_kot_ids_of_order(const RestaurantService& service, std::string_view local_id) {
  return job_result(service.app().db_task([&](pos::Connection& db) -> Result<std::vector<std::string>> {
    TRY_ASSIGN(const std::vector<KotQueueEntry> queue, load_kot_print_queue(db));
    std::vector<std::string> ids;
    for (const KotQueueEntry& entry : queue) {
      if (entry.job.order_local_id == local_id && !entry.job.printer_key.empty()) ids.push_back(entry.job.kot_local_id);
    }
    return ids;
  }));
}

Result<PrintedOrderKots> print_on_hub(const RestaurantService& service, std::string_view local_id, HubReply reply) {
  auto printed = read_printed_kots(reply.answer);
  if (!printed) return std::unexpected(serialization_error(printed.error().text()));
  TRY_ASSIGN(OrderRecord order, service.order_by_local_id(local_id));
  return PrintedOrderKots{.order = std::move(order), .printed = std::move(*printed)};
}

}  // namespace

bool never_printed(const KotRecord& kot) { return kot.print_count == 0 && !kot.printed_at; }

namespace {

// The order event that marks the tickets printed (wholly or by one slip);
// none when none printed.
std::optional<OrderEventCall> kot_printed_event(const OrderRecord& order, std::span<const PrintedKot> printed) {
  std::vector<pos::JsonValue> ops = kot_printed_ops(printed);
  if (ops.empty()) return std::nullopt;
  pos::JsonValue list = pos::JsonValue::array();
  for (pos::JsonValue& op : ops) list.push_back(std::move(op));
  pos::JsonValue payload = pos::JsonValue::object();
  payload.set("local_id", order.local_id);
  payload.set("ops", std::move(list));
  return OrderEventCall{"update", std::move(payload), {}};
}

bool has_slips(const PrintedKot& kot) { return !kot.slips.empty(); }

// What a failed turn after printing would have written.
struct LostTurn {
  bool ran = false;         // it began
  bool dispatched = false;  // what the printers got was in it
  bool marked = false;      // so was the mark on the order
};

// Nothing of a failed turn stays written: each write it held is warned of,
// and the outbox counts are read again when the mark was among them. A turn
// that never ran leaves what the printers got to be recorded as the printing
// ends.
void warn_turn_lost(const RestaurantService& service, std::span<const PrintedKot> printed, LostTurn lost,
                    std::string_view why) {
  if (lost.dispatched) warn_dispatches_not_recorded(why);
  if (lost.ran && lost.marked) service.app().refresh_outbox_counts();
  if (std::ranges::any_of(printed, has_slips)) warn_slips_not_kept(why);
  if (std::ranges::any_of(printed, keeps_ticket_row)) warn_tickets_not_kept(why);
}

std::vector<OrderRecord> changed_records(std::vector<OrderEventResult> results) {
  std::vector<OrderRecord> changed;
  for (OrderEventResult& result : results) {
    for (OrderRecord& record : result.records) changed.push_back(std::move(record));
  }
  return changed;
}

}  // namespace

Result<OrderRecord> mark_kots_printed(const RestaurantService& service, const OrderRecord& order,
                                      const std::optional<std::string>& acting_user,
                                      std::span<const PrintedKot> printed) {
  std::optional<OrderEventCall> marks = kot_printed_event(order, printed);
  if (!marks) return order;
  TRY_ASSIGN(std::vector<OrderEventResult> results, service.apply_order_events(acting_user, std::move(*marks)));
  return first_order_of_result(changed_records(std::move(results)));
}

Result<HubReply> ask_hub_to_print_kots(const RestaurantService& service, std::string_view local_id,
                                       std::span<const std::string> kot_ids) {
  pos::JsonValue ids = pos::JsonValue::array();
  for (const std::string& id : kot_ids) ids.push_back(id);
  pos::JsonValue arguments = pos::JsonValue::object();
  arguments.set("kot_ids", std::move(ids));
  arguments.set("local_id", std::string(local_id));
  return service.outlet_hub().call_outlet_hub("print_kots", arguments);
}

namespace {

Result<KitchenPrintRun> plan_printing(pos::Connection& db, const RestaurantService& service, OrderState state,
                                      const std::optional<std::string>& acting_user) {
  // The plan's dozen reads share one read transaction rather than taking one
  // each.
  SharedRead reading(db);
  TRY_ASSIGN(OutletEnv env, load_outlet_env(db, acting_user, service.clock()));
  TRY_ASSIGN(KitchenPrintSetup plan, plan_kitchen_print(db, env, state, service.print_fonts()));
  reading.finish();
  return KitchenPrintRun{.order = std::move(state), .env = std::move(env), .plan = std::move(plan)};
}

}  // namespace

Result<KitchenPrintRun> plan_order_printing(const RestaurantService& service, const OrderRecord& order,
                                            const std::optional<std::string>& acting_user) {
  TRY_ASSIGN(OrderState state, OrderState::from_record(order, std::nullopt));
  return job_result(service.app().db_task(
      [&](pos::Connection& db) { return plan_printing(db, service, std::move(state), acting_user); }));
}

Result<KitchenPrintRun> plan_order_printing_on(pos::Connection& db, const RestaurantService& service,
                                               const OrderRecord& order,
                                               const std::optional<std::string>& acting_user) {
  TRY_ASSIGN(OrderState state, OrderState::from_record(order, std::nullopt));
  return job_result(pos::job_guarded([&] { return plan_printing(db, service, std::move(state), acting_user); }));
}

Result<PrintedOrderKots> queue_kitchen_tickets(const RestaurantService& service, const OrderRecord& order,
                                               const std::optional<std::string>& acting_user,
                                               std::span<const KotRecord> kots, const OutletEnv& env,
                                               const KitchenPrintSetup& plan) {
  TRY_ASSIGN(const OrderState state, OrderState::from_record(order, std::nullopt));
  std::vector<Kot> tickets;
  for (const KotRecord& kot : kots) {
    const auto found = std::ranges::find(state.kots, kot.local_id, &Kot::local_id);
    if (found != state.kots.end()) tickets.push_back(*found);
  }
  ServiceTicketPrinting printing(service, env);
  std::vector<PrintedKot> printed =
      print_kitchen_tickets(KitchenTicketJob{.order = state, .tickets = tickets}, env, plan, printing);

  // What the printers got, what did not print and the marks on the order
  // take one turn at the database and one commit: each is written in a
  // savepoint of its own, so that one that fails leaves the others.
  std::optional<OrderEventCall> marks = kot_printed_event(order, printed);
  std::optional<Result<std::vector<OrderEventResult>>> marked;
  // Nothing to write takes no turn.
  if (std::ranges::none_of(printed, has_slips) && !marks && std::ranges::none_of(printed, keeps_ticket_row)) {
    return PrintedOrderKots{.order = order, .printed = std::move(printed)};
  }
  bool ran = false;
  bool dispatched = false;
  const auto turn = service.app().db_task([&](pos::Connection& db) -> pos::Result<void> {
    ran = true;
    std::optional<pos::Transaction> together;
    if (!pos::sqlite_guarded([&] { together.emplace(db, pos::TransactionKind::immediate); })) together.reset();
    // An error that rolled the whole transaction back (an I/O error, an
    // interrupt, a full disk) ends the turn: the writes left would each
    // commit on their own.
    const auto undone = [&] { return together && !db.in_transaction(); };
    dispatched = printing.record_dispatches(db);
    if (!undone()) keep_printer_slips(db, service, order, printed);
    if (!undone()) keep_whole_tickets(db, service, order, printed);
    if (!undone() && marks) marked = apply_order_events_on(db, service, acting_user, std::move(*marks));
    if (undone()) return std::unexpected(pos::CoreError::database("the transaction was rolled back"));
    if (!together) return {};
    return pos::sqlite_guarded([&] { together->commit(); });
  });
  if (!turn) {
    warn_turn_lost(service, printed, {.ran = ran, .dispatched = dispatched, .marked = marks.has_value()},
                   turn.error().message);
    marked = std::unexpected(RestaurantError::from_core(turn.error()));
  }
  if (!marks) return PrintedOrderKots{.order = order, .printed = std::move(printed)};
  Result<OrderRecord> mark = *marked ? first_order_of_result(changed_records(std::move(**marked)))
                                     : Result<OrderRecord>(std::unexpected(std::move(marked->error())));
  if (!mark) {
    pos::log_warn(fmt::format("kitchen tickets not marked printed: {}", mark.error().message));
    return PrintedOrderKots{.order = order, .printed = std::move(printed)};
  }
  service.announce_orders_changed(std::span(&*mark, 1));
  return PrintedOrderKots{.order = std::move(*mark), .printed = std::move(printed)};
}

Result<PrintedOrderKots> print_order_kitchen_tickets(const RestaurantService& service, const OrderRecord& order,
                                                     bool automatic_only, std::span<const KotRecord> kots,
                                                     const std::optional<std::string>& acting_user) {
  TRY_ASSIGN(const KitchenPrintRun run, plan_order_printing(service, order, acting_user));
  if (automatic_only && run.plan.mode != KotMode::auto_) return PrintedOrderKots{.order = order, .printed = {}};
  return queue_kitchen_tickets(service, order, acting_user, kots, run.env, run.plan);
}

Result<PrintedOrderKots> print_order_kots(const RestaurantService& service, std::string_view local_id) {
  TRY_ASSIGN(const std::optional<std::string> acting_user, service.acting_user());
  TRY_ASSIGN(OrderRecord order, service.order_by_local_id(local_id));
  TRY_ASSIGN(std::vector<std::string> queued, queued_kot_ids_of_order(service, local_id));

  // A whole ticket the retry task is printing right now is left to it; the
  // slots are held until this call's outcome is kept.
  const auto unprinted = [&](const KotRecord& kot) {
    return never_printed(kot) && kot.status != "cancelled" && std::ranges::find(queued, kot.local_id) == queued.end();
  };
  std::vector<PrintSlot> slots;
  std::vector<std::string> claimed;
  for (const KotRecord& kot : order.kots) {
    if (!unprinted(kot)) continue;
    auto slot = PrintSlot::claim(kot.local_id, kTicketSlip, "");
    if (!slot) continue;
    slots.push_back(std::move(*slot));
    claimed.push_back(kot.local_id);
  }
  if (claimed.empty()) return PrintedOrderKots{.order = std::move(order), .printed = {}};

  // A retry pass may have printed a ticket and let its slot go, or a first
  // print kept a printer's slip, between the first reads and the claims:
  // read the order and the queue again.
  TRY_ASSIGN(order, service.order_by_local_id(local_id));
  TRY_ASSIGN(queued, queued_kot_ids_of_order(service, local_id));
  std::vector<KotRecord> selected;
  std::vector<std::string> ids;
  for (const KotRecord& kot : order.kots) {
    if (!unprinted(kot) || std::ranges::find(claimed, kot.local_id) == claimed.end()) continue;
    selected.push_back(kot);
    ids.push_back(kot.local_id);
  }
  if (selected.empty()) return PrintedOrderKots{.order = std::move(order), .printed = {}};

  if (service.device_role() == pos::DeviceRole::terminal) {
    TRY_ASSIGN(HubReply reply, ask_hub_to_print_kots(service, local_id, ids));
    if (!reply.hub_away) return print_on_hub(service, local_id, std::move(reply));
    TRY(service.check_bill_allowed_offline(local_id));
  }

  TRY_ASSIGN(const KitchenPrintRun run, plan_order_printing(service, order, acting_user));
  return queue_kitchen_tickets(service, order, acting_user, selected, run.env, run.plan);
}

namespace {

Result<std::vector<KotPrintJob>> kitchen_jobs_of_order(const RestaurantService& service, std::string_view local_id) {
  return job_result(service.app().db_task([&](pos::Connection& db) -> Result<std::vector<KotPrintJob>> {
    TRY_ASSIGN(const std::vector<KotQueueEntry> queue, load_kot_print_queue(db));
    std::vector<KotPrintJob> jobs;
    for (const KotQueueEntry& entry : queue) {
      if (entry.job.order_local_id == local_id) jobs.push_back(entry.job);
    }
    return jobs;
  }));
}

bool waits_as_ticket(const KotRecord& kot, std::span<const KotPrintJob> jobs) {
  return std::ranges::any_of(
      jobs, [&](const KotPrintJob& job) { return job.kot_local_id == kot.local_id && job.kind == kTicketSlip; });
}

// A ticket not printed now, as the order and the queue tell it: printed when
// it printed before and no part of it waits.
PrintedKot stored_print_result(const KotRecord& kot, std::span<const KotPrintJob> jobs) {
  PrintedKot report = printed_kot_report(kot, jobs);
  const auto whole = std::ranges::find_if(jobs, [&](const KotPrintJob& job) {
    return job.kot_local_id == kot.local_id && job.kind == kTicketSlip && job.printer_key.empty();
  });
  if (whole != jobs.end() && report.slips.empty()) {
    report.printer = whole->printer_name;
    report.problem = whole->last_error;
    report.ok = false;
  }
  report.ok = report.ok && !never_printed(kot);
  return report;
}

}  // namespace

Result<std::vector<PrintedKot>> print_kots_at_hub(const RestaurantService& service, std::string_view local_id,
                                                  std::span<const std::string> kot_ids) {
  const std::set<std::string, std::less<>> asked(kot_ids.begin(), kot_ids.end());
  TRY_ASSIGN(std::vector<KotPrintJob> jobs, kitchen_jobs_of_order(service, local_id));
  TRY_ASSIGN(OrderRecord order, service.order_by_local_id(local_id));
  const auto to_print = [&](const KotRecord& kot) {
    return never_printed(kot) && kot.status != "cancelled" && !waits_as_ticket(kot, jobs);
  };

  // A ticket another caller prints right now is answered as it stands; the
  // order and the queue are read again once the slots are held.
  std::vector<PrintSlot> slots;
  std::vector<std::string> claimed;
  for (const KotRecord& kot : order.kots) {
    if (!asked.contains(kot.local_id) || !to_print(kot)) continue;
    auto slot = PrintSlot::claim(kot.local_id, kTicketSlip, "");
    if (!slot) continue;
    slots.push_back(std::move(*slot));
    claimed.push_back(kot.local_id);
  }
  std::vector<PrintedKot> printed;
  if (!claimed.empty()) {
    TRY_ASSIGN(jobs, kitchen_jobs_of_order(service, local_id));
    TRY_ASSIGN(order, service.order_by_local_id(local_id));
    std::vector<KotRecord> selected;
    for (const KotRecord& kot : order.kots) {
      if (to_print(kot) && std::ranges::find(claimed, kot.local_id) != claimed.end()) selected.push_back(kot);
    }
    if (!selected.empty()) {
      TRY_ASSIGN(PrintedOrderKots done, print_order_kitchen_tickets(service, order, false, selected, std::nullopt));
      printed = std::move(done.printed);
    }
  }

  std::vector<PrintedKot> out;
  for (const KotRecord& kot : order.kots) {
    if (!asked.contains(kot.local_id)) continue;
    const auto now_printed = std::ranges::find(printed, kot.local_id, &PrintedKot::kot);
    out.push_back(now_printed != printed.end() ? std::move(*now_printed) : stored_print_result(kot, jobs));
  }
  return out;
}

}  // namespace restaurant
