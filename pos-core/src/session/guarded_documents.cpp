/*
 * Works out the lines a return may take back and the rows a recorded sale stores. For a return,
 * each stored line is paired with a server line where a server copy is given, and the till's own
 * count of returned quantity is merged with the server's. For a sale, a first pass turns cart
 * lines into rows, splitting them by batch, and a second pass numbers the rows and links them to
 * their parents, which needs the finished row list.
 */
#include "pos-core/src/session/guarded_documents.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/repo/catalog.hpp"

namespace pos {
namespace {

// The server's line of the same number and item, else its first of the item.
const ServerInvoiceItem* paired_server_line(const ServerInvoice& server, const NewInvoiceItem& line) {
  const auto same_item = [&](const ServerInvoiceItem& item) { return item.item_code == line.item_code; };
  const auto exact = std::ranges::find_if(
      server.items, [&](const ServerInvoiceItem& item) { return item.idx == line.line_no && same_item(item); });
  // A matching number alone does not pair a line; the item must agree too. The returned pointer
  // goes into server.items, so it lasts no longer than the server invoice.
  if (exact != server.items.end()) return &*exact;
  const auto first = std::ranges::find_if(server.items, same_item);
  return first != server.items.end() ? &*first : nullptr;
}

Result<Decimal> already_returned(const ReturnedQty& local, const ServerInvoiceItem* paired, bool server_known) {
  if (!server_known) return local.returned;
  // If this till returned 3, of which 1 is unsynced, and the server counts 4, then 4 + 1 = 5 are
  // returned. If the server copy is behind and counts 0, the sum is 1 and the till's own 3 wins.
  // An unpaired line counts 0 on the server side.
  TRY_ASSIGN(const Decimal counted,
             returned_with_branch(paired != nullptr ? paired->returned_qty : Decimal(), local.returned_unsynced));
  return std::max(local.returned, counted);
}

}  // namespace

Result<std::vector<ReturnCandidate>> return_candidate_lines(Connection& connection,
                                                            std::span<const NewInvoiceItem> lines,
                                                            const std::optional<ServerInvoice>& server,
                                                            const std::map<std::int64_t, ReturnedQty>& returned) {
  std::vector<ReturnCandidate> out;
  out.reserve(lines.size());
  for (const NewInvoiceItem& line : lines) {
    ReturnCandidate candidate{.line = line};
    const ServerInvoiceItem* paired = server ? paired_server_line(*server, line) : nullptr;
    if (paired != nullptr) candidate.row_name = paired->row_name;

    const auto local = returned.find(line.line_no);
    TRY_ASSIGN(candidate.returned,
               already_returned(local != returned.end() ? local->second : ReturnedQty{}, paired, server.has_value()));

    // The lookup fills the candidate's copy of the line, not the caller's. An item that is not
    // found leaves the template empty.
    if (!candidate.line.item_tax_template) {
      TRY_ASSIGN(const auto item, item_by_code(connection, line.item_code));
      if (item) candidate.line.item_tax_template = item->item_tax_template;
    }
    out.push_back(std::move(candidate));
  }
  return out;
}

namespace {

// Leaves line_no, parent_line_no and the batch fields for build_invoice_items to fill. Quantity
// and bill discount are those of the whole line, so the rows of a split line have to correct them.
NewInvoiceItem row_of(const SaleLine& line, const LineTaxes& result, const std::optional<std::string>& warehouse) {
  return NewInvoiceItem{.item_code = line.item_code,
                        .item_name = line.item_name,
                        .item_name_ar = line.item_name_ar,
                        .qty = line.qty,
                        .uom = line.uom,
                        .conversion_factor = line.conversion_factor,
                        .price_list_rate = line.price_list_rate,
                        .discount_percentage = line.discount_percentage,
                        .rate = result.rate,
                        .amount = result.amount,
                        .net_amount = result.net_amount,
                        .tax_amount = result.tax_amount,
                        .tax_rate = result.tax_rate,
                        .item_tax_template = line.item_tax_template,
                        .warehouse = warehouse,
                        .bill_discount = line.bill_discount,
                        .pricing_rules = line.pricing_rules,
                        .is_free_item = line.is_free_item,
                        .tax_code = line.tax_code,
                        .notes = line.notes};
}

}  // namespace

Result<std::vector<NewInvoiceItem>> build_invoice_items(std::span<const SaleLine> lines,
                                                        std::span<const LineTaxes> results,
                                                        std::span<const std::vector<LineTaxes>> batch_results,
                                                        const std::optional<std::string>& warehouse) {
  const std::size_t count = std::min({lines.size(), results.size(), batch_results.size()});
  std::vector<NewInvoiceItem> rows;
  // The row number of each cart line's first row, by the line's index in the cart.
  std::vector<std::optional<std::int64_t>> first_row(count);
  // The cart line each row came from.
  std::vector<const SaleLine*> origin;
  // A row a line, or more when a line is split into batches.
  rows.reserve(count);
  origin.reserve(count);

  const auto add = [&](std::size_t k, NewInvoiceItem item) {
    if (!first_row[k]) first_row[k] = static_cast<std::int64_t>(rows.size() + 1);
    rows.push_back(std::move(item));
    origin.push_back(&lines[k]);
  };

  for (std::size_t k = 0; k < count; ++k) {
    const SaleLine& line = lines[k];
    // A line with a single batch takes its amounts from the line results and keeps the line's own
    // quantity; batch_results[k] is not read.
    if (line.batches.size() < 2) {
      NewInvoiceItem item = row_of(line, results[k], warehouse);
      if (!line.batches.empty()) {
        item.batch_no = line.batches.front().batch_no;
        item.batch_expiry = line.batches.front().expiry_date;
      }
      add(k, std::move(item));
      continue;
    }
    // With 3 batches and 2 results, 2 rows come out; with no results there are none, and
    // first_row[k] stays empty.
    const std::size_t parts = std::min(line.batches.size(), batch_results[k].size());
    for (std::size_t b = 0; b < parts; ++b) {
      const BatchAllocation& batch = line.batches[b];
      NewInvoiceItem item = row_of(line, batch_results[k][b], warehouse);
      TRY_ASSIGN(item.qty, parse_decimal_field(batch.qty, fmt::format("Batch {} quantity", batch.batch_no)));
      item.batch_no = batch.batch_no;
      item.batch_expiry = batch.expiry_date;
      // The line's bill discount is counted once, on its first row.
      if (b > 0) item.bill_discount = Decimal();
      add(k, std::move(item));
    }
  }

  for (std::size_t r = 0; r < rows.size(); ++r) {
    rows[r].line_no = static_cast<std::int64_t>(r + 1);
    if (const auto parent = origin[r]->parent_position; parent && *parent >= 1 && *parent <= count) {
      rows[r].parent_line_no = first_row[*parent - 1];
    }
  }
  return rows;
}

}  // namespace pos
