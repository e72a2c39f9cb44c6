#include "pos-core/src/service/invoice_taxes.hpp"

#include <fmt/format.h>

namespace pos {

Result<std::vector<NewInvoiceTax>> invoice_tax_rows(std::span<const StoredTax> rows,
                                                    std::span<const Decimal> row_totals) {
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

}  // namespace pos
