/*
 * Stores a finished sale with its lines, taxes and payments, and later records how its sync and
 * e-invoice checks went. Storing turns money into integer minor units at the invoice's precision,
 * writes the head and then the child rows inside the caller's transaction, and can fill a copy of
 * what a reader would get back, built from the same converted values. The sale starts as queued;
 * the sync functions then move its state, along with the hub's row of the same local id. The
 * e-invoice check is a loop of two steps: one function lists the invoices due, the other stamps
 * those asked about, which moves them back in the queue.
 */
#include "pos-core/src/repo/sales/sales_invoice.hpp"

#include <algorithm>
#include <climits>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>

#include <fmt/core.h>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/member_writer.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/bootstrap/switches.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/src/repo/unsynced_stock.hpp"

namespace pos {

namespace {

// Quantities, factors and rates are stored in this form, and the decimal read_back relies on it:
// change one and the other has to follow.
std::string decimal_text(const Decimal& value) { return value.to_normalized_string(); }

// The breakdown and tax row columns: compact, every value a string, money at
// exactly the document's places. Written straight as text, members in this
// order, as the JSON writer writes them: a list of row objects, `names`
// writing a row's leading members, each row ending with its rate, taxable
// amount and tax.
template <class Row, class Names>
std::string rate_rows_json(const std::vector<Row>& rows, std::uint32_t precision, Names names) {
  std::string out = "[";
  for (const Row& row : rows) {
    // A length above 1 means a row already follows the opening bracket, so a comma is due. No rows
    // give "[]".
    if (out.size() > 1) out += ',';
    out += '{';
    names(out, row);
    put(out, "rate", decimal_text(row.rate));
    // Money keeps its trailing zeros while the rate above loses them: at precision 3, a taxable
    // amount of 1.5 is written "1.500".
    put(out, "taxable", row.taxable.to_fixed_string(precision));
    put(out, "tax", row.tax.to_fixed_string(precision));
    out += '}';
  }
  out += ']';
  return out;
}

std::string breakdown_json(const std::vector<RateBreakdown>& rows, std::uint32_t precision) {
  return rate_rows_json(rows, precision,
                        [](std::string& out, const RateBreakdown& row) { put(out, "label", row.label); });
}

std::string tax_rows_json(const std::vector<TaxRowShare>& rows, std::uint32_t precision) {
  return rate_rows_json(rows, precision, [](std::string& out, const TaxRowShare& row) {
    put(out, "label", row.label);
    put(out, "accountHead", row.account_head);
  });
}

// The rule names as a compact JSON array of strings.
std::string pricing_rules_json(const std::vector<std::string>& rules) {
  std::string out;
  append_string_list(out, rules);
  return out;
}

// A line's money in minor units, converted once and then used both for the bound columns and for
// the copy given back, so the two cannot differ.
struct ItemMinor {
  std::int64_t price_list_rate, rate, amount, net_amount, tax_amount, bill_discount;
};

// Stops at the first amount that does not convert, and that error is the one reported. At
// precision 3 a rate of 1.250 becomes 1250.
Result<ItemMinor> item_minor(const NewInvoiceItem& item, std::uint32_t p) {
  ItemMinor out{};
  TRY_ASSIGN(out.price_list_rate, to_minor_units(item.price_list_rate, p));
  TRY_ASSIGN(out.rate, to_minor_units(item.rate, p));
  TRY_ASSIGN(out.amount, to_minor_units(item.amount, p));
  TRY_ASSIGN(out.net_amount, to_minor_units(item.net_amount, p));
  TRY_ASSIGN(out.tax_amount, to_minor_units(item.tax_amount, p));
  TRY_ASSIGN(out.bill_discount, to_minor_units(item.bill_discount, p));
  return out;
}

// A decimal as its stored text reads back: its text is the normalised
// value written out exactly, which parses to that same value and scale.
Decimal read_back(const Decimal& value) { return value.normalized(); }

// The way back from minor units. `p` has to be the precision that produced `minor`: 1250 at 3 is
// 1.250, at 2 it would be 12.50.
Decimal minor_at(std::int64_t minor, std::uint32_t p) { return *Decimal::from_minor_units(minor, p); }

// The rule names as their stored text `text` reads back: the names
// themselves, unless the reader cannot parse the text (a name that is not
// UTF-8, a text past the parser's bound) and reads none.
std::vector<std::string> read_back(const std::vector<std::string>& rules, std::string_view text) {
  if (text.size() > kMaxJsonTextBytes || !std::ranges::all_of(rules, is_valid_utf8)) return {};
  return rules;
}

Result<std::int32_t> line_number(std::int64_t value) {
  // StoredInvoiceLine holds 32-bit line numbers; without this test the cast would wrap, 2147483648
  // becoming -2147483648.
  if (value < INT32_MIN || value > INT32_MAX) {
    return std::unexpected(database_error(fmt::format("line number {} out of range", value)));
  }
  return static_cast<std::int32_t>(value);
}

// Builds the line from what is bound rather than from the item's own figures: money comes from
// `minor`, decimals are normalised, and `rules_text` is the very text that goes into the column,
// since its length decides whether the rules can be read at all.
Result<StoredInvoiceLine> stored_line(const NewInvoiceItem& item, const ItemMinor& minor, std::string_view rules_text,
                                      std::uint32_t p) {
  TRY_ASSIGN(const std::int32_t line_no, line_number(item.line_no));
  std::optional<std::int32_t> against;
  // A line that refers to no earlier line keeps an empty value; only a number that is present is
  // range checked.
  if (item.against_line_no) {
    TRY_ASSIGN(against, line_number(*item.against_line_no));
  }
  return StoredInvoiceLine{
      .line_no = line_no,
      .item_code = item.item_code,
      .item_name = item.item_name,
      .item_name_ar = item.item_name_ar,
      .qty = read_back(item.qty),
      .uom = item.uom,
      .conversion_factor = read_back(item.conversion_factor),
      .price_list_rate = minor_at(minor.price_list_rate, p),
      .discount_percentage = read_back(item.discount_percentage),
      .rate = minor_at(minor.rate, p),
      .amount = minor_at(minor.amount, p),
      .net_amount = minor_at(minor.net_amount, p),
      .tax_amount = minor_at(minor.tax_amount, p),
      .tax_rate = read_back(item.tax_rate),
      .item_tax_template = item.item_tax_template,
      .against_line_no = against,
      .bill_discount = minor_at(minor.bill_discount, p),
      .pricing_rules = read_back(item.pricing_rules, rules_text),
      .is_free_item = item.is_free_item,
      .batch_no = item.batch_no,
      .batch_expiry = item.batch_expiry,
      .tax_code = item.tax_code,
  };
}

// Lines go in by statements of 8, 4, 2 and 1 lines, so that a statement's
// own work (its journal, its start and end) is paid a few times a cart
// rather than once a line.
constexpr std::size_t kLinesPerInsert = 8;
// Has to equal both the number of columns named in insert_items_text and the number of values in
// item_arguments. A new column changes all three, at the same position in the list and in the
// tuple.
constexpr int kItemColumns = 26;

// The insert of `rows` lines, ?1..?26 for the first, ?27..?52 for the next.
std::string insert_items_text(std::size_t rows) {
  // Values are bound by position, so this order is the order of item_arguments.
  std::string sql =
      "INSERT INTO sales_invoice_item (invoice_local_id, line_no, item_code, item_name, item_name_ar, qty, "
      "uom, conversion_factor, price_list_rate_minor, discount_percentage, rate_minor, amount_minor, "
      "net_amount_minor, tax_amount_minor, tax_rate, item_tax_template, warehouse, against_line_no, "
      "against_row_name, bill_discount_minor, pricing_rules, is_free_item, batch_no, batch_expiry, tax_code, "
      "stock_nano) VALUES ";
  for (std::size_t n = 0; n < rows; ++n) {
    sql += n == 0 ? "(" : ", (";
    for (int column = 1; column <= kItemColumns; ++column) {
      // Row n starts after n times 26 parameters: the last column of the eighth row is 7 * 26 + 26
      // = ?208.
      sql += fmt::format("{}?{}", column == 1 ? "" : ", ", static_cast<int>(n) * kItemColumns + column);
    }
    sql += ')';
  }
  return sql;
}

// One line's columns as they are bound.
struct ItemColumns {
  // Borrowed from the invoice's item list, which has to stay in place until the row is inserted.
  const NewInvoiceItem* item;
  ItemMinor minor;
  // Owned here because the bound tuple only refers to them; as temporaries they would be gone
  // before the statement runs.
  std::string qty, conversion_factor, discount_percentage, tax_rate, pricing_rules;
  // Empty when the line's stock quantity has no such value; the column is then null.
  std::optional<std::int64_t> stock_nano;
};

// std::tie collects references, not copies, so `local_id` and `row` have to outlive the statement
// that uses the result.
auto item_arguments(const std::string& local_id, const ItemColumns& row) {
  const NewInvoiceItem& item = *row.item;
  const ItemMinor& minor = row.minor;
  return std::tie(local_id, item.line_no, item.item_code, item.item_name, item.item_name_ar, row.qty, item.uom,
                  row.conversion_factor, minor.price_list_rate, row.discount_percentage, minor.rate, minor.amount,
                  minor.net_amount, minor.tax_amount, row.tax_rate, item.item_tax_template, item.warehouse,
                  item.against_line_no, item.against_row_name, minor.bill_discount, row.pricing_rules,
                  item.is_free_item, item.batch_no, item.batch_expiry, item.tax_code, row.stock_nano);
}

// Inserts the first N of `rows`.
template <std::size_t N>
void insert_item_group(Connection& connection, const std::string& local_id, std::span<const ItemColumns> rows) {
  // Each N has its own static, so a statement's text is built once, on first use, and shared by
  // later invoices.
  static const std::string sql = insert_items_text(N);
  // Expands to rows[0] up to rows[N - 1] and joins their tuples into one of N * 26 references.
  // `rows` therefore needs at least N elements; insert_item_rows checks the size before it picks
  // N.
  const auto arguments = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::tuple_cat(item_arguments(local_id, rows[I])...);
  }
  (std::make_index_sequence<N>{});
  std::apply([&](const auto&... values) { connection.execute(sql, values...); }, arguments);
}

// Writes out the buffered lines in order and empties the buffer for the next group. On a failure
// the buffer keeps its rows and the error goes up.
Result<void> insert_item_rows(Connection& connection, const std::string& local_id, std::vector<ItemColumns>& rows) {
  TRY(sqlite_guarded([&] {
    std::span<const ItemColumns> left(rows);
    // Takes the largest group that fits each time: 7 lines go as 4, 2 and 1. An empty buffer runs
    // no statement, so callers may flush without looking.
    while (!left.empty()) {
      std::size_t done = 1;
      if (left.size() >= kLinesPerInsert) {
        insert_item_group<kLinesPerInsert>(connection, local_id, left);
        done = kLinesPerInsert;
      } else if (left.size() >= 4) {
        insert_item_group<4>(connection, local_id, left);
        done = 4;
      } else if (left.size() >= 2) {
        insert_item_group<2>(connection, local_id, left);
        done = 2;
      } else {
        insert_item_group<1>(connection, local_id, left);
      }
      left = left.subspan(done);
    }
  }));
  // Clearing keeps the vector's storage, so later groups reuse it.
  rows.clear();
  return {};
}

// The lines; `stored`, when given, receives them as they read back. The
// first failure is the one line-by-line inserts give; a SQLite failure takes
// back its whole group, and the caller's transaction takes back the rest.
Result<void> insert_items(Connection& connection, const NewSalesInvoice& invoice, std::uint32_t p,
                          std::vector<StoredInvoiceLine>* stored) {
  std::vector<ItemColumns> rows;
  rows.reserve(std::min(invoice.items.size(), kLinesPerInsert));
  // Gathers the lines of the whole invoice, not of one group, because the stock is added in a
  // single call after the last insert.
  std::vector<UnsyncedStockLine> stock;
  stock.reserve(invoice.items.size());
  // Lines are appended, so room is made on top of what the caller's vector already holds.
  if (stored) stored->reserve(stored->size() + invoice.items.size());
  for (const NewInvoiceItem& item : invoice.items) {
    const auto minor = item_minor(item, p);
    if (!minor) {
      // Earlier lines still in the buffer go in first: if SQLite rejects one of them, that error
      // came earlier in line order and is returned instead of this one.
      TRY(insert_item_rows(connection, invoice.local_id, rows));
      return std::unexpected(minor.error());
    }
    rows.push_back({.item = &item,
                    .minor = *minor,
                    .qty = decimal_text(item.qty),
                    .conversion_factor = decimal_text(item.conversion_factor),
                    .discount_percentage = decimal_text(item.discount_percentage),
                    .tax_rate = decimal_text(item.tax_rate),
                    .pricing_rules = pricing_rules_json(item.pricing_rules),
                    .stock_nano = stock_units_nano(item.qty, item.conversion_factor)});
    // Takes the figure from the row just buffered, so the stock count and the stored column agree.
    stock.push_back({.item_code = item.item_code, .warehouse = item.warehouse, .nano = rows.back().stock_nano});
    if (stored) {
      auto line = stored_line(item, *minor, rows.back().pricing_rules, p);
      if (!line) {
        // The line at fault is itself in the buffer by now, so a SQLite error on it, or on a line
        // before it, wins over the line number error.
        TRY(insert_item_rows(connection, invoice.local_id, rows));
        return std::unexpected(line.error());
      }
      stored->push_back(std::move(*line));
    }
    // Keeps the buffer at eight rows or fewer. An invoice of 19 lines sends 8 and 8 from here, and
    // the flush after the loop sends 2 and 1.
    if (rows.size() == kLinesPerInsert) TRY(insert_item_rows(connection, invoice.local_id, rows));
  }
  // Sends what is left; after a multiple of eight lines there is nothing to do.
  TRY(insert_item_rows(connection, invoice.local_id, rows));
  // The invoice is stored queued: its lines count in the stock not yet sent.
  TRY(add_unsynced_stock(connection, stock));
  // The reader gives the lines in line order.
  if (stored && !std::ranges::is_sorted(*stored, {}, &StoredInvoiceLine::line_no)) {
    // Stable, so lines that share a number stay in the order they were inserted.
    std::ranges::stable_sort(*stored, {}, &StoredInvoiceLine::line_no);
  }
  return {};
}

// Writes one row per tax under the index the tax itself carries. An amount that does not convert
// stops the loop with earlier rows already written, which the caller's rollback has to remove.
// Taxes have no part in the copy given back, unlike lines and payments.
Result<void> insert_taxes(Connection& connection, const NewSalesInvoice& invoice, std::uint32_t p) {
  for (const NewInvoiceTax& tax : invoice.taxes) {
    TRY_ASSIGN(const std::int64_t tax_amount, to_minor_units(tax.tax_amount, p));
    const std::string rate = decimal_text(tax.rate);
    TRY(sqlite_guarded([&] {
      connection.execute(
          "INSERT INTO sales_invoice_tax (invoice_local_id, idx, charge_type, account_head, description, rate, "
          "included_in_print_rate, tax_amount_minor) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
          invoice.local_id, tax.idx, tax.charge_type, tax.account_head, tax.description, rate,
          tax.included_in_print_rate, tax_amount);
    }));
  }
  return {};
}

Result<void> insert_payments(Connection& connection, const NewSalesInvoice& invoice, std::uint32_t p,
                             std::vector<InvoicePayment>* stored) {
  // Payments carry no index of their own: they are numbered from 1 by their place in the list, so
  // that order is what gets stored.
  std::int64_t idx = 0;
  for (const NewInvoicePayment& payment : invoice.payments) {
    ++idx;
    TRY_ASSIGN(const std::int64_t amount, to_minor_units(payment.amount, p));
    TRY_ASSIGN(const std::int64_t tendered, to_minor_units(payment.tendered, p));
    TRY(sqlite_guarded([&] {
      connection.execute(
          "INSERT INTO sales_invoice_payment (invoice_local_id, idx, mode_of_payment, payment_type, amount_minor, "
          "tendered_minor, reference, card_last4, terminal_payment_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
          invoice.local_id, idx, payment.mode_of_payment, payment.payment_type, amount, tendered, payment.reference,
          payment.card_last4, payment.terminal_payment_id);
    }));
    if (stored) {
      // Amounts are formatted from the minor units just stored, not from the caller's decimals.
      // The payment type and the terminal's payment id go to the table only.
      stored->push_back({.mode_of_payment = payment.mode_of_payment,
                         .amount = format_minor(amount, p),
                         .tendered = format_minor(tendered, p),
                         .reference = payment.reference,
                         .card_last4 = payment.card_last4});
    }
  }
  return {};
}

}  // namespace

