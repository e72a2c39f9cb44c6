#pragma once

// Setting printers up: the printers installed on this computer, and one
// printer's paper as configured or as being configured, in a form the
// interface shows as it is.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pos-core/src/escpos/transport.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/kitchen/kitchen_printers.hpp"
#include "restaurant-core/src/printing/print_options.hpp"
#include "restaurant-core/src/records/printing/printer_config.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

struct PaperStatusView {
  std::string printer;  // the name as given
  bool reachable = false;
  pos::PaperState paper = pos::PaperState::unknown;
  std::optional<std::string> problem;  // what to show, or the failure's text

  bool operator==(const PaperStatusView&) const = default;
};

// "printer", "reachable", "paper" (its state's name), "problem".
pos::JsonValue paper_status_view_value(const PaperStatusView& view);

// A manager's settings unlock first; the options stored whole unless their
// copies are out of range, then read back as printing will read them.
Result<PrintOptions> save_print_options(const RestaurantService& service, const PrintOptions& options);

// A manager's settings unlock first; the whole list checked and stored
// (nothing when a printer is refused), then read back.
Result<std::vector<PrinterConfig>> save_printer_settings(const RestaurantService& service,
                                                         std::span<const PrinterConfig> printers);

// A terminal's list with its outlet hub's network printers laid over it
// (same names take the hub's address and keep their receipt mark), checked
// and stored whole, then read back. Refused on other devices and while the
// hub cannot be reached.
Result<std::vector<PrinterConfig>> copy_hub_printers(const RestaurantService& service);

// Refused while the till is locked for a cashier.
Result<std::vector<std::string>> installed_printers(const RestaurantService& service);

// The printer's check refuses before it is asked; a printer that cannot be
// asked is an answer (not reachable, its failure as the problem), not an
// error.
Result<PaperStatusView> printer_paper_status(const RestaurantService& service, const PrinterConfig& printer);

// "name", "station", "ok", "problem".
pos::JsonValue station_printer_status_value(const StationPrinterStatus& status);

// Station by station, whether the printer its tickets print on is set up on
// this device (none while kitchen tickets are off). A terminal first adopts
// from its outlet hub the station printers missing here; a hub that cannot
// be asked, or whose printers cannot be stored, only leaves them missing.
Result<std::vector<StationPrinterStatus>> printers_status(const RestaurantService& service);

}  // namespace restaurant
