/*
 * Prints the entries of the kitchen print queue and turns each try into an outcome that decides
 * what becomes of its row. An entry without a printer key stands for a whole ticket, printed here
 * or by the outlet hub; one with a key is a single slip for a single printer. Both paths plan the
 * printing from the order first and answer "printed" also when nothing is left to print, since
 * that outcome is what clears a row. The outcome takes effect in the queue only when it is passed
 * to `record_print_outcome`.
 */
#include "restaurant-core/src/service/kitchen/kitchen_print.hpp"

#include <algorithm>
#include <expected>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/escpos/print_error.hpp"
#include "restaurant-core/src/engine/order_rows.hpp"
#include "restaurant-core/src/kitchen/printer_rules.hpp"
#include "restaurant-core/src/kot_queue/printer_keys.hpp"
#include "restaurant-core/src/printing/kitchen_slips.hpp"
#include "restaurant-core/src/printing/printer_lookup.hpp"
#include "restaurant-core/src/records/printing/printer_hosts.hpp"
#include "restaurant-core/src/service/kitchen/kitchen_slip_printing.hpp"
#include "restaurant-core/src/service/kitchen/kitchen_ticket_queue.hpp"
#include "restaurant-core/src/service/order_jobs.hpp"

namespace restaurant {
namespace {

// The order as stored here; the errors of RestaurantService::load_order.
Result<OrderRecord> stored_order(const RestaurantService& service, std::string_view local_id) {
  return job_result(service.app().db_task([&](pos::Connection& db) { return load_order_state_record(db, local_id); }));
}

// The job's order and ticket, or what is left when they are gone: printed
// when the order or its ticket no longer exists, failed when it cannot be
// read.
std::expected<StoredTicket, KitchenPrintOutcome> load_ticket(const RestaurantService& service, const KotPrintJob& job) {
  auto order = stored_order(service, job.order_local_id);
  // A missing order counts as printed so that its row leaves the queue; any other read error is a
  // failure, which keeps the row.
  if (!order && order.error().code == ErrorCode::not_found) return std::unexpected(KitchenPrintOutcome::printed());
  if (!order) return std::unexpected(KitchenPrintOutcome::failed(order.error().message));
  const auto kot = std::ranges::find(order->kots, job.kot_local_id, &KotRecord::local_id);
  if (kot == order->kots.end()) return std::unexpected(KitchenPrintOutcome::printed());
  // Copied before the order is moved out, because `kot` points into that order's own list.
  KotRecord found = *kot;
  return StoredTicket{std::move(*order), std::move(found)};
}

// A ticket waits while a change of its order was refused: the outlet hub's
// copy of the order decides what the kitchen gets.
std::optional<KitchenPrintOutcome> refused_change(const RestaurantService& service, std::string_view order_local_id) {
  const auto refused = job_result(
      service.app().db_task([&](pos::Connection& db) { return order_has_refused_change(db, order_local_id); }));
  if (!refused) return KitchenPrintOutcome::failed(refused.error().message);
  if (*refused) return KitchenPrintOutcome::refused(std::string(kRefusedChangeWaits));
  return std::nullopt;
}

// Marks the ticket printed on its order, as a first print does.
void mark_ticket_printed(const RestaurantService& service, const StoredTicket& ticket) {
  PrintedKot printed;
  printed.kot = ticket.kot.local_id;
  printed.ok = true;
  const auto marked = mark_kots_printed(service, ticket.order, std::nullopt, std::span(&printed, 1));
  // Only logged: the slip is already on paper, and a failed outcome here would keep its row and
  // print it again.
  if (!marked) pos::log_warn(fmt::format("reprinted ticket not recorded: {}", marked.error().message));
}

// A stored ticket keeps only its order's header: the ticket goes back in.
OrderRecord order_with_ticket(OrderRecord order, const KotRecord& kot) {
  if (std::ranges::find(order.kots, kot.local_id, &KotRecord::local_id) == order.kots.end()) order.kots.push_back(kot);
  return order;
}

// Marks the ticket only on a printed outcome. After a split it stays unmarked, and the first of
// its slips that `print_job_slip` gets out marks it instead.
KitchenPrintOutcome print_whole_ticket_here(const RestaurantService& service, const StoredTicket& ticket) {
  KitchenPrintOutcome outcome = print_station_ticket_here(service, ticket.order, ticket.kot, kTicketSlip, {});
  if (outcome.kind == KitchenPrintOutcome::Kind::printed) {
    mark_ticket_printed(service, ticket);
  }
  return outcome;
}

// A terminal's whole ticket goes to the outlet hub, which keeps it waiting
// itself when it cannot print it; this till prints it only while the hub is
// away.
KitchenPrintOutcome print_whole_ticket_on_hub(const RestaurantService& service, const StoredTicket& ticket) {
  const auto reply = ask_hub_to_print_kots(service, ticket.order.local_id, std::span(&ticket.kot.local_id, 1));
  if (!reply) return KitchenPrintOutcome::failed(reply.error().message);
  if (reply->hub_away) {
    // The same guard as for a bill: with the hub away, a terminal prints only when it is known to
    // be confirmed and the order is its own. A refusal keeps the ticket in the queue with the
    // guard's message.
    const auto allowed = service.check_bill_allowed_offline(ticket.order.local_id);
    if (!allowed) return KitchenPrintOutcome::refused(allowed.error().message);
    return print_whole_ticket_here(service, ticket);
  }
  const auto printed = read_printed_kots(reply->answer);
  // The hub has taken the ticket if its answer names it, whatever that entry's `ok` says, as the
  // hub then keeps an unprinted ticket waiting itself. An answer that does not read counts as not
  // taken.
  const bool taken = printed && std::ranges::find(*printed, ticket.kot.local_id, &PrintedKot::kot) != printed->end();
  if (!taken) return KitchenPrintOutcome::refused(std::string(kHubLacksTicket));
  const std::string& local_id = ticket.order.local_id;
  // Nothing on this path marks the ticket printed here, so the order is fetched again from the
  // hub, which handled it.
  service.outlet_hub().refresh_orders_from_hub(std::span(&local_id, 1));
  return KitchenPrintOutcome::printed();
}

KitchenPrintOutcome failed_to_reach(std::string_view name, const RestaurantError& error) {
  const PrintFailureStatus status = print_failure_status(name, error);
  return KitchenPrintOutcome::failed(status.message, status.reason());
}

// Where a slip goes: the printer's name, its key and the outlet's record of it.
struct SlipTarget {
  std::string name;
  std::string key;
  std::optional<KitchenPrinter> outlet;
};

// Without a target the slip keeps the name and key of its job. A chosen target must be an active
// outlet printer or one set up on this till, and its key is worked out anew: "Bar", known only
// here, gets the endpoint "local:Bar" and the key made from that text. The key matters beyond
// finding the printer, since dispatches are looked up and recorded under it.
std::expected<SlipTarget, KitchenPrintOutcome> slip_target(const KotPrintJob& job,
                                                           const std::optional<std::string>& target,
                                                           const KitchenPrintRun& run) {
  if (!target) {
    std::string name = job.printer_name.value_or("");
    std::optional<KitchenPrinter> outlet = find_dispatch_printer(run.env.printers, job.printer_key, name);
    return SlipTarget{std::move(name), job.printer_key, std::move(outlet)};
  }
  std::optional<KitchenPrinter> outlet = active_outlet_printer(run.plan, *target);
  const bool set_up_here =
      std::ranges::find(run.plan.printers, *target, &PrinterConfig::name) != run.plan.printers.end();
  if (!outlet && !set_up_here) {
    return std::unexpected(KitchenPrintOutcome::failed(
        fmt::format("Printer {} is not an active printer", printer_display_name(*target)), "other"));
  }
  std::string key = printer_key_for_name(target_printer_endpoint(outlet, *target));
  return SlipTarget{*target, std::move(key), std::move(outlet)};
}

// A void slip without lines (its stored ticket did not read) would print as
// a ticket to cook: it has nothing left to say.
bool nothing_to_void(const KotQueueEntry& entry) { return entry.job.kind == kVoidSlip && entry.void_lines.empty(); }

// The lines a slip prints: a void slip's voided lines, else those the slip
// got when it was first printed, else the ticket's.
std::vector<std::string> slip_lines(const KotQueueEntry& entry, const OrderState& order, std::string_view kot) {
  // The order of these checks matters: a void slip must never fall through to the ticket's lines,
  // which would list dishes that were not voided.
  if (entry.job.kind == kVoidSlip) return entry.void_lines;
  if (!entry.job.lines.empty()) return entry.job.lines;
  return kot_line_ids(order.lines, kot);
}

}  // namespace

// Tries one entry and leaves the queue row itself alone. Cancel and void slips without a printer
// key print from the ticket stored with the entry, and count as done when there is none. Other
// kinds read the order afresh, so a change made while the entry waited is respected.
KitchenPrintOutcome print_queued_job(const RestaurantService& service, const KotQueueEntry& entry) {
  const KotPrintJob& job = entry.job;
  if (!job.printer_key.empty()) return print_job_slip(service, entry, std::nullopt, false);
  if (job.kind == kCancelSlip || job.kind == kVoidSlip) {
    if (!entry.ticket || nothing_to_void(entry)) return KitchenPrintOutcome::printed();
    const auto lines = job.kind == kVoidSlip ? std::span(entry.void_lines) : std::span<const std::string>();
    return print_station_ticket_here(service, entry.ticket->order, entry.ticket->kot, job.kind, lines);
  }

  auto ticket = load_ticket(service, job);
  if (!ticket) return ticket.error();
  // A ticket already marked printed, or cancelled since it was queued, must not reach the kitchen
  // from here; answering printed clears its row.
  if (!never_printed(ticket->kot) || ticket->kot.status == "cancelled") return KitchenPrintOutcome::printed();
  if (auto refused = refused_change(service, job.order_local_id)) return *std::move(refused);
  if (service.device_role() != pos::DeviceRole::terminal) return print_whole_ticket_here(service, *ticket);
  return print_whole_ticket_on_hub(service, *ticket);
}

// Prints one slip of a ticket, on the job's own printer or on `target` when one is given. Unlike a
// whole ticket, it goes ahead when the ticket is already marked printed: with two slips of which
// one came out, the ticket is marked while the other still waits.
KitchenPrintOutcome print_job_slip(const RestaurantService& service, const KotQueueEntry& entry,
                                   const std::optional<std::string>& target, bool reprint) {
  const KotPrintJob& job = entry.job;
  if (nothing_to_void(entry)) return KitchenPrintOutcome::printed();
  const bool ticket_slip = job.kind != kCancelSlip && job.kind != kVoidSlip;
  StoredTicket ticket;
  // Cancel and void slips prefer the ticket stored with the entry, so they can still print when
  // the order no longer has it. Without one they fall back to the order as stored now.
  if (!ticket_slip && entry.ticket) {
    ticket = *entry.ticket;
  } else {
    auto loaded = load_ticket(service, job);
    if (!loaded) return loaded.error();
    ticket = std::move(*loaded);
  }
  if (ticket_slip) {
    if (ticket.kot.status == "cancelled") return KitchenPrintOutcome::printed();
    if (auto refused = refused_change(service, job.order_local_id)) return *std::move(refused);
  }

  const auto run = plan_order_printing(service, order_with_ticket(ticket.order, ticket.kot), std::nullopt);
  if (!run) return KitchenPrintOutcome::failed(run.error().message);
  const auto kot = std::ranges::find(run->order.kots, job.kot_local_id, &Kot::local_id);
  if (kot == run->order.kots.end()) return KitchenPrintOutcome::printed();
  const pos::JsonValue* station = find_by_name(run->env.station_records, kot->station);
  if (station == nullptr) return KitchenPrintOutcome::printed();

  // Named rather than passed inline because `slip_job` keeps a span over it for a void slip; it
  // must outlive the printing below.
  const std::vector<std::string> lines = slip_lines(entry, run->order, job.kot_local_id);
  const auto to = slip_target(job, target, *run);
  if (!to) return to.error();
  const auto printer =
      kitchen_slip_printer(to->name, to->outlet, run->plan, target ? ChosenPrinter::yes : ChosenPrinter::no);
  if (!printer) return failed_to_reach(to->name, printer.error());

  const KitchenPrintSetup& plan = run->plan;
  const KotTicketContext context = station_context(*station, run->order, run->env, plan);
  // A reprint is marked as such only if this printer's key already has a dispatch with one of
  // these lines. Sent to another printer for the first time, the same slip prints unmarked.
  const bool marked_reprint =
      reprint && ticket_slip && dispatch_has_any_line(plan.dispatches, job.kot_local_id, to->key, lines);
  const KitchenTicketJob slip_job{
      .order = run->order,
      .tickets = std::span(&*kot, 1),
      .reprint = marked_reprint,
      .voided_line_ids = job.kind == kVoidSlip ? std::span(lines) : std::span<const std::string>(),
      .cancelled = job.kind == kCancelSlip};
  const KitchenTicketContent content = ticket_content(slip_job, *kot, context);
  ServiceTicketPrinting printing(service, run->env);
  const PrintedSlip slip = printing.print_kitchen_slips(
      {.content = content, .printer = *printer, .printer_key = to->key, .line_ids = lines, .copies = plan.copies});
  // Runs before the result is looked at, so a failed slip does not skip it.
  printing.record_dispatches();
  if (!slip.ok) return KitchenPrintOutcome::failed(print_error_text(slip.problem), slip.reason);
  if (ticket_slip && never_printed(ticket.kot)) mark_ticket_printed(service, ticket);
  return KitchenPrintOutcome::printed();
}

// Prints a ticket, cancel or void slip on all the printers its station plans for it, then hands
// the slips to `keep_unprinted_slips`. One slip out of two is enough for printed; none out of two
// gives split. Neither leaves the whole-ticket row to be tried again, which would repeat slips
// that came out.
KitchenPrintOutcome print_station_ticket_here(const RestaurantService& service, const OrderRecord& order,
                                              const KotRecord& kot, std::string_view kind,
                                              std::span<const std::string> void_lines) {
  const auto run = plan_order_printing(service, order_with_ticket(order, kot), std::nullopt);
  if (!run) return KitchenPrintOutcome::failed(run.error().message);
  const auto ticket = std::ranges::find(run->order.kots, kot.local_id, &Kot::local_id);
  if (ticket == run->order.kots.end()) return KitchenPrintOutcome::printed();

  const std::vector<PrintedKot> printed = print_kitchen_ticket(service,
                                                               KitchenTicketJob{.order = run->order,
                                                                                .tickets = std::span(&*ticket, 1),
                                                                                .voided_line_ids = void_lines,
                                                                                .cancelled = kind == kCancelSlip},
                                                               run->env, run->plan);
  if (printed.empty()) return KitchenPrintOutcome::printed();
  const PrintedKot& outcome = printed.front();
  if (outcome.slips.empty()) {
    // Without any slip it is a failure only when a printer was named and the print was not ok;
    // otherwise there was nothing to print.
    if (outcome.ok || !outcome.printer) return KitchenPrintOutcome::printed();
    return KitchenPrintOutcome::failed(print_error_text(outcome.problem));
  }
  keep_unprinted_slips(service, outcome.slips, order, kot, kind);
  if (std::ranges::any_of(outcome.slips, &PrintedSlip::ok)) return KitchenPrintOutcome::printed();
  return KitchenPrintOutcome::split();
}

// Applies an outcome to the row found by ticket, kind and printer key. Refused and failed are
// stored alike, with text, reason and time, and the row is not deleted.
void record_print_outcome(const RestaurantService& service, const KotQueueEntry& entry,
                          const KitchenPrintOutcome& outcome) {
  const KotPrintJob& job = entry.job;
  const pos::Instant now = service.clock().now();
  const auto updated = job_result(service.app().db_task([&](pos::Connection& db) -> Result<void> {
    switch (outcome.kind) {
      case KitchenPrintOutcome::Kind::printed:
        // Gives up just the voided lines this entry carried, instead of deleting the row by its
        // key.
        if (job.kind == kVoidSlip)
          return drop_printed_void_lines(db, job.kot_local_id, job.printer_key, entry.void_lines);
        return delete_kot_print(db, job.kot_local_id, job.kind, job.printer_key);
      case KitchenPrintOutcome::Kind::split: return delete_kot_print(db, job.kot_local_id, job.kind, job.printer_key);
      case KitchenPrintOutcome::Kind::refused:
      case KitchenPrintOutcome::Kind::failed:
        return record_kot_print_failure(db, job.kot_local_id, job.kind, job.printer_key, outcome.text, outcome.reason,
                                        now);
    }
    return {};
  }));
  if (!updated) {
    pos::log_warn(fmt::format("print queue not updated: {}", updated.error().message),
                  {{"kot", job.kot_local_id}, {"kind", job.kind}});
  }
}

// Gives the text a printer's key is made from: the outlet record's endpoint if there is one, else
// the name behind "local:", so "Grill" becomes "local:Grill". Changing that form would change the
// keys of printers known only to this till.
std::string target_printer_endpoint(const std::optional<KitchenPrinter>& printer, std::string_view printer_name) {
  if (printer) return printer_endpoint(*printer);
  return fmt::format("local:{}", printer_name);
}

}  // namespace restaurant
