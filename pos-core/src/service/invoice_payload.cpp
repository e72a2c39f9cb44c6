/*
 * Writes an invoice as one JSON text, appending straight to a single string without building a
 * document tree. The text has to equal what canonical_json would give, so members go out in
 * ascending byte order of their keys. Nothing sorts or checks this at run time: a new member must
 * be put in its place by hand. Nested objects and lists are written into the same string through
 * the reference that key() returns, and have to be finished before the parent's next member
 * starts.
 */
#include "pos-core/src/service/invoice_payload.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/json/canonical.hpp"
#include "pos-core/src/json/member_writer.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/staff/sale_helpers.hpp"

namespace pos {

// The view points into customer_server_modified, so that string must outlive it. Returns, amounts
// on account of zero or below, and a time that is blank after trimming yield nothing.
std::optional<std::string_view> credit_customer_as_of(const NewSalesInvoice& invoice,
                                                      const std::optional<std::string>& customer_server_modified) {
  if (invoice.is_return || !(invoice.on_account > Decimal()) || !customer_server_modified) return std::nullopt;
  const std::string_view modified = trim(*customer_server_modified);
  if (modified.empty()) return std::nullopt;
  return modified;
}

namespace {

// Used for a reservation, not a limit: three items reserve 400 * (3 + 2) = 2000 bytes, the extra
// two leaving room for the head, and a longer text grows the string.
constexpr std::size_t kPayloadBytesPerItem = 400;  // room for the text: a line's object, about

// Writes the members of one object in the byte order of their keys, which the
// caller keeps: the text canonical_json gives for the same object.
class SortedObject {
 public:
  // The braces follow the writer's lifetime, so a nested one must go out of scope before its
  // parent writes the next member. Copying is barred because a copy would add a second closing
  // brace.
  explicit SortedObject(std::string& out) : out_(out) { out_ += '{'; }
  ~SortedObject() { out_ += '}'; }
  SortedObject(const SortedObject&) = delete;
  SortedObject& operator=(const SortedObject&) = delete;

  // Starts the member `key` and leaves its value to the caller.
  std::string& key(std::string_view key) {
    // Escapes the name, unlike plain_key, because extension app names come from the invoice.
    separate();
    escape_json_string(key, out_);
    out_ += ':';
    return out_;
  }

  // The members below are named by this writer's own keys, which are plain
  // ASCII with nothing to escape, and so are written as they are.
  void text(std::string_view key, std::string_view value) { escape_json_string(value, plain_key(key)); }
  // An absent value is written as null and the member stays; members that are left out when absent
  // are guarded by an if at the call.
  void nullable_text(std::string_view key, const std::optional<std::string>& value) {
    if (value) {
      text(key, *value);
    } else {
      plain_key(key) += "null";
    }
  }
  // A number's text has nothing to escape either.
  void money(std::string_view key, const Decimal& amount, std::uint32_t precision) {
    // Amounts travel as quoted text with a fixed number of decimals: 12.5 at precision 2 becomes
    // "12.50".
    quoted(key, amount.to_fixed_string(precision));
  }
  void decimal(std::string_view key, const Decimal& value) { quoted(key, value.to_normalized_string()); }
  void integer(std::string_view key, std::int64_t value) { append_integer(plain_key(key), value); }
  void nullable_integer(std::string_view key, const std::optional<std::int64_t>& value) {
    if (value) {
      integer(key, *value);
    } else {
      plain_key(key) += "null";
    }
  }
  void boolean(std::string_view key, bool value) { plain_key(key) += value ? "true" : "false"; }

 private:
  void separate() {
    if (!first_) out_ += ',';
    first_ = false;
  }
  std::string& plain_key(std::string_view key) {
    separate();
    out_ += '"';
    out_ += key;
    out_ += "\":";
    return out_;
  }
  // Adds the value unescaped, so it must be handed number text and not free text.
  void quoted(std::string_view key, std::string_view plain_value) {
    std::string& out = plain_key(key);
    out += '"';
    out += plain_value;
    out += '"';
  }

