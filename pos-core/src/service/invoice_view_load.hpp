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
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/promotions.hpp"
#include "pos-core/src/records/invoice_view.hpp"
#include "pos-core/src/records/quoted_line.hpp"
#include "pos-core/src/repo/invoice_reader.hpp"

namespace pos {

// None when the invoice does not exist; callers say "Invoice not found".
Result<std::optional<InvoiceView>> load_invoice_view(Connection& connection, std::string_view local_id);

// A stored line with the promotions its pricing rules stand for.
using PromotedInvoiceLine = std::pair<StoredInvoiceLine, std::vector<AppliedPromotion>>;

// One view per stored line, in order: quantities and rates without trailing
// zeros, money with exactly `precision` decimals, and the line's batch (when
// it names one) flagged near expiry within `near_expiry_days` of
// `posting_date`.
std::vector<QuotedLine> build_invoice_line_views(std::span<const PromotedInvoiceLine> lines, std::uint32_t precision,
                                                 std::string_view posting_date, std::uint32_t near_expiry_days);

// Consecutive views of one item that a batch allocation split, shown as one
// line listing their batches: a view with a single batch not yet listed folds
// into the batch-carrying view before it when both are priced alike (unit,
// rates, discount, tax, free-item flag and promotions); money sums at
// `precision`.
std::vector<QuotedLine> merge_batch_split_lines(std::vector<QuotedLine> views, std::uint32_t precision);

struct LineSums {
  Decimal subtotal{};
  Decimal line_discount{};
};

// The subtotal of the lines (their amounts with the bill discount they took)
// and their discounts against the price list; `promotions` pairs with
// `lines` by position.
Result<LineSums> line_sums(std::span<const StoredInvoiceLine> lines, std::span<const LinePromotions> promotions,
                           std::uint32_t precision);

}  // namespace pos
