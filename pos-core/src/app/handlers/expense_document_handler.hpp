#pragma once

// "POS Expense" as an outbox kind, in the table of the expense host in force:
// the back office's answer and booking status on the expense, and the state
// its events give it.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "pos-core/src/app/seams/expense_host.hpp"
#include "pos-core/src/app/seams/outbox_push_handler.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"

namespace pos {

inline constexpr std::string_view kExpenseDocType = "POS Expense";

class ExpensePushHandler final : public OutboxPushHandler {
 public:
  explicit ExpensePushHandler(std::shared_ptr<const ExpenseHost> host) : host_(std::move(host)) {}

  std::string_view document_type() const override { return kExpenseDocType; }
  // "submit", "amend", "cancel".
  std::span<const std::string_view> operations() const override;
  std::optional<std::string_view> local_table() const override { return host_->expense_table(); }
  Result<void> apply_answer(Connection& connection, std::string_view local_id, const AnswerRecord& answer,
                            Instant now) const override;
  Result<void> set_sync_state(Connection& connection, std::string_view local_id, SyncState state,
                              std::optional<std::string_view> error, Instant now) const override;
  // check_relayed_expense.
  Result<EventDescription> describe_hub_event(Connection& connection, const HubEventContext& context) const override;

 private:
  std::shared_ptr<const ExpenseHost> host_;
};

// On the hub, a terminal's expense event: refused from a device type that
// does not record expenses; an approver the hub does not see as one is only
// logged (the back office checks it). Labelled "Expense {total} · {operation}
// · {short code}", behind the expense's newest open event here.
Result<EventDescription> check_relayed_expense(const ExpenseHost& host, Connection& connection,
                                               const HubEventContext& context);

// The expense's events still to send (pending, leased or retry).
Result<std::int64_t> pending_expense_events(Connection& connection, std::string_view local_id);

// The expense's newest event unless it is done.
Result<std::optional<LatestOutboxEvent>> latest_open_expense_event(Connection& connection, std::string_view local_id);

}  // namespace pos
