#pragma once

// The priced bill as settlement and reservations read it: its parts with their
// amounts due and, for an equal split, the equal amounts; and the lookups on
// part ids ("all", "bill-{n}", "seat-{n}", "shared", "part-{n}", "equal").

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "restaurant-core/src/bills/split_bill.hpp"

namespace restaurant {

struct QuotedPart {
  BillPart part;
  std::string due;  // decimal text

  bool operator==(const QuotedPart&) const = default;
};

struct BillQuote {
  std::vector<QuotedPart> parts;                          // in split order
  std::optional<std::vector<std::string>> equal_amounts;  // decimal texts, equal splits only

  bool operator==(const BillQuote&) const = default;
};

// Part id -> local id of the invoice that paid it.
using PaidParts = std::map<std::string, std::string>;

// The total in max(parts, 2) amounts: all but the last total / N cut toward
// zero at `money_decimals`, the last the rest; each written at those places.
std::vector<pos::Decimal> equal_amounts(const pos::Decimal& total, std::uint32_t parts, std::uint32_t money_decimals);

// "equal" for every part of an equal split (they are reserved as one), else
// the part id itself.
std::string reservation_part_id(bool equal_split, std::string_view part_id);

// The amount due of a part ("part-{n}", n from 1 without sign or leading
// zeros, on an equal split); a due text that is not a number gives 0; none
// for an id the quote does not have.
std::optional<pos::Decimal> part_due(const BillQuote& quote, std::string_view part_id);

// The parts not paid that hold at least one line, in quote order.
std::vector<const QuotedPart*> unpaid_parts_with_lines(const BillQuote& quote, const PaidParts& paid);

// The ids still to be paid, in part order: "part-1".."part-N" on an equal
// split, else the parts that hold lines.
std::vector<std::string> unpaid_part_ids(const BillQuote& quote, const PaidParts& paid);

}  // namespace restaurant
