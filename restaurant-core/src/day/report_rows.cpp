#include "restaurant-core/src/day/report_rows.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "pos-core/src/base/text.hpp"
#include "restaurant-core/src/records/day_close_helpers.hpp"
#include "restaurant-core/src/records/value_helpers.hpp"

namespace restaurant {

std::string invoice_rows_query(const InvoiceSelection& selection, std::string_view columns, std::string_view table,
                               std::string_view row_order) {
  return fmt::format(
      "SELECT i.rowid, {} FROM sales_invoice i JOIN {} r ON r.invoice_local_id = i.local_id {} ORDER BY {}, r.{}",
      columns, table, selection.where, selection.order, row_order);
}

std::string linked_orders_query(const InvoiceSelection& selection) {
  return fmt::format(
      "SELECT i.rowid, {} FROM sales_invoice i JOIN rest_invoice_lines r ON r.invoice_local_id = i.local_id "
      "LEFT JOIN rest_order o ON o.local_id = r.order_local_id {} ORDER BY {}",
      kReportOrderColumns, selection.where, selection.order);
}

InvoicePlaces::InvoicePlaces(std::span<const std::int64_t> rowids) {
  by_rowid_.reserve(rowids.size());
  for (std::size_t place = 0; place < rowids.size(); ++place) by_rowid_.emplace_back(rowids[place], place);
  std::ranges::sort(by_rowid_);
}

std::optional<std::size_t> InvoicePlaces::Cursor::find(std::int64_t rowid) {
  const auto& rows = places_->by_rowid_;
  if (next_ < rows.size() && rows[next_].first == rowid) return rows[next_++].second;
  const auto found = std::ranges::lower_bound(rows, rowid, {}, &std::pair<std::int64_t, std::size_t>::first);
  if (found == rows.end() || found->first != rowid) return std::nullopt;
  next_ = static_cast<std::size_t>(found - rows.begin()) + 1;
  return found->second;
}

std::optional<ReportOrder> report_order(const pos::Row& row, int first) {
  auto local_id = row.get<std::optional<std::string>>(first);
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
  std::int64_t& sum = minor_[std::min<std::size_t>(precision, minor_.size() - 1)];
  std::int64_t added = 0;
  if (!__builtin_add_overflow(sum, minor, &added)) {
    sum = added;
    return;
  }
  carried_ = carried_.add(minor_amount(sum, precision)).value_or(carried_);
  sum = minor;
}

pos::Decimal MinorSum::value() const {
  pos::Decimal total = carried_;
  for (std::uint32_t precision = 0; precision < minor_.size(); ++precision) {
    if (minor_[precision] != 0) total = total.add(minor_amount(minor_[precision], precision)).value_or(total);
  }
  return total;
}

pos::Decimal LineSums::gross() const {
  const pos::Decimal sold = amount.value();
  return sold.add(discounts).value_or(sold);
}

void LineFold::add(std::size_t place, const LineBill& bill, const pos::Row& row, LineSums& sums) {
  std::string code = row.get<std::string>(1);
  const std::int64_t amount_minor = row.get<std::int64_t>(7);
  if (settings_.service_charge_item && code == *settings_.service_charge_item) {
    sums.service_charge.add(amount_minor, bill.precision);
    return;
  }
  if (settings_.tips_item && code == *settings_.tips_item) {
    sums.tips.add(amount_minor, bill.precision);
    return;
  }
  std::string qty_text = row.get<std::string>(4);
  if (qty_text != qty_text_) {
    qty_ = parse_decimal_or_zero(qty_text);
    qty_text_ = std::move(qty_text);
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
  auto entry = items_.find(code);
  if (entry == items_.end()) entry = items_.emplace(std::move(code), Item{}).first;
  Item& item = entry->second;
  if (place < item.named_at) {
    item.named_at = place;
    item.name = row.get<std::string>(2);
    auto name_ar = row.get<std::optional<std::string>>(3);
    item.name_ar = name_ar && !pos::trim(*name_ar).empty() ? std::move(name_ar) : std::nullopt;
  }
  add_to(item.qty, qty_);
  item.amount.add(amount_minor, bill.precision);
}

ItemSales LineFold::items() && {
  ItemSales out;
  for (auto& [code, item] : items_) {
    out.emplace(code, ItemSale{.name = std::move(item.name),
                               .name_ar = std::move(item.name_ar),
                               .qty = item.qty,
                               .amount = item.amount.value()});
  }
  return out;
}

namespace {

// The order linked to the invoice `invoice_local_id`.
Result<std::optional<ReportOrder>> invoice_linked_order(pos::Connection& db, std::string_view invoice_local_id) {
  return store_guarded([&]() -> std::optional<ReportOrder> {
    static const std::string sql = fmt::format(
        "SELECT {} FROM rest_invoice_lines r JOIN rest_order o ON o.local_id = r.order_local_id "
        "WHERE r.invoice_local_id = ?1 LIMIT 1",
        kReportOrderColumns);
    auto statement = db.prepare(sql);
    statement.bind(invoice_local_id);
    if (!statement.step()) return std::nullopt;
    return report_order(statement.row(), 0);
  });
}

}  // namespace

Result<std::optional<ReportOrder>> LinkedOrders::order_of(pos::Connection& db, std::size_t place,
                                                          const std::optional<std::string>& returned_sale) const {
  if (linked[place] || !returned_sale) return orders[place];
  return invoice_linked_order(db, *returned_sale);
}

void add_bill(SalesDayTotals& totals, const BillFigures& bill) {
  if (bill.is_return) {
    ++totals.refunds_count;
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

void add_lines(SalesDayTotals& totals, const LineSums& lines) {
  add_to(totals.gross, lines.gross());
  add_to(totals.discounts, lines.discounts);
  add_to(totals.service_charge, lines.service_charge.value());
  add_to(totals.tips, lines.tips.value());
}

}  // namespace restaurant
