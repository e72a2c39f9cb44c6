/*
 * Fills tax, cart and invoice structures from amounts written as decimal text. Small builders feed
 * the larger ones: tax rows go into a context and then the cart, and sale lines go into a plain
 * sale, which the taxed sale starts from and overwrites. Invoice totals are written out and not
 * computed, so whoever changes a line must also change the totals, tax and payment by hand. No
 * state is shared, so a caller may alter what it gets.
 */
#pragma once

// Builders for tests and benchmarks, no test framework here: taxes, carts and
// the sales a till stores.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/pricing/domain.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/tests/support/decimal_text.hpp"

namespace pos::testing {

// The rate is a percentage, so "15" is 15%; inclusive means the price already contains the tax.
inline StoredTax tax(std::string account_head, std::string description, std::string_view rate, bool inclusive) {
  return {std::move(account_head), std::move(description), dec(rate), inclusive};
}

inline TaxContext context(std::vector<StoredTax> taxes, std::uint32_t precision = 2, std::string_view unit = "0",
                          bool disable_rounded_total = false) {
  // Filled by position, so the order must follow the fields of TaxContext: unit comes before
  // precision here, the other way round from the parameters. The item rates start empty.
  return {std::move(taxes), {}, dec(unit), precision, disable_rounded_total};
}

inline TaxedLine line(std::string_view qty, std::string_view price, std::optional<std::string> item_tax_template = {},
                      std::string_view discount = "0", std::optional<std::string_view> rate = {}) {
  // A rate left out stays nullopt, which is not the same as a rate of "0".
  return {std::move(item_tax_template), dec(qty), dec(price), dec(discount),
          rate ? std::optional(dec(*rate)) : std::nullopt};
}

inline std::vector<Decimal> decs(std::initializer_list<std::string_view> texts) {
  std::vector<Decimal> out;
  for (const std::string_view text : texts) out.push_back(dec(text));
  return out;
}

// A busy table's cart: an inclusive and an exclusive row, one item template,
// cash rounding to 0.05.
inline TaxContext cart_context() {
  TaxContext cart = context(
      {tax("VAT - S", "VAT 15% - SHOP", "15", true), tax("Service - S", "Service 10%", "10", false)}, 2, "0.05");
  // Keyed by template and then by the tax row's account head, not its description. Lines on
  // "Reduced" get 5 for VAT in place of 15; Service has no entry.
  cart.item_rates["Reduced"]["VAT - S"] = dec("5");
  return cart;
}

// The cart's ten lines: every third at the item template, every fifth 10% off.
inline std::vector<TaxedLine> cart_lines() {
  const char* prices[] = {"12.50", "3.99", "7.25", "18.00", "4.45", "9.95", "2.10", "15.75", "6.60", "11.30"};
  std::vector<TaxedLine> lines;
  // k also indexes prices, so the bound must not exceed its ten entries.
  for (int k = 0; k < 10; ++k) {
    lines.push_back(line(std::to_string(1 + k % 4), prices[k],
                         k % 3 == 0 ? std::optional<std::string>("Reduced") : std::nullopt, k % 5 == 0 ? "10" : "0"));
  }
  return lines;
}

// The one amount serves as list rate, rate, line amount and net amount, which agree only for a
// quantity of 1 without tax; a taxed line must have its net amount overwritten.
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
  // The totals follow from the two lines below: 2.000 + 1.500 = 3.5, and 5 paid leaves 1.5 change.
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
  sale.items = {sale_line(1, "1", "2.000"), sale_line(2, "1", "1.500")};
  // The amount is what goes towards the sale and tendered is the cash handed over; their
  // difference is the change.
  sale.payments = {
      NewInvoicePayment{.mode_of_payment = "Cash", .payment_type = "Cash", .amount = dec("3.5"), .tendered = dec("5")}};
  return sale;
}

// A cash sale of ten lines of 2.500 JOD, VAT 16% included, 25.000 JOD in all.
inline NewSalesInvoice taxed_sale(std::string_view local_id, std::string_view offline_number) {
  // Customer, date, currency and cashier are kept; every figure that depends on the lines is
  // replaced below.
  NewSalesInvoice sale = plain_sale(local_id, offline_number);
  sale.taxes_and_charges = "Jordan VAT";
  sale.total_qty = dec("10");
  sale.total = dec("25.000");
  // 25.000 / 1.16 is 21.552 at three places, which leaves 3.448 as tax. The breakdown and both
  // kinds of tax row repeat these figures and must change with them.
  sale.net_total = dec("21.552");
  sale.total_taxes = dec("3.448");
  sale.grand_total = dec("25.000");
  sale.rounded_total = dec("25.000");
  sale.paid_amount = dec("30");
  sale.change_amount = dec("5");
  sale.breakdown = {RateBreakdown{"VAT 16%", dec("16"), dec("21.552"), dec("3.448")}};
  sale.tax_rows = {TaxRowShare{"VAT 16%", "VAT - TF", 0, dec("16"), dec("21.552"), dec("3.448")}};
  // Without this the two untaxed lines of the plain sale would stay in front of the ten.
  sale.items.clear();
  for (std::int64_t i = 1; i <= 10; ++i) {
    NewInvoiceItem item = sale_line(i, "1", "2.500");
    // 2.500 / 1.16 rounds to 2.155, leaving 0.345. Ten such lines add up to 21.550 and 3.450, a
    // little off the invoice's 21.552 and 3.448, because each line is rounded by itself.
    item.net_amount = dec("2.155");
    item.tax_amount = dec("0.345");
    item.tax_rate = dec("16");
    item.item_tax_template = "VAT 16";
    item.warehouse = "Kitchen - TF";
    sale.items.push_back(std::move(item));
  }
  sale.taxes = {NewInvoiceTax{.idx = 1,
                              .charge_type = "On Net Total",
                              .account_head = "VAT - TF",
                              .description = "VAT 16%",
                              .rate = dec("16"),
                              .included_in_print_rate = true,
                              .tax_amount = dec("3.448")}};
  sale.payments = {
      NewInvoicePayment{.mode_of_payment = "Cash", .payment_type = "Cash", .amount = dec("25"), .tendered = dec("30")}};
  return sale;
}

// The sale's outbox event, its payload naming the sale.
inline NewOutboxEvent sale_event(const NewSalesInvoice& sale, std::string operation = "submit") {
  JsonValue payload = JsonValue::object();
  // The same id goes into aggregate_local_id below, so payload and event name one sale.
  payload.set("local_id", sale.local_id);
  return NewOutboxEvent{.label = "Invoice " + sale.offline_number,
                        .depends_on_event_id = std::nullopt,
                        .aggregate_type = "Sales Invoice",
                        .operation = std::move(operation),
                        .aggregate_local_id = sale.local_id,
                        .payload = std::move(payload)};
}

}  // namespace pos::testing
