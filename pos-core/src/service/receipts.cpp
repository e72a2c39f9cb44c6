/*
 * Takes a customer's payment on account and renders it as a receipt, both when it is taken and
 * when it is printed later. receive_payment checks the request, then in one transaction plans the
 * allocation, finds the event to wait for, and stores the receipt, its outbox event and its audit
 * entry. The document is derived from the stored row by payment_receipt_document, so a fresh
 * answer, a repeated request and a later print come out of the same code. Rows hold amounts in
 * minor units, which mean something only together with the precision stored beside them.
 */
#include "pos-core/src/service/receipts.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/app/handlers/sales_document_handler.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/uuid.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/records/bootstrap/payments.hpp"
#include "pos-core/src/records/bootstrap/switches.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/records/required_text.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "pos-core/src/repo/sales/open_invoice.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"
#include "pos-core/src/service/credit_check.hpp"
#include "pos-core/src/service/house_account.hpp"
#include "pos-core/src/session/approval_subjects.hpp"

namespace pos {

namespace {

// Names the document type in both the outbox event and the audit entry, so the two point at the
// same receipt.
constexpr std::string_view kPaymentDocType = "Customer Payment";
constexpr std::size_t kMaxBillKeyChars = 140;

CoreError invalid(std::string message) { return CoreError::validation(std::move(message)); }

// The view borrows the caller's text, so the optional passed in must outlive it.
std::optional<std::string_view> optional_view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// Counts code points, and tells whether any is a C0 or C1 control or DEL.
bool bill_key_fits(std::string_view key) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto byte = static_cast<unsigned char>(key[i]);
    if (byte < 0x20 || byte == 0x7f) return false;
    // U+0080..U+009F are encoded as C2 80..C2 9F.
    if (byte == 0xc2 && i + 1 < key.size()) {
      const auto next = static_cast<unsigned char>(key[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return false;
    }
    // Bytes of the form 10xxxxxx continue a code point and are not counted: a letter encoded as C3
    // A9 adds 1, not 2. The limit therefore treats Arabic and Latin names alike.
    if ((byte & 0xc0) != 0x80) ++chars;
  }
  return chars <= kMaxBillKeyChars;
}

// Trimmed, checked, repeats dropped; the order stays.
Result<std::vector<std::string>> clean_bill_keys(const std::vector<std::string>& keys) {
  // The cap is on the list as sent, before repeats are dropped, which also bounds the linear
  // search below.
  if (keys.size() > kMaxReceiptBills) {
    return std::unexpected(invalid(fmt::format("A payment can name at most {} bills", kMaxReceiptBills)));
  }
  std::vector<std::string> kept;
  for (const std::string& key : keys) {
    const std::string_view trimmed = trim(key);
    // Checked after trimming, so surrounding spaces do not count towards the length. One bad key
    // refuses the whole list rather than being left out, since dropping it would settle different
    // bills than were chosen.
    if (trimmed.empty() || !bill_key_fits(trimmed)) return std::unexpected(invalid("A chosen bill is not a bill name"));
    if (std::ranges::find(kept, trimmed) == kept.end()) kept.emplace_back(trimmed);
  }
  return kept;
}

// Seconds precision: the stored text cut at its point.
std::string received_at_text(std::string_view created_at) {
  // The fraction is cut, not rounded: a text ending in 10:20:30.456Z becomes 10:20:30Z. The Z goes
  // away with the fraction and is put back; a text without a point is returned as it is.
  const std::size_t point = created_at.find('.');
  if (point == std::string_view::npos) return std::string(created_at);
  return fmt::format("{}Z", created_at.substr(0, point));
}

ReceiptLine line(ReceiptLineKind kind, std::string_view en, std::string_view ar, std::string value) {
  return {.kind = kind, .en = std::string(en), .ar = std::string(ar), .value = std::move(value)};
}

// Whether the request's customer text names the customer a receipt is
// stored under: by its back-office name or by its local id, so a customer
// that got its back-office name since still matches.
Result<bool> names_stored_customer(Connection& connection, std::string_view text, std::string_view stored_key) {
  auto customer = find_customer(connection, text);
  if (!customer) {
    // An unknown customer is not an error here: the text may still be exactly the key the receipt
    // was stored under. Other lookup errors are passed on, since they say nothing about a match.
    if (customer.error().kind == CoreErrorKind::not_found) return trim(text) == stored_key;
    return std::unexpected(customer.error());
  }
  return customer->local_id == stored_key || customer->erp_name == stored_key;
}

// A stored receipt answers a repeated request only when it is the same
// payment: the same customer, mode and amount.
Result<bool> same_payment(Connection& connection, const AccountReceipt& stored, const ReceiptInput& input) {
  // The comparisons that need no database come first. The amount is read at the stored receipt's
  // precision and compared in minor units, so at 2 places "5" and "5.00" both match 500. An amount
  // that does not parse makes it a different payment, not an error.
  if (trim(input.mode_of_payment) != stored.mode_of_payment) return false;
  const auto amount = parse_amount_text(input.amount, "Amount", stored.currency_precision);
  if (!amount) return false;
  const auto minor = to_minor_units(*amount, stored.currency_precision);
  if (!minor || *minor != stored.amount_minor) return false;
  return names_stored_customer(connection, input.customer_key, stored.customer_key);
}

}  // namespace

std::string_view receipt_line_kind_text(ReceiptLineKind kind) {
  switch (kind) {
    case ReceiptLineKind::customer: return "customer";
    case ReceiptLineKind::previous_balance: return "previous_balance";
    case ReceiptLineKind::received: return "received";
    case ReceiptLineKind::balance: return "balance";
    case ReceiptLineKind::advance: return "advance";
    case ReceiptLineKind::mode: return "mode";
    case ReceiptLineKind::reference: return "reference";
    case ReceiptLineKind::text: return "text";
  }
  // Reached only by a value outside the enumerators; a new kind needs its own case above, or it
  // would go out as plain text.
  return "text";
}

// Optional texts such as the balance and note are written as null when absent, but `invoices`,
// `planned` and `allocation` are left out altogether. A reader has to allow for both forms.
JsonValue credit_receipt_json(const CreditReceiptView& view) {
  JsonValue out = JsonValue::object();
  out.set("localId", view.local_id);
  out.set("shiftLocalId", view.shift_local_id);
  out.set("customerKey", view.customer_key);
  out.set("customerName", view.customer_name);
  out.set("modeOfPayment", view.mode_of_payment);
  out.set("cash", view.cash);
  out.set("currency", view.currency);
  out.set("amount", view.amount);
  out.set("previousBalance", json_or_null(view.previous_balance));
  out.set("balance", json_or_null(view.balance));
  out.set("advance", json_or_null(view.advance));
  out.set("reference", json_or_null(view.reference));
  out.set("note", json_or_null(view.note));
  out.set("createdAt", view.created_at);
  out.set("syncState", sync_state_text(view.sync_state));
  out.set("syncError", json_or_null(view.sync_error));
  out.set("titleEn", view.title_en);
  out.set("titleAr", view.title_ar);
  JsonValue lines = JsonValue::array();
  for (const ReceiptLine& entry : view.lines) {
    JsonValue item = JsonValue::object();
    item.set("kind", receipt_line_kind_text(entry.kind));
    item.set("en", entry.en);
    item.set("ar", entry.ar);
    item.set("value", entry.value);
    lines.push_back(std::move(item));
  }
  out.set("lines", std::move(lines));
  if (!view.invoices.empty()) out.set("invoices", texts_json(view.invoices));
  if (view.planned) {
    // The writer's text always reads back.
    if (auto planned = parse_json(planned_allocation_json(*view.planned))) out.set("planned", std::move(*planned));
  }
  if (view.allocation) out.set("allocation", *view.allocation);
  return out;
}

// Works from the row and the bootstrap alone, with no database access. Currency and the cash flag
// come from the bootstrap given, the rest from the row. Balance and advance are not read from the
// row but derived from the previous balance and the amount.
CreditReceiptView payment_receipt_document(const Bootstrap& bootstrap, const AccountReceipt& receipt) {
  // Receipts are stored at 0..6 places; a row beyond that is read as 6.
  const std::uint32_t precision = std::min<std::uint32_t>(receipt.currency_precision, 6);
  CreditReceiptView view{
      .local_id = receipt.local_id,
      .shift_local_id = receipt.shift_local_id,
      .customer_key = receipt.customer_key,
      .customer_name = receipt.customer_name,
      .mode_of_payment = receipt.mode_of_payment,
      .cash = counts_as_cash(bootstrap.payment_methods, receipt.mode_of_payment),
      .currency = bootstrap.profile.currency,
      .amount = format_minor(receipt.amount_minor, precision),
      .reference = receipt.reference,
      .note = receipt.note,
      .created_at = receipt.created_at,
      .sync_state = receipt.sync_state,
      .sync_error = receipt.sync_error,
      .title_en = "PAYMENT RECEIVED",
      .title_ar = "سند قبض",
      .invoices = receipt.invoices,
      .planned = receipt.planned,
      .allocation = receipt.allocation,
  };
  view.lines.push_back(line(ReceiptLineKind::customer, "Customer", "العميل", receipt.customer_name));
  // Without a known previous balance the receipt shows neither this line nor a balance or advance
  // after the payment; a made-up 0 would tell the customer something false.
  if (receipt.previous_balance_minor) {
    view.previous_balance = format_minor(*receipt.previous_balance_minor, precision);
    view.lines.push_back(
        line(ReceiptLineKind::previous_balance, "Previous balance", "الرصيد السابق", *view.previous_balance));
  }
  view.lines.push_back(line(ReceiptLineKind::received, "Received", "المبلغ المستلم", view.amount));
  if (receipt.previous_balance_minor) {
    // In decimals: the difference of two minor-unit amounts may not fit one.
    const Decimal previous = *Decimal::from_minor_units(*receipt.previous_balance_minor, precision);
    const Decimal received = *Decimal::from_minor_units(receipt.amount_minor, precision);
    const Decimal left = *previous.sub(received);
    // With 100.00 owed, receiving 30.00 leaves a balance of 70.00, and receiving 120.00 leaves
    // -20.00, shown as an advance of 20.00 with the balance field at 0.00 but no balance line.
    // Paying exactly 100.00 falls to the other branch and prints a balance of 0.00.
    if (left.is_negative() && !left.is_zero()) {
      view.balance = format_minor(0, precision);
      view.advance = left.abs().to_fixed_string(precision);
      view.lines.push_back(line(ReceiptLineKind::advance, "Advance", "دفعة مقدمة", *view.advance));
    } else {
      view.balance = left.to_fixed_string(precision);
      view.lines.push_back(line(ReceiptLineKind::balance, "Balance", "الرصيد", *view.balance));
    }
  }
  return view;
}

// Serves later prints and the answer of receive_payment, which calls it inside its open
// transaction and so reads the row it has just inserted.
Result<CreditReceiptView> payment_receipt_print(Connection& connection, std::string_view local_id) {
  TRY_ASSIGN(const std::optional<AccountReceipt> receipt, load_account_receipt(connection, local_id));
  if (!receipt) return std::unexpected(CoreError::not_found("Receipt not found"));
  TRY_ASSIGN(const Bootstrap bootstrap, Bootstrap::load_required(connection));
  return payment_receipt_document(bootstrap, *receipt);
}

// Gives no plan when no bills are named and there is no open-invoice head for the customer. Named
// bills skip that test and go on to the customer's open bills.
Result<std::optional<PlannedAllocation>> payment_allocation_plan(Connection& connection, const CustomerKey& customer,
                                                                 std::int64_t amount_minor,
                                                                 const std::optional<std::vector<std::string>>& named) {
  // An empty list means the same as no list, and is passed on as none below, so the planner is not
  // asked to settle a choice of zero bills.
  const bool any_named = named && !named->empty();
  if (!any_named) {
    TRY_ASSIGN(const std::optional<OpenInvoiceHead> head, load_open_invoice_head(connection, customer));
    if (!head) return std::nullopt;
  }
  TRY_ASSIGN(const Bootstrap bootstrap, Bootstrap::load_required(connection));
  // The bills' outstanding amounts are read at this precision, so `amount_minor` has to be in the
  // same units. receive_payment converts its amount with the same helper on the same profile
  // field.
  const std::uint32_t precision = held_currency_precision(bootstrap.profile.currency_precision);
  TRY_ASSIGN(const CustomerOpenBills open,
             HouseAccount{}.customer_open_bills(connection, customer, precision, std::nullopt, true));
  std::vector<std::pair<std::string, std::int64_t>> bills;
  bills.reserve(open.bills.size());
  for (const OpenBill& bill : open.bills) bills.emplace_back(bill.bill.key, bill.bill.outstanding_minor);
  return plan_allocation(amount_minor, bills, any_named ? named : std::nullopt);
}

// An outbox event can name a single event it depends on, so of the customer's event and the named
// bills' sales the one with the highest sequence number is picked. With the customer at 12 and
// sales at 9 and 15, the payment waits for 15; with no candidate it waits for nothing.
Result<std::optional<std::string>> receipt_wait_event(Connection& connection,
                                                      const std::optional<std::string>& customer_event,
                                                      const std::vector<std::string>& named) {
  std::optional<std::string> best;
  std::int64_t best_sequence = 0;
  const auto consider = [&](const std::string& event_id, std::int64_t sequence) {
    // The test on `best` lets the first candidate win whatever its number; comparing with the
    // starting 0 alone would pass over one numbered 0.
    if (!best || sequence > best_sequence) {
      best = event_id;
      best_sequence = sequence;
    }
  };
  if (customer_event) {
    TRY_ASSIGN(const std::optional<OutboxEventView> event, outbox_event_full(connection, *customer_event));
    if (event) consider(event->event_id, event->sequence_no);
  }
  for (const std::string& key : named) {
    // Only keys with the local prefix carry the id of a sale in this outbox, so other keys add
    // nothing to wait for. The size test drops a bare prefix, which would look up an empty id.
    if (!key.starts_with(kLocalBillKeyPrefix) || key.size() == kLocalBillKeyPrefix.size()) continue;
    TRY_ASSIGN(const std::optional<LatestOutboxEvent> sale,
               latest_open_outbox_event(connection, kSalesInvoiceDocType, key.substr(kLocalBillKeyPrefix.size())));
    // A bill whose sale has no open event left does not hold the payment back.
    if (sale) consider(sale->event_id, sale->sequence_no);
  }
  return best;
}

std::string payment_event_label(const AccountReceipt& receipt, const CurrencyRules& rules) {
  const Decimal amount = *Decimal::from_minor_units(receipt.amount_minor, receipt.currency_precision);
  return fmt::format("Payment {} · {}", format_amount(amount, rules), receipt.customer_name);
}

// Builds what the outbox event carries from the receipt as it is stored, so the two cannot
// disagree on amount, mode or shift. The amount goes as text with its fixed decimals rather than
// as a number, which keeps its digits exact.
JsonValue customer_payment_payload(const AccountReceipt& receipt, const Bootstrap& bootstrap,
                                   const SaleCustomer& customer, std::string_view business_date,
                                   std::string_view cashier, const std::vector<std::string>& named,
                                   bool advance_confirmed) {
  JsonValue payload = JsonValue::object();
  payload.set("local_id", receipt.local_id);
  payload.set("pos_profile", bootstrap.profile.name);
  payload.set("company", bootstrap.profile.company);
  payload.set("shift_local_id", receipt.shift_local_id);
  payload.set("business_date", business_date);
  payload.set("cashier", cashier);
  payload.set("mode_of_payment", receipt.mode_of_payment);
  payload.set("amount", format_minor(receipt.amount_minor, receipt.currency_precision));
  payload.set("currency", bootstrap.profile.currency);
  payload.set("reference", json_or_null(receipt.reference));
  payload.set("note", json_or_null(receipt.note));
  payload.set("received_at", received_at_text(receipt.created_at));
  // At most one of the two customer keys is sent, and the back-office name wins when there is one.
  // The local id stands in for a customer that does not have that name yet.
  if (customer.erp_name) {
    payload.set("customer", *customer.erp_name);
  } else if (customer.local_only_id) {
    payload.set("customer_local_id", *customer.local_only_id);
  }
  // Both keys appear together or not at all, so a payment without chosen bills does not mention
  // the confirmation.
  if (!named.empty()) {
    payload.set("invoices", texts_json(named));
    payload.set("advance_confirmed", advance_confirmed);
  }
  return payload;
}

// Checks that need no shift or customer run first, outside the transaction. What depends on the
// current state of the shift, customer and bills is read inside it, together with the writes. An
// early return before the commit leaves the payment unrecorded.
Result<CreditReceiptView> receive_payment(PosApp& app, const ReceiptInput& input,
                                          const std::optional<std::string>& acting_user, ShiftRule rule) {
  return app.db_task([&](Connection& connection) -> Result<CreditReceiptView> {
    TRY_ASSIGN(const DeviceProfile device, require_registered_device(connection));
    const std::string cashier = document_owner(device, acting_user);
    TRY_ASSIGN(const Bootstrap bootstrap, Bootstrap::load_required(connection));
    // A missing `credit` block, or one that is not an object, is taken as a server that does not
    // handle payments on account, so nothing is queued for it.
    if (bootstrap.extension("credit") == nullptr || bootstrap.extension("credit")->kind() != JsonKind::object) {
      return std::unexpected(invalid("Receiving payments on account needs the server to be updated first"));
    }

    TRY_ASSIGN(const std::optional<std::string> client_ref,
               clean_text(optional_view(input.client_ref), 80, "Request id"));
    // A repeated request is answered from the stored receipt before bills, amount and shift are
    // checked, so a retry still gets its answer when the shift has closed in between. The same id
    // with another customer, mode or amount is refused. Without an id there is nothing to
    // recognise a repeat by, and each call is a new payment.
    if (client_ref) {
      TRY_ASSIGN(const std::optional<std::string> earlier, receipt_id_by_client_ref(connection, *client_ref));
      if (earlier) {
        TRY_ASSIGN(const std::optional<AccountReceipt> stored, load_account_receipt(connection, *earlier));
        if (!stored) return std::unexpected(CoreError::not_found("Receipt not found"));
        TRY_ASSIGN(const bool same, same_payment(connection, *stored, input));
        if (!same) return std::unexpected(invalid("This request id was already used for another payment"));
        return payment_receipt_document(bootstrap, *stored);
      }
    }

    TRY_ASSIGN(const std::vector<std::string> named, clean_bill_keys(input.invoices));
    // The feature is needed only for chosen bills; a payment that names none goes through without
    // it.
    if (!named.empty() && !server_feature_enabled(bootstrap, "credit_settle_invoices")) {
      return std::unexpected(invalid("This server cannot settle chosen bills yet; settle without choosing bills"));
    }

    const std::uint32_t precision = held_currency_precision(bootstrap.profile.currency_precision);
    // Parsed at the precision the receipt is stored with, which is also the one used for the minor
    // units and the plan below.
    TRY_ASSIGN(const Decimal amount, parse_amount_text(input.amount, "Amount", precision));
    if (amount.is_zero() || amount.is_negative()) return std::unexpected(invalid("The amount must be more than zero"));

    const std::string_view mode_text = trim(input.mode_of_payment);
    const BootstrapPayment* method = find_payment_method(bootstrap.payment_methods, mode_text);
    if (method == nullptr) {
      return std::unexpected(
          invalid(fmt::format("Mode of payment \"{}\" is not allowed on this POS Profile", mode_text)));
    }
    TRY_ASSIGN(const std::optional<std::string> reference,
               clean_text(optional_view(input.reference), 140, "Reference"));
    TRY_ASSIGN(const std::optional<std::string> note, clean_text(optional_view(input.note), 500, "Note"));
    // Judged by the method found in the profile, whose spelling is also what the receipt stores,
    // rather than by the text that was sent.
    const bool cash = counts_as_cash(bootstrap.payment_methods, method->mode_of_payment);
    if (!cash && !reference) {
      return std::unexpected(invalid("A card or bank payment needs its reference (slip or transfer number)"));
    }

    // One instant serves the shift check, the ids, the creation time and the business date, so a
    // payment taken around midnight cannot carry parts of two days.
    const Instant now = app.clock().now();
    return sqlite_guarded([&]() -> Result<CreditReceiptView> {
      // An immediate transaction takes SQLite's write lock at the start, so no other writer can
      // change the shift, balance or open bills between the reads below and the inserts that rest
      // on them.
      Transaction transaction(connection, TransactionKind::immediate);
      TRY_ASSIGN(const ShiftRow shift, check_sale_shift(connection, cashier, rule, device, bootstrap, now));

      TRY_ASSIGN(const CustomerRow customer, find_customer(connection, input.customer_key));
      if (customer.disabled) return std::unexpected(invalid("Customer is disabled"));
      const std::optional<std::string>& walk_in = bootstrap.profile.customer;
      // Skipped when the customer has no back-office name or the profile names no walk-in
      // customer, since then there is nothing to compare. The profile's text is trimmed because it
      // may carry spaces.
      if (customer.erp_name && walk_in && !is_blank(*walk_in) && *customer.erp_name == trim(*walk_in)) {
        return std::unexpected(invalid("A payment on account needs a named customer, not the walk-in customer"));
      }
      TRY_ASSIGN(const SaleCustomer sale_customer, resolve_sale_customer(connection, bootstrap, customer.local_id));
      TRY_ASSIGN(const std::int64_t amount_minor, to_minor_units(amount, precision));

      const CustomerKey key{.local_id = customer.local_id, .erp_name = customer.erp_name};
      TRY_ASSIGN(
          const std::optional<PlannedAllocation> plan,
          payment_allocation_plan(connection, key, amount_minor,
                                  named.empty() ? std::nullopt : std::optional<std::vector<std::string>>(named)));
      // Paying 100.00 against chosen bills that take 80.00 leaves 20.00, so the cashier is asked
      // first; nothing has been written yet, and the request can be sent again with the
      // confirmation. A payment that names no bills is not asked, whatever is left over.
      if (plan && !named.empty() && plan->advance_minor > 0 && !input.advance_confirmed) {
        return std::unexpected(CoreError::advance_unconfirmed(
            fmt::format("{} is more than the selected bills. Keep it as advance on the account?",
                        format_minor(plan->advance_minor, precision))));
      }
      TRY_ASSIGN(const std::optional<std::string> wait_for,
                 receipt_wait_event(connection, sale_customer.wait_for_event, named));
      // Has to be read before the receipt is inserted, or the previous balance could already
      // include this payment.
      TRY_ASSIGN(const RecentCreditActivity activity, recent_credit_activity(connection, key, precision, now));

      // The customer key is the back-office name when there is one, else the local id;
      // names_stored_customer relies on exactly this choice when a request is repeated. The
      // previous balance is kept only when the figure is exact, so an uncertain one prints no
      // balance at all.
      const AccountReceipt receipt{
          .local_id = new_uuid_v7(now),
          .shift_local_id = shift.local_id,
          .customer_key = customer.erp_name.value_or(customer.local_id),
          .customer_name = customer.customer_name,
          .mode_of_payment = method->mode_of_payment,
          .amount_minor = amount_minor,
          .currency_precision = precision,
          .reference = reference,
          .note = note,
          .created_at = format_utc_millis(now),
          .sync_state = SyncState::queued,
          .sync_error = std::nullopt,
          .erp_name = std::nullopt,
          .previous_balance_minor =
              activity.exact ? std::optional<std::int64_t>(activity.outstanding_minor) : std::nullopt,
          .cash = cash,
          .client_ref = client_ref,
          .invoices = named,
          .planned = plan,
          .allocation = std::nullopt,
      };
      // The receipt, its outbox event and the audit entry share this transaction, so a failure in
      // a later step leaves no receipt that would not be sent.
      TRY(insert_account_receipt(connection, receipt, now));

      // The day on the site's clock, which can differ from the UTC day in `created_at` for a
      // payment taken near midnight.
      const std::string business_date = site_date_text(bootstrap, now);
      const CurrencyRules rules = currency_rules_for(bootstrap, bootstrap.profile.currency, precision);
      TRY_ASSIGN(const std::string event_id,
                 insert_outbox_event(connection,
                                     NewOutboxEvent{.label = payment_event_label(receipt, rules),
                                                    .depends_on_event_id = wait_for,
                                                    .aggregate_type = std::string(kPaymentDocType),
                                                    .operation = "submit",
                                                    .aggregate_local_id = receipt.local_id,
                                                    .payload = customer_payment_payload(
                                                        receipt, bootstrap, sale_customer, business_date, cashier,
                                                        named, input.advance_confirmed)},
                                     now));

      JsonValue detail = JsonValue::object();
      detail.set("event_id", event_id);
      detail.set("customer", receipt.customer_key);
      detail.set("amount", format_minor(amount_minor, precision));
      detail.set("mode_of_payment", receipt.mode_of_payment);
      detail.set("shift", shift.shift_number);
      // An unknown balance is recorded as null, which keeps it apart from a customer who owed 0.
      detail.set("balance_before", receipt.previous_balance_minor
                                       ? JsonValue(format_minor(*receipt.previous_balance_minor, precision))
                                       : JsonValue());
      if (!named.empty()) {
        detail.set("invoices", texts_json(named));
        detail.set("advance_confirmed", input.advance_confirmed);
      }
      TRY(insert_audit_event(connection, "payment_received", kPaymentDocType, receipt.local_id, detail, cashier, now));

      // Read back before the commit: an answer that failed after it would
      // invite the cashier to take the payment twice.
      TRY_ASSIGN(CreditReceiptView view, payment_receipt_print(connection, receipt.local_id));
      transaction.commit();
      return view;
    });
  });
}

}  // namespace pos
