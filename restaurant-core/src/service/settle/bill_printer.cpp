/*
 * Finds the one printer marked for receipts and sends it either rendered slips or a bare cash
 * drawer pulse. The printer is read from the database first and handed on as a value, so printing
 * and pulsing need no further lookup. A printer without the mark is never used in its place.
 * Failed reads travel back as errors, while trouble with rendering or sending ends as a
 * not-printed outcome or a log line, so a caller can carry on after a printer fault.
 */
#include "restaurant-core/src/service/settle/bill_printer.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/app/services/cash_drawer.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "restaurant-core/src/kitchen/kitchen_printers.hpp"
#include "restaurant-core/src/printing/kitchen_slips.hpp"
#include "restaurant-core/src/printing/printer_store.hpp"

namespace restaurant {

namespace {

// ESC @: the printer starts afresh.
constexpr std::array<std::uint8_t, 2> kInitialise = {0x1B, 0x40};

// The first printer of this device's list with the receipt mark, as stored.
Result<std::optional<PrinterConfig>> marked_receipt_printer(pos::Connection& db) {
  TRY_ASSIGN(const std::vector<PrinterConfig> printers, load_printer_configs(db));
  // When several printers carry the mark, list order decides: with marks on the second and third,
  // the second is taken.
  const auto marked = std::ranges::find_if(printers, [](const PrinterConfig& printer) { return printer.receipt; });
  if (marked == printers.end()) return std::nullopt;
  return *marked;
}

}  // namespace

Result<std::optional<PrinterConfig>> find_receipt_printer(pos::Connection& db,
                                                          std::span<const KitchenPrinter> outlet_printers) {
  TRY_ASSIGN(const std::optional<PrinterConfig> marked, marked_receipt_printer(db));
  if (!marked) return std::nullopt;
  return resolve_outlet_printer_address(*marked, outlet_printers);
}

// Builds the outlet's printer list itself, from the cached profile, for callers that do not hold
// one.
Result<std::optional<PrinterConfig>> find_receipt_printer(pos::Connection& db) {
  TRY_ASSIGN(const std::optional<PrinterConfig> marked, marked_receipt_printer(db));
  if (!marked) return std::nullopt;

  TRY_ASSIGN(const auto profile, from_core(pos::Bootstrap::load_cached(db)));
  // Without a cached profile or a "restaurant" extension the settings stay a default JSON value,
  // and the lookup still goes on with that.
  pos::JsonValue settings;
  if (profile) {
    if (const pos::JsonValue* restaurant = profile->extension("restaurant")) settings = *restaurant;
  }
  TRY_ASSIGN(const KitchenPrinterSet outlet_printers, station_kitchen_printer(db, settings));
  return resolve_outlet_printer_address(*marked, outlet_printers.printers);
}

Result<std::optional<PrinterConfig>> bill_printer_task(const RestaurantService& service) {
  return job_result(service.app().db_task([](pos::Connection& db) { return find_receipt_printer(db); }));
}

PrintOutcome print_on_bill_printer(const RestaurantService& service, std::span<const pos::PrintLayout> slips,
                                   const std::optional<PrinterConfig>& printer, bool open_drawer) {
  // Checked before the slips, so with neither printer nor slips the answer names the missing
  // printer.
  if (!printer) return PrintOutcome::not_printed(std::nullopt, std::string(kNoBillPrinter));
  if (slips.empty()) return PrintOutcome::not_printed(printer->name, std::string(kNothingToPrint));

  const std::shared_ptr<const pos::PrintFonts> fonts = service.print_fonts();
  // Rendering comes before anything is sent, so a layout that fails leaves both paper and drawer
  // untouched.
  auto rendered = pos::render_escpos_document(printer->profile, slips, fonts.get());
  if (!rendered) return PrintOutcome::not_printed(printer->name, rendered.error().message);

  std::vector<std::uint8_t> job;
  job.reserve(rendered->size() + (open_drawer ? pos::kDrawerPulse.size() : 0));
  // Pulse and slips share one job, so they go out in a single print call and share its result.
  if (open_drawer) job.insert(job.end(), pos::kDrawerPulse.begin(), pos::kDrawerPulse.end());
  job.insert(job.end(), rendered->begin(), rendered->end());

  const auto sent = service.printers().print(*printer, job);
  if (!sent) {
    const std::string& failure = sent.error().error.message;
    pos::log_warn(fmt::format("bill printer {}: {}", printer->name, failure));
    return PrintOutcome::not_printed(printer->name, failure);
  }
  // A sent job counts as ok even when the printer's answer marks it unconfirmed; that flag is
  // passed on beside it.
  return PrintOutcome{.ok = true, .printer = printer->name, .problem = std::nullopt, .unconfirmed = *sent};
}

void open_drawer_on_bill_printer(const RestaurantService& service) {
  open_drawer_on_bill_printer(service, bill_printer_task(service));
}

void open_drawer_on_bill_printer(const RestaurantService& service,
                                 const Result<std::optional<PrinterConfig>>& printer) {
  if (!printer) {
    // The caller gets no result here, so the log is the one trace of a failed read.
    pos::log_warn(fmt::format("cash drawer on the bill printer not opened: {}", printer.error().message));
    return;
  }
  if (!*printer || !(*printer)->validate()) return;

  // No rendered slip accompanies this pulse, so the job brings its own initialise bytes.
  std::vector<std::uint8_t> job(kInitialise.begin(), kInitialise.end());
  job.insert(job.end(), pos::kDrawerPulse.begin(), pos::kDrawerPulse.end());
  const auto sent = service.printers().print(**printer, job);
  if (!sent) {
    pos::log_warn(fmt::format("cash drawer on {} not opened: {}", (*printer)->name, sent.error().error.message));
  }
}

}  // namespace restaurant
