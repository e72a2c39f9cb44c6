#pragma once

// Documents the guarded sales commands work on: the candidate lines of a
// return, and the rows a recorded sale stores. Each runs on its caller's
// connection inside its caller's database job.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/pricing/domain.hpp"
#include "pos-core/src/records/sales/quoted_line.hpp"
#include "pos-core/src/records/sales/server_invoice.hpp"
#include "pos-core/src/repo/sales/returns.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"

namespace pos {

// One line of a sale being returned, with what was already taken back of it.
struct ReturnCandidate {
  NewInvoiceItem line{};                  // as stored; a missing tax template is the item's current one
  std::optional<std::string> row_name{};  // the back office's row of the line, when paired
  Decimal returned{};                     // never negative
};

// One candidate per stored line, in the same order. A line is paired with the
// server's line of the same number and item, else its first line of the same
// item. Already returned is the larger of this till's returns of the line and
// what the server counts (its figure without sign) plus this till's returns it
// has not seen yet; the server copy leaves those out. Without a server copy
// only this till's returns count. Database errors pass through.
Result<std::vector<ReturnCandidate>> return_candidate_lines(Connection& connection,
                                                            std::span<const NewInvoiceItem> lines,
                                                            const std::optional<ServerInvoice>& server,
                                                            const std::map<std::int64_t, ReturnedQty>& returned);

// One priced line of a cart as a sale records it.
struct SaleLine {
  // The position in the cart, from 1, of the line a modifier or free item belongs to.
  std::optional<std::size_t> parent_position{};
  std::string item_code{};
  std::string item_name{};
  std::optional<std::string> item_name_ar{};
  std::optional<std::string> tax_code{};
  Decimal qty{};
  std::string uom{};
  Decimal conversion_factor{};
  Decimal price_list_rate{};
  Decimal discount_percentage{};
  Decimal bill_discount{};  // the line's share of the bill discount
  std::optional<std::string> item_tax_template{};
  std::vector<std::string> pricing_rules{};
  bool is_free_item = false;
  std::optional<std::string> notes{};
  std::vector<BatchAllocation> batches{};  // quantities in the line's unit

  bool operator==(const SaleLine&) const = default;
};

// The stored rows of as many lines as the shortest of the three lists: `results` the
// line results and `batch_results` each line's per-batch results, as
// compute_split_invoice_taxes gives them. A line of one batch or none is one
// row; a line over several batches is one row per batch, as far as its batch
// results go, each with that batch's quantity and amounts, the first carrying
// the line's bill discount. A parent line that gave no row leaves the
// reference empty. Rows are numbered 1, 2, 3 ... in order, each with its
// line's notes and the first row of its parent line. A batch quantity that is
// no number is a validation error.
Result<std::vector<NewInvoiceItem>> build_invoice_items(std::span<const SaleLine> lines,
                                                        std::span<const LineTaxes> results,
                                                        std::span<const std::vector<LineTaxes>> batch_results,
                                                        const std::optional<std::string>& warehouse);

}  // namespace pos
