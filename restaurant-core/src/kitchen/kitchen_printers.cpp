/*
 * Combines three sources: the cached master records of kitchen printers, this till's own printer
 * list and the dispatch rows of printed tickets. The first function reads the records into a set;
 * the view function starts from the printers of the environment, completes their addresses from
 * the till's list, judges each address and adds the time of the last confirmation. The two
 * functions at the end only turn that view into JSON. Database errors travel back as a Result,
 * while a record or station that cannot be read is skipped or answered with none.
 */
#include "restaurant-core/src/kitchen/kitchen_printers.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/kitchen/printer_rules.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/records/printing/printer_hosts.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {
namespace {

// A missing host is checked as an empty text, which check_printer_address refuses. Acceptance
// therefore implies that the host is present, and kitchen_printers_view relies on this when it
// dereferences the host.
bool address_accepted(const KitchenPrinter& printer) {
  return !check_printer_address(printer.host.value_or(std::string()), printer.port).has_value();
}

std::string address_text(const std::string& host, std::uint16_t port) {
  const std::string shown = normalize_host(host);
  // The brackets keep an IPv6 literal's own colons apart from the one in front of the port.
  if (shown.find(':') != std::string::npos) return fmt::format("[{}]:{}", shown, port);
  return fmt::format("{}:{}", shown, port);
}

// Printer name -> the latest `confirmed_at` of its dispatch rows.
Result<std::map<std::string, std::string>> last_confirmed(pos::Connection& db) {
  // The NULL filter is needed because the time is read into a plain string, and a printer with
  // only unconfirmed rows would yield a NULL maximum. MAX compares the stored values, so it finds
  // the latest time only as long as they share one format that sorts by time.
  TRY_ASSIGN(const auto rows, store_guarded([&] {
               return db.query<std::string, std::string>(
                   "SELECT printer_name, MAX(confirmed_at) FROM rest_kot_dispatch WHERE confirmed_at IS NOT NULL "
                   "GROUP BY printer_name");
             }));
  std::map<std::string, std::string> out;
  // GROUP BY gives one row per name, so emplace has no duplicate to discard.
  for (const auto& [name, at] : rows) out.emplace(name, at);
  return out;
}

std::string_view connection_text(KitchenPrinterConnection connection) {
  return connection == KitchenPrinterConnection::network ? "network" : "device";
}

std::string_view paper_text(KitchenPaper paper) { return paper == KitchenPaper::mm58 ? "58mm" : "80mm"; }

}  // namespace

Result<KitchenPrinterSet> station_kitchen_printer(pos::Connection& db, const pos::JsonValue& settings) {
  KitchenPrinterSet set;
  if (!settings_schema_current(settings)) return set;
  TRY_ASSIGN(const auto records, load_master_records(db, "kitchen_printer"));
  for (const pos::JsonValue& record : records) {
    // A record that does not read as a printer is left out instead of failing the load, so one bad
    // record does not hide the others.
    if (auto printer = parse_kitchen_printer(record)) set.printers.push_back(std::move(*printer));
  }
  const pos::JsonValue* name = settings.find("default_kitchen_printer");
  if (name != nullptr && name->is_string()) {
    const std::string_view trimmed = pos::trim(name->as_string());
    if (!trimmed.empty()) set.default_printer = std::string(trimmed);
  }
  return set;
}

std::vector<KitchenPrinter> fill_printer_addresses(std::span<const KitchenPrinter> kitchen_printers,
                                                   std::span<const PrinterConfig> printers) {
  std::vector<KitchenPrinter> out(kitchen_printers.begin(), kitchen_printers.end());
  for (KitchenPrinter& printer : out) {
    if (printer.connection != KitchenPrinterConnection::network) continue;
    // A host given by the record wins even when its address would be refused; the till's list only
    // fills a gap.
    if (printer.host && !pos::is_blank(*printer.host)) continue;
    // The search stops at the first network printer of that name. If its address is refused below,
    // a later printer with the same name is not tried.
    const auto same = std::ranges::find_if(printers, [&](const PrinterConfig& config) {
      return config.connection == PrinterConnection::network && config.name == printer.printer_name;
    });
    if (same == printers.end()) continue;
    std::string host = normalize_host(same->host);
    // The check returns the problem, so a value here means refused. Host and port are replaced
    // together and only after this test, so the printer does not end up with the host of one
    // source and the port of another.
    if (check_printer_address(host, same->port)) continue;
    printer.host = std::move(host);
    printer.port = same->port;
  }
  return out;
}

