#pragma once

// The tax rows of a stored invoice, one per tax and rate: as stored with it,
// or rebuilt from its tax rows and lines when the invoice predates them or
// they do not read. Reads only, inside the caller's database job.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/pricing/domain.hpp"
#include "pos-core/src/records/bootstrap/taxes.hpp"
#include "pos-core/src/repo/sales/invoice_reader.hpp"

namespace pos {

// `stored_json` when it reads as a list of rows (an empty one included);
// else one tax split by the lines' rates so the rows add up to the booked
// tax, or one row per stored tax over the whole net total.
Result<std::vector<TaxRowTotal>> tax_rows_for_invoice(Connection& connection, std::string_view local_id,
                                                      const std::optional<std::string>& stored_json,
                                                      std::span<const StoredInvoiceLine> lines,
                                                      std::uint32_t precision);

// The rebuild alone, from the invoice's stored taxes and lines; "amount out
// of range" when a sum leaves the decimal's range.
Result<std::vector<TaxRowTotal>> rebuild_tax_rows(std::span<const InvoiceTaxRow> taxes,
                                                  std::span<const StoredInvoiceLine> lines, std::uint32_t precision);

// Computed tax rows and rate groups as shown: rates as plain decimals, money
// at exactly `precision` places.
std::vector<TaxRowTotal> tax_row_texts(std::span<const TaxRowShare> rows, std::uint32_t precision);
std::vector<TaxBreakdownRow> breakdown_texts(std::span<const RateBreakdown> rows, std::uint32_t precision);

}  // namespace pos
