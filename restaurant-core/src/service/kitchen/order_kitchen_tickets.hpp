#pragma once

// Printing the kitchen tickets an order change made: whether a station prints
// at all, which of this device's printers gets each ticket (or each part of
// it when the outlet routes lines to its kitchen printers), the fixed words
// and second-language names its layout receives, and what each ticket's
// outcome says. The layout, the printer transport and the printing of one
// printer's part are reached through TicketPrintingSeam (on the service's
// printers: ServiceTicketPrinting).

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/engine/state/outlet_env.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/kitchen/kitchen_printer.hpp"
#include "restaurant-core/src/kot_queue/kot_queue.hpp"
#include "restaurant-core/src/printing/kot_ticket_context.hpp"
#include "restaurant-core/src/printing/print_options.hpp"
#include "restaurant-core/src/records/printing/printer_config.hpp"
#include "restaurant-core/src/records/setup/status_views.hpp"

namespace restaurant {

// One of the outlet's kitchen printers and the item groups and items routed
// to it.
struct KitchenPrinterRoute {
  std::string name;
  std::vector<std::string> item_groups;
  std::vector<std::string> items = {};  // item codes

  bool operator==(const KitchenPrinterRoute&) const = default;
};

// What this device prints kitchen tickets with, beside the outlet environment.
struct KitchenPrintSetup {
  std::vector<PrinterConfig> printers;  // this device's; the receipt printer is its default
  // The outlet's own kitchen printers; with any, or a default one, each
  // ticket's lines are routed to them. The default one takes the lines no
  // printer names the item or an item group of.
  std::vector<KitchenPrinterRoute> kitchen_printers;
  std::optional<std::string> default_kitchen_printer;
  std::vector<KitchenPrinter> outlet_printers;  // all of the outlet's, for their addresses
  // "off" prints only reprints and tickets sent to a chosen printer.
  KotMode mode = KotMode::auto_;
  // A station or kitchen printer that is not set up here prints on the bill
  // printer.
  bool fall_back_to_default = false;
  std::uint32_t copies = 1;  // 0 and 1 both print once
  // The translations of the order's items and the groups of its lines' modifiers.
  std::vector<pos::JsonValue> item_translations;
  std::vector<pos::JsonValue> modifier_groups;
  std::map<std::string, std::string> arabic_item_names;  // item code -> Arabic name
  // Item code -> its item group and that group's ancestors, nearest first.
  std::map<std::string, std::vector<std::string>> item_group_paths;
  std::shared_ptr<const pos::PrintFonts> fonts;  // the loaded print fonts; null without any
  // What each printer got of the order's tickets, by ticket, in the order
  // printed; a reprint sends the lines to the same printers again.
  std::map<std::string, std::vector<KotDispatchRow>> dispatches;
};

// The kitchen print plan of an order: this device's printers at the
// addresses the outlet gives its kitchen printers of the same name, the
// outlet's active kitchen printers and its default one, the print options,
// the translations and modifier groups its lines name, the Arabic names and
// item groups of the order's items and what each printer got of its tickets;
// `fonts` are the service's loaded print fonts (null without any). Reads only.
Result<KitchenPrintSetup> plan_kitchen_print(pos::Connection& db, const OutletEnv& env, const OrderState& order,
                                             std::shared_ptr<const pos::PrintFonts> fonts);

// Whether a station's tickets are printed at all: not when its "print_kot"
// is the integer 0; a station whose "kds" is a non-zero integer only while
// the outlet prints tickets beside its kitchen displays.
bool station_prints_tickets(const pos::JsonValue& station, const pos::JsonValue& settings);

// What makes two of this device's printer settings one device: "net:{host}:
// {port}" for a network printer with a host (the host trimmed, an IPv6
// literal in its canonical text; the print queue's printer keys write hosts
// the same way), else "local:{name}", also for a name not set up here.
std::string printer_identity(std::string_view name, std::span<const PrinterConfig> printers);

// One printer's part of a ticket: the lines it prints, in order.
struct TicketPart {
  std::string printer;   // the first of this device's printer names that led here
  std::string identity;  // printer_identity of it
  std::vector<std::string> line_ids;
  bool set_up = true;  // false: a kitchen printer this device lacks, which cannot print the part
  // From what a printer got: the key recorded then, and the outlet's printer
  // found at that key or name now (none: this device's printer of the name).
  std::string recorded_key = {};
  std::optional<KitchenPrinter> recorded_printer = std::nullopt;

  bool operator==(const TicketPart&) const = default;
};

// One line of a ticket as its slips are planned.
struct TicketLine {
  std::string line_id;
  std::string item_code;
  std::vector<std::string> item_groups;  // the item's group, then its parents; empty without any

  bool operator==(const TicketLine&) const = default;
};

// The order's lines on the ticket ("kot" equal to its local id, byte for
// byte), in line order, whatever their status; with `chosen`, only the lines
// of those ids (an empty list selects none).
std::vector<TicketLine> select_ticket_lines(std::span<const Line> lines, const Kot& ticket,
                                            std::optional<std::span<const std::string>> chosen,
                                            const KitchenPrintSetup& context);

// A slip planned from what one printer got of the ticket.
struct KitchenSlip {
  std::string printer_name;               // as recorded, also when the printer has another name now
  std::string printer_key;                // as recorded
  std::vector<std::string> lines;         // the recorded lines among the ticket lines, in their order
  std::optional<KitchenPrinter> printer;  // find_dispatch_printer among the outlet's printers

