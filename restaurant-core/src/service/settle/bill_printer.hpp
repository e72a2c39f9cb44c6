#pragma once

// The bill printer: the one printer of this device that prints bills,
// receipts and reports (its receipt mark), and printing a laid-out document
// on it. What goes wrong at the printer is an outcome beside the record it
// belongs to, never an error.

#include <optional>
#include <span>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/escpos/layout.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/kitchen/kitchen_printer.hpp"
#include "restaurant-core/src/records/printing/print_outcome.hpp"
#include "restaurant-core/src/records/printing/printer_config.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

inline constexpr std::string_view kNoBillPrinter = "No bill printer is set up on this device";
inline constexpr std::string_view kNothingToPrint = "Nothing to print";

// The first printer of this device's list marked as receipt printer, a
// network one taking the address of the outlet printer it names (as kitchen
// tickets do); none when no printer is marked. Reads on the caller's
// connection; internal "database error: {}" or "serialization error: {}".
Result<std::optional<PrinterConfig>> find_receipt_printer(pos::Connection& db);

// find_receipt_printer with the outlet's kitchen printers already at hand
// (an OutletEnv's `printers`), so they are not read again.
Result<std::optional<PrinterConfig>> find_receipt_printer(pos::Connection& db,
                                                          std::span<const KitchenPrinter> outlet_printers);

// find_receipt_printer as one database job.
Result<std::optional<PrinterConfig>> bill_printer_task(const RestaurantService& service);

// Renders the slips (each cut off on its own) for the printer and sends them
// as one job; with `open_drawer` the drawer pulse goes first, so the drawer
// opens before the paper moves. Never fails: no printer, no slips, a layout
// the printer cannot take and a failing printer are answered as not printed
// (the last also logged at warn level as "bill printer {}: {}").
PrintOutcome print_on_bill_printer(const RestaurantService& service, std::span<const pos::PrintLayout> slips,
                                   const std::optional<PrinterConfig>& printer, bool open_drawer);

// Pulses the cash drawer hanging on the bill printer: a job of ESC @ and the
// pulse alone. Never fails: no bill printer, or settings that make no job,
// send nothing; a failed read or print is logged at warn level.
void open_drawer_on_bill_printer(const RestaurantService& service);

// The same with the bill printer already read (find_receipt_printer's answer).
void open_drawer_on_bill_printer(const RestaurantService& service, const Result<std::optional<PrinterConfig>>& printer);

}  // namespace restaurant