// Needs an open transaction and leaves commit or rollback to the caller. After an error the caller
// has to roll back and also discard `stored`, since its lines and payments may be partly filled.
Result<void> insert_sales_invoice(Connection& connection, const NewSalesInvoice& invoice, Instant now,
                                  StoredSalesInvoice* stored) {
  // Comes before the cast to unsigned below, because this precision is the scale of every amount
  // converted from here on.
  TRY(writable_currency_precision(invoice.currency_precision));
  // In autocommit a failing line would leave the document half stored.
  if (!connection.in_transaction()) {
    return std::unexpected(CoreError::database("a sales invoice is stored only inside a transaction"));
  }
  const auto p = static_cast<std::uint32_t>(invoice.currency_precision);

  // The head's amounts are all converted before its insert, so one that fails returns while
  // nothing has been written. Line, tax and payment amounts are converted later, as their rows are
  // made.
  TRY_ASSIGN(const std::int64_t total, to_minor_units(invoice.total, p));
  TRY_ASSIGN(const std::int64_t net_total, to_minor_units(invoice.net_total, p));
  TRY_ASSIGN(const std::int64_t total_taxes, to_minor_units(invoice.total_taxes, p));
  TRY_ASSIGN(const std::int64_t grand_total, to_minor_units(invoice.grand_total, p));
  TRY_ASSIGN(const std::int64_t rounding_adjustment, to_minor_units(invoice.rounding_adjustment, p));
  TRY_ASSIGN(const std::int64_t rounded_total, to_minor_units(invoice.rounded_total, p));
  TRY_ASSIGN(const std::int64_t paid_amount, to_minor_units(invoice.paid_amount, p));
  TRY_ASSIGN(const std::int64_t change_amount, to_minor_units(invoice.change_amount, p));
  std::string breakdown = breakdown_json(invoice.breakdown, p);
  TRY_ASSIGN(const std::int64_t bill_discount, to_minor_units(invoice.bill_discount, p));
  // A sale without loyalty stores 0 for the amount, as it does for the points, rather than null.
  TRY_ASSIGN(const std::int64_t loyalty_amount,
             to_minor_units(invoice.loyalty ? invoice.loyalty->amount : Decimal(), p));
  TRY_ASSIGN(const std::int64_t promotion_discount, to_minor_units(invoice.promotion_discount, p));
  std::string tax_rows = tax_rows_json(invoice.tax_rows, p);
  TRY_ASSIGN(const std::int64_t on_account, to_minor_units(invoice.on_account, p));

  std::string total_qty = decimal_text(invoice.total_qty);
  // One text serves for created_at, updated_at and the copy's created_at, so a fresh invoice shows
  // the same moment in all three.
  std::string at = format_utc_millis(now);
  const std::int64_t loyalty_points = invoice.loyalty ? invoice.loyalty->points : 0;
  TRY(sqlite_guarded([&] {
    // The 38 values fill 40 columns: the state is a literal and ?30 is used twice. From
    // shift_local_id on, a parameter's number is therefore two below its column's position, the
    // 33rd column taking ?31. Keep that shift in mind when adding a column.
    connection.execute(
        "INSERT INTO sales_invoice (local_id, offline_number, is_return, return_against_local_id, "
        "return_against_erp, return_against_display, pos_profile, company, customer, customer_local_id, "
        "customer_name, customer_tax_id, posting_date, posting_time, currency, currency_precision, "
        "taxes_and_charges, total_qty, total_minor, net_total_minor, total_taxes_minor, grand_total_minor, "
        "rounding_adjustment_minor, rounded_total_minor, paid_amount_minor, change_amount_minor, "
        "tax_breakdown_json, cashier, remarks, sync_state, created_at, updated_at, shift_local_id, "
        "bill_discount_minor, loyalty_points, loyalty_amount_minor, promotion_discount_minor, "
        "return_against_branch_id, tax_rows_json, on_account_minor) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, "
        "?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, 'queued', ?30, ?30, ?31, ?32, ?33, ?34, ?35, ?36, ?37, ?38)",
        invoice.local_id, invoice.offline_number, invoice.is_return, invoice.return_against_local_id,
        invoice.return_against_erp, invoice.return_against_display, invoice.pos_profile, invoice.company,
        invoice.customer, invoice.customer_local_id, invoice.customer_name, invoice.customer_tax_id,
        invoice.posting_date, invoice.posting_time, invoice.currency, invoice.currency_precision,
        invoice.taxes_and_charges, total_qty, total, net_total, total_taxes, grand_total, rounding_adjustment,
        rounded_total, paid_amount, change_amount, breakdown, invoice.cashier, invoice.remarks, at,
        invoice.shift_local_id, bill_discount, loyalty_points, loyalty_amount, promotion_discount,
        invoice.return_against_branch_id, tax_rows, on_account);
  }));
  // Children follow the head because their rows point to it by local id. A null pointer tells the
  // helpers that no copy is wanted.
  TRY(insert_items(connection, invoice, p, stored ? &stored->lines : nullptr));
  TRY(insert_taxes(connection, invoice, p));
  TRY(insert_payments(connection, invoice, p, stored ? &stored->payments : nullptr));
  if (!stored) return {};

  // Filled only once every insert has gone through. The texts built above are moved in, which is
  // fine now that the statement that bound them has finished.
  StoredInvoice& head = stored->invoice;
  head.local_id = invoice.local_id;
  head.offline_number = invoice.offline_number;
  head.is_return = invoice.is_return;
  // The display text is preferred and the ERPNext name stands in for it; a sale that returns
  // nothing has neither.
  head.return_against = invoice.return_against_display ? invoice.return_against_display : invoice.return_against_erp;
  head.customer = invoice.customer;
  head.customer_local_id = invoice.customer_local_id;
  head.customer_name = invoice.customer_name;
  head.customer_tax_id = invoice.customer_tax_id;
  head.posting_date = invoice.posting_date;
  head.posting_time = invoice.posting_time;
  head.currency = invoice.currency;
  head.currency_precision = p;
  head.total_qty = std::move(total_qty);
  head.net_total_minor = net_total;
  head.total_taxes_minor = total_taxes;
  head.grand_total_minor = grand_total;
  head.rounding_adjustment_minor = rounding_adjustment;
  head.rounded_total_minor = rounded_total;
  head.change_amount_minor = change_amount;
  head.tax_breakdown_json = std::move(breakdown);
  head.cashier = invoice.cashier;
  head.remarks = invoice.remarks;
  // Has to match the literal state in the insert above.
  head.sync_state = SyncState::queued;
  head.created_at = std::move(at);
  head.shift_local_id = invoice.shift_local_id;
  head.taxes_and_charges = invoice.taxes_and_charges;
  head.bill_discount_minor = bill_discount;
  head.loyalty_points = loyalty_points;
  head.loyalty_amount_minor = loyalty_amount;
  head.promotion_discount_minor = promotion_discount;
  head.tax_rows_json = std::move(tax_rows);
  head.on_account_minor = on_account;
  return {};
}

