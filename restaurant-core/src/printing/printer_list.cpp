#include "restaurant-core/src/printing/printer_list.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/kitchen/printer_rules.hpp"
#include "restaurant-core/src/masters.hpp"

namespace restaurant {

Result<void> save_printer_list(pos::Connection& db, std::span<const PrinterConfig> printers) {
  for (const PrinterConfig& printer : printers) TRY(printer.validate());
  std::set<std::string_view> names;
  for (const PrinterConfig& printer : printers) {
    if (!names.insert(pos::trim(printer.name)).second) {
      return std::unexpected(RestaurantError(ErrorCode::validation, "Every printer needs a name of its own"));
    }
  }
  if (std::ranges::count_if(printers, &PrinterConfig::receipt) > 1) {
    return std::unexpected(RestaurantError(ErrorCode::validation, "Only one printer prints bills and receipts"));
  }
  return rest_meta_set(db, "printers", printer_configs_json(printers));
}

std::vector<PrinterConfig> merge_hub_printers(std::span<const PrinterConfig> device, std::span<const PrinterConfig> hub,
                                              bool keep_local) {
  std::vector<PrinterConfig> merged(device.begin(), device.end());
  for (const PrinterConfig& entry : hub) {
    // A queue name means nothing on another computer.
    if (entry.connection == PrinterConnection::installed) continue;
    // Every printer this device will send to must sit on the local network,
    // whichever station prints on it.
    if (check_printer_address(entry.host, entry.port)) {
      pos::log_warn(fmt::format("printer {} from the outlet hub not adopted: not a local network address",
                                printer_display_name(entry.name)));
      continue;
    }
    const auto same = std::ranges::find(merged, entry.name, &PrinterConfig::name);
    if (same == merged.end()) {
      PrinterConfig added = entry;
      added.receipt = false;
      merged.push_back(std::move(added));
    } else if (!keep_local) {
      const bool receipt = same->receipt;
      *same = entry;
      same->receipt = receipt;
    }
  }
  return merged;
}

}  // namespace restaurant
