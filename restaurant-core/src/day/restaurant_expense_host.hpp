#pragma once

// The restaurant's expense host: expenses in `rest_expense`, their settings in
// the restaurant settings' "expenses", masters in the restaurant master cache,
// dates by the outlet's business day.

#include "pos-core/src/app/seams/expense_host.hpp"

namespace restaurant {

class RestaurantExpenseHost final : public pos::ExpenseHost {
 public:
  std::string_view expense_table() const override { return "rest_expense"; }
  pos::ExpenseSettings settings_from_profile(const pos::Bootstrap& profile) const override;
  pos::Result<std::optional<pos::JsonValue>> master_record(pos::Connection& connection, std::string_view entity,
                                                           std::string_view name) const override;
  pos::Result<std::vector<pos::JsonValue>> master_records(pos::Connection& connection,
                                                          std::string_view entity) const override;
  pos::Result<void> remove_master(pos::Connection& connection, std::string_view entity,
                                  std::string_view name) const override;
  // The restaurant's flows check the manager's PIN and role themselves.
  pos::Result<void> check_approver(pos::Connection& /*connection*/, std::string_view /*user*/) const override {
    return {};
  }
  pos::Result<void> store_master(pos::Connection& connection, std::string_view entity, const pos::JsonValue& record,
                                 pos::Instant now) const override;
  // The roles that approve voids.
  pos::Result<std::vector<std::string>> approval_roles(pos::Connection& connection) const override;
  pos::Result<std::vector<std::string>> roles_of_user(pos::Connection& connection,
                                                      std::string_view user) const override;
  std::chrono::year_month_day business_date(const pos::Bootstrap& profile, pos::Instant at) const override;
  bool requires_day_open(pos::Connection& connection) const override;
  std::string_view day_open_message() const override;
  std::optional<std::string> excluded_payment_mode(const pos::Bootstrap& profile) const override;
  bool device_records_expenses(std::string_view device_type) const override;
  std::string_view device_refusal_message() const override;
  std::string_view server_too_old_message() const override;
  std::string_view attach_photo_method() const override;
};

}  // namespace restaurant
