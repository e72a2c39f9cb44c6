#pragma once

// The expenses' host: where an application keeps its expenses, where their
// settings and masters are, who approves them and what its texts say. The
// core's own host is the default when the product layer registers none.
// Hosts hold no state; every database operation runs inside the caller's job.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/expense_record.hpp"

namespace pos {

class ExpenseHost {
 public:
  virtual ~ExpenseHost() = default;

  // The local table of the "POS Expense" documents.
  virtual std::string_view expense_table() const = 0;
  virtual ExpenseSettings settings_from_profile(const Bootstrap& profile) const = 0;
  // The cached profile's settings; the defaults when nothing is cached.
  Result<ExpenseSettings> load_settings(Connection& connection) const;
  virtual Result<std::optional<JsonValue>> master_record(Connection& connection, std::string_view entity,
                                                         std::string_view name) const = 0;
  virtual Result<std::vector<JsonValue>> master_records(Connection& connection, std::string_view entity) const = 0;
  virtual Result<void> remove_master(Connection& connection, std::string_view entity, std::string_view name) const = 0;
  virtual Result<void> check_approver(Connection& connection, std::string_view user) const = 0;
  virtual Result<void> store_master(Connection& connection, std::string_view entity, const JsonValue& record,
                                    Instant now) const = 0;
  virtual Result<std::vector<std::string>> approval_roles(Connection& connection) const = 0;
  virtual Result<std::vector<std::string>> roles_of_user(Connection& connection, std::string_view user) const = 0;
  // The calendar date an expense made at `at` belongs to, in the profile's zone.
  virtual std::chrono::year_month_day business_date(const Bootstrap& profile, Instant at) const = 0;
  virtual bool requires_day_open(Connection& connection) const = 0;
  virtual std::string_view day_open_message() const = 0;
  virtual std::optional<std::string> excluded_payment_mode(const Bootstrap& profile) const = 0;
  virtual bool device_records_expenses(std::string_view device_type) const = 0;
  virtual std::string_view device_refusal_message() const = 0;
  virtual std::string_view server_too_old_message() const = 0;
  virtual std::string_view attach_photo_method() const = 0;
};

// The core's tables `pos_expense` and `pos_expense_master`, the settings in
// the profile's "expenses", approvers by the profile's approver roles.
class CoreExpenseHost final : public ExpenseHost {
 public:
  std::string_view expense_table() const override { return "pos_expense"; }
  ExpenseSettings settings_from_profile(const Bootstrap& profile) const override;
  Result<std::optional<JsonValue>> master_record(Connection& connection, std::string_view entity,
                                                 std::string_view name) const override;
  Result<std::vector<JsonValue>> master_records(Connection& connection, std::string_view entity) const override;
  Result<void> remove_master(Connection& connection, std::string_view entity, std::string_view name) const override;
  // "{user} may not approve expenses" unless one of the user's roles approves.
  Result<void> check_approver(Connection& connection, std::string_view user) const override;
  Result<void> store_master(Connection& connection, std::string_view entity, const JsonValue& record,
                            Instant now) const override;
  Result<std::vector<std::string>> approval_roles(Connection& connection) const override;
  Result<std::vector<std::string>> roles_of_user(Connection& connection, std::string_view user) const override;
  std::chrono::year_month_day business_date(const Bootstrap& profile, Instant at) const override;
  bool requires_day_open(Connection& /*connection*/) const override { return false; }
  std::string_view day_open_message() const override {
    return "Open the day first: enter the opening cash on Day Open";
  }
  std::optional<std::string> excluded_payment_mode(const Bootstrap& /*profile*/) const override { return {}; }
  bool device_records_expenses(std::string_view /*device_type*/) const override { return true; }
  std::string_view device_refusal_message() const override { return "This device does not record expenses"; }
  std::string_view server_too_old_message() const override {
    return "Expenses need tovira pos api 0.13 on the server: update it to record expenses on the till";
  }
  std::string_view attach_photo_method() const override { return "tovira_pos_api.api.expenses.attach_photo"; }
};

// The host's "expense_category" masters that read, by title in lower case
// (stable, so equal titles keep the masters' order).
Result<std::vector<ExpenseCategory>> load_expense_categories(const ExpenseHost& host, Connection& connection);

}  // namespace pos