// Records the server's answer and clears any earlier sync error. The first sync time is kept when
// the invoice is marked again. The two updates are separate statements, so outside a caller's
// transaction each commits by itself. A local id without a row in one of the tables changes
// nothing there and is not an error.
Result<void> mark_sales_invoice_synced(Connection& connection, std::string_view local_id, const SaleSyncResult& result,
                                       Instant now) {
  const std::string at = format_utc_millis(now);
  return sqlite_guarded([&] {
    connection.execute(
        "UPDATE sales_invoice SET erp_name = ?1, server_grand_total_minor = ?2, server_rounded_total_minor = ?3, "
        "server_modified = ?4, fawtara_status = ?5, sync_state = 'synced', sync_error = NULL, updated_at = ?6, "
        "synced_at = COALESCE(synced_at, ?6) WHERE local_id = ?7",
        result.erp_name, result.server_grand_total, result.server_rounded_total, result.server_modified,
        result.fawtara_status, at, local_id);
    // The hub's copy keeps its e-invoice status unless a new one came.
    connection.execute(
        "UPDATE branch_invoice SET erp_name = ?1, sync_state = 'synced', sync_error = NULL, "
        "fawtara_status = COALESCE(?2, fawtara_status), updated_at = ?3, synced_at = COALESCE(synced_at, ?3) "
        "WHERE local_id = ?4",
        result.erp_name, result.fawtara_status, at, local_id);
  });
}

