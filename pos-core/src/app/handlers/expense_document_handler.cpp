/*
 * Applies back-office answers and sync states to expenses, and vets the expense events that a
 * terminal relays to the hub. The class methods forward to free functions taking the expense host,
 * which supplies the table, the approving roles and the refusal text. Both directions consult the
 * outbox: an answer counts the expense's waiting events before choosing its state, and a relayed
 * event looks up the newest open one to line up behind. A failed database step ends the call, so
 * later steps rely on the earlier ones having succeeded.
 */
#include "pos-core/src/app/handlers/expense_document_handler.hpp"

#include <algorithm>
#include <array>
#include <string>

#include <fmt/core.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/number_text.hpp"
#include "pos-core/src/repo/cashier.hpp"
#include "pos-core/src/repo/expense_sync.hpp"

namespace pos {

namespace {

constexpr std::array<std::string_view, 3> kExpenseOperations = {"submit", "amend", "cancel"};

// A member of the answer's "expense" object: a string trimmed when not
// blank, or a number's literal; anything else is absent.
std::optional<std::string> expense_answer_text(const JsonValue* expense, std::string_view key) {
  // A null object is accepted, so an answer without an "expense" member simply reads as having
  // neither status nor posting error.
  const JsonValue* value = expense == nullptr ? nullptr : expense->find(key);
  if (value == nullptr) return std::nullopt;
  if (value->is_number()) return number_text(*value);
  if (!value->is_string() || is_blank(value->as_string())) return std::nullopt;
  return std::string(trim(value->as_string()));
}

Result<void> apply_expense_answer(const ExpenseHost& host, Connection& connection, std::string_view local_id,
                                  const AnswerRecord& answer, Instant now) {
  // The event being answered must already have left the waiting states when this runs, or it would
  // count itself and the expense would stay queued. With one later amend pending the count is 1
  // and the state is queued; with 0 it is synced.
  TRY_ASSIGN(const std::int64_t waiting, pending_expense_events(connection, local_id));
  const JsonValue* expense = answer.result ? answer.result->find("expense") : nullptr;
  ExpenseAnswerWrite write{
      .erp_name = answer.erp_name,
      .booking = expense_answer_text(expense, "status"),
      .booking_error = expense_answer_text(expense, "posting_error"),
      // Another change of the expense still waits: it is not synced until that one is.
      .state = waiting > 0 ? SyncState::queued : SyncState::synced,
  };
  // A booking error does not block the expense: it is logged, and the row is still written with
  // the state chosen above.
  if (write.booking_error) {
    log_warn(fmt::format("ERPNext did not book the expense: {}", *write.booking_error), {{"local_id", local_id}});
  }
  return record_expense_answer(connection, host.expense_table(), local_id, write, now);
}

Result<void> mark_expense_state(const ExpenseHost& host, Connection& connection, std::string_view local_id,
                                SyncState state, std::optional<std::string_view> message, Instant now) {
  // Only a refusal is logged. The "refused" fallback is for the log line alone; the table gets the
  // message as it came, absent or not.
  if (state == SyncState::blocked) {
    log_warn(fmt::format("expense refused: {}", message.value_or("refused")), {{"local_id", local_id}});
  }
  return set_expense_sync_state(connection, host.expense_table(), local_id, state, message, now);
}

}  // namespace

std::span<const std::string_view> ExpensePushHandler::operations() const { return kExpenseOperations; }

Result<void> ExpensePushHandler::apply_answer(Connection& connection, std::string_view local_id,
                                              const AnswerRecord& answer, Instant now) const {
  return apply_expense_answer(*host_, connection, local_id, answer, now);
}

Result<void> ExpensePushHandler::set_sync_state(Connection& connection, std::string_view local_id, SyncState state,
                                                std::optional<std::string_view> error, Instant now) const {
  return mark_expense_state(*host_, connection, local_id, state, error, now);
}

Result<EventDescription> ExpensePushHandler::describe_hub_event(Connection& connection,
                                                                const HubEventContext& context) const {
  return check_relayed_expense(*host_, connection, context);
}

Result<EventDescription> check_relayed_expense(const ExpenseHost& host, Connection& connection,
                                               const HubEventContext& context) {
  // An event without a confirmed device type is tested as the empty type, so the host's rule
  // decides about it too.
  if (!host.device_records_expenses(context.confirmed_type.value_or(""))) {
    return std::unexpected(CoreError::validation(std::string(host.device_refusal_message())));
  }
  const JsonValue* approver = context.payload.find("approved_by");
  if (approver != nullptr && approver->is_string()) {
    TRY_ASSIGN(const std::vector<std::string> approving, host.approval_roles(connection));
    TRY_ASSIGN(const std::vector<std::string> roles, host.roles_of_user(connection, approver->as_string()));
    // A missing role lets the event through with a warning, whereas a failed role query above
    // returns its error and stops the event.
    if (!holds_any_role(roles, approving)) {
      log_warn("relayed: the hub does not see this approver's role (ERPNext checks it)",
               {{"local_id", context.local_id}, {"approver", approver->as_string()}});
    }
  }
  // If the expense's submit is still open when its amend arrives, the submit's event id becomes
  // the amend's dependency. Without an open event the new one depends on nothing.
  TRY_ASSIGN(const std::optional<LatestOutboxEvent> previous, latest_open_expense_event(connection, context.local_id));
  const JsonValue* total = context.payload.find("total");
  // A total that is neither text nor number leaves this empty, and the label is still built. A
  // total of 12.5 submitted from device K2 reads "Expense 12.5 · submit · K2".
  std::string total_text;
  if (total != nullptr && total->is_string()) total_text = total->as_string();
  if (total != nullptr && total->is_number()) total_text = number_text(*total);
  return EventDescription{
      .label = fmt::format("Expense {} \u00b7 {} \u00b7 {}", total_text, context.operation,
                           context.device_short.value_or("")),
      .depends_on_event_id = previous ? std::optional(previous->event_id) : std::nullopt,
  };
}

Result<std::int64_t> pending_expense_events(Connection& connection, std::string_view local_id) {
  TRY_ASSIGN(const AggregateOutboxStatus status, aggregate_outbox_status(connection, kExpenseDocType, local_id));
  return status.waiting;
}

Result<std::optional<LatestOutboxEvent>> latest_open_expense_event(Connection& connection, std::string_view local_id) {
  return latest_open_outbox_event(connection, kExpenseDocType, local_id);
}

}  // namespace pos
