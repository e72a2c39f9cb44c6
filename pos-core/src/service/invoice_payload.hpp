#pragma once

// The JSON document a recorded sale or return sends to the back office as its
// "Sales Invoice" "submit" event; the outbox stores it in canonical form.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pos-core/src/json/value.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"

namespace pos {

// `local_only_customer` is the customer's local id while it has no back-office
// name yet.
JsonValue build_invoice_payload(const NewSalesInvoice& invoice, const std::optional<std::string>& local_only_customer);

// The rows whose applied amount is not zero, in row order.
JsonValue payload_payments(std::span<const NewInvoicePayment> payments, std::uint32_t precision);

// A sale with an amount on account names the back office's modification time
// of its customer as the till last pulled it; anything else is left as it is.
void add_credit_customer_as_of(JsonValue& payload, const NewSalesInvoice& invoice,
                               const std::optional<std::string>& customer_server_modified);

// The time add_credit_customer_as_of adds; none where it adds nothing.
std::optional<std::string_view> credit_customer_as_of(const NewSalesInvoice& invoice,
                                                      const std::optional<std::string>& customer_server_modified);

// The canonical text of build_invoice_payload's document, with
// `credit_customer_as_of` added when given, written straight from the invoice.
std::string invoice_payload_json(const NewSalesInvoice& invoice, const std::optional<std::string>& local_only_customer,
                                 std::optional<std::string_view> credit_customer_as_of);

}  // namespace pos