// Sets the state in the till's table and in the hub's. `error` replaces the stored text whatever
// the state is, so passing none clears an old message.
Result<void> set_sales_invoice_sync_state(Connection& connection, std::string_view local_id, SyncState state,
                                          std::optional<std::string_view> error, Instant now) {
  const std::string at = format_utc_millis(now);
  return sqlite_guarded([&] {
    // ?1 is both the new state and the test for synced_at, which is filled on the first arrival at
    // 'synced' and then kept. An invoice synced at 10:00, refused, and synced again at 12:00 keeps
    // 10:00 there, while updated_at moves to 12:00.
    connection.execute(
        "UPDATE sales_invoice SET sync_state = ?1, sync_error = ?2, updated_at = ?3, "
        "synced_at = CASE WHEN ?1 = 'synced' THEN COALESCE(synced_at, ?3) ELSE synced_at END WHERE local_id = ?4",
        sync_state_text(state), error, at, local_id);
    connection.execute(
        "UPDATE branch_invoice SET sync_state = ?1, sync_error = ?2, updated_at = ?3, "
        "synced_at = CASE WHEN ?1 = 'synced' THEN COALESCE(synced_at, ?3) ELSE synced_at END WHERE local_id = ?4",
        sync_state_text(state), error, at, local_id);
  });
}

