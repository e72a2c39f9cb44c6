/*
 * Writes a kitchen ticket straight into an ESC/POS builder, in the order it appears on paper:
 * header, number and marks, order particulars, lines, cut. Order and outlet texts are first
 * reduced to what the printer can encode, while second-language texts go through SlipWriter's
 * raster path. Styles set on the builder stay in force until changed, so the order of size, bold
 * and reset calls matters. Each builder step can fail, and TRY then leaves at once with no partial
 * slip. The remaining functions are lookups that do not touch the builder.
 */
#include "restaurant-core/src/printing/kitchen_slips.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/escpos/layout.hpp"
#include "restaurant-core/src/kitchen/printer_rules.hpp"
#include "restaurant-core/src/records/printing/printer_hosts.hpp"

namespace restaurant {
namespace {

bool listed(std::span<const std::string> ids, const std::string& id) { return std::ranges::find(ids, id) != ids.end(); }

// Double width and height when the text fits twice over, else double height.
void large_size_for(pos::EscposBuilder& b, std::string_view text) {
  // Counts code points rather than bytes, so accented or Arabic letters are not counted twice. On
  // a 48-column line, 20 characters need 40 columns and print double width; 25 would need 50 and
  // get double height only.
  const bool fits_twice = b.chars() >= 2 * pos::code_point_count(text);
  b.text_size(fits_twice ? 2 : 1, 2);
}

// Adds the text fallbacks on top of the builder. It borrows the builder and the input's fonts, so
// both must outlive it; it writes to the same builder the caller uses, and their output
// interleaves in call order.
class SlipWriter {
 public:
  SlipWriter(pos::EscposBuilder& builder, const TicketLayoutInput& input)
      : b_(builder),
        fonts_(input.fonts.get()),
        base_(std::clamp(
            static_cast<float>(builder.dots()) / static_cast<float>(std::max<std::uint16_t>(builder.chars(), 1)) * 2.2F,
            8.0F, 96.0F)) {}

  std::string printable(std::string_view text) const { return printable_text(b_, text); }

  Result<void> wrapped(std::string_view text) { return from_core(b_.wrapped_line(printable(text))); }

  // A second-language text: code-page text where the printer has it, else
  // drawn with the fonts, bold, each line at its writing direction's margin.
  Result<void> raster(std::string_view text, bool large, float line_spacing = 0.65F) {
    // Large text is half as big again, 39.6 for a base of 26.4, and is clamped again because the
    // factor can pass the upper limit.
    const float size = large ? std::clamp(base_ * 1.5F, 8.0F, 96.0F) : base_;
    TRY(pos::text_or_image(
        b_, fonts_, text,
        {.size = size, .line_spacing = line_spacing, .align = pos::TextAlign::natural, .bold = true}));
    return {};
  }

