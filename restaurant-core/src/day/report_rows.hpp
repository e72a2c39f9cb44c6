#pragma once

// The reports read each kind of row of many invoices with one query and file
// each row by its invoice's place in the report, so a report runs a handful
// of statements however many bills it covers.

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
#include "pos-core/src/base/int128.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/day/day_report.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/value_helpers.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

// The invoices a report reads: a WHERE clause on `sales_invoice i` and the
// order of the index it walks.
struct InvoiceSelection {
  std::string_view where;
  std::string_view order;
};

// A shift's invoices in the order they were made, along the shift index.
inline constexpr InvoiceSelection kShiftInvoices{.where = "WHERE i.shift_local_id = ?1 AND i.sync_state != 'refused'",
                                                 .order = "i.created_at, i.offline_number"};

// The invoices posted on the dates from ?1 to ?2, in posting order along the
// posting-date index.
inline constexpr InvoiceSelection kRangeInvoices{
    .where = "WHERE i.posting_date >= ?1 AND i.posting_date <= ?2 AND i.sync_state != 'refused'",
    .order = "i.posting_date, i.posting_time, i.created_at, i.offline_number"};

// One kind of row an invoice owns: `columns` of `table r` (and of the tables
// `joined` to it), keyed by `r.invoice_local_id`, in `row_order` of `r` within
// an invoice (empty for one row an invoice).
struct ChildRows {
  std::string_view columns;
  std::string_view table;
  std::string_view joined;
  std::string_view row_order;
};

// The invoice's id and then the columns of the rows whose invoice ids lie
// from ?1 to ?2, in the order of the table's key (invoice, row): no sort.
std::string child_range_query(const ChildRows& kind);

// The invoice's id and then the columns of the rows of the selected
// invoices, grouped by invoice.
std::string child_join_query(const InvoiceSelection& selection, const ChildRows& kind);

// Where each invoice stands in a report's order, by its id. The ids are
// borrowed: they must outlive the places.
class InvoicePlaces {
 public:
  InvoicePlaces() = default;
  // The ids of the invoices in report order.
  explicit InvoicePlaces(std::span<const std::string_view> ids);

  std::size_t size() const { return by_id_.size(); }
  std::string_view first_id() const { return by_id_.front().first; }
  std::string_view last_id() const { return by_id_.back().first; }
  // The place of the invoice `id`; none when it is not among them.
  std::optional<std::size_t> find(std::string_view id) const;

  // Finds invoices of rows that come mostly in id order: each look-up tries
  // the invoice after the last one found before searching.
  class Cursor {
   public:
    explicit Cursor(const InvoicePlaces& places) : places_(&places) {}
    std::optional<std::size_t> find(std::string_view id);

   private:
    const InvoicePlaces* places_;
    std::size_t next_ = 0;
  };

