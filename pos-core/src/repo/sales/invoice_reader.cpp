/*
 * Loads a stored invoice in separate queries: the header first, then its lines, payments and tax
 * rows, all found by the invoice's local id. The header carries the currency precision, which a
 * caller passes on to the other loaders so that their integer minor units become amounts at the
 * right scale. The row readers take columns by position, so each SELECT list and its reader must
 * change together. Values that cannot be held are thrown as SqliteError inside sqlite_guarded,
 * which turns them into an error result.
 */
#include "pos-core/src/repo/sales/invoice_reader.hpp"

#include <climits>
#include <utility>

#include <fmt/core.h>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/record.hpp"

namespace pos {

namespace {

// The header's columns, in the order of StoredInvoice.
constexpr std::string_view kInvoiceColumns =
    "local_id, offline_number, erp_name, is_return, COALESCE(return_against_display, return_against_erp), customer, "
    "customer_local_id, customer_name, customer_tax_id, posting_date, posting_time, currency, currency_precision, "
    "total_qty, net_total_minor, total_taxes_minor, grand_total_minor, rounding_adjustment_minor, "
    "rounded_total_minor, change_amount_minor, tax_breakdown_json, cashier, remarks, sync_state, sync_error, "
    "server_grand_total_minor, server_rounded_total_minor, created_at, shift_local_id, taxes_and_charges, "
    "bill_discount_minor, loyalty_points, loyalty_amount_minor, promotion_discount_minor, fawtara_status, "
    "fawtara_document_id, fawtara_checked_at, tax_rows_json, on_account_minor";

// SQLite's code for a value of the wrong kind: a stored number the reader
// cannot hold fails the query as a wrong column type does.
constexpr int kMismatch = 20;

// A stored decimal text; one that is no number counts as zero.
Decimal stored_decimal(const std::string& text) { return Decimal::parse(text).value_or(Decimal()); }

// Amounts can only be made at a precision a decimal holds; a stored one
// outside it is a damaged row, not a value to guess at.
void check_precision(std::int64_t precision) {
  // The test is made on the signed 64-bit value, before any narrowing: cast first, a stored -1
  // would become 4294967295.
  if (precision < 0 || precision > Decimal::kMaxScale) {
    throw SqliteError(kMismatch, fmt::format("currency precision {} out of range", precision));
  }
}

// The result is dereferenced without a test, so check_precision must have passed for this
// precision before the call; read_rows does that once for the whole query. For example, 12345
// minor units are 123.45 at precision 2 and 12.345 at precision 3.
Decimal minor_at(std::int64_t minor, std::uint32_t precision) {
  return *Decimal::from_minor_units(minor, precision);  // exact for any precision checked above
}

// Reads the full 64-bit value before narrowing it, so that a stored 2147483648 fails the query
// with its number in the message and does not wrap to a negative line number.
std::int32_t int32_column(const Row& row, int index) {
  const auto value = row.get<std::int64_t>(index);
  if (value < INT32_MIN || value > INT32_MAX)
    throw SqliteError(kMismatch, fmt::format("line number {} out of range", value));
  return static_cast<std::int32_t>(value);
}

// Text that does not parse, or that does not read as a list of strings, gives an empty list and
// not an error, so a damaged value here does not keep the rest of the line from loading.
std::vector<std::string> stored_names(const std::string& text) {
  auto value = parse_json(text);
  if (!value) return {};
  return read_list(*value, read_string).value_or(std::vector<std::string>{});
}

// The indexes follow kInvoiceColumns, where the COALESCE expression counts as one column, number
// 4. A column added in the middle shifts every index after it; one added at the end would be 39.
// Amounts stay integers here, unlike in read_line, which makes decimals of them.
StoredInvoice read_invoice(const Row& row) {
  // Read and checked ahead of the other columns, because the cast to an unsigned type below is
  // only valid for a precision in range.
  const std::int64_t precision = row.get<std::int64_t>(12);
  check_precision(precision);
  return StoredInvoice{
      .local_id = row.get<std::string>(0),
      .offline_number = row.get<std::string>(1),
      .erp_name = row.get<std::optional<std::string>>(2),
      .is_return = row.get<std::int64_t>(3) != 0,
      .return_against = row.get<std::optional<std::string>>(4),
      .customer = row.get<std::optional<std::string>>(5),
      .customer_local_id = row.get<std::optional<std::string>>(6),
      .customer_name = row.get<std::string>(7),
      .customer_tax_id = row.get<std::optional<std::string>>(8),
      .posting_date = row.get<std::string>(9),
      .posting_time = row.get<std::string>(10),
      .currency = row.get<std::string>(11),
      .currency_precision = static_cast<std::uint32_t>(precision),
      .total_qty = row.get<std::string>(13),
      .net_total_minor = row.get<std::int64_t>(14),
      .total_taxes_minor = row.get<std::int64_t>(15),
      .grand_total_minor = row.get<std::int64_t>(16),
      .rounding_adjustment_minor = row.get<std::int64_t>(17),
      .rounded_total_minor = row.get<std::int64_t>(18),
      .change_amount_minor = row.get<std::int64_t>(19),
      .tax_breakdown_json = row.get<std::string>(20),
      .cashier = row.get<std::string>(21),
      .remarks = row.get<std::optional<std::string>>(22),
      .sync_state = sync_state_from_stored(row.get<std::string>(23)),
      .sync_error = row.get<std::optional<std::string>>(24),
      .server_grand_total_minor = row.get<std::optional<std::int64_t>>(25),
      .server_rounded_total_minor = row.get<std::optional<std::int64_t>>(26),
      .created_at = row.get<std::string>(27),
      .shift_local_id = row.get<std::optional<std::string>>(28),
      .taxes_and_charges = row.get<std::optional<std::string>>(29),
      .bill_discount_minor = row.get<std::int64_t>(30),
      .loyalty_points = row.get<std::int64_t>(31),
      .loyalty_amount_minor = row.get<std::int64_t>(32),
      .promotion_discount_minor = row.get<std::int64_t>(33),
      .fawtara_status = row.get<std::optional<std::string>>(34),
      .fawtara_document_id = row.get<std::optional<std::string>>(35),
      .fawtara_checked_at = row.get<std::optional<std::string>>(36),
      .tax_rows_json = row.get<std::optional<std::string>>(37),
      .on_account_minor = row.get<std::int64_t>(38),
  };
}

// Relies on read_rows having checked `precision`, since each minor_at call here depends on it.
// Quantities, factors and percentages are stored as decimal text and fall back to zero, whereas
// money is stored as integers and scaled.
StoredInvoiceLine read_line(const Row& row, std::uint32_t precision) {
  const auto against = row.get<std::optional<std::int64_t>>(15);
  return StoredInvoiceLine{
      .line_no = int32_column(row, 0),
      .item_code = row.get<std::string>(1),
      .item_name = row.get<std::string>(2),
      .item_name_ar = row.get<std::optional<std::string>>(3),
      .qty = stored_decimal(row.get<std::string>(4)),
      .uom = row.get<std::string>(5),
      .conversion_factor = stored_decimal(row.get<std::string>(6)),
      .price_list_rate = minor_at(row.get<std::int64_t>(7), precision),
      .discount_percentage = stored_decimal(row.get<std::string>(8)),
      .rate = minor_at(row.get<std::int64_t>(9), precision),
      .amount = minor_at(row.get<std::int64_t>(10), precision),
      .net_amount = minor_at(row.get<std::int64_t>(11), precision),
      .tax_amount = minor_at(row.get<std::int64_t>(12), precision),
      .tax_rate = stored_decimal(row.get<std::string>(13)),
      .item_tax_template = row.get<std::optional<std::string>>(14),
      .against_line_no = against ? std::optional(int32_column(row, 15)) : std::nullopt,
      .bill_discount = minor_at(row.get<std::int64_t>(16), precision),
      .pricing_rules = stored_names(row.get<std::string>(17)),
      .is_free_item = row.get<std::int64_t>(18) != 0,
      .batch_no = row.get<std::optional<std::string>>(19),
      .batch_expiry = row.get<std::optional<std::string>>(20),
      .tax_code = row.get<std::optional<std::string>>(21),
  };
}

// Every row of the invoice's query, read at `precision`.
template <class Reader>
auto read_rows(Connection& connection, std::string_view sql, std::string_view local_id, std::uint32_t precision,
               Reader&& reader) {
  // The precision check sits inside the guard because it throws; outside, the exception would
  // escape to the caller in place of an error result. It also runs before the query, so a bad
  // precision fails even for an invoice that has no rows.
  return sqlite_guarded([&] {
    check_precision(precision);
    // The element type is whatever the reader returns, so one loop serves lines, payments and tax
    // rows. The reader must copy what it needs from the row, because the next step moves the
    // statement on.
    std::vector<decltype(reader(std::declval<const Row&>(), precision))> out;
    auto statement = connection.prepare(sql);
    // One value is bound, so each query passed in must have the invoice's local id as its only
    // parameter.
    statement.bind(local_id);
    while (statement.step()) out.push_back(reader(statement.row(), precision));
    return out;
  });
}

}  // namespace

Result<std::optional<StoredInvoice>> load_sales_invoice(Connection& connection, std::string_view local_id) {
  // Formatted once, on the first call, and reused afterwards; the text depends on nothing but the
  // constant column list.
  static const std::string sql = fmt::format("SELECT {} FROM sales_invoice WHERE local_id = ?1", kInvoiceColumns);
  return sqlite_guarded([&]() -> std::optional<StoredInvoice> {
    auto statement = connection.prepare(sql);
    statement.bind(local_id);
    // No row is a successful result holding none, which keeps an unknown id apart from a failed
    // read.
    if (!statement.step()) return std::nullopt;
    return read_invoice(statement.row());
  });
}

Result<bool> sales_invoice_exists(Connection& connection, std::string_view local_id) {
  return sqlite_guarded([&] {
    // The selected 1 is a placeholder; only the presence of a row decides the answer, so a header
    // with damaged columns still counts as existing.
    return connection.query_row<std::int64_t>("SELECT 1 FROM sales_invoice WHERE local_id = ?1", local_id).has_value();
  });
}

Result<std::vector<StoredInvoiceLine>> load_invoice_lines(Connection& connection, std::string_view local_id,
                                                          std::uint32_t precision) {
  // The select list must match the indexes in read_line, from line_no at 0 to tax_code at 21. An
  // unknown invoice and one without lines both give an empty vector; sales_invoice_exists tells
  // them apart.
  return read_rows(connection,
                   "SELECT line_no, item_code, item_name, item_name_ar, qty, uom, conversion_factor, "
                   "price_list_rate_minor, discount_percentage, rate_minor, amount_minor, net_amount_minor, "
                   "tax_amount_minor, tax_rate, item_tax_template, against_line_no, bill_discount_minor, "
                   "pricing_rules, is_free_item, batch_no, batch_expiry, tax_code FROM sales_invoice_item "
                   "WHERE invoice_local_id = ?1 ORDER BY line_no",
                   local_id, precision, read_line);
}

Result<std::vector<InvoicePayment>> load_invoice_payments(Connection& connection, std::string_view local_id,
                                                          std::uint32_t precision) {
  // Rows are sorted by idx, which is not selected and so is not available to the caller other than
  // as the order of the vector.
  return read_rows(connection,
                   "SELECT mode_of_payment, amount_minor, tendered_minor, reference, card_last4 "
                   "FROM sales_invoice_payment WHERE invoice_local_id = ?1 ORDER BY idx",
                   local_id, precision, [](const Row& row, std::uint32_t p) {
                     // Both amounts go through format_minor at the precision handed on by
                     // read_rows, where the line and tax readers make Decimal values with
                     // minor_at.
                     return InvoicePayment{.mode_of_payment = row.get<std::string>(0),
                                           .amount = format_minor(row.get<std::int64_t>(1), p),
                                           .tendered = format_minor(row.get<std::int64_t>(2), p),
                                           .reference = row.get<std::optional<std::string>>(3),
                                           .card_last4 = row.get<std::optional<std::string>>(4)};
                   });
}

Result<std::vector<InvoiceTaxRow>> load_invoice_tax_rows(Connection& connection, std::string_view local_id,
                                                         std::uint32_t precision) {
  return read_rows(connection,
                   "SELECT account_head, description, rate, tax_amount_minor FROM sales_invoice_tax "
                   "WHERE invoice_local_id = ?1 ORDER BY idx",
                   local_id, precision, [](const Row& row, std::uint32_t p) {
                     // The rate is decimal text and ignores the precision, while the tax amount is
                     // in minor units and needs it.
                     return InvoiceTaxRow{.account_head = row.get<std::string>(0),
                                          .description = row.get<std::string>(1),
                                          .rate = stored_decimal(row.get<std::string>(2)),
                                          .tax_amount = minor_at(row.get<std::int64_t>(3), p)};
                   });
}

}  // namespace pos
