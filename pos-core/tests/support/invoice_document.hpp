/*
 * Turns a NewSalesInvoice into one JsonValue object, filling header members first, then rows,
 * payments and totals, and last the parts that depend on the invoice or the optional arguments.
 * Small helpers settle how a single value is written, and item_object builds one row with them. An
 * absent value takes one of two forms, a member holding null or no member at all, and the choice
 * is made member by member. Since the tree is compared with a payload text, changing one form into
 * the other changes the result even though both mean "nothing there".
 */
#pragma once

// A sale's or return's back-office document built as a JSON tree, member by
// member: the reference the payload text written straight from the invoice
// is held to (its canonical text is that payload, byte for byte).

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/staff/approval.hpp"
#include "pos-core/src/records/staff/sale_helpers.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"

namespace pos::testing {

namespace invoice_document_detail {

// Only an absent text becomes null; a present but empty one stays an empty string.
inline JsonValue optional_text(const std::optional<std::string>& text) {
  return text ? JsonValue(*text) : JsonValue(nullptr);
}

// Money goes out as a string, not a JSON number, with the number of decimals the caller passes.
inline JsonValue money_text(const Decimal& amount, std::uint32_t precision) {
  return JsonValue(amount.to_fixed_string(precision));
}

// For quantities, factors and percentages, which do not follow the currency's precision.
inline JsonValue decimal_text(const Decimal& value) { return JsonValue(value.to_normalized_string()); }

// The caller decides with_against once for the whole document, so the rows and the header agree on
// whether an original invoice is mentioned.
inline JsonValue item_object(const NewInvoiceItem& item, std::uint32_t precision, bool with_against) {
  JsonValue out = JsonValue::object();
  out.set("line_no", item.line_no);
  out.set("item_code", item.item_code);
  out.set("item_name", item.item_name);
  out.set("qty", decimal_text(item.qty));
  out.set("uom", item.uom);
  out.set("conversion_factor", decimal_text(item.conversion_factor));
  out.set("price_list_rate", money_text(item.price_list_rate, precision));
  out.set("discount_percentage", decimal_text(item.discount_percentage));
  out.set("rate", money_text(item.rate, precision));
  out.set("amount", money_text(item.amount, precision));
  out.set("item_tax_template", optional_text(item.item_tax_template));
  // When on, both members are present even if they are null, as in the rows of a plain sale.
  if (with_against) {
    out.set("against_line_no", item.against_line_no ? JsonValue(*item.against_line_no) : JsonValue(nullptr));
    out.set("against_row_name", optional_text(item.against_row_name));
  }
  // Always present: an item without pricing rules gets an empty array.
  JsonValue rules = JsonValue::array();
  for (const std::string& rule : item.pricing_rules) rules.push_back(rule);
  out.set("pricing_rules", std::move(rules));
  out.set("is_free_item", item.is_free_item);
  // From here on, absent values leave no member instead of a null. Notes are also left out when
  // present but empty, whereas an empty batch_no would be written.
  if (item.batch_no) out.set("batch_no", *item.batch_no);
  if (item.notes && !item.notes->empty()) out.set("notes", *item.notes);
  if (item.parent_line_no) out.set("parent_line_no", *item.parent_line_no);
  return out;
}

}  // namespace invoice_document_detail

// The document with the same additions invoice_payload_json takes.
inline JsonValue invoice_document(const NewSalesInvoice& invoice, const std::optional<std::string>& local_only_customer,
                                  std::optional<std::string_view> credit_customer_as_of = std::nullopt,
                                  const std::optional<Approval>& approval = std::nullopt) {
  using namespace invoice_document_detail;
  // One precision serves rows, payments and totals alike.
  const auto precision = held_currency_precision(invoice.currency_precision);
  // A return made without its original invoice names no invoice at all.
  const bool with_against = !invoice.is_return || invoice.return_against_erp || invoice.return_against_local_id ||
                            invoice.return_against_branch_id;

  JsonValue out = JsonValue::object();
  out.set("local_id", invoice.local_id);
  out.set("offline_number", invoice.offline_number);
  out.set("pos_profile", invoice.pos_profile);
  out.set("company", invoice.company);
  // A local-only customer takes precedence: "customer" is then null even if the invoice holds one,
  // and the id goes into "customer_local_id". Otherwise that second member is null.
  out.set("customer", local_only_customer ? JsonValue(nullptr) : optional_text(invoice.customer));
  out.set("customer_local_id", optional_text(local_only_customer));
  out.set("posting_date", invoice.posting_date);
  out.set("posting_time", invoice.posting_time);
  out.set("currency", invoice.currency);
  out.set("is_return", invoice.is_return);
  if (with_against) {
    out.set("return_against", optional_text(invoice.return_against_erp));
    // One member carries either id, and the local id wins. With no local id and a branch id of
    // "B-7", the member reads "B-7"; with both set, the branch id does not appear.
    out.set("return_against_local_id",
            optional_text(invoice.return_against_local_id ? invoice.return_against_local_id
                                                          : invoice.return_against_branch_id));
  }
  out.set("taxes_and_charges", optional_text(invoice.taxes_and_charges));
  out.set("buyer_vatin", optional_text(invoice.customer_tax_id));
  out.set("cashier", invoice.cashier);
  out.set("remarks", optional_text(invoice.remarks));
  out.set("shift_local_id", optional_text(invoice.shift_local_id));

  JsonValue items = JsonValue::array();
  for (const NewInvoiceItem& item : invoice.items) items.push_back(item_object(item, precision, with_against));
  out.set("items", std::move(items));
  JsonValue payments = JsonValue::array();
  for (const NewInvoicePayment& payment : invoice.payments) {
    // Zero payments are dropped, so an invoice with nothing but zero payments still gets a
    // "payments" member, holding an empty array.
    if (payment.amount.is_zero()) continue;
    JsonValue row = JsonValue::object();
    row.set("mode_of_payment", payment.mode_of_payment);
    row.set("amount", money_text(payment.amount, precision));
    if (payment.reference) row.set("reference_no", *payment.reference);
    payments.push_back(std::move(row));
  }
  out.set("payments", std::move(payments));

  // The totals are copied from the invoice as it holds them, not added up again from the rows or
  // payments written above.
  JsonValue totals = JsonValue::object();
  totals.set("net_total", money_text(invoice.net_total, precision));
  totals.set("total_taxes", money_text(invoice.total_taxes, precision));
  totals.set("grand_total", money_text(invoice.grand_total, precision));
  totals.set("rounding_adjustment", money_text(invoice.rounding_adjustment, precision));
  totals.set("rounded_total", money_text(invoice.rounded_total, precision));
  totals.set("paid_amount", money_text(invoice.paid_amount, precision));
  out.set("client_totals", std::move(totals));

  if (invoice.loyalty) {
    JsonValue loyalty = JsonValue::object();
    loyalty.set("points", invoice.loyalty->points);
    loyalty.set("amount", money_text(invoice.loyalty->amount, precision));
    out.set("loyalty", std::move(loyalty));
  }
  // Zero and negative amounts leave no member. An amount of 25 appears as "on_account" on a sale
  // and as "credit_offset" on a return, never as both.
  if (invoice.on_account > Decimal()) {
    out.set(invoice.is_return ? "credit_offset" : "on_account", money_text(invoice.on_account, precision));
  }
  // Each app's value sits under the app's own key; without extensions the member is missing, not
  // an empty object.
  if (!invoice.extensions.empty()) {
    JsonValue extensions = JsonValue::object();
    for (const auto& [app, value] : invoice.extensions) extensions.set(app, value);
    out.set("extensions", std::move(extensions));
  }
  if (credit_customer_as_of) out.set("credit_customer_as_of", std::string(*credit_customer_as_of));
  // An approval given for any other action is passed over, and the document then looks the same as
  // one without an approval.
  if (approval && approval->action == ApprovalAction::return_) {
    JsonValue given = JsonValue::object();
    given.set("action", std::string(approval_action_name(ApprovalAction::return_)));
    given.set("approved_at", approval->at);
    given.set("approved_by", approval->approver);
    out.set("approval", std::move(given));
  }
  return out;
}

}  // namespace pos::testing
