/*
 * Decides which printers an order's kitchen tickets come out on and reports one outcome per
 * ticket. plan_kitchen_print reads the options, printers, translations and earlier dispatches into
 * a KitchenPrintSetup; the routing and printing functions work from that plan and take no database
 * connection. print_kitchen_tickets then sends a ticket whole to its station's printer, or splits
 * its lines into parts by printer identity and hands each part to the TicketPrintingSeam. A part's
 * printer is resolved twice by the same rules, once to merge parts that share a device and again
 * just before printing. Printing failures travel inside the outcomes, so the remaining tickets
 * still get their turn.
 */
#include "restaurant-core/src/service/kitchen/order_kitchen_tickets.hpp"

#include <algorithm>
#include <set>
#include <variant>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/escpos/print_error.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/pricing/promotions.hpp"
#include "pos-core/src/repo/catalog.hpp"
#include "restaurant-core/src/kitchen/printer_rules.hpp"
#include "restaurant-core/src/kot_queue/printer_keys.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/printing/kitchen_slips.hpp"
#include "restaurant-core/src/printing/print_options.hpp"
#include "restaurant-core/src/printing/printer_lookup.hpp"
#include "restaurant-core/src/printing/printer_store.hpp"
#include "restaurant-core/src/records/printing/printer_hosts.hpp"
#include "restaurant-core/src/records/value_readers.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {
namespace {

using pos::JsonValue;

// Gives null for a value that is not an object, so callers can read a station's fields without
// first checking the record's shape.
const JsonValue* member(const JsonValue& object, std::string_view key) {
  return object.is_object() ? object.find(key) : nullptr;
}

// Names must match exactly, and the first match wins. The pointer leads into the span's storage,
// so it is good only while those printers stay in place.
const PrinterConfig* printer_named(std::span<const PrinterConfig> printers, std::string_view name) {
  const auto found = std::ranges::find(printers, name, &PrinterConfig::name);
  return found == printers.end() ? nullptr : &*found;
}

// The printer that takes kitchen tickets whose own printer is not set up here.
const PrinterConfig* bill_printer(std::span<const PrinterConfig> printers) {
  // With several receipt printers the first in the list is taken; null when there is none.
  const auto found = std::ranges::find_if(printers, &PrinterConfig::receipt);
  return found == printers.end() ? nullptr : &*found;
}

// Not printed, for no reason worth a problem.
PrintedKot unprinted(const Kot& ticket) {
  PrintedKot outcome;
  outcome.kot = ticket.local_id;
  outcome.station = ticket.station.value_or("");
  return outcome;
}

// A printer of this device, a station printer name this device lacks, or
// nothing to print on.
using StationPrinter = std::variant<std::monostate, const PrinterConfig*, std::string>;

// The order of the steps is the rule: the station's own printer, then the bill printer if allowed,
// then the bare name, then nothing. For a station naming "Grill", which this device lacks, the
// bill printer is chosen with fallback on; with fallback off the answer is the text "Grill", which
// the caller reports as a problem. A station without a printer name and without a fallback gives
// monostate, which is no problem.
StationPrinter resolve_station_printer(const JsonValue& station, std::span<const PrinterConfig> printers,
                                       bool fall_back) {
  const auto name = json_text(member(station, "printer_name"));
  if (name) {
    if (const PrinterConfig* printer = printer_named(printers, *name)) return printer;
  }
  if (fall_back) {
    if (const PrinterConfig* fallback = bill_printer(printers)) return fallback;
  }
  if (name) return *name;
  return std::monostate{};
}

// A reprint sent to a chosen printer goes there; otherwise the station's.
StationPrinter ticket_printer(const JsonValue& station, const KitchenTicketJob& job, const KitchenPrintSetup& setup) {
  // Only the station's printer may fall back to the bill printer. A chosen printer that is missing
  // comes back as its name, so the ticket is reported rather than printed somewhere nobody picked.
  if (!job.target_printer) return resolve_station_printer(station, setup.printers, setup.fall_back_to_default);
  if (const PrinterConfig* printer = printer_named(setup.printers, *job.target_printer)) return printer;
  return *job.target_printer;
}

// Prints the whole ticket on a single printer. Each early return leaves `ok` unset, and `problem`
// is filled only where there is something to tell the user.
PrintedKot print_on_station_printer(const KitchenTicketJob& job, const Kot& ticket, const JsonValue& station,
                                    const OutletEnv& env, const KitchenPrintSetup& setup,
                                    TicketPrintingSeam& printing) {
  PrintedKot outcome = unprinted(ticket);
  const StationPrinter chosen = ticket_printer(station, job, setup);
  if (const auto* missing = std::get_if<std::string>(&chosen)) {
    outcome.printer = *missing;
    outcome.problem = printer_not_set_up_text(*missing);
    return outcome;
  }
  const auto* found = std::get_if<const PrinterConfig*>(&chosen);
  // Neither a name nor a printer: the station has nothing to print on, so the outcome goes back
  // without a problem.
  if (found == nullptr) return outcome;
  const PrinterConfig& printer = **found;
  outcome.printer = printer.name;

  // Must stay a named local until the layout is done, because the content built from it refers to
  // its words and translations instead of copying them.
  const KotTicketContext context = station_context(station, job.order, env, setup);
  const KitchenTicketLayout layout{.content = ticket_content(job, ticket, context), .paper = printer.profile};
  auto bytes = printing.layout_kitchen_ticket(layout);
  if (!bytes) {
    // Logged before the next line moves the error text away.
    pos::log_warn(fmt::format("kitchen ticket {} not laid out: {}", ticket.local_id, bytes.error()));
    outcome.problem = std::move(bytes.error());
    return outcome;
  }
  // The copies are joined into one job, so the ticket gets a single answer: either the send of all
  // copies succeeded or the ticket counts as failed.
  const auto answer = printing.send_print_job(printer, repeat_copies(std::move(*bytes), setup.copies));
  if (!answer) {
    pos::log_warn(fmt::format("kitchen ticket {} not printed: {}", ticket.local_id, answer.error()));
    outcome.problem = answer.error();
    return outcome;
  }
  outcome.ok = true;
  outcome.unconfirmed = answer->unconfirmed;
  return outcome;
}

// Used when a ticket goes whole to a chosen printer; keeps the order's line order and does not
// look at a line's status.
std::vector<std::string> ticket_line_ids(const OrderState& order, const Kot& ticket) {
  std::vector<std::string> out;
  for (const Line& line : order.lines) {
    if (line.kot == ticket.local_id) out.push_back(line.line_id);
  }
  return out;
}

// Tells a printer this device lacks from one that failed for another reason. Only the first kind
// may fall back to the bill printer or mark a part as not set up.
bool not_set_up(std::string_view name, const RestaurantError& error) {
  return print_failure_status(name, error).code == PrintFailureCode::not_set_up;
}

// Adds lines to the part of the printer's identity. A printer that
// kitchen_slip_printer does not find here keeps a part that cannot print, so
// that its lines are reported and kept; one found at an unsafe address still
// counts as set up and fails when printed.
void add_part_lines(std::vector<TicketPart>& parts, TicketPart wanted, const KitchenPrintSetup& setup,
                    ChosenPrinter chosen) {
  const std::string printer = wanted.printer;
  // An empty recorded key means fresh routing, so the outlet's record is looked up by name. A part
  // from an earlier dispatch uses what was found for that dispatch, even when that is none, and is
  // not looked up by name here.
  const std::optional<KitchenPrinter> outlet =
      wanted.recorded_key.empty() ? active_outlet_printer(setup, printer) : wanted.recorded_printer;
  if (const auto found = kitchen_slip_printer(printer, outlet, setup, chosen)) {
    wanted.printer = found->name;
    // Taken from the resolved printer, not the wanted name. Two names with the same network host
    // and port therefore share one part, and so do two missing printers that both fall back to the
    // bill printer.
    wanted.identity = printer_identity(wanted.printer, std::span(&*found, 1));
  } else {
    wanted.set_up = !not_set_up(printer, found.error());
    wanted.identity = printer_identity(wanted.printer, setup.printers);
  }
  auto part = std::ranges::find(parts, wanted.identity, &TicketPart::identity);
  // A later part with the same identity only adds its lines; the printer name and recorded key of
  // the first one stay.
  if (part == parts.end()) {
    // The new part is inserted without lines, so that its own ids pass through the duplicate check
    // below as well: ids a, b, a end up as a, b. They are set aside first because the insert moves
    // `wanted` away.
    std::vector<std::string> lines = std::move(wanted.line_ids);
    wanted.line_ids.clear();
    part = parts.insert(parts.end(), std::move(wanted));
    wanted.line_ids = std::move(lines);
  }
  for (const std::string& id : wanted.line_ids) {
    if (std::ranges::find(part->line_ids, id) == part->line_ids.end()) part->line_ids.push_back(id);
  }
}

// Leaves the recorded key empty, which makes add_part_lines look the printer up by name.
void add_to_part(std::vector<TicketPart>& parts, const std::string& printer, std::span<const std::string> line_ids,
                 const KitchenPrintSetup& setup, ChosenPrinter chosen = ChosenPrinter::no) {
  add_part_lines(parts, TicketPart{printer, {}, {line_ids.begin(), line_ids.end()}}, setup, chosen);
}

// A part whose printer cannot be reached, as printing it would report.
PrintedSlip failed_slip(const TicketPart& part, const std::string& key, const RestaurantError& error) {
  const PrintFailureStatus status = print_failure_status(part.printer, error);
  PrintedSlip slip;
  slip.printer = part.printer;
  slip.printer_key = key;
  slip.lines = part.line_ids;
  slip.problem = status.message;
  slip.reason = status.reason();
  return slip;
}

// Keeps the key recorded earlier when there is one, so the slip is reported under the same key as
// the earlier dispatch; otherwise the key is derived from the part's identity.
PrintedSlip not_set_up_slip(const TicketPart& part) {
  PrintedSlip slip;
  slip.printer = part.printer;
  slip.printer_key = part.recorded_key.empty() ? printer_key_for_name(part.identity) : part.recorded_key;
  slip.lines = part.line_ids;
  slip.problem = printer_not_set_up_text(part.printer);
  // The name table is indexed by the enum's value, so the two must keep the same order.
  slip.reason = std::string(kPrintFailureCodeNames[static_cast<std::size_t>(PrintFailureCode::not_set_up)]);
  return slip;
}

// Plans the parts, prints each one, then folds the slips into one ticket outcome. A part that
// fails adds a failed slip and the loop goes on, so one dead printer does not hold back the
// others.
PrintedKot print_as_slips(const KitchenTicketJob& job, const Kot& ticket, const JsonValue& station,
                          const OutletEnv& env, const KitchenPrintSetup& setup, TicketPrintingSeam& printing) {
  PrintedKot outcome = unprinted(ticket);
  std::vector<TicketPart> parts;
  const ChosenPrinter chosen = job.target_printer ? ChosenPrinter::yes : ChosenPrinter::no;
  // Puts all of the ticket's lines in one part for the chosen printer; neither the routing nor the
  // recorded dispatches are consulted.
  if (job.target_printer) {
    add_to_part(parts, *job.target_printer, ticket_line_ids(job.order, ticket), setup, chosen);
  } else if (job.voided_line_ids.empty()) {
    // A cancel slip goes where the ticket went, whatever the routing says by now.
    parts = route_ticket_lines(job.order, ticket, job.reprint || job.cancelled, setup);
  } else {
    // A void slip goes to the printers that got its lines, each with only its voided lines.
    parts = route_ticket_lines(job.order, ticket, true, setup, job.voided_line_ids);
  }
  const KotTicketContext context = station_context(station, job.order, env, setup);
  for (const TicketPart& part : parts) {
    // Reported without calling the seam, since there is no printer to hand over.
    if (!part.set_up) {
      outcome.slips.push_back(not_set_up_slip(part));
      continue;
    }
    const bool recorded = !part.recorded_key.empty();
    const std::string key = recorded ? part.recorded_key : printer_key_for_name(part.identity);
    // The part holds only a name and an identity, so the full configuration is resolved again
    // here, with the same recorded or by-name choice and the same `chosen` flag as in planning. If
    // the two differed, a part could print on another device than the one it was merged under.
    const auto printer = kitchen_slip_printer(
        part.printer, recorded ? part.recorded_printer : active_outlet_printer(setup, part.printer), setup, chosen);
    if (!printer) {
      outcome.slips.push_back(failed_slip(part, key, printer.error()));
      continue;
    }
    outcome.slips.push_back(printing.print_kitchen_slips({.content = ticket_content(job, ticket, context),
                                                          .printer = *printer,
                                                          .printer_key = key,
                                                          .line_ids = part.line_ids,
                                                          .copies = setup.copies}));
  }
  const auto& slips = outcome.slips;
  const bool all_printed = std::ranges::all_of(slips, &PrintedSlip::ok);
  // all_of is true for an empty list, so the emptiness check keeps a ticket whose lines no printer
  // takes from counting as printed.
  outcome.ok = !slips.empty() && all_printed;
  // The first slip's printer stands for the whole ticket, while the problem comes from the first
  // slip that has one. With Grill printed and Bar failed, the outcome names Grill, carries Bar's
  // problem and is not ok.
  if (!slips.empty()) outcome.printer = slips.front().printer;
  const auto troubled = std::ranges::find_if(slips, [](const PrintedSlip& slip) { return slip.problem.has_value(); });
  if (troubled != slips.end()) outcome.problem = troubled->problem;
  // Set only when every slip printed; a failed slip already makes the ticket not ok.
  outcome.unconfirmed = all_printed && std::ranges::any_of(slips, &PrintedSlip::unconfirmed);
  return outcome;
}

}  // namespace

