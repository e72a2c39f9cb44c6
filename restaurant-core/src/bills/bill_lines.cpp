#include "restaurant-core/src/bills/bill_lines.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/db/connection_memo.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/repo/catalog.hpp"
#include "pos-core/src/repo/pricing_rule.hpp"
#include "restaurant-core/src/engine/state/line_values.hpp"

namespace restaurant {

namespace {

struct ItemFacts {
  std::string item_name;
  std::optional<std::string> uom;
  bool whole_numbers = false;
};

// What a bill line takes from its catalogue item: the name and the stock unit.
struct CatalogueItem {
  std::string item_name;
  std::string stock_uom;
};

using ItemReads = std::map<std::string, std::optional<CatalogueItem>, std::less<>>;

// The items earlier bills on a connection read, under the pricing version
// they were read at: it moves with every change of the item table, so items
// kept under the version read now are as the table is.
struct KeptItems {
  pos::PricingVersion version;
  ItemReads items;
};

constexpr char kKeptItems = 0;

// One bill's reads of the catalogue: its lines repeat items and units, and
// the next bill mostly the same items. An item not kept is read with its
// unit's flag in one statement; should that fail, the item and the flag are
// read apart, and a read that fails then counts as no item, or as a unit not
// sold whole. Units are read once a bill, and items kept for the connection
// once every read of the bill succeeded.
class CatalogueFacts {
 public:
  explicit CatalogueFacts(pos::Connection& catalog) : catalog_(catalog) {
    // Taken before anything is read under it: a change another connection
    // commits meanwhile moves it past this one.
    auto version = pos::pricing_version(catalog_);
    if (!version || !*version) return;
    version_ = std::move(**version);
    kept_ = std::static_pointer_cast<const KeptItems>(pos::kept_for_connection(catalog_, &kKeptItems));
    if (kept_ && kept_->version != *version_) kept_ = nullptr;
  }

  // Own name and unit first, then the catalogue item's, then the code itself.
  ItemFacts item_facts(std::string_view item_code, const std::optional<std::string>& name,
                       const std::optional<std::string>& uom) {
    const CatalogueItem* item = name && uom ? nullptr : item_row(item_code);
    ItemFacts facts;
    facts.item_name = name ? *name : item ? item->item_name : std::string(item_code);
    facts.uom = uom ? uom : item ? std::optional<std::string>(item->stock_uom) : std::nullopt;
    facts.whole_numbers = whole_numbers(facts.uom ? *facts.uom : std::string_view());
    return facts;
  }

  // Every read made so far succeeded.
  bool all_read() const { return all_read_; }

  // Keeps the items this bill read with the earlier ones, when every read
  // succeeded.
  void keep() {
    if (!version_ || !all_read_ || items_.empty()) return;
    auto kept = std::make_shared<KeptItems>();
    kept->version = *version_;
    if (kept_) kept->items = kept_->items;
    kept->items.merge(items_);
    pos::keep_for_connection(catalog_, &kKeptItems, std::move(kept));
  }

 private:
  const CatalogueItem* item_row(std::string_view item_code) {
    if (kept_) {
      if (const auto found = kept_->items.find(item_code); found != kept_->items.end()) {
        return found->second ? &*found->second : nullptr;
      }
    }
    auto read = items_.find(item_code);
    if (read == items_.end()) {
      auto found = pos::sqlite_guarded([&]() -> std::optional<CatalogueItem> {
        auto row = catalog_.query_row<std::string, std::string, bool>(
            "SELECT i.item_name, i.stock_uom, "
            "COALESCE((SELECT u.must_be_whole_number FROM uom u WHERE u.name = i.stock_uom), 0) "
            "FROM item i WHERE i.item_code = ?1",
            item_code);
        if (!row) return std::nullopt;
        auto& [item_name, stock_uom, whole] = *row;
        whole_.try_emplace(stock_uom, whole);
        return CatalogueItem{.item_name = std::move(item_name), .stock_uom = std::move(stock_uom)};
      });
      if (!found) found = item_apart(item_code);
      read = items_.emplace(std::string(item_code), found ? std::move(*found) : std::nullopt).first;
    }
    return read->second ? &*read->second : nullptr;
  }

  std::optional<CatalogueItem> item_apart(std::string_view item_code) {
    auto found = pos::item_by_code(catalog_, item_code);
    if (!found) all_read_ = false;
    if (!found || !*found) return std::nullopt;
    pos::ItemRow& row = **found;
    return CatalogueItem{.item_name = std::move(row.item_name), .stock_uom = std::move(row.stock_uom)};
  }

  bool whole_numbers(std::string_view uom) {
    auto kept = whole_.find(uom);
    if (kept == whole_.end()) {
      const auto whole = pos::uom_must_be_whole(catalog_, uom);
      if (!whole) all_read_ = false;
      kept = whole_.emplace(std::string(uom), whole && *whole).first;
    }
    return kept->second;
  }

  pos::Connection& catalog_;
  std::optional<pos::PricingVersion> version_;
  std::shared_ptr<const KeptItems> kept_;
  ItemReads items_;
  std::map<std::string, bool, std::less<>> whole_;
  bool all_read_ = true;
};

// The first `limit` code points; a byte the decoder refuses counts as one.
std::string first_chars(const std::string& text, std::size_t limit) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < limit; ++count) {
    if (!pos::next_code_point(text, i)) ++i;
  }
  return text.substr(0, i);
}

}  // namespace

BillLines bill_lines(std::span<const Line> lines, pos::Connection& catalog) {
  BillLines made;
  std::vector<BillLine>& out = made.lines;
  out.reserve(lines.size());
  CatalogueFacts facts_of(catalog);
  for (const Line& line : lines) {
    if (line.status == "cancelled") continue;
    ItemFacts facts = facts_of.item_facts(line.item_code, line.item_name, line.uom);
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
      ItemFacts item = facts_of.item_facts(code, std::nullopt, std::nullopt);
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
  made.all_read = facts_of.all_read();
  facts_of.keep();
  return made;
}

std::vector<std::pair<std::string, std::int64_t>> numbered_lines(std::span<const BillLine> lines) {
  std::vector<std::pair<std::string, std::int64_t>> out;
  for (const BillLine& line : lines) {
    if (line.seat) out.emplace_back(line.line_id, *line.seat);
  }
  return out;
}

}  // namespace restaurant
