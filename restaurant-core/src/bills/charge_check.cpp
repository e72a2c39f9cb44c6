/*
 * Stores the lines a bill was made from and, once the order is finished, works out what the order
 * holds beyond them. A copy starts in state 'open', and checking its order moves it to 'gap' or
 * 'ok', after which later checks no longer select it. Both sides get their amounts from the same
 * line calculation, so a line that has not changed leaves no difference.
 */
#include "restaurant-core/src/bills/charge_check.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/repo/catalog.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

// Without a stored outlet profile, money has two places.
constexpr std::uint32_t kDefaultPrecision = 2;

// A void order counts as finished only when it was merged into another; the copies of one that is
// simply void stay open.
bool order_is_finished(const OrderState& order) {
  return order.status == "closed" || order.status == "paid" || (order.status == "void" && order.merged_into);
}

// A sum or product beyond the decimal's range fails with "amount out of
// range": a figure that cannot be held must never read as nothing charged.
Result<pos::Decimal> plus(const pos::Decimal& a, const pos::Decimal& b) {
  return from_core(pos::amount_in_range(a.add(b)));
}
Result<pos::Decimal> times(const pos::Decimal& a, const pos::Decimal& b) {
  return from_core(pos::amount_in_range(a.mul(b)));
}
// Where the copy holds more than the order, the difference counts as zero, so a line that shrank
// after billing cannot offset a gap on another line.
Result<pos::Decimal> minus_or_zero(const pos::Decimal& a, const pos::Decimal& b) {
  TRY_ASSIGN(const pos::Decimal left, from_core(pos::amount_in_range(a.sub(b))));
  return std::max(left, pos::Decimal{});
}

// Modifiers raise the price of one unit before the line's quantity applies: rate 10, a modifier of
// 1.50 taken twice and quantity 2 give 2 x (10 + 3) = 26.
Result<pos::Decimal> line_amount(const Line& line) {
  pos::Decimal unit = line.rate;
  for (const Modifier& modifier : line.modifiers) {
    TRY_ASSIGN(const pos::Decimal delta, times(modifier.price_delta, modifier.qty));
    TRY_ASSIGN(unit, plus(unit, delta));
  }
  return times(line.qty, unit);
}

// A share count of 0 must be ruled out first: with no paid shares, 0 >= 0 would hold and the line
// would drop out of the gap.
bool all_shares_paid(const Line& line) { return line.share_count != 0 && line.paid_shares.size() >= line.share_count; }

Result<std::uint32_t> gap_precision(pos::Connection& connection) {
  TRY_ASSIGN(const std::optional<std::uint32_t> precision, pos::cached_currency_precision(connection));
  return precision.value_or(kDefaultPrecision);
}

}  // namespace

Result<void> record_charge_copy(pos::Connection& connection, std::string_view invoice_local_id,
                                std::string_view order_local_id, const std::optional<std::string>& receipt_no,
                                const std::vector<CopyLine>& copy_lines, pos::Instant now) {
  const std::string copy_json = pos::write_json(copy_lines_value(copy_lines));
  const std::string created_at = pos::format_utc_millis(now);
  // Doing nothing on conflict keeps the stored state too, so recording an invoice again does not
  // reopen a copy that has been checked.
  return store_guarded([&] {
    connection.execute(
        "INSERT INTO rest_charge_check (invoice_local_id, order_local_id, receipt_no, copy_json, state, created_at) "
        "VALUES (?1, ?2, ?3, ?4, 'open', ?5) ON CONFLICT (invoice_local_id) DO NOTHING",
        invoice_local_id, order_local_id, receipt_no, copy_json, created_at);
  });
}

Result<std::vector<CopyLine>> copy_lines_of_order(const std::vector<Line>& lines) {
  std::vector<CopyLine> copy;
  copy.reserve(lines.size());
  for (const Line& line : lines) {
    if (line.status == "cancelled") continue;
    TRY_ASSIGN(const pos::Decimal amount, line_amount(line));
    copy.push_back({line.line_id, line.item_code, line.qty, amount});
  }
  return copy;
}