Result<KitchenPrintSetup> plan_kitchen_print(pos::Connection& db, const OutletEnv& env, const OrderState& order,
                                             std::shared_ptr<const pos::PrintFonts> fonts) {
  KitchenPrintSetup setup;
  TRY_ASSIGN(const PrintOptions options, PrintOptions::load(db));
  setup.mode = options.kotMode;
  setup.fall_back_to_default = options.kotOnBillPrinter;
  setup.copies = options.kotCopies;
  setup.fonts = std::move(fonts);
  TRY_ASSIGN(std::vector<PrinterConfig> printers, load_printer_configs(db));
  for (const PrinterConfig& printer : printers) {
    setup.printers.push_back(resolve_outlet_printer_address(printer, env.printers));
  }
  for (const KitchenPrinter& printer : env.printers) {
    // Inactive printers get no route, so new lines are never sent to them by item or group.
    if (printer.active) setup.kitchen_printers.push_back({printer.printer_name, printer.item_groups, printer.items});
  }
  setup.default_kitchen_printer = env.default_printer;
  // Kept in full, inactive ones included, because a recorded dispatch may lead to a printer that
  // is no longer active.
  setup.outlet_printers = env.printers;
  for (const Kot& ticket : order.kots) {
    TRY_ASSIGN(auto dispatched, load_kot_dispatch(db, ticket.local_id));
    // A ticket without rows must get no entry. route_ticket_lines takes the mere presence of an
    // entry as a recorded dispatch, so an empty one would leave a reprint with no parts instead of
    // routing its lines afresh.
    if (!dispatched.empty()) setup.dispatches.emplace(ticket.local_id, std::move(dispatched));
  }
  // Sets, so an item or group that appears on several lines is looked up once.
  std::set<std::string> codes;
  std::set<std::string> groups;
  for (const Line& line : order.lines) {
    codes.insert(line.item_code);
    // A group is stored under its trimmed name.
    for (const Modifier& modifier : line.modifiers) groups.emplace(pos::trim(modifier.group));
  }
  TRY_ASSIGN(setup.item_translations, load_item_translations(db, codes));
  TRY_ASSIGN(setup.modifier_groups, read_master_records(db, "modifier_group", groups));
  pos::GroupParents parents;
  for (const ItemGroup& group : env.item_groups) {
    // A top group gets no entry, which is where a chain of parents ends.
    if (group.parent_item_group) parents.emplace(group.name, *group.parent_item_group);
  }
  for (const std::string& code : codes) {
    TRY_ASSIGN(const auto item, from_core(pos::item_by_code(db, code)));
    // An item missing from the catalog does not fail the plan. Its lines can still be routed by
    // item code or to the default kitchen printer.
    if (!item) continue;
    // Stored before the Arabic name is checked, so items without such a name are still routed by
    // group. An item in Kebabs, whose parent is Grill, gets Kebabs, Grill.
    if (item->item_group) setup.item_group_paths.emplace(code, pos::item_group_chain(parents, *item->item_group));
    if (!item->item_name_ar) continue;
    const std::string_view name = pos::trim(*item->item_name_ar);
    // A name of blanks only is left out, so the map holds no empty names.
    if (!name.empty()) setup.arabic_item_names.emplace(code, std::string(name));
  }
  return setup;
}

