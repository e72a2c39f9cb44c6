#pragma once

// What others see of a stored expense: the view the interface shows (names
// resolved, local creation time, whether it may still change) and the
// "POS Expense" document queued in the outbox for each change.

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/app/seams/expense_host.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/expense_record.hpp"
#include "pos-core/src/repo/expense_store.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"

namespace pos {

struct ExpenseLineView {
  std::string category;
  std::string category_name;
  std::optional<std::string> category_name_ar;
  std::optional<std::string> description;
  std::string amount;
  std::string paid;
};

struct ExpenseView {
  std::string local_id;
  std::string shift_local_id;
  std::string business_date;
  std::string user;
  std::string user_name;
  std::optional<std::string> approved_by;
  std::optional<std::string> supplier;
  std::optional<std::string> supplier_name;
  std::optional<std::string> payee_name;
  std::optional<std::string> bill_no;
  std::optional<std::string> bill_date;
  std::string mode_of_payment;
  bool cash = false;
  std::string currency;
  std::string net;
  std::string tax;
  std::string total;
  bool with_vat = false;
  std::vector<ExpenseLineView> lines;
  std::optional<std::string> notes;
  std::string status;
  std::string photo;
  std::optional<std::string> photo_error;
  std::optional<std::string> booking;
  std::optional<std::string> booking_error;
  std::optional<std::string> erp_name;
  std::string sync_state;
  std::optional<std::string> sync_error;
  bool day_open = false;
  bool editable = false;
  std::string created_at;  // local "%Y-%m-%d %H:%M"

  // The interface's object, keys in the order above (camelCase).
  JsonValue serialize() const;
};

// The names views show for what stored expenses name: the categories, the
// suppliers' titles and the cashiers' full names.
struct ExpenseViewNames {
  std::vector<ExpenseCategory> categories;
  std::map<std::string, std::string, std::less<>> supplier_titles;
  std::map<std::string, std::string, std::less<>> cashier_names;
};

// Only the names the listed expenses need: each category and supplier they
// name by its key, the cashiers in one read.
Result<ExpenseViewNames> load_expense_view_names(Connection& connection, const ExpenseHost& host,
                                                 std::span<const ListedExpense> listed);

// Local times are the profile's site zone's, else the computer's.
ExpenseView expense_view(const ExpenseViewNames& names, const Bootstrap& profile, const ListedExpense& listed);

// The "POS Expense" payload of the record as written at `queue.now`.
JsonValue expense_payload(const ExpenseRecord& record, const Bootstrap& profile,
                          const std::optional<std::string>& tax_template, const std::optional<std::string>& reason,
                          Instant edited_at);

// "Expense {total} {supplier or payee} · {operation}", or without either
// "Expense {total} · {operation}".
std::string expense_event_title(const ExpenseRecord& record, std::string_view operation);

// Queues the record's event ("submit", "amend" or "cancel") after its newest
// earlier one unless that is done, and marks the record queued with the new
// event's id; on a failure the record is left as it was. `tax_template` is
// sent only for an expense with tax rows.
Result<void> queue_expense_event(EventQueue& queue, ExpenseRecord& record, std::string_view operation,
                                 const Bootstrap& profile, const std::optional<std::string>& tax_template,
                                 const std::optional<std::string>& reason);

}  // namespace pos
