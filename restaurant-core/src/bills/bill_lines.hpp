#pragma once

// The lines of an order as a bill sees them: names and units from the item
// catalogue, simple modifiers folded into the rate and the note, modifiers
// that are items of their own kept apart. Reads the catalogue only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"

namespace restaurant {

// The longest note a bill line carries, in characters.
inline constexpr std::size_t kMaxBillNoteChars = 500;

// A modifier that stands for an item: priced, and shared, on its own.
struct BillModifier {
  std::string item_code;  // trimmed
  std::string name;
  std::optional<std::string> uom;
  pos::Decimal qty;  // per unit of the line
  pos::Decimal rate;
  bool whole_numbers = false;

  bool operator==(const BillModifier&) const = default;
};

struct BillLine {
  std::optional<std::int64_t> seat;  // only a positive seat
  std::string line_id;
  std::string item_code;
  std::string item_name;
  std::optional<std::string> uom;
  std::vector<BillModifier> modifiers;
  std::vector<pos::Decimal> share_qtys;  // empty unless the order shares the line
  std::optional<std::string> note;
  pos::Decimal qty;
  pos::Decimal rate;  // with the simple modifiers' prices
  bool whole_numbers = false;

  bool operator==(const BillLine&) const = default;
};

struct BillLines {
  std::vector<BillLine> lines;
  bool all_read = true;  // no catalogue read failed
};

// One bill line per line that is not "cancelled", in order. A failed catalogue
// read counts as no item, or as a unit not sold whole, and clears `all_read`.
BillLines bill_lines(std::span<const Line> lines, pos::Connection& catalog);

// (line id, seat) of each line that has a seat, in order.
std::vector<std::pair<std::string, std::int64_t>> numbered_lines(std::span<const BillLine> lines);

}  // namespace restaurant
