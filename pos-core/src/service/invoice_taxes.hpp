#pragma once

// The tax rows an invoice is stored with, built from the tax rows it was
// priced with and what each of them took.

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/pricing/domain.hpp"
#include "pos-core/src/pricing/tax_template.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"

namespace pos {

// One "On Net Total" row per tax row, numbered from 1, with the total at the
// same position. Fewer totals than rows means the pricing went wrong: a
// database-kind error rather than a row stored with a made-up 0.
Result<std::vector<NewInvoiceTax>> invoice_tax_rows(std::span<const StoredTax> rows,
                                                    std::span<const Decimal> row_totals);

// What every new invoice, sale or return, takes alike: a new id, the outlet
// profile's name, company and currency, the posting date and time on the
// site's wall clock, and the totals its pricing came to. The caller fills
// the rest.
NewSalesInvoice invoice_head(const Bootstrap& bootstrap, std::uint32_t precision, const InvoiceTaxes& taxes,
                             std::chrono::local_seconds local, Instant now);

}  // namespace pos