Result<ChargeGap> charge_gap_for_order(const std::vector<CopyLine>& copy_lines, const OrderState& order,
                                       std::uint32_t precision) {
  ChargeGap gap;
  // The merge target alone makes a gap in check_order_charges, even when no line is missing
  // anything.
  if (order.status == "void") gap.merged_into = order.merged_into;
  pos::Decimal total;
  for (const Line& line : order.lines) {
    if (line.status == "cancelled" || all_shares_paid(line)) continue;
    TRY_ASSIGN(const pos::Decimal amount, line_amount(line));
    const auto copy = std::find_if(copy_lines.begin(), copy_lines.end(),
                                   [&](const CopyLine& candidate) { return candidate.line_id == line.line_id; });
    // A line the copy does not have is missing in full; these values stand unless a match is
    // found.
    pos::Decimal missing_qty = line.qty;
    pos::Decimal missing_amount = amount;
    if (copy != copy_lines.end()) {
      // Quantity and amount are compared separately. A copy of 2 for 20 against 3 for 30 lacks 1
      // and 10, while a higher price at the same quantity lacks 0 and the difference in amount.
      TRY_ASSIGN(missing_qty, minus_or_zero(line.qty, copy->qty));
      TRY_ASSIGN(missing_amount, minus_or_zero(amount, copy->amount));
    }
    // Each line is rounded before it is added, so the total is the sum of the line amounts as
    // listed. A difference that rounds to zero makes a gap only if quantity is missing as well.
    const pos::Decimal rounded = missing_amount.round_dp(precision);
    if (missing_qty > pos::Decimal{} || rounded > pos::Decimal{}) {
      TRY_ASSIGN(total, plus(total, rounded));
      gap.lines.push_back({line.line_id, line.item_code, line.item_name, missing_qty.to_normalized_string(),
                           rounded.to_fixed_string(precision)});
    }
  }
  gap.amount = total.to_fixed_string(precision);
  return gap;
}

Result<std::vector<std::string>> check_order_charges(pos::Connection& connection, const OrderState& order,
                                                     pos::Instant now) {
  std::vector<std::string> found;
  if (!order_is_finished(order)) return found;
  TRY_ASSIGN(const auto rows, store_guarded([&] {
               return connection.query<std::string, std::string>(
                   "SELECT invoice_local_id, copy_json FROM rest_charge_check "
                   "WHERE order_local_id = ?1 AND state = 'open'",
                   order.local_id);
             }));
  if (rows.empty()) return found;
  TRY_ASSIGN(const std::uint32_t precision, gap_precision(connection));
  const std::string checked_at = pos::format_utc_millis(now);
  for (const auto& [invoice, copy_json] : rows) {
    auto copy = pos::read_json_text(copy_json,
                                    [](const pos::JsonValue& value) { return pos::read_list(value, read_copy_line); });
    // A copy that cannot be read ends the check with an error instead of passing as an empty copy,
    // which would report every open line as uncharged.
    if (!copy) return std::unexpected(serialization_error(copy.error().text()));
    TRY_ASSIGN(ChargeGap gap, charge_gap_for_order(*copy, order, precision));
    for (GapLine& line : gap.lines) {
      // The catalog is asked only for lines that bring no name of their own; an item it does not
      // know leaves the name empty.
      if (line.item_name) continue;
      TRY_ASSIGN(const std::optional<pos::ItemRow> item, pos::item_by_code(connection, line.item_code));
      if (item) line.item_name = item->item_name;
    }
    const bool is_gap = !gap.lines.empty() || gap.merged_into.has_value();
    const std::optional<std::string> gap_json = is_gap ? std::optional(gap.stored_text()) : std::nullopt;
    // The open rows were all fetched before the loop, so changing their state here does not
    // disturb the iteration.
    TRY(store_guarded([&] {
      connection.execute(
          "UPDATE rest_charge_check SET state = ?2, gap_json = ?3, checked_at = ?4 "
          "WHERE invoice_local_id = ?1",
          invoice, is_gap ? "gap" : "ok", gap_json, checked_at);
    }));
    if (is_gap) {
      pos::log_warn("a bill did not charge everything the outlet hub's copy of its order has",
                    {{"order", order.local_id}, {"invoice", invoice}});
      found.push_back(invoice);
    }
  }
  return found;
}

}  // namespace restaurant
