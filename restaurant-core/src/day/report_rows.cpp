/*
 * Builds the queries for the rows invoices own, maps invoice ids to places in a report and folds
 * the rows into totals. A report first makes its InvoicePlaces; the rows read are then filed by
 * place, and LineFold gathers lines into LineSums and item sales. add_bill and add_lines carry the
 * bills' and the lines' figures into the same day totals. Stored line amounts are summed as
 * integers by precision and become decimals only when a sum is asked for, which is where an error
 * can arise.
 */
#include "restaurant-core/src/day/report_rows.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/json/write.hpp"
#include "restaurant-core/src/records/reports/day_close_helpers.hpp"
#include "restaurant-core/src/records/value_helpers.hpp"

namespace restaurant {

namespace {

std::string row_order_term(const ChildRows& kind) {
  // Carries its own comma, so a kind with one row an invoice adds nothing to the ORDER BY:
  // payments give ", r.idx", linked orders an empty text.
  return kind.row_order.empty() ? std::string() : fmt::format(", r.{}", kind.row_order);
}

}  // namespace

std::string child_range_query(const ChildRows& kind) {
  return fmt::format(
      "SELECT r.invoice_local_id, {} FROM {} r{} WHERE r.invoice_local_id BETWEEN ?1 AND ?2 "
      "ORDER BY r.invoice_local_id{}",
      kind.columns, kind.table, kind.joined, row_order_term(kind));
}

std::string child_join_query(const InvoiceSelection& selection, const ChildRows& kind) {
  // The selection's text brings its own WHERE and numbered parameters, which the caller must bind
  // to match.
  return fmt::format(
      "SELECT i.local_id, {} FROM sales_invoice i JOIN {} r ON r.invoice_local_id = i.local_id{} {} ORDER BY {}{}",
      kind.columns, kind.table, kind.joined, selection.where, selection.order, row_order_term(kind));
}

InvoicePlaces::InvoicePlaces(std::span<const std::string_view> ids) {
  by_id_.reserve(ids.size());
  for (std::size_t place = 0; place < ids.size(); ++place) by_id_.emplace_back(ids[place], place);
  // A report's order mostly follows the ids: sort only when it does not.
  if (!std::ranges::is_sorted(by_id_)) std::ranges::sort(by_id_);
}

std::optional<std::size_t> InvoicePlaces::find(std::string_view id) const {
  const auto found = std::ranges::lower_bound(by_id_, id, {}, &std::pair<std::string_view, std::size_t>::first);
  if (found == by_id_.end() || found->first != id) return std::nullopt;
  return found->second;
}

std::optional<std::size_t> InvoicePlaces::Cursor::find(std::string_view id) {
  const auto& ids = places_->by_id_;
  // With ids A, B and C, finding A leaves B as the next guess, so B is found without a search. A
  // miss leaves the guess as it was, so rows of a foreign invoice between A and B do not spoil it.
  if (next_ < ids.size() && ids[next_].first == id) return ids[next_++].second;
  const auto found = std::ranges::lower_bound(ids, id, {}, &std::pair<std::string_view, std::size_t>::first);
  if (found == ids.end() || found->first != id) return std::nullopt;
  next_ = static_cast<std::size_t>(found - ids.begin()) + 1;
  return found->second;
}

LabelledMinor labelled_minor(const pos::Row& row) {
  return LabelledMinor{.label = row.get<std::string>(1), .minor = row.get<std::int64_t>(2)};
}

std::optional<ReportOrder> report_order(const pos::Row& row, int first) {
  auto local_id = row.get<std::optional<std::string>>(first);
  // The left join leaves the id null when no order matches, so the id decides for the whole order.
  // The offsets below must follow the order of kReportOrderColumns.
  if (!local_id) return std::nullopt;
  return ReportOrder{.local_id = std::move(*local_id),
                     .source = row.get<std::optional<std::string>>(first + 1).value_or(""),
                     .order_type = row.get<std::optional<std::string>>(first + 2).value_or(""),
                     .table = row.get<std::optional<std::string>>(first + 3),
                     .table_order_label = row.get<std::optional<std::string>>(first + 4),
                     .source_platform = row.get<std::optional<std::string>>(first + 5),
                     .external_order_id = row.get<std::optional<std::string>>(first + 6)};
}

void MinorSum::add(std::int64_t minor, std::uint32_t precision) {
  minor_[std::min(precision, kMaxReportPrecision)] += minor;
}

namespace {

RestaurantError sum_too_large() {
  return RestaurantError(ErrorCode::internal, "A report total is past what can be added up exactly");
}

// minor / 10^precision, exactly.
Result<pos::Decimal> minor_decimal(pos::int128 minor, std::uint32_t precision) {
  const bool negative = minor < 0;
  // Negates after the cast to unsigned, because the lowest signed value has no positive
  // counterpart and negating it directly would overflow.
  pos::uint128 magnitude = negative ? -static_cast<pos::uint128>(minor) : static_cast<pos::uint128>(minor);
  std::string digits;
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  // The digits stand lowest first, so zeros added at the end become leading ones. Minor 5 at
  // precision 3 turns into "5000" and is written as "0.005"; -1250 at precision 2 needs no padding
  // and gives "-12.50".
  if (digits.size() <= precision) digits.resize(precision + 1, '0');
  std::string text = negative ? "-" : "";
  text.append(digits.rbegin(), digits.rend() - precision);
  if (precision > 0) {
    text.push_back('.');
    text.append(digits.rend() - precision, digits.rend());
  }
  const auto value = pos::Decimal::parse(text);
  if (!value) return std::unexpected(sum_too_large());
  return *value;
}

Result<void> add_exactly(pos::Decimal& total, const pos::Decimal& amount) {
  const auto sum = total.add(amount);
  if (!sum) return std::unexpected(sum_too_large());
  // Assigned only once the sum is known to fit, so a failed addition leaves the total as it was.
  total = *sum;
  return {};
}

}  // namespace

Result<pos::Decimal> MinorSum::value() const {
  pos::Decimal total;
  for (std::uint32_t precision = 0; precision < minor_.size(); ++precision) {
    // Each slot is scaled by its own precision before adding: 1250 at precision 2 and 1250 at
    // precision 3 make 12.50 + 1.250 = 13.75.
    if (minor_[precision] == 0) continue;
    TRY_ASSIGN(const pos::Decimal amount, minor_decimal(minor_[precision], precision));
    TRY(add_exactly(total, amount));
  }
  return total;
}

Result<pos::Decimal> LineSums::gross() const {
  TRY_ASSIGN(pos::Decimal sold, amount.value());
  // Line amounts are net of their discounts, so adding these back gives the value before them: 90
  // sold with 10 off is 100 gross.
  TRY(add_exactly(sold, discounts));
  return sold;
}

void LineFold::add(std::size_t place, const LineBill& bill, const pos::Row& row, LineSums& sums) {
  const std::int64_t amount_minor = row.get<std::int64_t>(7);
  const auto code = row.get<std::string_view>(1);
  // Charge and tip lines return early, which keeps them out of the item sales, the line discounts
  // and gross.
  if (settings_.service_charge_item && code == *settings_.service_charge_item) {
    sums.service_charge.add(amount_minor, bill.precision);
    return;
  }
  if (settings_.tips_item && code == *settings_.tips_item) {
    sums.tips.add(amount_minor, bill.precision);
    return;
  }
  auto entry = items_.find(code);
  if (entry == items_.end()) entry = items_.emplace(std::string(code), Item{}).first;
  // A quantity text equal to the last one is not parsed again. The text and its value must change
  // together, or a later line would use the wrong quantity.
  if (const auto qty_text = row.get<std::string_view>(4); qty_text != qty_text_) {
    qty_text_.assign(qty_text);
    qty_ = parse_decimal_or_zero(qty_text_);
  }
  const std::int64_t list_minor = row.get<std::int64_t>(5);
  const std::int64_t rate_minor = row.get<std::int64_t>(6);
  // Only a sale's line priced below its list can carry a discount.
  if (!bill.is_return && list_minor > rate_minor) {
    const std::string percentage = row.get<std::optional<std::string>>(8).value_or("");
    const pos::Decimal discount = line_discount({.list_minor = list_minor,
                                                 .rate_minor = rate_minor,
                                                 .amount = minor_amount(amount_minor, bill.precision),
                                                 .qty = qty_,
                                                 .discount_percentage = percentage,
                                                 .precision = bill.precision,
                                                 .is_return = bill.is_return});
    if (!discount.is_zero()) add_to(sums.discounts, discount);
  }
  sums.amount.add(amount_minor, bill.precision);
  Item& item = entry->second;
  // Rows arrive mostly by invoice id, not in report order, so the name follows the lowest place
  // seen: places 4, 1 and 3 end with the name from 1. The strict comparison keeps the first line
  // within a bill, and the starting SIZE_MAX lets the first line of an item name it.
  if (place < item.named_at) {
    item.named_at = place;
    item.name = row.get<std::string>(2);
    auto name_ar = row.get<std::optional<std::string>>(3);
    item.name_ar = name_ar && !pos::trim(*name_ar).empty() ? std::move(name_ar) : std::nullopt;
  }
  add_to(item.qty, qty_);
  item.amount.add(amount_minor, bill.precision);
}

// Moves the names out of the fold, so it is called once, after the last line has been added.
Result<ItemSales> LineFold::items() && {
  ItemSales out;
  for (auto& [code, item] : items_) {
    TRY_ASSIGN(const pos::Decimal amount, item.amount.value());
    out.emplace(
        code,
        ItemSale{.name = std::move(item.name), .name_ar = std::move(item.name_ar), .qty = item.qty, .amount = amount});
  }
  return out;
}

Result<std::unordered_map<std::string, std::optional<ReportOrder>>> orders_of_invoices(
    pos::Connection& db, std::span<const std::string_view> ids) {
  pos::JsonValue list = pos::JsonValue::array();
  for (const std::string_view id : ids) list.push_back(pos::JsonValue(std::string(id)));
  return store_guarded([&] {
    static const std::string sql = fmt::format(
        "SELECT r.invoice_local_id, {} FROM rest_invoice_lines r{} "
        "WHERE r.invoice_local_id IN (SELECT value FROM json_each(?1))",
        kLinkedOrderRows.columns, kLinkedOrderRows.joined);
    auto statement = db.prepare(sql);
    // The ids travel as one JSON array in a single parameter, so the same statement text serves
    // any number of them.
    statement.bind(pos::write_json(list));
    std::unordered_map<std::string, std::optional<ReportOrder>> out;
    while (statement.step()) {
      const pos::Row row = statement.row();
      // An invoice whose row names no stored order is still entered, with none as its order; one
      // without a row is absent.
      out.emplace(row.get<std::string>(0), report_order(row, 1));
    }
    return out;
  });
}

void add_bill(SalesDayTotals& totals, const ReportedBill& bill) {
  if (bill.is_return) {
    ++totals.refunds_count;
    // A return's total is negative and goes to the refunds alone: a sale of 100 and a return of
    // -30 leave sales at 100 and refunds at -30. The net, tax and rounding sums below take both
    // kinds.
    add_to(totals.refunds_total, bill.total);
  } else {
    ++totals.bills;
    add_to(totals.sales_total, bill.total);
    add_to(totals.discounts, bill.bill_discount);
  }
  add_to(totals.net_sales, bill.net_total);
  add_to(totals.tax_total, bill.total_taxes);
  add_to(totals.rounding, bill.rounding);
}

Result<void> add_lines(SalesDayTotals& totals, const LineSums& lines) {
  // All three sums are worked out before the first is added, so an error leaves the totals
  // untouched.
  TRY_ASSIGN(const pos::Decimal gross, lines.gross());
  TRY_ASSIGN(const pos::Decimal service_charge, lines.service_charge.value());
  TRY_ASSIGN(const pos::Decimal tips, lines.tips.value());
  add_to(totals.gross, gross);
  // The same line discounts are part of gross above, and here they join the bill discounts that
  // add_bill puts in this total.
  add_to(totals.discounts, lines.discounts);
  add_to(totals.service_charge, service_charge);
  add_to(totals.tips, tips);
  return {};
}

}  // namespace restaurant
