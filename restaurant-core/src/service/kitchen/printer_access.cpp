/*
 * Reads and stores this device's printer list and print options, and judges from them whether the
 * kitchen stations can print and whether a printer has paper. Database work runs as jobs through
 * db_task, and the outlet hub is called between those jobs, not inside one. The saves and the hub
 * copy pass settings_actor first, then store and read back in a single job, so the caller gets the
 * list or options as stored. The status path loads one snapshot, lets a terminal fetch missing
 * printers from the hub, and loads again only when that changed the list.
 */
#include "restaurant-core/src/service/kitchen/printer_access.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/printing/print_options.hpp"
#include "restaurant-core/src/printing/printer_list.hpp"
#include "restaurant-core/src/printing/printer_store.hpp"
#include "restaurant-core/src/records/value_readers.hpp"
#include "restaurant-core/src/service/admin/settings_access.hpp"
#include "restaurant-core/src/service/kitchen/order_kitchen_tickets.hpp"

namespace restaurant {

namespace {

// Paper running low counts as a problem although the printer is not out yet. An unknown state
// gives no text, so a printer that does not tell its paper state is not shown as faulty.
std::optional<std::string> paper_problem(pos::PaperState paper) {
  switch (paper) {
    case pos::PaperState::out: return "Out of paper";
    case pos::PaperState::near_end: return "Paper is running out";
    case pos::PaperState::ok:
    case pos::PaperState::unknown: break;
  }
  return std::nullopt;
}

// What the status is judged from, read in one job.
struct PrinterStatusData {
  pos::JsonValue settings;  // the outlet's restaurant settings; null without
  std::vector<pos::JsonValue> stations;
  std::vector<PrinterConfig> printers;
  PrintOptions options;
};

// Any read that fails fails the whole load. A missing profile does not: the settings stay null and
// the stations, printers and options are still read.
Result<PrinterStatusData> load_printer_status_data(pos::Connection& db) {
  PrinterStatusData data;
  TRY_ASSIGN(const auto profile, from_core(pos::Bootstrap::load_cached(db)));
  if (profile) {
    // Copied out of the profile, because the data is used after this job and its profile are gone.
    if (const pos::JsonValue* settings = profile->extension("restaurant")) data.settings = *settings;
  }
  TRY_ASSIGN(data.stations, load_master_records(db, "kitchen_station"));
  TRY_ASSIGN(data.printers, load_printer_configs(db));
  TRY_ASSIGN(data.options, PrintOptions::load(db));
  return data;
}

// The stations whose tickets print: enabled, and printing tickets at all.
template <class Visit>
void for_printing_stations(const PrinterStatusData& data, Visit&& visit) {
  for (const pos::JsonValue& station : data.stations) {
    if (!is_disabled_record(station) && station_prints_tickets(station, data.settings)) visit(station);
  }
}

// The trimmed printer names the stations print on that this device does not
// know, each once, in first-seen order.
std::vector<std::string> missing_station_printers(const PrinterStatusData& data) {
  std::vector<std::string> missing;
  for_printing_stations(data, [&](const pos::JsonValue& station) {
    const pos::JsonValue* name = station.find("printer_name");
    // A station without a usable printer name has nothing that could be looked up at the hub, so
    // it is not reported as missing.
    if (name == nullptr || !name->is_string() || pos::is_blank(name->as_string())) return;
    std::string trimmed(pos::trim(name->as_string()));
    // Only the station's name is trimmed; the configured name is compared as it stands. A station
    // with " Grill " finds the printer "Grill", and two stations naming an unknown "Bar" give one
    // entry.
    const bool known = std::ranges::any_of(data.printers, [&](const PrinterConfig& p) { return p.name == trimmed; });
    if (!known && std::ranges::find(missing, trimmed) == missing.end()) missing.push_back(std::move(trimmed));
  });
  return missing;
}

// The outlet hub's own printer list; none while the hub cannot be reached.
Result<std::optional<std::vector<PrinterConfig>>> fetch_hub_printers(const RestaurantService& service) {
  // A hub that is away is an empty value here, not an error, so each caller decides:
  // adopt_hub_station_printers gives up quietly, copy_hub_printers turns it into an offline error.
  TRY_ASSIGN(const HubReply reply, service.outlet_hub().call_outlet_hub("printer_settings", pos::JsonValue::object()));
  if (reply.hub_away) return std::nullopt;
  auto printers = read_printer_configs(reply.answer);
  if (!printers) {
    return std::unexpected(
        RestaurantError(ErrorCode::internal, fmt::format("serialization error: {}", printers.error().text())));
  }
  return std::move(*printers);
}

// Adds the hub's printers of the missing names to this device's list; whether
// the list grew and was stored.
bool adopt_hub_station_printers(const RestaurantService& service, const std::vector<std::string>& missing) {
  // The result has two layers: an error when the call or the reading of its answer failed, and an
  // empty optional when the hub is away. Both end in false, so the status is still given from the
  // local list.
  const auto hub = fetch_hub_printers(service);
  if (!hub) {
    pos::log_info(fmt::format("hub printers not copied: {}", hub.error().message));
    return false;
  }
  if (!*hub) return false;
  std::vector<PrinterConfig> wanted;
  for (const PrinterConfig& printer : **hub) {
    if (std::ranges::find(missing, printer.name) != missing.end()) wanted.push_back(printer);
  }
  if (wanted.empty()) return false;
  const auto stored = job_result(service.app().db_task([&](pos::Connection& db) -> Result<bool> {
    // Read again inside the job that saves, because the list may have changed since the status
    // data was loaded and the hub was asked.
    TRY_ASSIGN(const std::vector<PrinterConfig> local, load_printer_configs(db));
    const std::vector<PrinterConfig> merged = merge_hub_printers(local, wanted, true);
    // Growth is the test for storing. With two local printers and one wanted, a merged list of
    // three is saved; a merged list of two means no printer was added, and nothing is written.
    if (merged.size() <= local.size()) return false;
    TRY(save_printer_list(db, merged));
    return true;
  }));
  if (!stored) {
    pos::log_warn(fmt::format("hub printers not saved: {}", stored.error().message));
    return false;
  }
  if (*stored) pos::log_info("station printers copied from the outlet hub");
  return *stored;
}

}  // namespace

// "ok" says that the printer is set up on this device, not that it answered; no printer is
// contacted for it.
pos::JsonValue station_printer_status_value(const StationPrinterStatus& status) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("name", pos::JsonValue(status.printer_name));
  out.set("station", pos::json_or_null(status.station_name));
  out.set("ok", pos::JsonValue(status.set_up_here));
  out.set("problem", pos::json_or_null(status.problem));
  return out;
}

