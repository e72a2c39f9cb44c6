#include "restaurant-core/src/bills/bill_lines.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/repo/catalog.hpp"
#include "restaurant-core/src/engine/state/line_values.hpp"

namespace restaurant {

namespace {

struct ItemFacts {
  std::string item_name;
  std::optional<std::string> uom;
  bool whole_numbers = false;
};

// Own name and unit first, then the catalogue item's, then the code itself.
ItemFacts item_facts(pos::Connection& catalog, std::string_view item_code, const std::optional<std::string>& name,
                     const std::optional<std::string>& uom) {
  const auto found = pos::item_by_code(catalog, item_code);
  const pos::ItemRow* item = found && *found ? &**found : nullptr;
  ItemFacts facts;
  facts.item_name = name ? *name : item ? item->item_name : std::string(item_code);
  facts.uom = uom ? uom : item ? std::optional<std::string>(item->stock_uom) : std::nullopt;
  const auto whole = pos::uom_must_be_whole(catalog, facts.uom ? *facts.uom : std::string_view());
  facts.whole_numbers = whole && *whole;
  return facts;
}

// The first `limit` code points; a byte the decoder refuses counts as one.
std::string first_chars(const std::string& text, std::size_t limit) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < limit; ++count) {
    if (!pos::next_code_point(text, i)) ++i;
  }
  return text.substr(0, i);
}

}  // namespace

std::vector<BillLine> bill_lines(std::span<const Line> lines, pos::Connection& catalog) {
  std::vector<BillLine> out;
  out.reserve(lines.size());
  for (const Line& line : lines) {
    if (line.status == "cancelled") continue;
    ItemFacts facts = item_facts(catalog, line.item_code, line.item_name, line.uom);
    BillLine bill{
        .seat = line.seat && *line.seat > 0 ? line.seat : std::nullopt,
        .line_id = line.line_id,
        .item_code = line.item_code,
        .item_name = std::move(facts.item_name),
        .uom = std::move(facts.uom),
        .modifiers = {},
        .share_qtys = line.share_count > 1 ? line.share_qtys : std::vector<pos::Decimal>{},
        .note = std::nullopt,
        .qty = line.qty,
        .rate = line.rate,
        .whole_numbers = facts.whole_numbers,
    };
    std::vector<std::string> notes;
    for (const Modifier& modifier : line.modifiers) {
      if (auto label = modifier_label(modifier)) {
        // Order quantities and prices sit far inside the decimal range.
        const pos::Decimal price = modifier.price_delta.mul(modifier.qty).value_or(pos::Decimal());
        bill.rate = bill.rate.add(price).value_or(bill.rate);
        notes.push_back(std::move(*label));
        continue;
      }
      const std::string code(pos::trim(*modifier.item_code));
      ItemFacts item = item_facts(catalog, code, std::nullopt, std::nullopt);
      bill.modifiers.push_back(BillModifier{
          .item_code = code,
          .name = modifier.name ? *modifier.name : std::move(item.item_name),
          .uom = std::move(item.uom),
          .qty = modifier.qty,
          .rate = modifier.price_delta,
          .whole_numbers = item.whole_numbers,
      });
    }
    if (line.notes && !line.notes->empty()) notes.push_back(*line.notes);
    const std::string note = fmt::format("{}", fmt::join(notes, "; "));
    if (!note.empty()) bill.note = first_chars(note, kMaxBillNoteChars);
    out.push_back(std::move(bill));
  }
  return out;
}

std::vector<std::pair<std::string, std::int64_t>> numbered_lines(std::span<const BillLine> lines) {
  std::vector<std::pair<std::string, std::int64_t>> out;
  for (const BillLine& line : lines) {
    if (line.seat) out.emplace_back(line.line_id, *line.seat);
  }
  return out;
}

}  // namespace restaurant