KotTicketContext station_context(const JsonValue& station, const OrderState& order, const OutletEnv& env,
                                 const KitchenPrintSetup& setup) {
  return build_kot_ticket_context(setup.fonts, order, env,
                                  {setup.item_translations, setup.modifier_groups, setup.arabic_item_names}, station);
}

// The result borrows from its arguments: the order, the ticket and the words are references, and
// the translations point into `context`. All of them must outlive the content, so do not pass a
// temporary context and keep the result.
KitchenTicketContent ticket_content(const KitchenTicketJob& job, const Kot& ticket, const KotTicketContext& context) {
  return {.order = job.order,
          .ticket = ticket,
          .words = context.words,
          .table_label = context.table_label,
          .station_title = context.station_name,
          .translations = context.second_language ? &context.translations : nullptr,
          .arabic_font = context.arabic,
          .fonts = context.fonts,
          .reprint = job.reprint,
          .voided_line_ids = job.voided_line_ids,
          .cancelled = job.cancelled};
}

// The checks run from strongest to weakest: a disabled station or a "print_kot" of 0 stops
// printing whatever the display setting says, and "kds" matters only when that setting is off. For
// "kds" 1 the answer is then false.
bool station_prints_tickets(const JsonValue& station, const JsonValue& settings) {
  if (is_disabled_record(station)) return false;
  const JsonValue* print_kot = member(station, "print_kot");
  // Only the integer 0 switches printing off; a missing field or a value of another type leaves it
  // on.
  if (print_kot != nullptr && print_kot->is_integer() && print_kot->as_int64() == 0) return false;
  if (kot_print_with_kds_enabled(settings)) return true;
  const JsonValue* kds = member(station, "kds");
  return kds == nullptr || !kds->is_integer() || kds->as_int64() == 0;
}

