#pragma once

// Splitting a bill's lines into the parts the guests pay apart (whole bill,
// guest bills, seats), with lines shared between parts priced so that the
// parts add up to the unsplit bill; and the order ops that record the sharing.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/bills/bill_lines.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/records/bills/bill_request.hpp"

namespace restaurant {

// Decimal places of money (the currency's), unit rates and quantities.
struct BillPrecision {
  std::uint32_t money_decimals = 2;
  std::uint32_t rate_decimals = 2;
  std::uint32_t quantity_decimals = 3;

  bool operator==(const BillPrecision&) const = default;
};

struct PartModifier {
  pos::Decimal qty;  // the modifier's whole quantity on this part
  pos::Decimal rate;
  std::size_t index = 0;  // position among the line's bill modifiers

  bool operator==(const PartModifier&) const = default;
};

struct PartLine {
  std::string line_id;
  std::vector<PartModifier> modifiers;
  pos::Decimal qty;
  pos::Decimal rate;
  // (share number from 1, share count) when this is one share of the line.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> share;

  bool operator==(const PartLine&) const = default;
};

struct BillPart {
  std::optional<std::int64_t> seat;
  std::string id;  // "all", "bill-{n}", "seat-{n}" or "shared"
  std::vector<PartLine> lines;

  bool operator==(const BillPart&) const = default;
};

struct BillSplit {
  std::vector<BillPart> parts;
  // Line id -> "whole_uom", "too_small" or "bad_parts": lines left whole.
  std::map<std::string, std::string> share_problems;

  bool operator==(const BillSplit&) const = default;
};

// The whole, unshared line: each modifier's quantity times the line's.
PartLine make_part_line(const BillLine& line);

// Never fails: a line that cannot be shared as asked stays whole on its part
// and is named in share_problems.
BillSplit split_bill(std::span<const BillLine> lines, const SplitRequest& split, const BillPrecision& precision);

// {"op":"split","line_id":...,"shares":n} when the line exists, n distinct
// positions are at least 2, the line is not split in n already and none of
// its shares is paid; none otherwise.
std::optional<pos::JsonValue> split_line_op(const OrderState& order, std::string_view line_id,
                                            std::span<const std::int64_t> positions);

// The split ops of every entry of the map, in key order.
std::vector<pos::JsonValue> split_line_ops(const ShareMap& shares, const OrderState& order);

}  // namespace restaurant