Result<std::optional<std::string>> sales_invoice_erp_name(Connection& connection, std::string_view local_id) {
  return sqlite_guarded([&] {
    const auto row = connection.query_row<std::optional<std::string>>(
        "SELECT erp_name FROM sales_invoice WHERE local_id = ?1", local_id);
    // An unknown invoice and one without an ERPNext name both give an empty value, so callers
    // cannot tell them apart by this.
    return row ? std::get<0>(*row) : std::nullopt;
  });
}

// Follows the same rules for state, error and first sync time as set_sales_invoice_sync_state, but
// receipts have a single table to update.
Result<void> set_account_receipt_sync_state(Connection& connection, std::string_view local_id, SyncState state,
                                            std::optional<std::string_view> error, Instant now) {
  const std::string at = format_utc_millis(now);
  return sqlite_guarded([&] {
    connection.execute(
        "UPDATE account_receipt SET sync_state = ?1, sync_error = ?2, updated_at = ?3, "
        "synced_at = CASE WHEN ?1 = 'synced' THEN COALESCE(synced_at, ?3) ELSE synced_at END WHERE local_id = ?4",
        sync_state_text(state), error, at, local_id);
  });
}

// Lists at most 50 synced invoices, posted no more than 14 days before the site's today, that
// still lack a closing status and were not checked since `checked_before`.
Result<std::vector<std::string>> invoices_due_for_einvoice_check(Connection& connection,
                                                                 std::string_view checked_before, Instant now) {
  TRY_ASSIGN(const auto device, load_device_profile(connection));
  // No device profile, or one with the switch off, means there is nothing to ask; that is an empty
  // list, not an error.
  if (!device || !device->fawtara) return std::vector<std::string>{};
  TRY_ASSIGN(const auto cached, Bootstrap::load_cached(connection));
  // Without a cached bootstrap the date is worked out from a default one.
  const std::string today = site_date_text(cached.value_or(Bootstrap{}), now);
  // The site's date is read as midnight UTC only to count calendar days: the 15th of a month gives
  // the 1st, and the first ten characters are the date again. The cutoff day itself is included.
  // This needs `today` in the form YYYY-MM-DD.
  const auto today_utc = parse_utc_millis(today + "T00:00:00.000Z");
  const std::string cutoff = format_utc_millis(*today_utc - std::chrono::days{14}).substr(0, 10);
  return sqlite_guarded([&] {
    std::vector<std::string> due;
    // IS NOT NULL sorts as 0 or 1, so invoices not yet checked come first, then those checked
    // longest ago. A null status needs its own test, because NOT IN gives null for it and would
    // drop the row.
    for (auto& [local_id] : connection.query<std::string>(
             "SELECT local_id FROM sales_invoice WHERE sync_state = 'synced' AND posting_date >= ?1 "
             "AND (fawtara_status IS NULL OR fawtara_status NOT IN (?2, ?3, ?4)) "
             "AND (fawtara_checked_at IS NULL OR fawtara_checked_at < ?5) "
             "ORDER BY fawtara_checked_at IS NOT NULL, fawtara_checked_at, created_at, offline_number LIMIT ?6",
             cutoff, "Accepted", "Accepted with warnings", "Rejected", checked_before, 50)) {
      due.push_back(std::move(local_id));
    }
    return due;
  });
}