  bool operator==(const KitchenSlip&) const = default;
};

// None when the row names none of the ticket lines.
std::optional<KitchenSlip> slip_from_dispatch_row(std::span<const TicketLine> lines, const KitchenPrintSetup& context,
                                                  const KotDispatchRow& row);

// Whether a slip goes to a printer somebody chose: that printer or none.
enum class ChosenPrinter : bool { no, yes };

// This device's printer for a slip of the printer `name`: at the address of
// the outlet's record of it when that gives one, else this device's entry of
// that name; one not set up here is the bill printer when kitchen tickets may
// print there, unless the printer was chosen. First prints, retries and
// reprints decide alike through it.
Result<PrinterConfig> kitchen_slip_printer(std::string_view name, const std::optional<KitchenPrinter>& outlet,
                                           const KitchenPrintSetup& setup, ChosenPrinter chosen = ChosenPrinter::no);

// The outlet's active kitchen printer of that printer name, if any.
std::optional<KitchenPrinter> active_outlet_printer(const KitchenPrintSetup& setup, std::string_view name);

// Splits a ticket's lines (select_ticket_lines, with `chosen`) over the
// outlet's kitchen printers, one part per printer identity in the order first
// reached. A reprint, cancel or void of a ticket whose dispatch was recorded
// goes only to the printers that got its lines before, one part per recorded
// row that still names one (slip_from_dispatch_row), even when none does;
// otherwise each line goes to every kitchen printer naming its item or one of
// its item groups (the group or an ancestor), or to the default kitchen
// printer when none does. A printer kitchen_slip_printer does not find keeps
// its lines in a part that is not set up.
std::vector<TicketPart> route_ticket_lines(const OrderState& order, const Kot& ticket, bool reprint,
                                           const KitchenPrintSetup& setup,
                                           std::optional<std::span<const std::string>> chosen = std::nullopt);

// What a ticket prints, whichever printer takes it.
struct KitchenTicketContent {
  const OrderState& order;
  const Kot& ticket;
  const KitchenTicketWords& words;
  std::optional<std::string> table_label;
  std::string station_title;                     // empty when the station has none
  const TicketTranslations* translations;        // null without a second language
  bool arabic_font;                              // the second language is Arabic
  std::shared_ptr<const pos::PrintFonts> fonts;  // null when none were loaded
  bool reprint;
  std::span<const std::string> voided_line_ids;  // a void slip's lines
  bool cancelled = false;                        // a cancel slip: the ticket is no longer on the order
};

// What one ticket's layout receives.
struct KitchenTicketLayout {
  KitchenTicketContent content;
  const PrinterProfile& paper;
};

// One printer's part of a ticket and what its layout receives.
struct KitchenSlipRequest {
  KitchenTicketContent content;
  const PrinterConfig& printer;
  std::string_view printer_key;           // the target's, for the slip and what the printer got
  std::span<const std::string> line_ids;  // the part's lines
  std::uint32_t copies;                   // through repeat_copies
};

// A print job the printer took; `unconfirmed` when it could not confirm it.
struct PrintJobAnswer {
  bool unconfirmed = false;

  bool operator==(const PrintJobAnswer&) const = default;
};

// The layout, the printer transport and the printing of one kitchen
// printer's part, each owned by the printing road.
class TicketPrintingSeam {
 public:
  virtual ~TicketPrintingSeam() = default;

  // The ticket's printer bytes, or why it cannot be laid out.
  virtual std::expected<std::string, std::string> layout_kitchen_ticket(const KitchenTicketLayout& layout) = 0;
  // Sends the job and waits for the printer's answer, or why it failed.
  virtual std::expected<PrintJobAnswer, std::string> send_print_job(const PrinterConfig& printer,
                                                                    std::string_view bytes) = 0;
  // Lays out and prints one printer's part of a ticket, records what the
  // printer got, and answers how the part printed.
  virtual PrintedSlip print_kitchen_slips(const KitchenSlipRequest& request) = 0;
};

// The tickets of one order change and how they are printed.
struct KitchenTicketJob {
  const OrderState& order;
  std::span<const Kot> tickets;
  bool reprint = false;
  std::optional<std::string> target_printer = {};     // a reprint sent to this printer of the device
  std::span<const std::string> voided_line_ids = {};  // a void slip's lines
  bool cancelled = false;                             // cancel slips of the tickets
};

// What the station's slips need to be laid out, from the plan.
KotTicketContext station_context(const pos::JsonValue& station, const OrderState& order, const OutletEnv& env,
                                 const KitchenPrintSetup& setup);

// What one ticket of the job prints at the station.
KitchenTicketContent ticket_content(const KitchenTicketJob& job, const Kot& ticket, const KotTicketContext& context);

// One outcome per ticket, in ticket order; a problem of one ticket never
// stops the next.
std::vector<PrintedKot> print_kitchen_tickets(const KitchenTicketJob& job, const OutletEnv& env,
                                              const KitchenPrintSetup& setup, TicketPrintingSeam& printing);

}  // namespace restaurant
