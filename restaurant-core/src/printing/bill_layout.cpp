/*
 * Lays out the bill shown to guests before payment, one ticket for each part. build_bill_layout
 * resolves the labels once and numbers the parts; bill_ticket then appends the header, the notice,
 * the order's particulars, the lines and the totals to one block list. The helpers add to that
 * same list, so the order of the calls is the order on paper. Amounts arrive as finished text and
 * are not added up again here.
 */
#include "restaurant-core/src/printing/bill_layout.hpp"

#include <algorithm>
#include <initializer_list>
#include <ranges>
#include <string_view>

#include <fmt/format.h>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/text.hpp"
#include "restaurant-core/src/printing/print_labels.hpp"

namespace restaurant {
namespace {

using pos::LayoutBlock;

// Given and not blank; printed as stored.
const std::string* given(const std::optional<std::string>& text) {
  // The pointer refers to the caller's own string, so it is valid only as long as that string is.
  // A text of spaces counts as absent, but spaces around real text are kept.
  return text && !pos::is_blank(*text) ? &*text : nullptr;
}

// Upper-cases the ASCII letters only: any other letter (an accented or Arabic
// one) is printed as given.
std::string ascii_upper_case(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), pos::ascii_upper);
  return out;
}

pos::LayoutRow row(std::string_view label, std::string_view label_ar, std::string_view value, bool bold = false) {
  return slip_text_line(bilingual_pair(label, label_ar), value, bold);
}

// A seat takes precedence over the position: a part for seat 3 is titled "Seat 3" even when it is
// the second of four. A bill that is not split and has no seat gets no title.
std::optional<std::string> part_title(const BillPartView& part, std::uint32_t position, std::uint32_t part_count) {
  if (part.seat) return fmt::format("Seat {}", *part.seat);
  if (part_count > 1) return fmt::format("Bill {} of {}", position, part_count);
  return std::nullopt;
}

// Takes the first text that is not blank: the order's own label, then the table's name, then the
// order's table field. The loop goes over addresses, not copies, so the returned pointer stays
// valid while `input` lives.
const std::string* table_text(const BillPrintInput& input) {
  for (const auto* text : {&input.order.table_order_label, &input.table_name, &input.order.table}) {
    if (const std::string* found = given(*text)) return found;
  }
  return nullptr;
}

// A key missing from the given platforms is printed as it stands, so the ticket still shows where
// the order came from.
pos::LayoutHeading platform_heading(std::string_view key, const std::vector<ServiceProvider>& platforms) {
  const auto platform = std::ranges::find(platforms, key, &ServiceProvider::name);
  if (platform == platforms.end()) {
    return {.text = std::string(key), .second_text = std::nullopt, .large = false, .bold = true};
  }
  return {.text = platform->provider_name,
          .second_text = pos::trimmed_or_none(platform->provider_name_ar),
          .large = false,
          .bold = true};
}

// Particulars that are absent or blank leave no row, and neither does a guest count of zero. The
// print time has no such condition.
void order_particulars(std::vector<LayoutBlock>& blocks, const BillPrintInput& input) {
  const OrderRecord& order = input.order;
  if (const std::string* table = table_text(input)) blocks.emplace_back(row("Table", "الطاولة", *table));
  if (const std::string* number = given(order.order_number)) blocks.emplace_back(row("Order", "الطلب", *number));
  if (const std::string* platform = given(order.source_platform)) {
    blocks.emplace_back(platform_heading(*platform, input.platforms));
  }
  if (order.covers > 0) blocks.emplace_back(row("Guests", "الضيوف", fmt::format("{}", order.covers)));
  if (const std::string* waiter = given(input.waiter)) blocks.emplace_back(row("Waiter", "النادل", *waiter));
  blocks.emplace_back(row("Printed", "وقت الطباعة", input.printed_at));
}

// The order line's modifiers, quantity first unless it is one, then its notes.
std::vector<std::string> line_notes(const OrderRecord& order, std::string_view line_id) {
  std::vector<std::string> notes;
  const auto line = std::ranges::find(order.lines, line_id, &OrderLineRecord::line_id);
  // A bill line whose id is not among the order's lines is still printed, just without notes.
  if (line == order.lines.end()) return notes;
  for (const LineModifierRecord& modifier : line->modifiers) {
    const std::string* name = given(modifier.name);
    const std::string& text = name != nullptr ? *name : modifier.option;
    // The quantity is compared as text: "1" prints "Cheese", while "2" prints "2 x Cheese". A
    // modifier without a usable name shows its option instead.
    notes.push_back(modifier.qty == "1" ? text : fmt::format("{} x {}", modifier.qty, text));
  }
  if (line->notes && !line->notes->empty()) notes.push_back(*line->notes);
  return notes;
}

pos::LayoutItem bill_item(const BillLineView& line, const BillPrintInput& input) {
  pos::LayoutItem item;
  // A line split between parts shows its share after the name: the first of three shares of a
  // pizza reads "Pizza (1/3)".
  item.name =
      line.share ? fmt::format("{} ({}/{})", line.item_name, line.share->index, line.share->count) : line.item_name;
  item.detail = fmt::format("{} x {}", quantity_text(line.qty), pad_decimals(line.rate, input.precision));
  item.amount = line.amount;
  item.notes = line_notes(input.order, line.line_id);
  return item;
}

pos::LayoutRow service_charge_row(const ServiceChargeView& charge) {
  const std::string percent = quantity_text(charge.percent);
  return row(fmt::format("Service charge {}%", percent), fmt::format("رسوم الخدمة {}%", percent), charge.amount);
}

