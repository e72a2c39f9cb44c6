#pragma once

// A till's pushed Sales Invoice payload, as the hub keeps it verbatim, read
// back key by key into the lines of a stored invoice. Nothing here fails: a
// missing or unusable value reads as its default.

#include <span>
#include <vector>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/pricing/domain.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"

namespace pos {

// The payload's `items`; none when the payload is not an object or `items`
// is not a list.
std::span<const JsonValue> payload_items(const JsonValue& payload);

// One line per item, in order, priced at the item's own rate.
std::vector<TaxedLine> payload_tax_lines(std::span<const JsonValue> items);

// The items paired with the taxes computed for them (the shorter list sets
// the count), their names, tax codes and batch expiries looked up locally; a
// failed look-up leaves the value out.
std::vector<NewInvoiceItem> payload_invoice_lines(std::span<const JsonValue> items, std::span<const LineTaxes> taxes,
                                                  Connection& connection);

// The payload's `loyalty` when the amount it redeems is not 0; else none.
const JsonValue* loyalty_if_nonzero(const JsonValue* loyalty);

}  // namespace pos
