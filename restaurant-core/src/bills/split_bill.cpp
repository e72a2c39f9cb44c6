/*
 * Turns bill lines into separately paid parts in two passes. The first places each line whole on
 * one part: by guest bill, by seat, or all on a single bill. The second walks the request's share
 * map and replaces a whole line with priced shares on the parts it names. Positions in that map
 * are indexes into the list the first pass built, so that list must be complete and keep its order
 * before sharing begins. The order ops at the end are worked out from the share map and the order
 * alone, without the parts.
 */
#include "restaurant-core/src/bills/split_bill.hpp"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "restaurant-core/src/bills/share_pricing.hpp"
#include "restaurant-core/src/engine/rules/share_quantities.hpp"

namespace restaurant {

namespace {

// Order quantities and rates sit far inside the decimal range, so products
// and sums of them are exact.
pos::Decimal times(const pos::Decimal& a, const pos::Decimal& b) { return a.mul(b).value_or(pos::Decimal()); }

// The distinct positions in ascending order.
std::vector<std::int64_t> distinct_positions(std::span<const std::int64_t> positions) {
  std::vector<std::int64_t> out(positions.begin(), positions.end());
  // std::unique drops only neighbouring repeats, so the sort must come first: 2, 0, 2 becomes 0,
  // 2.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<BillPart> whole_bill(std::span<const BillLine> lines) {
  std::vector<BillPart> parts(1);
  BillPart& all = parts.front();
  all.id = "all";
  all.lines.reserve(lines.size());
  for (const BillLine& line : lines) all.lines.push_back(make_part_line(line));
  return parts;
}

std::vector<BillPart> guest_bills(std::span<const BillLine> lines, const SplitItem& item) {
  // One bill is made even when zero are asked for; otherwise count - 1 below would wrap around and
  // there would be no part to index.
  const std::uint32_t count = std::max<std::uint32_t>(item.bills, 1);
  std::vector<BillPart> parts(count);
  for (std::uint32_t i = 0; i < count; ++i) parts[i].id = fmt::format("bill-{}", i + 1);
  for (const BillLine& line : lines) {
    const auto assigned = item.assign.find(line.line_id);
    // A line without an assignment goes to the first bill, and an out-of-range position to the
    // nearest one: with 3 bills, 5 lands on index 2 and -1 on index 0.
    const std::int64_t at = assigned == item.assign.end() ? 0 : assigned->second;
    parts[static_cast<std::size_t>(std::clamp<std::int64_t>(at, 0, count - 1))].lines.push_back(make_part_line(line));
  }
  return parts;
}

// Parts follow ascending seat number, so a part's index is not its seat: with seats 2 and 5 in
// use, index 0 is seat 2, index 1 is seat 5, and index 2 holds the lines without a seat, if there
// are any.
std::vector<BillPart> seat_parts(std::span<const BillLine> lines) {
  std::vector<std::int64_t> seats;
  for (const BillLine& line : lines) {
    if (line.seat) seats.push_back(*line.seat);
  }
  seats = distinct_positions(seats);
  std::vector<BillPart> parts;
  parts.reserve(seats.size() + 1);
  for (const std::int64_t seat : seats) {
    BillPart part{.seat = seat, .id = fmt::format("seat-{}", seat), .lines = {}};
    for (const BillLine& line : lines) {
      if (line.seat == seat) part.lines.push_back(make_part_line(line));
    }
    parts.push_back(std::move(part));
  }
  BillPart shared{.seat = std::nullopt, .id = "shared", .lines = {}};
  for (const BillLine& line : lines) {
    if (!line.seat) shared.lines.push_back(make_part_line(line));
  }
  if (!shared.lines.empty()) parts.push_back(std::move(shared));
  return parts;
}

// A modifier priced share by share. It carries its index because modifiers that cannot be shared
// are left out of the list: if the second of three drops out, the entries hold 0 and 2.
struct SharedModifier {
  std::size_t index = 0;
  std::vector<SharePrice> shares;
};

// Shares one line over the parts at `positions`; the problem code when it
// cannot, the parts left as they were.
std::optional<std::string> share_line(std::vector<BillPart>& parts, const BillLine& line,
                                      std::span<const std::int64_t> positions, const BillPrecision& precision) {
  // Repeats and positions beyond the parts are dropped before counting: 2, 0, 2, 9 over three
  // parts leaves 0 and 2, so n is 2.
  std::vector<std::int64_t> kept;
  for (const std::int64_t p : distinct_positions(positions)) {
    if (p >= 0 && static_cast<std::uint64_t>(p) < parts.size()) kept.push_back(p);
  }
  const auto n = static_cast<std::uint32_t>(kept.size());
  std::vector<pos::Decimal> qtys;
  // Quantities already on the line are used only when there is one for each kept part; with any
  // other count the line's quantity is divided afresh.
  if (n >= kMinShareBills && n <= kMaxShareBills && line.share_qtys.size() == n) {
    qtys = line.share_qtys;
  } else {
    auto shared = share_quantities(line.qty, n, precision.quantity_decimals, line.whole_numbers, line.uom);
    if (!shared) return shared.error().code;
    qtys = std::move(*shared);
  }

  // A modifier that cannot be shared on its own travels in the line's shares:
  // they are priced from the unsplit amounts of the line and of those
  // modifiers, each rounded alone as the whole bill rounds them.
  pos::Decimal total = times(line.qty, line.rate).round_dp(precision.money_decimals);
  std::vector<SharedModifier> modifiers;
  for (std::size_t index = 0; index < line.modifiers.size(); ++index) {
    const BillModifier& modifier = line.modifiers[index];
    const pos::Decimal mq = times(line.qty, modifier.qty);
    auto modifier_qtys = share_quantities(mq, n, precision.quantity_decimals, modifier.whole_numbers, modifier.uom);
    // A single zero or negative share makes the modifier unshareable, as does a refusal from
    // share_quantities; neither fails the line.
    const bool shareable =
        modifier_qtys && std::none_of(modifier_qtys->begin(), modifier_qtys->end(),
                                      [](const pos::Decimal& q) { return q.is_zero() || q.is_negative(); });
    if (!shareable) {
      // The amount joins the line's total: a line of 100.00 with such a modifier at 20.00 is
      // shared as 120.00, and the shares list no entry for that modifier.
      const pos::Decimal amount = times(mq, modifier.rate).round_dp(precision.money_decimals);
      total = total.add(amount).value_or(total);
      continue;
    }
    auto priced = price_shares(mq, modifier.rate, *modifier_qtys, precision.money_decimals, precision.rate_decimals);
    if (!priced) return priced.error().code;
    modifiers.push_back(SharedModifier{index, std::move(*priced)});
  }
  // Must follow the loop, since only then does the total hold the amounts of all unshareable
  // modifiers.
  auto priced = price_share_total(total, line.qty, qtys, precision.money_decimals, precision.rate_decimals);
  if (!priced) return priced.error().code;

  // The parts change only from here on, after the last early return. The whole line is removed
  // first, or it would be charged beside its own shares.
  for (BillPart& part : parts) {
    std::erase_if(part.lines, [&](const PartLine& l) { return l.line_id == line.line_id; });
  }
  // Shares are numbered from 1 in part order: kept parts 0 and 2 receive share 1 of 2 and share 2
  // of 2.
  for (std::uint32_t k = 0; k < n; ++k) {
    PartLine share{.line_id = line.line_id,
                   .modifiers = {},
                   .qty = (*priced)[k].qty,
                   .rate = (*priced)[k].rate,
                   .share = std::pair{k + 1, n}};
    for (const SharedModifier& modifier : modifiers) {
      share.modifiers.push_back(
          PartModifier{.qty = modifier.shares[k].qty, .rate = modifier.shares[k].rate, .index = modifier.index});
    }
    parts[static_cast<std::size_t>(kept[k])].lines.push_back(std::move(share));
  }
  return std::nullopt;
}

}  // namespace

PartLine make_part_line(const BillLine& line) {
  PartLine part{.line_id = line.line_id, .modifiers = {}, .qty = line.qty, .rate = line.rate, .share = std::nullopt};
  part.modifiers.reserve(line.modifiers.size());
  for (std::size_t index = 0; index < line.modifiers.size(); ++index) {
    const BillModifier& modifier = line.modifiers[index];
    // The bill line gives a modifier's quantity per unit: 2 of a line with 1.5 of a modifier makes
    // 3.
    part.modifiers.push_back(PartModifier{.qty = times(line.qty, modifier.qty), .rate = modifier.rate, .index = index});
  }
  return part;
}

BillSplit split_bill(std::span<const BillLine> lines, const SplitRequest& split, const BillPrecision& precision) {
  BillSplit result;
  const ShareMap* shares = nullptr;
  if (const auto* item = std::get_if<SplitItem>(&split)) {
    result.parts = guest_bills(lines, *item);
    shares = &item->shares;
  } else if (const auto* seat = std::get_if<SplitSeat>(&split)) {
    result.parts = seat_parts(lines);
    shares = &seat->shares;
  } else {
    result.parts = whole_bill(lines);
  }
  if (!shares) return result;
  // Parts are neither added nor removed in this loop, even when sharing empties one, so the
  // positions in later entries keep their meaning.
  for (const auto& [line_id, positions] : *shares) {
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const BillLine& l) { return l.line_id == line_id; });
    // Unknown lines and entries with fewer than two positions are passed over and not reported as
    // problems. The count here includes repeats; share_line merges them.
    if (line == lines.end() || positions.size() < 2) continue;
    if (auto problem = share_line(result.parts, *line, positions, precision)) {
      result.share_problems.emplace(line_id, std::move(*problem));
    }
  }
  return result;
}

std::optional<pos::JsonValue> split_line_op(const OrderState& order, std::string_view line_id,
                                            std::span<const std::int64_t> positions) {
  const auto n = distinct_positions(positions).size();
  const auto line =
      std::find_if(order.lines.begin(), order.lines.end(), [&](const Line& l) { return l.line_id == line_id; });
  if (line == order.lines.end()) return std::nullopt;
  // Positions 3, 1, 3 count as two shares, so a line whose share_count is already 2 needs no op.
  if (n < 2 || line->share_count == n || !line->paid_shares.empty()) return std::nullopt;
  pos::JsonValue op = pos::JsonValue::object();
  op.set("op", "split");
  op.set("line_id", line_id);
  op.set("shares", static_cast<std::uint64_t>(n));
  return op;
}

std::vector<pos::JsonValue> split_line_ops(const ShareMap& shares, const OrderState& order) {
  std::vector<pos::JsonValue> ops;
  for (const auto& [line_id, positions] : shares) {
    if (auto op = split_line_op(order, line_id, positions)) ops.push_back(std::move(*op));
  }
  return ops;
}

}  // namespace restaurant
