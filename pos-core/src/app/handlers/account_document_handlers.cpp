/*
 * Connects customer payments and House Account openings to the outbox. On the till that took a
 * payment, the server's answer and the sync state are written to its own receipt. On the hub, a
 * terminal's event is checked, labelled and tied to the queued event it must wait for, and a
 * payment is also kept as a branch receipt. The payload is a terminal's JSON, so required fields
 * are checked and optional ones read leniently.
 */
#include "pos-core/src/app/handlers/account_document_handlers.hpp"

#include <array>
#include <string>

#include <fmt/core.h>

#include "pos-core/src/app/handlers/sales_document_handler.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/repo/branch/branch_receipt.hpp"
#include "pos-core/src/repo/credit/account_receipt.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"

namespace pos {

std::span<const std::string_view> CustomerPaymentHandler::operations() const { return kSubmitOnly; }

Result<void> CustomerPaymentHandler::apply_answer(Connection& connection, std::string_view local_id,
                                                  const AnswerRecord& answer, Instant now) const {
  // The hub's answer for a terminal's payment: the terminal's row is not here.
  if (answer.origin == AnswerOrigin::relayed) return {};
  // Keeps the answer's `payment` object as JSON text. An answer without one still marks the
  // receipt synced, just with no allocation.
  std::optional<std::string> allocation;
  if (answer.result) {
    if (const JsonValue* payment = answer.result->find("payment"); payment != nullptr && payment->is_object()) {
      allocation = write_json(*payment);
    }
  }
  return record_receipt_synced(connection, local_id, answer.erp_name, allocation, now);
}

Result<void> CustomerPaymentHandler::set_sync_state(Connection& connection, std::string_view local_id, SyncState state,
                                                    std::optional<std::string_view> error, Instant now) const {
  return set_account_receipt_sync_state(connection, local_id, state, error, now);
}

// Refuses a payment without a text mode of payment or a positive amount, then returns the label
// and at most one event to wait for.
Result<EventDescription> CustomerPaymentHandler::describe_hub_event(Connection& connection,
                                                                    const HubEventContext& context) const {
  const JsonValue& payload = context.payload;
  if (!payload.member_or_null("mode_of_payment").is_string()) {
    return std::unexpected(CoreError::validation("A payment names its mode of payment"));
  }
  const auto amount = json_to_decimal(payload.member_or_null("amount"));
  // An unreadable amount is refused with the same message as zero or a negative one.
  if (!amount || *amount <= Decimal()) {
    return std::unexpected(CoreError::validation("A payment is for more than zero"));
  }

  // The payment waits for whichever of its customer and its invoices was
  // queued last and is not yet delivered.
  std::optional<LatestOutboxEvent> dependency;
  // Keeps the candidate with the highest sequence number, since a description can name only one
  // event. With the customer's event at 12 and invoices at 9 and 15, the payment waits for 15. A
  // document with no open event changes nothing, and a failed lookup ends the whole description.
  const auto consider = [&](std::string_view aggregate_type, std::string_view local_id) -> Result<void> {
    TRY_ASSIGN(auto candidate, latest_open_outbox_event(connection, aggregate_type, local_id));
    if (candidate && (!dependency || candidate->sequence_no > dependency->sequence_no)) dependency = candidate;
    return {};
  };
  // Only a customer named by local id can add a wait here; a payload without one goes straight to
  // the invoices.
  if (const auto customer = lenient_text(payload.member_or_null("customer_local_id"))) {
    TRY(consider(kCustomerDocType, *customer));
  }
  for (const std::string& invoice : lenient_text_list(payload.member_or_null("invoices"))) {
    TRY(consider(kSalesInvoiceDocType, invoice));
  }

  // The profile only shapes the amount's text here, so a missing one is passed on rather than
  // refused, unlike in `store_at_hub`.
  TRY_ASSIGN(const auto bootstrap, Bootstrap::load_cached(connection));
  EventDescription description;
  description.label =
      fmt::format("Payment {} · {}", profile_amount_text(bootstrap, *amount), context.device_short.value_or(""));
  if (dependency) description.depends_on_event_id = std::move(dependency->event_id);
  return description;
}

// Turns the payload into a branch receipt under the terminal's own local, device and event ids,
// then clears out old receipts.
Result<void> CustomerPaymentHandler::store_at_hub(Connection& connection, const HubEventContext& context,
                                                  std::string_view /*payload_json*/,
                                                  std::vector<std::string>& /*item_codes*/, Instant now) const {
  TRY_ASSIGN(const auto bootstrap, Bootstrap::load_cached(connection));
  // Required here because the profile supplies both the currency precision and the payment methods
  // that decide what is cash.
  if (!bootstrap) return std::unexpected(CoreError::database("the hub has no POS Profile"));
  const JsonValue& payload = context.payload;
  const auto amount = json_to_decimal(payload.member_or_null("amount"));
  // Parsed again from the payload, as this method gets only the event's context and not the amount
  // checked in `describe_hub_event`.
  if (!amount) return std::unexpected(CoreError::validation(amount.error().text()));
  // Receipts hold whole minor units: at a precision of 2, an amount of 12.50 is stored as 1250. An
  // amount that does not convert refuses the event before anything is inserted.
  TRY_ASSIGN(const std::int64_t amount_minor,
             to_minor_units(*amount, held_currency_precision(bootstrap->profile.currency_precision)));

  const BranchReceipt receipt{
      .local_id = context.local_id,
      .device_id = context.device_id,
      .event_id = context.event_id,
      .customer = lenient_text(payload.member_or_null("customer")),
      .customer_local_id = lenient_text(payload.member_or_null("customer_local_id")),
      .amount_minor = amount_minor,
      .cash =
          counts_as_cash(bootstrap->payment_methods, lenient_text_or_empty(payload.member_or_null("mode_of_payment"))),
  };
  // The new receipt goes in first. Pruning then concerns synced receipts past the retention time,
  // and if it fails its error becomes this method's result.
  TRY(insert_branch_receipt(connection, receipt, now));
  return prune_synced_branch_receipts(connection, now, kBranchReceiptRetention);
}

std::span<const std::string_view> CreditFacilityHandler::operations() const { return kSubmitOnly; }

// Makes the label from the customer and the terminal's short name; missing values leave their
// place empty instead of refusing the event.
Result<EventDescription> CreditFacilityHandler::describe_hub_event(Connection& connection,
                                                                   const HubEventContext& context) const {
  const JsonValue& payload = context.payload;
  EventDescription description;
  description.label = fmt::format("House Account · {} · {}", lenient_text_or_empty(payload.member_or_null("customer")),
                                  context.device_short.value_or(""));
  // A later event for the same facility waits for the latest one still open, so the two are not
  // delivered out of order. Without a local id, or with nothing open, it waits for nothing.
  if (const auto local_id = lenient_text(payload.member_or_null("local_id"))) {
    TRY_ASSIGN(auto latest, latest_open_outbox_event(connection, kFacilityAggregateType, *local_id));
    if (latest) description.depends_on_event_id = std::move(latest->event_id);
  }
  return description;
}

}  // namespace pos
