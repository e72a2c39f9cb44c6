/*
 * Builds a sales invoice in memory for tests: one function makes the item lines, the other adds
 * fixed header, total and payment values around them. Nothing is computed from the lines, so the
 * totals must be kept in step with them by hand.
 */
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/repo/sales_invoice.hpp"
#include "pos-core/tests/support/decimal_text.hpp"

namespace pos::testing {

// The one amount fills the list rate, rate, amount and net amount alike, so the line multiplies
// out only at quantity 1; with "2" and "2.000" the amount would still be 2.000.
inline NewInvoiceItem sale_line(std::int64_t line_no, std::string_view qty, std::string_view amount) {
  return NewInvoiceItem{.line_no = line_no,
                        .item_code = "ITEM-" + std::to_string(line_no),
                        .item_name = "Item " + std::to_string(line_no),
                        .qty = dec(qty),
                        .uom = "Nos",
                        .conversion_factor = dec("1"),
                        .price_list_rate = dec(amount),
                        .rate = dec(amount),
                        .amount = dec(amount),
                        .net_amount = dec(amount)};
}

// A cash sale of two untaxed lines, 3.500 JOD, at three places.
inline NewSalesInvoice plain_sale(std::string_view local_id, std::string_view offline_number) {
  NewSalesInvoice sale{.local_id = std::string(local_id),
                       .offline_number = std::string(offline_number),
                       .pos_profile = "Main POS",
                       .company = "Tovira Foods",
                       .customer = "Walk-in Customer",
                       .customer_name = "Walk-in Customer",
                       .posting_date = "2026-03-07",
                       .posting_time = "12:30:00",
                       .currency = "JOD",
                       .currency_precision = 3,
                       .total_qty = dec("2"),
                       .total = dec("3.5"),
                       .net_total = dec("3.5"),
                       .grand_total = dec("3.5"),
                       .rounded_total = dec("3.5"),
                       .paid_amount = dec("5"),
                       .change_amount = dec("1.5"),
                       .cashier = "cashier@tovira.test"};
  // The lines add up to 2.000 + 1.500 = 3.500, matching the totals above.
  sale.items = {sale_line(1, "1", "2.000"), sale_line(2, "1", "1.500")};
  // The payment amount leaves out the change: 5 tendered less 1.5 is 3.5, while the header's paid
  // amount holds the full 5.
  sale.payments = {
      NewInvoicePayment{.mode_of_payment = "Cash", .payment_type = "Cash", .amount = dec("3.5"), .tendered = dec("5")}};
  return sale;
}

}  // namespace pos::testing