std::string printer_identity(std::string_view name, std::span<const PrinterConfig> printers) {
  const PrinterConfig* printer = printer_named(printers, name);
  if (printer != nullptr && printer->connection == PrinterConnection::network) {
    const std::string host = normalize_host(printer->host);
    // The port is part of the identity, so one host with two ports counts as two printers. A
    // network printer with an empty host falls through to its name, which keeps several unfinished
    // entries from merging into one.
    if (!host.empty()) return fmt::format("net:{}:{}", host, printer->port);
  }
  return fmt::format("local:{}", name);
}

Result<PrinterConfig> kitchen_slip_printer(std::string_view name, const std::optional<KitchenPrinter>& outlet,
                                           const KitchenPrintSetup& setup, ChosenPrinter chosen) {
  // Starts from this device's own entry; an outlet record replaces this result below, even when
  // the entry was found.
  Result<PrinterConfig> found = find_printer(name, setup.printers);
  if (outlet) {
    const bool network = outlet->connection == KitchenPrinterConnection::network;
    found = resolve_printer_target(
        OutletPrinter{.name = std::string(name),
                      .connection = network ? std::optional<std::string>("network") : std::nullopt,
                      .host = outlet->host,
                      .port = outlet->port,
                      .paper = std::string(outlet->paper == KitchenPaper::mm58 ? "58mm" : "80mm")},
        setup.printers);
  }
  // The order matters: error() may be read only once `found` is known to have failed. Only a
  // printer that is not set up moves on to the bill printer; another failure, such as an address
  // that is refused, is returned so that it gets reported.
  if (found || chosen == ChosenPrinter::yes || !setup.fall_back_to_default || !not_set_up(name, found.error())) {
    return found;
  }
  if (const PrinterConfig* fallback = bill_printer(setup.printers)) return *fallback;
  // No bill printer either: the caller gets the first error, which concerns the printer it asked
  // for.
  return found;
}

