#pragma once

// The display-ready view of one stored invoice or return, as the interface
// shows it, reprints print it and the sales documents answer it: every amount
// at the invoice's own precision, batch-split lines shown as one, the line
// discounts against the price list, loyalty shown as a payment, and the tax
// rows. Reads only, inside the caller's database job.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/bootstrap/taxes.hpp"
#include "pos-core/src/records/sales/invoice_view.hpp"
#include "pos-core/src/records/sales/quoted_line.hpp"
#include "pos-core/src/repo/sales/invoice_reader.hpp"
#include "pos-core/src/service/priced_line.hpp"

namespace pos {

// None when the invoice does not exist; callers say "Invoice not found".
Result<std::optional<InvoiceView>> load_invoice_view(Connection& connection, std::string_view local_id);

// An invoice's tax rows and rate groups as its stored columns read back, for
// a caller that holds them already: the sale that has just written them.
struct ShownTaxes {
  std::vector<TaxRowTotal> tax_rows{};
  std::vector<TaxBreakdownRow> breakdown{};
};

struct LineSums {
  Decimal subtotal{};
  Decimal line_discount{};
};

// A stored invoice's lines as they show, with their sums.
struct InvoiceLinesShown {
  std::vector<QuotedLine> views;
  LineSums sums;
};

// The view of an invoice from its rows as they read back, under the cached
// POS profile `profile` (none when there is none): what `load_invoice_view`
// answers once it has read them. `taxes`, when given, stands for what the
// head's tax columns read as, and `lines` for what `show_invoice_lines` shows
// of the rows.
Result<InvoiceView> stored_invoice_view(Connection& connection, StoredSalesInvoice stored, const Bootstrap* profile,
                                        std::optional<ShownTaxes> taxes = std::nullopt,
                                        std::optional<InvoiceLinesShown> lines = std::nullopt);

// A stored line with the promotions its pricing rules stand for.
using PromotedInvoiceLine = std::pair<StoredInvoiceLine, std::vector<AppliedPromotion>>;

// The line in the shape the cart's line view is made from, so a stored or
// pushed line shows exactly as it did when it was priced: quantities and rates
// without trailing zeros, money at `precision`, its one batch flagged near
// expiry as `near_expiry_days` says from `posting_date`.
QuotedLine invoice_line_view(const PromotedInvoiceLine& promoted, std::uint32_t precision,
                             std::string_view posting_date, std::uint32_t near_expiry_days);

// Consecutive views of one item that a batch allocation split, shown as one
// line listing their batches: a view with a single batch not yet listed folds
// into the batch-carrying view before it when both are priced alike (item,
// unit and its conversion factor, rates, discount, tax rate and code,
// free-item flag and promotions). Sums are read back from the texts.
std::vector<QuotedLine> merge_batch_lines(std::vector<QuotedLine> views, std::uint32_t precision);

// One view per stored line, with the promotions its pricing rules stand for
// (described in `currency`): quantities and rates without trailing zeros,
// money with exactly `precision` decimals, a batch flagged near expiry as the
// settings say from `posting_date`, then merged by `merge_batch_lines`. The
// sums are the subtotal of
// the lines (their amounts with the bill discount they took) and their
// discounts against the price list. Fails with the errors of the promotions
// and settings reads.
Result<InvoiceLinesShown> show_invoice_lines(Connection& connection, std::span<const StoredInvoiceLine> lines,
                                             const CurrencyRules& currency, std::uint32_t precision,
                                             std::string_view posting_date);

// What `show_invoice_lines` shows of `rows`, the rows a sale has just written
// from its priced `lines`, made from the views pricing gave them (`views`, one
// per line): the promotions and batches the lines were priced with stand for
// the ones the rows name. None when the rows are not one per line (a line
// split over batches), for `show_invoice_lines` to show. Fails when a sum
// leaves the decimal's range.
Result<std::optional<InvoiceLinesShown>> priced_invoice_lines(std::span<const PricedLine> lines,
                                                              std::vector<QuotedLine> views,
                                                              std::span<const StoredInvoiceLine> rows,
                                                              std::uint32_t precision);

}  // namespace pos