 private:
  pos::EscposBuilder& b_;
  const pos::PrintFonts* fonts_;
  float base_;
};

// A number below 1 counts as not assigned, and the provisional printed number is used; with
// neither, the slip shows a bare "#".
std::string ticket_number_text(const Kot& ticket) {
  if (ticket.kot_no && *ticket.kot_no >= 1) return std::to_string(*ticket.kot_no);
  return ticket.printed_no.value_or("");
}

// The first that exists wins: the order's own label, the label from the input, the table's id,
// then the order type.
std::string order_place(const OrderState& order, const TicketLayoutInput& input) {
  const auto& words = input.words;
  const std::optional<std::string>& label = order.table_order_label ? order.table_order_label : input.table_label;
  if (label) return fmt::format("{} {}", words.table, *label);
  if (order.table) return fmt::format("{} {}", words.table, *order.table);
  // A printer-part slip shows "Dine in" for "dine_in"; the plain slip below only swaps the
  // underscores and shows "dine in".
  if (input.printer_part) return kitchen_order_type_label(order.order_type).text;
  std::string type = order.order_type;
  std::ranges::replace(type, '_', ' ');
  return type;
}

// The name stored on the line comes first, then the name map, and last the item code, so a line is
// never left without a text.
std::string line_name(const Line& line, const TicketLayoutInput& input) {
  if (line.item_name) return *line.item_name;
  if (input.item_names != nullptr) {
    if (const auto found = input.item_names->find(line.item_code); found != input.item_names->end()) {
      return found->second;
    }
  }
  return line.item_code;
}

// Prints one order line: quantity and name in large bold, then its translation, modifiers, note,
// and the seat and course together. Leaves the builder in its reset style for the next line.
Result<void> print_line(pos::EscposBuilder& b, SlipWriter& w, const Line& line, const TicketLayoutInput& input) {
  const auto& words = input.words;
  const std::string qty = line.qty.to_string();
  // Made printable before the size is chosen, so the width is measured on the text that is really
  // printed.
  const std::string name = w.printable(line_name(line, input));
  const std::string text = line.status == "cancelled" ? fmt::format("{} {} x {}", words.void_mark, qty, name)
                                                      : fmt::format("{} x {}", qty, name);
  b.bold(true);
  large_size_for(b, text);
  TRY(from_core(b.wrapped_line(text)));
  // Without the reset, modifiers and notes would come out large and bold too.
  b.reset_style();

  const TicketTranslations* translations = input.translations;
  if (translations != nullptr) {
    if (const auto found = translations->items.find(line.item_code); found != translations->items.end()) {
      TRY(w.raster(found->second, true));
    }
  }
  for (const Modifier& modifier : line.modifiers) {
    const std::string modifier_qty = modifier.qty.to_string();
    // A quantity of one is left out: "  + Cheese", but "  + 2 x Cheese" for two. The translated
    // text repeats the same prefix.
    const std::string prefix = modifier_qty == "1" ? "" : fmt::format("{} x ", modifier_qty);
    TRY(w.wrapped(fmt::format("  + {}{}", prefix, modifier.name.value_or(modifier.option))));
    if (translations == nullptr) continue;
    // Looked up by group and option together, so the same option id in two groups can have two
    // translations.
    const auto found = translations->options.find({modifier.group, modifier.option});
    if (found != translations->options.end()) TRY(w.raster(fmt::format("+ {}{}", prefix, found->second), false));
  }
  if (line.notes) TRY(w.wrapped(fmt::format("  * {}", *line.notes)));

  std::vector<std::string> marks;
  if (line.seat) marks.push_back(fmt::format("{} {}", words.seat, *line.seat));
  if (line.course && !pos::is_blank(*line.course)) {
    marks.push_back(fmt::format("{}: {}", words.course, pos::trim(*line.course)));
  }
  if (!marks.empty()) TRY(w.wrapped(fmt::format("  {}", fmt::join(marks, " / "))));
  return {};
}

}  // namespace

// Lays out the whole slip in a single pass. The printer part, when present, swaps the header to
// the printer's name with the station under it, takes its own time text and narrows the lines.
Result<std::vector<std::uint8_t>> layout_kitchen_ticket(const PrinterProfile& profile, const OrderState& order,
                                                        const Kot& ticket, const TicketLayoutInput& input) {
  TRY_ASSIGN(pos::EscposBuilder b, from_core(pos::EscposBuilder::create(profile)));
  SlipWriter w(b, input);
  const auto& words = input.words;
  const std::optional<TicketPrinterPart>& part = input.printer_part;

  b.align(1);
  const std::string header = w.printable(part ? part->printer_name : input.station_name);
  large_size_for(b, header);
  TRY(from_core(b.wrapped_line(header)));
  if (part) {
    if (part->arabic_name && !pos::is_blank(*part->arabic_name)) TRY(w.raster(*part->arabic_name, true));
    b.reset_style();
    TRY(w.wrapped(input.station_name));
  }

  // Replaces the header's size, which is still in force when there is no printer part to reset it.
  b.text_size(1, 2);
  b.bold(true);
  TRY(from_core(b.line(fmt::format("#{}", w.printable(ticket_number_text(ticket))))));
  std::vector<std::string_view> marks;
  if (ticket.rush) marks.push_back(words.rush);
  if (ticket.refire) marks.push_back(words.refire);
  if (!marks.empty()) TRY(from_core(b.line(fmt::format("{}", fmt::join(marks, " / ")))));
  if (part && part->reprint) TRY(from_core(b.line(words.reprint)));
  // The two banners are tested separately, so a slip with both conditions prints both.
  if (input.cancelled) TRY(from_core(b.wrapped_line(words.cancel_banner)));
  if (input.void_lines) TRY(from_core(b.wrapped_line(words.void_banner)));
  b.reset_style();
  b.align(0);

  const std::string number = order.order_number ? fmt::format("#{}", *order.order_number) : std::string();
  TRY(from_core(b.two_columns(w.printable(order_place(order, input)), w.printable(number))));
  // An order at a table shows the table instead of its type, so the Arabic type is skipped there;
  // types without an Arabic label add nothing.
  if (part && part->bilingual && !order.table) {
    if (const auto arabic = kitchen_order_type_label(order.order_type).second) TRY(w.raster(*arabic, false));
  }
  if (input.provider_name) {
    b.bold(true);
    TRY(w.wrapped(*input.provider_name));
    b.bold(false);
    if (input.provider_arabic_name && !pos::is_blank(*input.provider_arabic_name)) {
      TRY(w.raster(*input.provider_arabic_name, false, 1.0F));
    }
  }
  // Without a waiter the left column is empty and the time keeps its place on the right.
  TRY(from_core(b.two_columns(w.printable(input.waiter_name.value_or("")),
                              w.printable(part ? part->time_text : input.time_text))));
  TRY(from_core(b.rule()));

  for (const Line& line : order.lines) {
    // The order holds the lines of all its tickets; only this ticket's are printed. The void list
    // and the printer's list each narrow that further, so a line must pass every filter that is
    // set.
    if (line.kot != ticket.local_id) continue;
    if (input.void_lines && !listed(*input.void_lines, line.line_id)) continue;
    if (part && !listed(part->line_ids, line.line_id)) continue;
    TRY(print_line(b, w, line, input));
  }
  TRY(from_core(b.rule()));

  if (input.cancelled) {
    b.bold(true);
    TRY(from_core(b.wrapped_line(words.offline_change)));
    b.reset_style();
  }
  b.cut();
  // Finishing consumes the builder, so nothing can be written after this.
  return std::move(b).finish();
}

std::string printable_text(const pos::EscposBuilder& builder, std::string_view text) {
  // The whole text is tried first, so the usual case is a plain copy without the walk over its
  // characters.
  if (builder.can_encode_text(text)) return std::string(text);
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::string one;
    // Decoding moves `i` past the character, which is what ends the loop. Malformed bytes become
    // the replacement character, and that prints as "?" too when the code pages lack it.
    pos::append_utf8(pos::next_code_point_or_replacement(text, i), one);
    out += builder.can_encode_text(one) ? one : "?";
  }
  return out;
}