// Returns a copy, so the result does not depend on the setup staying in place.
std::optional<KitchenPrinter> active_outlet_printer(const KitchenPrintSetup& setup, std::string_view name) {
  const auto found = std::ranges::find_if(setup.outlet_printers, [&](const KitchenPrinter& printer) {
    return printer.active && printer.printer_name == name;
  });
  if (found == setup.outlet_printers.end()) return std::nullopt;
  return *found;
}

std::vector<TicketLine> select_ticket_lines(std::span<const Line> lines, const Kot& ticket,
                                            std::optional<std::span<const std::string>> chosen,
                                            const KitchenPrintSetup& context) {
  std::vector<TicketLine> out;
  for (const Line& line : lines) {
    if (line.kot != ticket.local_id) continue;
    // No list and an empty list differ: without one every line of the ticket passes, with an empty
    // one none does.
    if (chosen && std::ranges::find(*chosen, line.line_id) == chosen->end()) continue;
    const auto groups = context.item_group_paths.find(line.item_code);
    // An item without a known group path gets an empty list and can then match a route only by its
    // item code.
    out.push_back(TicketLine{
        .line_id = line.line_id,
        .item_code = line.item_code,
        .item_groups = groups != context.item_group_paths.end() ? groups->second : std::vector<std::string>{}});
  }
  return out;
}

