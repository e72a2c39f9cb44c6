/*
 * Turns the outcome of pricing into the records a new invoice is stored with. One function pairs
 * stored tax rows with their totals by position; the other copies profile fields and totals into
 * an invoice head, taking its tax rows from `taxes` as they are.
 */
#include "pos-core/src/service/invoice_taxes.hpp"

#include <fmt/format.h>

#include "pos-core/src/base/time_zone.hpp"
#include "pos-core/src/base/uuid.hpp"

namespace pos {

Result<std::vector<NewInvoiceTax>> invoice_tax_rows(std::span<const StoredTax> rows,
                                                    std::span<const Decimal> row_totals) {
  // Surplus totals pass and are ignored, since the loop runs over the rows. With 2 rows and 1
  // total the call ends here, before row_totals[1] would be read past the span's end.
  if (row_totals.size() < rows.size()) {
    return std::unexpected(CoreError::database(
        fmt::format("internal error: {} tax rows but {} tax totals", rows.size(), row_totals.size())));
  }
  std::vector<NewInvoiceTax> out;
  out.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    out.push_back({.idx = static_cast<std::int64_t>(i + 1),
                   .charge_type = "On Net Total",
                   .account_head = rows[i].account_head,
                   .description = rows[i].description,
                   .rate = rows[i].rate,
                   .included_in_print_rate = rows[i].included_in_print_rate,
                   .tax_amount = row_totals[i]});
  }
  return out;
}

NewSalesInvoice invoice_head(const Bootstrap& bootstrap, std::uint32_t precision, const InvoiceTaxes& taxes,
                             std::chrono::local_seconds local, Instant now) {
  // The id is made from `now` and the posting texts from `local`, so a caller has to pass one
  // moment in both forms to keep them in step.
  return NewSalesInvoice{.local_id = new_uuid_v7(now),
                         .pos_profile = bootstrap.profile.name,
                         .company = bootstrap.profile.company,
                         .posting_date = wall_date_text(local),
                         .posting_time = wall_time_text(local),
                         .currency = bootstrap.profile.currency,
                         .currency_precision = static_cast<std::int32_t>(precision),
                         .total_qty = taxes.total_qty,
                         .total = taxes.total,
                         .net_total = taxes.net_total,
                         .total_taxes = taxes.total_taxes,
                         .grand_total = taxes.grand_total,
                         .rounding_adjustment = taxes.rounding_adjustment,
                         .rounded_total = taxes.rounded_total,
                         .breakdown = taxes.breakdown,
                         .tax_rows = taxes.tax_rows};
}

}  // namespace pos