  std::string& out_;
  bool first_ = true;
};

// The caller decides with_against once for the whole invoice, so lines and head agree on whether
// the against members appear. Batch, notes and parent line are left out when absent, and so is an
// empty note.
void write_item(const NewInvoiceItem& item, std::uint32_t precision, bool with_against, std::string& out) {
  SortedObject object(out);
  if (with_against) {
    object.nullable_integer("against_line_no", item.against_line_no);
    object.nullable_text("against_row_name", item.against_row_name);
  }
  object.money("amount", item.amount, precision);
  if (item.batch_no) object.text("batch_no", *item.batch_no);
  object.decimal("conversion_factor", item.conversion_factor);
  object.decimal("discount_percentage", item.discount_percentage);
  object.boolean("is_free_item", item.is_free_item);
  object.text("item_code", item.item_code);
  object.text("item_name", item.item_name);
  object.nullable_text("item_tax_template", item.item_tax_template);
  object.integer("line_no", item.line_no);
  if (item.notes && !item.notes->empty()) object.text("notes", *item.notes);
  if (item.parent_line_no) object.integer("parent_line_no", *item.parent_line_no);
  object.money("price_list_rate", item.price_list_rate, precision);
  append_string_list(object.key("pricing_rules"), item.pricing_rules);
  object.decimal("qty", item.qty);
  object.money("rate", item.rate, precision);
  object.text("uom", item.uom);
}

void write_payments(std::span<const NewInvoicePayment> payments, std::uint32_t precision, std::string& out) {
  out += '[';
  bool first = true;
  for (const NewInvoicePayment& payment : payments) {
    // Zero payments are skipped, so the comma depends on whether a row was written and not on the
    // position: amounts of 0 and 50 would otherwise start the list with a comma. With nothing to
    // write the list is [].
    if (payment.amount.is_zero()) continue;
    if (!first) out += ',';
    first = false;
    SortedObject row(out);
    row.money("amount", payment.amount, precision);
    row.text("mode_of_payment", payment.mode_of_payment);
    if (payment.reference) row.text("reference_no", *payment.reference);
  }
  out += ']';
}

}  // namespace

std::string invoice_payload_json(const NewSalesInvoice& invoice, const std::optional<std::string>& local_only_customer,
                                 std::optional<std::string_view> credit_customer_as_of,
                                 const std::optional<Approval>& approval) {
  const auto precision = held_currency_precision(invoice.currency_precision);
  // A sale carries the against members, as null when unset; a return without any reference to its
  // invoice leaves them out of the head and the lines alike.
  const bool with_against = !invoice.is_return || invoice.return_against_erp || invoice.return_against_local_id ||
                            invoice.return_against_branch_id;
  std::string out;
  out.reserve(kPayloadBytesPerItem * (invoice.items.size() + 2));
  {
    // The enclosing block ends the head before `out` is returned; otherwise the closing brace
    // could miss the returned text.
    SortedObject head(out);
    if (approval && approval->action == ApprovalAction::return_) {
      SortedObject given(head.key("approval"));
      given.text("action", approval_action_name(ApprovalAction::return_));
      given.text("approved_at", approval->at);
      given.text("approved_by", approval->approver);
    }
    head.nullable_text("buyer_vatin", invoice.customer_tax_id);
    head.text("cashier", invoice.cashier);
    {
      SortedObject totals(head.key("client_totals"));
      totals.money("grand_total", invoice.grand_total, precision);
      totals.money("net_total", invoice.net_total, precision);
      totals.money("paid_amount", invoice.paid_amount, precision);
      totals.money("rounded_total", invoice.rounded_total, precision);
      totals.money("rounding_adjustment", invoice.rounding_adjustment, precision);
      totals.money("total_taxes", invoice.total_taxes, precision);
    }
    head.text("company", invoice.company);
    if (credit_customer_as_of) head.text("credit_customer_as_of", *credit_customer_as_of);
    // One amount under two names: a return sends it as credit_offset, a sale as on_account further
    // down, where byte order puts it. At zero or below neither is written.
    const bool on_account = invoice.on_account > Decimal();
    if (on_account && invoice.is_return) head.money("credit_offset", invoice.on_account, precision);
    head.text("currency", invoice.currency);
    // Both customer members are written, but a given local id blanks the back-office name, so they
    // are not both filled.
    head.nullable_text("customer", local_only_customer ? std::nullopt : invoice.customer);
    head.nullable_text("customer_local_id", local_only_customer);
    if (!invoice.extensions.empty()) {
      // The map holds its apps in byte order already.
      SortedObject extensions(head.key("extensions"));
      for (const auto& [app, value] : invoice.extensions) canonical_json(value, extensions.key(app));
    }
    head.boolean("is_return", invoice.is_return);
    std::string& items = head.key("items");
    items += '[';
    for (std::size_t i = 0; i < invoice.items.size(); ++i) {
      if (i > 0) items += ',';
      write_item(invoice.items[i], precision, with_against, items);
    }
    items += ']';
    head.text("local_id", invoice.local_id);
    if (invoice.loyalty) {
      SortedObject loyalty(head.key("loyalty"));
      loyalty.money("amount", invoice.loyalty->amount, precision);
      loyalty.integer("points", invoice.loyalty->points);
    }
    head.text("offline_number", invoice.offline_number);
    if (on_account && !invoice.is_return) head.money("on_account", invoice.on_account, precision);
    write_payments(invoice.payments, precision, head.key("payments"));
    head.text("pos_profile", invoice.pos_profile);
    head.text("posting_date", invoice.posting_date);
    head.text("posting_time", invoice.posting_time);
    head.nullable_text("remarks", invoice.remarks);
    if (with_against) {
      head.nullable_text("return_against", invoice.return_against_erp);
      // The local id wins over the branch id, and both travel under the same key; with neither the
      // member is null.
      head.nullable_text("return_against_local_id", invoice.return_against_local_id ? invoice.return_against_local_id
                                                                                    : invoice.return_against_branch_id);
    }
    head.nullable_text("shift_local_id", invoice.shift_local_id);
    head.nullable_text("taxes_and_charges", invoice.taxes_and_charges);
  }
  return out;
}

}  // namespace pos