std::optional<KitchenSlip> slip_from_dispatch_row(std::span<const TicketLine> lines, const KitchenPrintSetup& context,
                                                  const KotDispatchRow& row) {
  KitchenSlip slip{.printer_name = row.printer_name, .printer_key = row.printer_key, .lines = {}, .printer = {}};
  // Walks the ticket's lines rather than the row's, so the slip follows the ticket: a row of c, a
  // against lines a, b, c gives a, c. Recorded lines that are no longer among them drop out.
  for (const TicketLine& line : lines) {
    if (std::ranges::find(row.lines, line.line_id) != row.lines.end() &&
        std::ranges::find(slip.lines, line.line_id) == slip.lines.end()) {
      slip.lines.push_back(line.line_id);
    }
  }
  if (slip.lines.empty()) return std::nullopt;
  slip.printer = find_dispatch_printer(context.outlet_printers, row.printer_key, row.printer_name);
  return slip;
}

std::vector<TicketPart> route_ticket_lines(const OrderState& order, const Kot& ticket, bool reprint,
                                           const KitchenPrintSetup& setup,
                                           std::optional<std::span<const std::string>> chosen) {
  const std::vector<TicketLine> lines = select_ticket_lines(order.lines, ticket, chosen, setup);
  std::vector<TicketPart> parts;
  if (reprint) {
    // Without a recorded dispatch, a reprint falls through to the normal routing below.
    if (const auto recorded = setup.dispatches.find(ticket.local_id); recorded != setup.dispatches.end()) {
      for (const KotDispatchRow& row : recorded->second) {
        std::optional<KitchenSlip> slip = slip_from_dispatch_row(lines, setup, row);
        if (!slip) continue;
        add_part_lines(parts,
                       TicketPart{.printer = std::move(slip->printer_name),
                                  .identity = {},
                                  .line_ids = std::move(slip->lines),
                                  .recorded_key = std::move(slip->printer_key),
                                  .recorded_printer = std::move(slip->printer)},
                       setup, ChosenPrinter::no);
      }
      // Returns even with no parts, so a ticket with a recorded dispatch is never routed afresh
      // and a line missing from its rows is not sent to a new printer.
      return parts;
    }
  }
  for (const TicketLine& line : lines) {
    const std::span<const std::string> one(&line.line_id, 1);
    // A route matches by item code or by any group on the item's path, so naming a parent group
    // covers the items of its subgroups.
    const auto names_line = [&](const KitchenPrinterRoute& printer) {
      if (std::ranges::find(printer.items, line.item_code) != printer.items.end()) return true;
      return std::ranges::any_of(line.item_groups, [&](const std::string& group) {
        return std::ranges::find(printer.item_groups, group) != printer.item_groups.end();
      });
    };
    bool routed = false;
    // The loop does not stop at the first match. If Bar names the group Drinks and Counter names
    // the item tea, a tea line in Drinks goes to both; if both names lead to one device,
    // add_part_lines keeps the line once.
    for (const KitchenPrinterRoute& printer : setup.kitchen_printers) {
      if (!names_line(printer)) continue;
      routed = true;
      add_to_part(parts, printer.name, one, setup);
    }
    // The default printer takes only lines that no route matched. Without a default such a line
    // joins no part, and a ticket of only such lines yields no slips.
    if (!routed && setup.default_kitchen_printer) add_to_part(parts, *setup.default_kitchen_printer, one, setup);
  }
  return parts;
}

