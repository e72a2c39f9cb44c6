#pragma once

// The outlet's kitchen printers beside this till's own printer list: loading
// them (inside the caller's database job), completing their addresses, whether
// a station's printer is set up here, and the list the settings screens show.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/engine/state/outlet_env.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/kitchen/kitchen_printer.hpp"
#include "restaurant-core/src/records/printing/printer_config.hpp"

namespace restaurant {

struct KitchenPrinterSet {
  std::vector<KitchenPrinter> printers{};        // in the master cache's order
  std::optional<std::string> default_printer{};  // trimmed; none when blank

  bool operator==(const KitchenPrinterSet&) const = default;
};

// The cached "kitchen_printer" records that read as printers and the trimmed
// "default_kitchen_printer" text. With settings of an older back office
// nothing is read and the set is empty.
Result<KitchenPrinterSet> station_kitchen_printer(pos::Connection& db, const pos::JsonValue& settings);

// A copy in which each network kitchen printer without a host (or with a blank
// one) takes the host, normalised, and the port of the first network printer
// of this till's list with exactly its printer name, when that address is one
// kitchen printers may be sent to. Every other printer is copied as it is.
std::vector<KitchenPrinter> fill_printer_addresses(std::span<const KitchenPrinter> kitchen_printers,
                                                   std::span<const PrinterConfig> printers);

// One entry of the printers status screen.
struct StationPrinterStatus {
  std::string printer_name{};
  std::optional<std::string> station_name{};
  std::optional<std::string> problem{};  // "Printer {} is not set up on this device"
  bool set_up_here = false;

  bool operator==(const StationPrinterStatus&) const = default;
};

// None unless the station is an object with a "printer_name" text. The
// printer is set up here when `every_station_set_up` (kitchen tickets go to the
// bill printer) or when this till's list holds a printer of exactly that name.
std::optional<StationPrinterStatus> station_printer_status(const pos::JsonValue& station, bool every_station_set_up,
                                                           std::span<const PrinterConfig> printers);

// One kitchen printer as the settings screens list it.
struct KitchenPrinterView {
  std::string id{};
  std::string name{};
  std::optional<std::string> name_ar{};
  bool active = false;
  KitchenPrinterConnection connection = KitchenPrinterConnection::device;
  // A network printer's accepted address, "{host}:{port}" ("[{host}]:{port}"
  // for IPv6); none otherwise.
  std::optional<std::string> address{};
  bool address_refused = false;  // a network printer whose address is not accepted
  KitchenPaper paper = KitchenPaper::mm80;
  bool set_up_here = false;
  std::size_t item_count = 0;
  std::size_t group_count = 0;
  std::optional<std::string> last_printed_at{};  // the latest confirmed ticket, as stored

  bool operator==(const KitchenPrinterView&) const = default;
};

struct KitchenPrintersView {
  bool supported = false;  // the back office sends kitchen printers
  std::optional<std::string> default_printer{};
  std::vector<KitchenPrinterView> printers{};

  bool operator==(const KitchenPrintersView&) const = default;
};

// The outlet's kitchen printers of the environment, their addresses completed
// from this till's list, with when each last confirmed a ticket. Reads only.
Result<KitchenPrintersView> kitchen_printers_view(pos::Connection& db, const OutletEnv& env,
                                                  std::span<const PrinterConfig> printers);

// The JSON forms, members in field order: "supported", "defaultPrinter",
// "printers"; and per printer "id", "name", "nameAr", "active",
// "connection", "address", "addressRefused", "paper", "setUpHere",
// "itemCount", "groupCount", "lastPrintedAt".
pos::JsonValue kitchen_printer_view_value(const KitchenPrinterView& view);
pos::JsonValue kitchen_printers_view_value(const KitchenPrintersView& view);

}  // namespace restaurant
