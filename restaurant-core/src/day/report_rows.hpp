#pragma once

// The reports read each kind of row of many invoices with one query, walked
// in invoice row-id order and filed by the invoice's place in the report, so
// a report runs a handful of statements however many bills it covers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/day/day_report.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/value_helpers.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

// The invoices a report reads: a WHERE clause on `sales_invoice i` and the
// order of the index it walks, ending in the row id, so the rows of each
// invoice come together and no query sorts.
struct InvoiceSelection {
  std::string_view where;
  std::string_view order;
};

// The invoice's row id and then `columns` of its rows in `table r`, in the
// selection's order and then `row_order` within an invoice.
std::string invoice_rows_query(const InvoiceSelection& selection, std::string_view columns, std::string_view table,
                               std::string_view row_order);

// Where each invoice stands in a report's order, by its row id.
class InvoicePlaces {
 public:
  InvoicePlaces() = default;
  // The row ids of the invoices in report order.
  explicit InvoicePlaces(std::span<const std::int64_t> rowids);

  std::size_t size() const { return by_rowid_.size(); }

  // Finds invoices of rows that come mostly in row-id order: each look-up
  // tries the invoice after the last one found before searching.
  class Cursor {
   public:
    explicit Cursor(const InvoicePlaces& places) : places_(&places) {}
    // The place of the invoice `rowid`; none when it is not among them.
    std::optional<std::size_t> find(std::int64_t rowid);

   private:
    const InvoicePlaces* places_;
    std::size_t next_ = 0;
  };

 private:
  std::vector<std::pair<std::int64_t, std::size_t>> by_rowid_;  // row id, place
};

// The rows of one kind of every invoice of a report, by the invoice's place.
template <class Row>
struct InvoiceRows {
  std::vector<Row> rows;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // by place: first row, row count

  std::span<const Row> of(std::size_t place) const {
    return std::span(rows).subspan(spans[place].first, spans[place].second);
  }
};

// Runs `sql`, bound to `args`, whose rows give the invoice's row id first,
// and calls `visit` (place, row) for each row of an invoice among the places;
// an invoice not among them (written since, or outside the report) is left
// out.
template <class Visit, class... Args>
Result<void> visit_invoice_rows(pos::Connection& db, std::string_view sql, const InvoicePlaces& places, Visit visit,
                                const Args&... args) {
  return store_guarded([&] {
    auto statement = db.prepare(sql);
    statement.bind(args...);
    InvoicePlaces::Cursor cursor(places);
    std::optional<std::int64_t> current;
    std::optional<std::size_t> place;
    while (statement.step()) {
      const pos::Row row = statement.row();
      const std::int64_t rowid = row.get<std::int64_t>(0);
      if (rowid != current) {
        current = rowid;
        place = cursor.find(rowid);
      }
      if (place) visit(*place, row);
    }
  });
}

// `visit_invoice_rows` keeping the rows, whose query gives them grouped by
// invoice; `read` makes a Row of the columns after the row id.
template <class Row, class Read, class... Args>
Result<InvoiceRows<Row>> read_invoice_rows(pos::Connection& db, std::string_view sql, const InvoicePlaces& places,
                                           Read read, const Args&... args) {
  InvoiceRows<Row> out;
  out.spans.assign(places.size(), {0, 0});
  std::optional<std::size_t> current;
  TRY(visit_invoice_rows(
      db, sql, places,
      [&](std::size_t place, const pos::Row& row) {
        if (place != current) {
          current = place;
          out.spans[place].first = out.rows.size();
        }
        out.rows.push_back(read(row));
        ++out.spans[place].second;
      },
      args...));
  return out;
}

// The fields of a stored order the reports show, from the columns its writer
// keeps beside the state (a column left null reads as empty or none).
struct ReportOrder {
  std::string local_id;
  std::string source;
  std::string order_type;
  std::optional<std::string> table;
  std::optional<std::string> table_order_label;
  std::optional<std::string> source_platform;
  std::optional<std::string> external_order_id;
};

// The columns of `rest_order o` that `report_order` reads, in its order.
inline constexpr std::string_view kReportOrderColumns =
    "o.local_id, o.source, o.order_type, o.table_name, o.table_order_label, o.source_platform, o.external_order_id";

// The order whose kReportOrderColumns start at column `first`; none when the
// join found no order.
std::optional<ReportOrder> report_order(const pos::Row& row, int first);

// Each selected invoice's own linked order, by place.
struct LinkedOrders {
  std::vector<std::optional<ReportOrder>> orders;  // none without a stored linked order
  std::vector<bool> linked;                        // the invoice has an order link of its own