 private:
  std::vector<std::pair<std::string_view, std::size_t>> by_id_;  // id, place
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

// How many other invoices a range read passes over before it gives way to
// the selection's join: as many as the report has invoices, and this many
// more.
inline constexpr std::size_t kRangeSlack = 1024;

// Calls `visit` (place, row) for each row of `kind` of an invoice among the
// places, the rows of an invoice together and in their order; rows of any
// other invoice (written since, or outside the report) are left out.
//
// Invoice ids grow with the time they were made, so the rows of a report's
// invoices lie together in the table's key order: they are read in one pass
// over the range of the places' ids. Should that range hold many other
// invoices (ids made under a clock set wrong), the rest is read through the
// selection, bound to `args`, instead.
template <class Visit, class... Args>
Result<void> visit_invoice_rows(pos::Connection& db, const ChildRows& kind, const InvoiceSelection& selection,
                                const InvoicePlaces& places, Visit visit, const Args&... args) {
  if (places.size() == 0) return {};
  return store_guarded([&] {
    std::optional<std::string> given_way_at;  // the id of the row the range read stopped at
    {
      auto statement = db.prepare(child_range_query(kind));
      statement.bind(places.first_id(), places.last_id());
      InvoicePlaces::Cursor cursor(places);
      std::string current;
      std::optional<std::size_t> place;
      std::size_t passed = 0;  // other invoices whose rows were passed over
      bool started = false;
      while (statement.step()) {
        const pos::Row row = statement.row();
        const auto id = row.get<std::string_view>(0);
        if (!started || id != current) {
          started = true;
          current.assign(id);
          place = cursor.find(id);
          if (!place && ++passed > places.size() + kRangeSlack) {
            given_way_at = current;
            break;
          }
        }
        if (place) visit(*place, row);
      }
    }
    if (!given_way_at) return;
    auto statement = db.prepare(child_join_query(selection, kind));
    statement.bind(args...);
    InvoicePlaces::Cursor cursor(places);
    while (statement.step()) {
      const pos::Row row = statement.row();
      const auto id = row.get<std::string_view>(0);
      if (id <= *given_way_at) continue;  // read by the range already
      if (const auto place = cursor.find(id)) visit(*place, row);
    }
  });
}

// `visit_invoice_rows` keeping the rows; `read` makes a Row of the columns
// after the invoice's id.
template <class Row, class Read, class... Args>
Result<InvoiceRows<Row>> read_invoice_rows(pos::Connection& db, const ChildRows& kind,
                                           const InvoiceSelection& selection, const InvoicePlaces& places, Read read,
                                           const Args&... args) {
  InvoiceRows<Row> out;
  out.spans.assign(places.size(), {0, 0});
  std::optional<std::size_t> current;
  TRY(visit_invoice_rows(
      db, kind, selection, places,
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

// A payment or tax row of a bill: its mode or description and its amount in
// the bill's minor units.
struct LabelledMinor {
  std::string label;
  std::int64_t minor = 0;
};

// A LabelledMinor of the two columns after the invoice's id.
LabelledMinor labelled_minor(const pos::Row& row);

inline constexpr ChildRows kPaymentRows{
    .columns = "r.mode_of_payment, r.amount_minor", .table = "sales_invoice_payment", .joined = "", .row_order = "idx"};
inline constexpr ChildRows kTaxRows{
    .columns = "r.description, r.tax_amount_minor", .table = "sales_invoice_tax", .joined = "", .row_order = "idx"};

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

// The order of each invoice of a report, by place: its own linked order, or
// for a return without a link of its own its sale's, so that a provider's
// returns stay under that provider. None without a stored order.
struct LinkedOrders {
  std::vector<std::optional<ReportOrder>> orders;
};

// An invoice has at most one row here (the invoice id is the table's key).
inline constexpr ChildRows kLinkedOrderRows{.columns = kReportOrderColumns,
                                            .table = "rest_invoice_lines",
                                            .joined = " LEFT JOIN rest_order o ON o.local_id = r.order_local_id",
                                            .row_order = ""};

// The linked orders of the invoices `ids`, by invoice id, read by one query;
// an invoice without a link is not among them.
Result<std::unordered_map<std::string, std::optional<ReportOrder>>> orders_of_invoices(
    pos::Connection& db, std::span<const std::string_view> ids);

// `returned_sale(place)` gives the sale the return at that place returns, or
// none. A returned sale among the places lends its order as read; the orders
// of those outside are read by one more query, only when there are any.
template <class ReturnedSale, class... Args>
Result<LinkedOrders> read_linked_orders(pos::Connection& db, const InvoiceSelection& selection,
                                        const InvoicePlaces& places, ReturnedSale returned_sale, const Args&... args) {
  LinkedOrders out;
  out.orders.assign(places.size(), std::nullopt);
  std::vector<bool> linked(places.size(), false);  // has a link of its own
  TRY(visit_invoice_rows(
      db, kLinkedOrderRows, selection, places,
      [&](std::size_t place, const pos::Row& row) {
        linked[place] = true;
        out.orders[place] = report_order(row, 1);
      },
      args...));
  std::vector<std::size_t> outside_places;
  std::vector<std::string_view> outside_sales;
  for (std::size_t place = 0; place < places.size(); ++place) {
    if (linked[place]) continue;
    const std::optional<std::string>& sale = returned_sale(place);
    if (!sale) continue;
    if (const auto sale_place = places.find(*sale)) {
      out.orders[place] = out.orders[*sale_place];
    } else {
      outside_places.push_back(place);
      outside_sales.push_back(*sale);
    }
  }
  if (outside_sales.empty()) return out;
  TRY_ASSIGN(const auto found, orders_of_invoices(db, outside_sales));
  for (std::size_t i = 0; i < outside_places.size(); ++i) {
    const auto order = found.find(std::string(outside_sales[i]));
    if (order != found.end()) out.orders[outside_places[i]] = order->second;
  }
  return out;
}

// The most decimal places a report's amounts have: the reports read a
// currency's precision clamped to 0..6.
inline constexpr std::uint32_t kMaxReportPrecision = 6;

// An exact sum of minor amounts of precisions 0..kMaxReportPrecision, added
// as integers. Each precision's sum is 128 bits wide: no count of int64
// amounts a report could read takes it past its range, so nothing is carried
// or dropped.
class MinorSum {
 public:
  // A precision past kMaxReportPrecision is taken as that precision, as the
  // reports read it.
  void add(std::int64_t minor, std::uint32_t precision);
  // The sum; an error when it is past what a Decimal holds.
  Result<pos::Decimal> value() const;

 private:
  std::array<pos::int128, kMaxReportPrecision + 1> minor_{};  // by precision
};

// The line sums of a report (or of one of its business dates): the amount of
// the lines that are item sales, their discounts, service charge and tips.
// Gross is the item sales' amount with their discounts.
struct LineSums {
  MinorSum amount;
  pos::Decimal discounts;
  MinorSum service_charge;
  MinorSum tips;

  Result<pos::Decimal> gross() const;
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

  void add(std::size_t place, const LineBill& bill, const pos::Row& row, LineSums& sums);
  Result<ItemSales> items() &&;

 private:
  struct Item {
    std::string name;
    std::optional<std::string> name_ar;
    pos::Decimal qty;
    MinorSum amount;
    std::size_t named_at = SIZE_MAX;  // the place of the bill whose line gave the name
  };

  struct CodeHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view code) const { return std::hash<std::string_view>{}(code); }
  };

  const ReportSettings& settings_;
  std::unordered_map<std::string, Item, CodeHash, std::equal_to<>> items_;
  std::string qty_text_;  // the last quantity read, and its value
  pos::Decimal qty_;
};

// The line columns `LineFold::add` reads, after the invoice's id.
inline constexpr ChildRows kLineRows{
    .columns =
        "r.item_code, r.item_name, r.item_name_ar, r.qty, r.price_list_rate_minor, r.rate_minor, r.amount_minor, "
        "r.discount_percentage",
    .table = "sales_invoice_item",
    .joined = "",
    .row_order = "line_no"};

// Every line of the selected invoices among the places, tallied as it is
// read (the sums do not depend on the order) into the sums `sums_of(place)`
// gives; `bill_of(place)` gives the line's bill.
template <class BillOf, class SumsOf, class... Args>
Result<ItemSales> fold_invoice_lines(pos::Connection& db, const InvoiceSelection& selection,
                                     const InvoicePlaces& places, const ReportSettings& settings, BillOf bill_of,
                                     SumsOf sums_of, const Args&... args) {
  LineFold fold(settings);
  TRY(visit_invoice_rows(
      db, kLineRows, selection, places,
      [&](std::size_t place, const pos::Row& row) { fold.add(place, bill_of(place), row, sums_of(place)); }, args...));
  return std::move(fold).items();
}

// A bill's own figures as both reports total them; `total` is the rounded
// total, a return's negative.
struct ReportedBill {
  bool is_return = false;
  const pos::Decimal& total;
  const pos::Decimal& bill_discount;
  const pos::Decimal& net_total;
  const pos::Decimal& total_taxes;
  const pos::Decimal& rounding;
};

// Counts the bill as a sale or a refund and adds its figures; a return's
// bill discount is not a discount given.
void add_bill(SalesDayTotals& totals, const ReportedBill& bill);

// Adds gross, line discounts, service charge and tips.
Result<void> add_lines(SalesDayTotals& totals, const LineSums& lines);

}  // namespace restaurant
