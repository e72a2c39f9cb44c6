#pragma once

// The JSON document a recorded sale or return sends to the back office as its
// "Sales Invoice" "submit" event; the outbox stores it in canonical form.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/records/staff/approval.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"

namespace pos {

// A sale with an amount on account names the back office's modification time
// of its customer as the till last pulled it: that time, trimmed; none for
// anything else.
std::optional<std::string_view> credit_customer_as_of(const NewSalesInvoice& invoice,
                                                      const std::optional<std::string>& customer_server_modified);

// The document's canonical text, written straight from the invoice.
// `local_only_customer` is the customer's local id while it has no
// back-office name yet; `credit_customer_as_of` is added when given, and a
// manager's approval of the return action as "approval" (any other approval
// adds nothing).
std::string invoice_payload_json(const NewSalesInvoice& invoice, const std::optional<std::string>& local_only_customer,
                                 std::optional<std::string_view> credit_customer_as_of,
                                 const std::optional<Approval>& approval = std::nullopt);

}  // namespace pos
