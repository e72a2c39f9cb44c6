#pragma once

// The hub's answers to its terminals for documents they do not hold:
// "hub.get_invoice", "hub.list_shifts" and the open bills of a House Account
// customer.

#include <optional>
#include <span>
#include <string>

#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/erp/open_invoice.hpp"
#include "pos-core/src/records/sales/invoice_view.hpp"
#include "pos-core/src/records/sales/shift_summary_view.hpp"

namespace pos {

// {"device_short": the recording till's short code or null, "invoice": the view}.
JsonValue hub_invoice_answer_json(const InvoiceView& invoice, const std::optional<std::string>& device_short);

// One object per shift, in the order given.
JsonValue hub_shift_list_json(std::span<const ShiftSummaryView> shifts);

// The `invoices` member of "credit.get_open_invoices": snake_case rows in the
// order given, amounts as decimal text, `pending` present (true) only on
// pending bills.
JsonValue hub_open_invoice_rows_json(std::span<const OpenInvoiceRow> rows);

}  // namespace pos