Result<std::vector<StationPrinterStatus>> printers_status(const RestaurantService& service) {
  // Kept as a function because the same load runs a second time after printers were adopted.
  const auto load = [&] { return job_result(service.app().db_task(load_printer_status_data)); };
  TRY_ASSIGN(PrinterStatusData data, load());
  if (service.device_role() == pos::DeviceRole::terminal) {
    const std::vector<std::string> missing = missing_station_printers(data);
    // The hub is asked only when a station's printer is missing, so a terminal with a complete
    // list makes no hub call here.
    if (!missing.empty() && adopt_hub_station_printers(service, missing)) {
      TRY_ASSIGN(data, load());
    }
  }
  std::vector<StationPrinterStatus> statuses;
  // This check follows the adoption, so a terminal can take over missing printers even while
  // kitchen tickets are off.
  if (data.options.kotMode == KotMode::off) return statuses;
  // The option alone is not enough: without a printer marked for receipts there is no bill printer
  // for the tickets to go to.
  const bool on_bill_printer = data.options.kotOnBillPrinter &&
                               std::ranges::any_of(data.printers, [](const PrinterConfig& p) { return p.receipt; });
  for_printing_stations(data, [&](const pos::JsonValue& station) {
    // A station for which no status comes back is left out of the list.
    if (auto status = station_printer_status(station, on_bill_printer, data.printers))
      statuses.push_back(std::move(*status));
  });
  return statuses;
}

pos::JsonValue paper_status_view_value(const PaperStatusView& view) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("printer", pos::JsonValue(view.printer));
  out.set("reachable", pos::JsonValue(view.reachable));
  out.set("paper", pos::JsonValue(std::string(pos::paper_state_name(view.paper))));
  out.set("problem", pos::json_or_null(view.problem));
  return out;
}

Result<PrintOptions> save_print_options(const RestaurantService& service, const PrintOptions& options) {
  TRY(settings_actor(service));
  return job_result(service.app().db_task([&](pos::Connection& db) -> Result<PrintOptions> {
    // A refused store leaves the job here, so the options are read back only after they were
    // stored.
    TRY(options.store(db));
    return PrintOptions::load(db);
  }));
}

Result<std::vector<PrinterConfig>> save_printer_settings(const RestaurantService& service,
                                                         std::span<const PrinterConfig> printers) {
  TRY(settings_actor(service));
  return job_result(service.app().db_task([&](pos::Connection& db) -> Result<std::vector<PrinterConfig>> {
    TRY(save_printer_list(db, printers));
    return load_printer_configs(db);
  }));
}

Result<std::vector<PrinterConfig>> copy_hub_printers(const RestaurantService& service) {
  TRY(settings_actor(service));
  // Checked before the hub is called, so a device of another role gets the validation error
  // without any network wait.
  if (service.device_role() != pos::DeviceRole::terminal) {
    return std::unexpected(
        RestaurantError(ErrorCode::validation, "This device is not paired with an outlet hub: set its printers here"));
  }
  TRY_ASSIGN(const std::optional<std::vector<PrinterConfig>> hub, fetch_hub_printers(service));
  if (!hub) return std::unexpected(RestaurantError(ErrorCode::offline, "The outlet hub is not reachable"));
  // The local list is read again here: it may have changed while the hub was asked.
  return job_result(service.app().db_task([&](pos::Connection& db) -> Result<std::vector<PrinterConfig>> {
    TRY_ASSIGN(const std::vector<PrinterConfig> local, load_printer_configs(db));
    // Unlike the adoption for the status, this passes all of the hub's printers to the merge and
    // saves the result even when the list did not grow.
    TRY(save_printer_list(db, merge_hub_printers(local, *hub, false)));
    return load_printer_configs(db);
  }));
}

Result<std::vector<std::string>> installed_printers(const RestaurantService& service) {
  // An acting user is enough here; the settings unlock that the saves ask for is not needed to
  // list printers.
  TRY(service.acting_user());
  auto names = service.printers().installed_printers();
  if (!names) return std::unexpected(RestaurantError(names.error().error));
  return std::move(*names);
}

Result<PaperStatusView> printer_paper_status(const RestaurantService& service, const PrinterConfig& printer) {
  TRY(service.acting_user());
  TRY(printer.validate());
  const auto paper = service.printers().paper_status(printer);
  if (!paper) {
    // The paper field is not set, so it keeps its default of unknown.
    return PaperStatusView{.printer = printer.name, .reachable = false, .problem = paper.error().error.message};
  }
  // Reachable and problem can both be set: a printer that answers with no paper left gives
  // reachable true and "Out of paper".
  return PaperStatusView{.printer = printer.name, .reachable = true, .paper = *paper, .problem = paper_problem(*paper)};
}

}  // namespace restaurant
