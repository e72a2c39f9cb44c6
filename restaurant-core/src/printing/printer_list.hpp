#pragma once

// Saving this device's printer list, and adopting the outlet hub's printers.

#include <span>
#include <string>
#include <vector>

#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/printing/printer_config.hpp"

namespace restaurant {

// Stores the list under the metadata key "printers" once every entry
// validates, no two trimmed names are equal ("Every printer needs a name of
// its own") and at most one entry prints receipts ("Only one printer prints
// bills and receipts"). Nothing is stored on a refusal.
Result<void> save_printer_list(pos::Connection& db, std::span<const PrinterConfig> printers);

// This device's list with the hub's network printers laid over it: an entry
// of the same name is replaced by the hub's (keeping its receipt mark) unless
// keep_local, others are appended without the mark. Installed hub printers
// are skipped, and so are network printers whose address breaks the kitchen
// printer rule, with a warning. Not validated or stored.
std::vector<PrinterConfig> merge_hub_printers(std::span<const PrinterConfig> device, std::span<const PrinterConfig> hub,
                                              bool keep_local);

}  // namespace restaurant