  // The order of the invoice at `place`: its own, or for a return without a
  // link of its own (`returned_sale` the sale it returns) that sale's, so a
  // provider's returns stay under that provider.
  Result<std::optional<ReportOrder>> order_of(pos::Connection& db, std::size_t place,
                                              const std::optional<std::string>& returned_sale) const;
};

std::string linked_orders_query(const InvoiceSelection& selection);

template <class... Args>
Result<LinkedOrders> read_linked_orders(pos::Connection& db, const InvoiceSelection& selection,
                                        const InvoicePlaces& places, const Args&... args) {
  return store_guarded([&] {
    LinkedOrders out;
    out.orders.assign(places.size(), std::nullopt);
    out.linked.assign(places.size(), false);
    auto statement = db.prepare(linked_orders_query(selection));
    statement.bind(args...);
    InvoicePlaces::Cursor cursor(places);
    while (statement.step()) {
      const pos::Row row = statement.row();
      const auto place = cursor.find(row.get<std::int64_t>(0));
      if (!place || out.linked[*place]) continue;
      out.linked[*place] = true;
      out.orders[*place] = report_order(row, 1);
    }
    return out;
  });
}

// An exact sum of minor amounts of several precisions, added as integers.
class MinorSum {
 public:
  void add(std::int64_t minor, std::uint32_t precision);
  pos::Decimal value() const;

 private:
  std::array<std::int64_t, 7> minor_{};  // by precision 0..6
  pos::Decimal carried_{};               // what an integer could not hold
};

// The line sums of a report (or of one of its business dates): the amount of
// the lines that are item sales, their discounts, service charge and tips.
// Gross is the item sales' amount with their discounts.
struct LineSums {
  MinorSum amount;
  pos::Decimal discounts;
  MinorSum service_charge;
  MinorSum tips;

  pos::Decimal gross() const;
};

// One item's sales over a report, named by its first line in the report's
// order.
struct ItemSale {
  std::string name;
  std::optional<std::string> name_ar;
  pos::Decimal qty;
  pos::Decimal amount;
};
using ItemSales = std::map<std::string, ItemSale, std::less<>>;

// What the line fold needs of a line's bill.
struct LineBill {
  std::uint32_t precision = 0;
  bool is_return = false;
};

// Folds the lines of invoices into line sums and item sales: a line of the
// service-charge or tips item adds to those, any other is an item sale.
class LineFold {
 public:
  explicit LineFold(const ReportSettings& settings) : settings_(settings) {}

  // The columns `add` reads, after the invoice's row id.
  static constexpr std::string_view kColumns =
      "r.item_code, r.item_name, r.item_name_ar, r.qty, r.price_list_rate_minor, r.rate_minor, r.amount_minor, "
      "r.discount_percentage";

  void add(std::size_t place, const LineBill& bill, const pos::Row& row, LineSums& sums);
  ItemSales items() &&;

 private:
  struct Item {
    std::string name;
    std::optional<std::string> name_ar;
    pos::Decimal qty;
    MinorSum amount;
    std::size_t named_at = SIZE_MAX;  // the place of the bill whose line gave the name
  };

  const ReportSettings& settings_;
  std::unordered_map<std::string, Item> items_;
  std::string qty_text_;  // the last quantity read, and its value
  pos::Decimal qty_;
};

// Every line of the selected invoices among the places, tallied as it is
// read (the sums do not depend on the order) into the sums `sums_of(place)`
// gives; `bill_of(place)` gives the line's bill.
template <class BillOf, class SumsOf, class... Args>
Result<ItemSales> fold_invoice_lines(pos::Connection& db, const InvoiceSelection& selection,
                                     const InvoicePlaces& places, const ReportSettings& settings, BillOf bill_of,
                                     SumsOf sums_of, const Args&... args) {
  LineFold fold(settings);
  TRY(visit_invoice_rows(
      db, invoice_rows_query(selection, LineFold::kColumns, "sales_invoice_item", "line_no"), places,
      [&](std::size_t place, const pos::Row& row) { fold.add(place, bill_of(place), row, sums_of(place)); }, args...));
  return std::move(fold).items();
}

// A bill's own figures as both reports total them; `total` is the rounded
// total, a return's negative.
struct BillFigures {
  bool is_return = false;
  const pos::Decimal& total;
  const pos::Decimal& bill_discount;
  const pos::Decimal& net_total;
  const pos::Decimal& total_taxes;
  const pos::Decimal& rounding;
};

// Counts the bill as a sale or a refund and adds its figures; a return's
// bill discount is not a discount given.
void add_bill(SalesDayTotals& totals, const BillFigures& bill);

// Adds gross, line discounts, service charge and tips.
void add_lines(SalesDayTotals& totals, const LineSums& lines);

}  // namespace restaurant
