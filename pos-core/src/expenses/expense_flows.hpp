#pragma once

// Recording, changing and deleting an expense: each one write inside the
// caller's transaction (the paid-out, the expense row, its "POS Expense"
// event and its audit row together), so a failure leaves nothing behind.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/app/seams/expense_host.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/records/expense_record.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"

namespace pos {

// Who writes, and with whose approval; the time is the queue's.
struct ExpenseWriter {
  EventQueue& queue;
  const ExpenseHost& host;
  std::string_view acting_user;
  std::optional<std::string_view> approver;
  std::string_view site_host;  // named when expenses are off
};

struct AddedExpense {
  std::string local_id;
  std::int64_t queued = 0;
};

Result<AddedExpense> add_expense(ExpenseWriter& writer, const ExpenseInput& input);

// The number of events queued.
Result<std::int64_t> change_expense(ExpenseWriter& writer, std::string_view local_id, const ExpenseInput& input);
Result<std::int64_t> cancel_expense(ExpenseWriter& writer, std::string_view local_id, std::string_view reason);

}  // namespace pos