// Walks the ids asked about, not the answers: an answer for an id outside `asked` is ignored, and
// of two answers for one id the first counts. Each id asked gets the new check time, answered or
// not, which keeps one silent invoice from holding the front of the queue.
Result<void> apply_einvoice_statuses(Connection& connection, std::span<const std::string> asked,
                                     std::span<const FawtaraStatusRecord> answers, Instant checked) {
  const std::string checked_at = format_utc_millis(checked);
  return sqlite_guarded([&] {
    // The batch is kept as a whole or not at all; after a failure no invoice is stamped and all of
    // them stay due.
    Transaction transaction(connection, TransactionKind::immediate);
    for (const std::string& local_id : asked) {
      const auto answer = std::ranges::find(answers, local_id, &FawtaraStatusRecord::local_id);
      if (answer != answers.end()) {
        // A field the answer leaves empty keeps its stored value, so a known status or document id
        // is not wiped by a later answer without one.
        connection.execute(
            "UPDATE sales_invoice SET fawtara_status = COALESCE(?1, fawtara_status), "
            "fawtara_document_id = COALESCE(?2, fawtara_document_id), fawtara_checked_at = ?3 WHERE local_id = ?4",
            answer->fawtara_status, answer->document_id, checked_at, local_id);
      } else {
        // Unanswered: it waits its turn again.
        connection.execute("UPDATE sales_invoice SET fawtara_checked_at = ?1 WHERE local_id = ?2", checked_at,
                           local_id);
      }
    }
    transaction.commit();
  });
}

}  // namespace pos