std::optional<StationPrinterStatus> station_printer_status(const pos::JsonValue& station, bool every_station_set_up,
                                                           std::span<const PrinterConfig> printers) {
  if (!station.is_object()) return std::nullopt;
  const pos::JsonValue* printer_name = station.find("printer_name");
  if (printer_name == nullptr || !printer_name->is_string()) return std::nullopt;

  StationPrinterStatus status;
  status.printer_name = printer_name->as_string();
  // The flag decides before the list is searched, so with every_station_set_up even a name missing
  // from the till's list counts as set up and gets no problem text.
  status.set_up_here = every_station_set_up || std::ranges::any_of(printers, [&](const PrinterConfig& config) {
                         return config.name == status.printer_name;
                       });
  if (const pos::JsonValue* name = station.find("name"); name != nullptr && name->is_string()) {
    status.station_name = name->as_string();
  }
  if (!status.set_up_here) {
    status.problem = printer_not_set_up_text(status.printer_name);
  }
  return status;
}

Result<KitchenPrintersView> kitchen_printers_view(pos::Connection& db, const OutletEnv& env,
                                                  std::span<const PrinterConfig> printers) {
  // The confirmation times are read once for all printers before the view is built; if that fails,
  // the caller gets the error and no partial view.
  TRY_ASSIGN(const auto confirmed, last_confirmed(db));
  KitchenPrintersView view{
      .supported = settings_schema_current(env.settings), .default_printer = env.default_printer, .printers = {}};
  for (const KitchenPrinter& printer : fill_printer_addresses(env.printers, printers)) {
    KitchenPrinterView entry{.id = printer.id,
                             .name = printer.printer_name,
                             .name_ar = printer.name_ar,
                             .active = printer.active,
                             .connection = printer.connection,
                             .paper = printer.paper,
                             .item_count = printer.items.size(),
                             .group_count = printer.item_groups.size()};
    if (printer.connection == KitchenPrinterConnection::network) {
      entry.address_refused = !address_accepted(printer);
      // Set only for an accepted address, which is also what guarantees that the host holds a
      // value here.
      if (!entry.address_refused) entry.address = address_text(*printer.host, printer.port);
      // A network printer counts as set up by its accepted address alone and need not be in the
      // till's list. A device printer has no address to go by, so it needs an entry of exactly its
      // name.
      entry.set_up_here = !entry.address_refused;
    } else {
      entry.set_up_here = std::ranges::any_of(
          printers, [&](const PrinterConfig& config) { return config.name == printer.printer_name; });
    }
    // Dispatch rows are matched by printer name and not by id, so two kitchen printers with the
    // same name show the same time.
    if (const auto found = confirmed.find(printer.printer_name); found != confirmed.end()) {
      entry.last_printed_at = found->second;
    }
    view.printers.push_back(std::move(entry));
  }
  return view;
}

// Each key is written for each printer, with an absent optional passed through json_or_null, so
// the screens can tell "no address" from a key they do not know.
pos::JsonValue kitchen_printer_view_value(const KitchenPrinterView& view) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("id", view.id);
  out.set("name", view.name);
  out.set("nameAr", pos::json_or_null(view.name_ar));
  out.set("active", view.active);
  out.set("connection", connection_text(view.connection));
  out.set("address", pos::json_or_null(view.address));
  out.set("addressRefused", view.address_refused);
  out.set("paper", paper_text(view.paper));
  out.set("setUpHere", view.set_up_here);
  out.set("itemCount", view.item_count);
  out.set("groupCount", view.group_count);
  out.set("lastPrintedAt", pos::json_or_null(view.last_printed_at));
  return out;
}

pos::JsonValue kitchen_printers_view_value(const KitchenPrintersView& view) {
  pos::JsonValue printers = pos::JsonValue::array();
  for (const KitchenPrinterView& printer : view.printers) printers.push_back(kitchen_printer_view_value(printer));
  pos::JsonValue out = pos::JsonValue::object();
  out.set("supported", view.supported);
  out.set("defaultPrinter", pos::json_or_null(view.default_printer));
  out.set("printers", std::move(printers));
  return out;
}

}  // namespace restaurant
