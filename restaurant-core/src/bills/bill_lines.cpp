#include "restaurant-core/src/bills/bill_lines.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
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

// The items bills on a connection read, under the pricing version they were
// read at: it moves with every change of the item table, so items kept under
// the version read now are as the table is.
struct KeptItems {
  pos::PricingVersion version;
  std::shared_ptr<ItemReads> items;
};

constexpr char kKeptItems = 0;

// The items kept for the connection under the pricing version read now, else
// a new map kept under it; a version that cannot be read keeps nothing.
std::shared_ptr<ItemReads> kept_items(pos::Connection& connection) {
  auto version = pos::pricing_version(connection);
  auto items = std::make_shared<ItemReads>();
  if (!version || !*version) return items;
  const auto kept = std::static_pointer_cast<const KeptItems>(pos::kept_for_connection(connection, &kKeptItems));
  if (kept && kept->version == **version) return kept->items;
  pos::keep_for_connection(
      connection, &kKeptItems,
      std::make_shared<const KeptItems>(KeptItems{.version = std::move(**version), .items = items}));
  return items;
}

// One bill's reads of the catalogue: its lines repeat items and units, and
// the next bill mostly the same items. An item not kept is read with its
// unit's flag in one statement; should that fail, the item and the flag are
// read apart, and a read that fails then counts as no item, or as a unit not
// sold whole. Units are read once a bill; an item read that succeeds is kept
// for the connection, one that fails for the bill only.
class CatalogueFacts {
 public:
  explicit CatalogueFacts(pos::Connection& catalog) : catalog_(catalog) {}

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

 private:
  const CatalogueItem* item_row(std::string_view item_code) {
    // The version is taken at the first item read, before anything is read
    // under it: a change another connection commits meanwhile moves it past
    // this one.
    if (!reads_) reads_ = kept_items(catalog_);
    auto read = reads_->find(item_code);
    if (read == reads_->end()) {
      if (unread_.contains(item_code)) return nullptr;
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
      if (!found) {
        all_read_ = false;
        unread_.emplace(item_code);
        return nullptr;
      }
      read = reads_->emplace(std::string(item_code), std::move(*found)).first;
    }
    return read->second ? &*read->second : nullptr;
  }

  pos::Result<std::optional<CatalogueItem>> item_apart(std::string_view item_code) {
    TRY_ASSIGN(auto found, pos::item_by_code(catalog_, item_code));
    if (!found) return std::nullopt;
    return CatalogueItem{.item_name = std::move(found->item_name), .stock_uom = std::move(found->stock_uom)};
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
  std::shared_ptr<ItemReads> reads_;           // read under the version, for the connection
  std::set<std::string, std::less<>> unread_;  // items whose read failed
  std::map<std::string, bool, std::less<>> whole_;
  bool all_read_ = true;
};

// The first `limit` code points; a byte the decoder refuses counts as one.
// A text of no more bytes than that is whole: each code point takes a byte
// at least.
std::string first_chars(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < limit; ++count) {
    if (!pos::next_code_point(text, i)) ++i;
  }
  text.resize(i);
  return text;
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
    // The simple modifiers' labels, then the line's own note, "; " between.
    std::string note;
    bool noted = false;
    const auto add_note = [&](std::string_view text) {
      if (noted) note += "; ";
      noted = true;
      note += text;
    };
    for (const Modifier& modifier : line.modifiers) {
      if (auto label = modifier_label(modifier)) {
        // Order quantities and prices sit far inside the decimal range.
        const pos::Decimal price = modifier.price_delta.mul(modifier.qty).value_or(pos::Decimal());
        bill.rate = bill.rate.add(price).value_or(bill.rate);
        add_note(*label);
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
    if (line.notes && !line.notes->empty()) add_note(*line.notes);
    if (!note.empty()) bill.note = first_chars(std::move(note), kMaxBillNoteChars);
    out.push_back(std::move(bill));
  }
  made.all_read = facts_of.all_read();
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
