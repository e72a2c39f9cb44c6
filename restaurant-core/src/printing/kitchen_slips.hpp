#pragma once

// Kitchen slips: one ticket laid out as the ESC/POS bytes of one slip (a new
// ticket, a cancel slip or a void slip), and the small helpers the kitchen
// printing shares: the text of a print problem, a ticket's station among the
// outlet's stations, and this device's network printer at the address the
// outlet gives its kitchen printer of that name.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/escpos/builder.hpp"
#include "pos-core/src/escpos/raster_text.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/kot_queue/printer_keys.hpp"
#include "restaurant-core/src/printing/kot_ticket_context.hpp"
#include "restaurant-core/src/records/printing/printer_config.hpp"

namespace restaurant {

// What a slip printed for one of the outlet's kitchen printers adds.
struct TicketPrinterPart {
  std::string printer_name{};                // the header
  std::optional<std::string> arabic_name{};  // printed under it; given only for an Arabic station
  std::span<const std::string> line_ids{};   // only these lines are printed
  std::string time_text{};                   // "%d/%m/%Y %H:%M"
  bool reprint = false;
  bool bilingual = false;
};

struct TicketLayoutInput {
  std::string station_name{};
  const std::map<std::string, std::string>* item_names = nullptr;  // item code -> name; may be null
  const TicketTranslations* translations = nullptr;                // null without a second language
  KitchenTicketWords words{};
  std::optional<std::string> table_label{};
  std::shared_ptr<const pos::PrintFonts> fonts{};  // null when none are loaded
  // A void slip prints only these lines, under the void banner.
  std::optional<std::span<const std::string>> void_lines{};
  std::optional<std::string> waiter_name{};
  std::string time_text{};  // "%H:%M", shown when there is no printer part
  std::optional<std::string> provider_name{};
  std::optional<std::string> provider_arabic_name{};
  bool cancelled = false;
  std::optional<TicketPrinterPart> printer_part{};
};

// The complete bytes of one slip, ending with the cut. Texts from the order
// and the outlet that the printer's code pages lack print with "?" in place;
// second-language texts are drawn with the fonts (left off without a font for
// them). A builder or drawing failure fails the whole slip.
Result<std::vector<std::uint8_t>> layout_kitchen_ticket(const PrinterProfile& profile, const OrderState& order,
                                                        const Kot& ticket, const TicketLayoutInput& input);

// The text unchanged when the builder's code pages encode it, else a copy in
// which each character they cannot encode is "?".
std::string printable_text(const pos::EscposBuilder& builder, std::string_view text);

// The problem, or "not printed" without one.
std::string print_error_text(const std::optional<std::string>& problem);

// The first station record that is an object whose "name" is the text
// `station`; none without a station.
const pos::JsonValue* find_by_name(std::span<const pos::JsonValue> stations, const std::optional<std::string>& station);

// An installed printer unchanged. A network printer takes the address of the
// first network kitchen printer of the same name, else of the first whose
// port and normalised host are its own, when that address passes the kitchen
// printer rule; otherwise it stays as it is.
PrinterConfig resolve_outlet_printer_address(const PrinterConfig& printer,
                                             std::span<const KitchenPrinter> kitchen_printers);

}  // namespace restaurant
