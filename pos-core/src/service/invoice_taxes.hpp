#pragma once

// The tax rows an invoice is stored with, built from the tax rows it was
// priced with and what each of them took.

#include <span>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/repo/sales_invoice.hpp"
#include "pos-core/src/tax_template.hpp"

namespace pos {

// One "On Net Total" row per tax row, numbered from 1, with the total at the
// same position. Fewer totals than rows means the pricing went wrong: a
// database-kind error rather than a row stored with a made-up 0.
Result<std::vector<NewInvoiceTax>> invoice_tax_rows(std::span<const StoredTax> rows,
                                                    std::span<const Decimal> row_totals);

}  // namespace pos