// The charge's mode decides its place. In "tax_row" mode it follows the total before tax, beside
// the tax rows; in any other mode it stands between the subtotal and that total. The two
// conditions exclude each other, so the charge is printed once at most.
void totals(std::vector<LayoutBlock>& blocks, const PartQuoteView& quote, const PrintLabels& labels,
            const BillPrintInput& input) {
  const std::optional<ServiceChargeView>& charge = quote.service_charge;
  const bool charge_is_tax_row = charge && charge->mode == "tax_row";
  const std::string& tax = labels.tax.text;
  const std::string tax_ar = arabic_or_english(labels.tax);

  // A subtotal is shown when a charge or a tip follows it directly. A charge in "tax_row" mode
  // does not call for one by itself.
  if (quote.tip || (charge && !charge_is_tax_row)) {
    blocks.emplace_back(row("Subtotal", "المجموع الفرعي", quote.items_total));
    if (charge && !charge_is_tax_row) blocks.emplace_back(service_charge_row(*charge));
    if (quote.tip) blocks.emplace_back(row("Tip", "إكرامية", *quote.tip));
  }
  if (input.show_taxes) {
    blocks.emplace_back(
        row(fmt::format("Total excl. {}", tax), fmt::format("الإجمالي قبل {}", tax_ar), quote.totals.net_total));
  }
  // Kept outside the show_taxes blocks, so hiding the taxes does not hide a charge that is part of
  // what the guest pays.
  if (charge_is_tax_row) blocks.emplace_back(service_charge_row(*charge));
  if (input.show_taxes) {
    for (const BillTaxRowView& tax_row : quote.totals.taxes) {
      // Tax rows of zero are dropped, but the tax total below is printed even when it is zero.
      if (amount_text_is_zero(tax_row.amount)) continue;
      blocks.emplace_back(pos::LayoutRow{
          .left = tax_row.description, .second_left = std::nullopt, .right = tax_row.amount, .bold = false});
    }
    blocks.emplace_back(row(fmt::format("Total {}", tax), fmt::format("إجمالي {}", tax_ar), quote.totals.total_taxes));
  }
  if (!amount_text_is_zero(quote.totals.rounding_adjustment)) {
    blocks.emplace_back(row("Rounding", "التقريب", quote.totals.rounding_adjustment));
  }
  blocks.emplace_back(row(fmt::format("To pay {}", input.currency), "المبلغ المستحق", quote.payable, true));
}

pos::PrintLayout bill_ticket(const BillPartView& part, std::uint32_t position, const BillPrintInput& input,
                             const PrintLabels& labels) {
  const std::string invoice_title_ar = arabic_or_english(labels.invoice_title);
  pos::PrintLayout layout;
  // The Arabic texts are put in the blocks either way; this flag records whether the company has
  // Arabic text of its own.
  layout.bilingual = input.company.has_arabic_text();
  std::vector<LayoutBlock>& blocks = layout.blocks;

  bill_header_blocks(blocks, input.company, labels);
  blocks.emplace_back(pos::LayoutRule{});
  blocks.emplace_back(pos::LayoutHeading{.text = "Bill", .second_text = "فاتورة مبدئية", .large = true, .bold = true});
  // The notice uses the company's own invoice title, in capitals in the English text, so a title
  // of "Tax Invoice" gives "NOT A TAX INVOICE". The closing line names the same title as the paper
  // that follows payment.
  blocks.emplace_back(pos::LayoutCentered{
      .text = fmt::format("NOT A {} - for checking before payment", ascii_upper_case(labels.invoice_title.text)),
      .second_text = fmt::format("ليست {} - للمراجعة قبل الدفع", invoice_title_ar)});
  // The total comes from part_count, not from the number of parts passed in, so printing just the
  // second of three parts still reads "Bill 2 of 3".
  if (auto title = part_title(part, position, input.part_count)) {
    blocks.emplace_back(
        pos::LayoutHeading{.text = std::move(*title), .second_text = std::nullopt, .large = false, .bold = true});
  }
  blocks.emplace_back(pos::LayoutRule{});
  order_particulars(blocks, input);
  blocks.emplace_back(pos::LayoutRule{});
  for (const BillLineView& line : part.lines) blocks.emplace_back(bill_item(line, input));
  blocks.emplace_back(pos::LayoutRule{});
  totals(blocks, part.quote, labels, input);
  blocks.emplace_back(pos::LayoutRule{});
  // The note on whether prices include tax is left out along with the tax rows.
  if (input.show_taxes) {
    BilingualText note = prices_tax_note(labels, input.prices_include_tax);
    blocks.emplace_back(pos::LayoutCentered{.text = std::move(note.text), .second_text = std::move(note.second)});
  }
  blocks.emplace_back(
      pos::LayoutCentered{.text = fmt::format("The {} is printed after payment", labels.invoice_title.text),
                          .second_text = fmt::format("تُطبع {} بعد الدفع", invoice_title_ar)});
  return layout;
}

}  // namespace

std::vector<pos::PrintLayout> build_bill_layout(const BillPrintInput& input) {
  const PrintLabels labels = company_print_labels(input.company);
  std::vector<pos::PrintLayout> layouts;
  layouts.reserve(input.parts.size());
  std::uint32_t position = input.first_index;
  // The position is raised before use, so first_index is the number of parts that come before this
  // run: 0 starts at bill 1, and 1 starts at bill 2. The layouts keep the order of the parts, and
  // no parts give an empty list.
  for (const BillPartView& part : input.parts) layouts.push_back(bill_ticket(part, ++position, input, labels));
  return layouts;
}

}  // namespace restaurant