std::string print_error_text(const std::optional<std::string>& problem) { return problem.value_or("not printed"); }

// The pointer refers into `stations` and is valid only as long as those records are.
const pos::JsonValue* find_by_name(std::span<const pos::JsonValue> stations,
                                   const std::optional<std::string>& station) {
  if (!station) return nullptr;
  const auto found = std::ranges::find_if(stations, [&](const pos::JsonValue& record) {
    const pos::JsonValue* name = record.is_object() ? record.find("name") : nullptr;
    return name != nullptr && name->is_string() && name->as_string() == *station;
  });
  return found == stations.end() ? nullptr : &*found;
}

PrinterConfig resolve_outlet_printer_address(const PrinterConfig& printer,
                                             std::span<const KitchenPrinter> kitchen_printers) {
  if (printer.connection == PrinterConnection::installed) return printer;
  const auto network = [](const KitchenPrinter& kp) { return kp.connection == KitchenPrinterConnection::network; };
  // Matching by name comes first, so a printer whose address has changed is still found; only
  // network kitchen printers are considered.
  auto match = std::ranges::find_if(
      kitchen_printers, [&](const KitchenPrinter& kp) { return network(kp) && kp.printer_name == printer.name; });
  if (match == kitchen_printers.end()) {
    // Both hosts are normalised before comparing, so two spellings of one address can match.
    const std::string host = normalize_host(printer.host);
    match = std::ranges::find_if(kitchen_printers, [&](const KitchenPrinter& kp) {
      return network(kp) && kp.port == printer.port && normalize_host(kp.host.value_or("")) == host;
    });
  }
  if (match == kitchen_printers.end()) return printer;
  const std::string host = normalize_host(match->host.value_or(""));
  // The check yields a value when the address is refused, hence the early return with the printer
  // unchanged.
  if (check_printer_address(host, match->port)) return printer;
  // Works on a copy so that the name and the other settings are kept; only the connection, host
  // and port are replaced.
  PrinterConfig resolved = printer;
  resolved.connection = PrinterConnection::network;
  resolved.host = host;
  resolved.port = match->port;
  return resolved;
}

}  // namespace restaurant