std::vector<PrintedKot> print_kitchen_tickets(const KitchenTicketJob& job, const OutletEnv& env,
                                              const KitchenPrintSetup& setup, TicketPrintingSeam& printing) {
  // A default kitchen printer alone is enough to switch from the station's printer to routed
  // slips.
  const bool as_slips = !setup.kitchen_printers.empty() || setup.default_kitchen_printer.has_value();
  // With the mode off, void and cancel slips are held back too unless the job is a reprint or
  // names a printer.
  const bool allowed = job.reprint || job.target_printer || setup.mode != KotMode::off;
  std::vector<PrintedKot> outcomes;
  outcomes.reserve(job.tickets.size());
  for (const Kot& ticket : job.tickets) {
    const JsonValue* station = find_by_name(env.station_records, ticket.station);
    // The null check comes first because the last check dereferences the station. That last check
    // also holds for reprints and chosen printers, so a disabled station prints neither.
    if (station == nullptr || !allowed || !station_prints_tickets(*station, env.settings)) {
      outcomes.push_back(unprinted(ticket));
    } else if (as_slips) {
      outcomes.push_back(print_as_slips(job, ticket, *station, env, setup, printing));
    } else {
      outcomes.push_back(print_on_station_printer(job, ticket, *station, env, setup, printing));
    }
  }
  return outcomes;
}

}  // namespace restaurant
