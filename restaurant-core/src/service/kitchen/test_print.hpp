#pragma once

// The test page of a printer being set up: what the till believes about the
// printer, the code pages proven with accented letters and a column ruler,
// sample names for each kitchen station that prints on it, a QR code and the
// cut. A page the printer does not take is an answer, not an error.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/escpos/raster_text.hpp"
#include "pos-core/src/platform/clock.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/printing/print_outcome.hpp"
#include "restaurant-core/src/records/printing/printer_config.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

// One part of the page's station part.
struct TestPageSection {
  std::string title;                    // the station's, or "Bills and receipts"
  std::vector<std::string> names;       // at most three, in the language
  std::optional<std::string> language;  // the second language; none prints "English only"

  bool operator==(const TestPageSection&) const = default;
};

struct TestPageData {
  std::vector<TestPageSection> sections;
  std::string now;  // "%Y-%m-%d %H:%M" in the outlet's zone
};

// What the page shows of the outlet for this printer: a section for each
// printing station whose tickets come out of it (its own, or, for the bill
// printer with kitchen tickets on it, the stations whose printer is set up
// nowhere here), none while kitchen tickets are off, and the bills section
// for a receipt printer. Reads only.
Result<TestPageData> load_test_page_data(pos::Connection& db, const PrinterConfig& printer, const pos::Clock& clock);

// The page's bytes for the printer's profile; sample names the code pages
// cannot print are drawn with the fonts (none given: left off).
Result<std::vector<std::uint8_t>> test_page_bytes(const PrinterConfig& printer, const TestPageData& data,
                                                  const pos::PrintFonts* fonts);

// Refused while the till is locked for a cashier, for a printer that fails
// its check, and on a till without an outlet; nothing is stored.
Result<PrintOutcome> test_print(const RestaurantService& service, const PrinterConfig& printer);

}  // namespace restaurant
