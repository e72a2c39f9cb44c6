/*
 * Computes the amounts of an equal split and resolves part ids against a priced bill. When the
 * quote has equal amounts, ids are a prefix and a number counted from 1, and the quoted parts are
 * not consulted; otherwise ids are matched with those parts. The ids listed as unpaid are spelled
 * exactly as the amount lookup accepts them, so the two must change together.
 */
#include "restaurant-core/src/bills/bill_quote.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "restaurant-core/src/records/value_helpers.hpp"

namespace restaurant {

namespace {

constexpr std::string_view kEqualPrefix = "part-";

// n of "part-{n}" with n written as unpaid_part_ids writes it: no sign, no
// leading zero. Any other spelling names no share, so that one share cannot
// be paid twice under two ids. None past `limit`.
std::optional<std::size_t> equal_part_number(std::string_view part_id, std::size_t limit) {
  if (!part_id.starts_with(kEqualPrefix)) return std::nullopt;
  const std::string_view digits = part_id.substr(kEqualPrefix.size());
  if (digits.empty() || digits.front() == '0') return std::nullopt;
  std::size_t n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - '0');
    // Testing inside the loop also keeps a long run of digits from overflowing `n`, which is never
    // above `limit` when it is multiplied.
    if (n > limit) return std::nullopt;
  }
  return n;
}

}  // namespace

std::vector<pos::Decimal> equal_amounts(const pos::Decimal& total, std::uint32_t parts, std::uint32_t money_decimals) {
  // Raising 0 or 1 to 2 keeps the divisor from being zero and leaves at least one amount before
  // the last.
  const std::int64_t n = std::max<std::uint32_t>(parts, 2);
  const auto at_places = [money_decimals](const pos::Decimal& value) {
    return value.rescale(money_decimals).value_or(value);
  };
  // A bill's total over at most a few thousand parts stays far inside the
  // decimal range.
  const pos::Decimal each =
      at_places(total.div(pos::Decimal::from_int(n)).value_or(pos::Decimal()).trunc_dp(money_decimals));
  std::vector<pos::Decimal> amounts(static_cast<std::size_t>(n - 1), each);
  // The last amount takes up what the cut left over: 100.00 in 3 parts at two places gives 33.33,
  // 33.33 and 100.00 - 66.66 = 33.34, so the amounts add up to the total.
  const pos::Decimal others = each.mul(pos::Decimal::from_int(n - 1)).value_or(pos::Decimal());
  amounts.push_back(at_places(total.sub(others).value_or(total)));
  return amounts;
}

std::string reservation_part_id(bool equal_split, std::string_view part_id) {
  return equal_split ? std::string("equal") : std::string(part_id);
}

std::optional<pos::Decimal> part_due(const BillQuote& quote, std::string_view part_id) {
  if (quote.equal_amounts) {
    const auto& amounts = *quote.equal_amounts;
    const auto n = equal_part_number(part_id, amounts.size());
    if (!n || *n == 0) return std::nullopt;
    return parse_decimal_or_zero(amounts[*n - 1]);
  }
  const auto part =
      std::find_if(quote.parts.begin(), quote.parts.end(), [&](const QuotedPart& p) { return p.part.id == part_id; });
  if (part == quote.parts.end()) return std::nullopt;
  return parse_decimal_or_zero(part->due);
}

// The pointers lead into `quote.parts`, so the quote must outlive the result and its parts must
// not change meanwhile.
std::vector<const QuotedPart*> unpaid_parts_with_lines(const BillQuote& quote, const PaidParts& paid) {
  std::vector<const QuotedPart*> parts;
  for (const QuotedPart& part : quote.parts) {
    if (!part.part.lines.empty() && !paid.contains(part.part.id)) parts.push_back(&part);
  }
  return parts;
}

std::vector<std::string> unpaid_part_ids(const BillQuote& quote, const PaidParts& paid) {
  std::vector<std::string> ids;
  if (quote.equal_amounts) {
    for (std::size_t n = 1; n <= quote.equal_amounts->size(); ++n) {
      std::string id = fmt::format("{}{}", kEqualPrefix, n);
      if (!paid.contains(id)) ids.push_back(std::move(id));
    }
    return ids;
  }
  for (const QuotedPart* part : unpaid_parts_with_lines(quote, paid)) ids.push_back(part->part.id);
  return ids;
}

}  // namespace restaurant
