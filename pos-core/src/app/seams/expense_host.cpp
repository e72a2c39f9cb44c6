/*
 * Answers what the expenses need to know from the local database and the cached outlet profile:
 * settings, masters, approvers and the business date. The base class loads the profile and leaves
 * reading the settings out of it to the concrete host, while the core host hands master reads and
 * writes to the repository functions. An approval check gathers the approving roles and the user's
 * own roles, then looks for a match. Database errors go back to the caller.
 */
#include "pos-core/src/app/seams/expense_host.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/time_zone.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/staff/approval.hpp"
#include "pos-core/src/repo/cashier.hpp"
#include "pos-core/src/repo/expense_master.hpp"

namespace pos {

Result<ExpenseSettings> ExpenseHost::load_settings(Connection& connection) const {
  TRY_ASSIGN(const std::optional<Bootstrap> profile, Bootstrap::load_cached(connection));
  if (!profile) return ExpenseSettings{};
  // A virtual call, so a host that keeps its settings elsewhere in the profile still shares this
  // loading.
  return settings_from_profile(*profile);
}

ExpenseSettings CoreExpenseHost::settings_from_profile(const Bootstrap& profile) const {
  return expense_settings_from_extension(profile.extension("expenses"));
}

Result<std::optional<JsonValue>> CoreExpenseHost::master_record(Connection& connection, std::string_view entity,
                                                                std::string_view name) const {
  return expense_master_record(connection, entity, name);
}

Result<std::vector<JsonValue>> CoreExpenseHost::master_records(Connection& connection, std::string_view entity) const {
  return expense_master_records(connection, entity);
}

Result<void> CoreExpenseHost::remove_master(Connection& connection, std::string_view entity,
                                            std::string_view name) const {
  return delete_expense_master(connection, entity, name);
}

Result<void> CoreExpenseHost::store_master(Connection& connection, std::string_view entity, const JsonValue& record,
                                           Instant now) const {
  return upsert_expense_master(connection, entity, record, now);
}

Result<std::vector<std::string>> CoreExpenseHost::approval_roles(Connection& connection) const {
  TRY_ASSIGN(const std::optional<Bootstrap> profile, Bootstrap::load_cached(connection));
  // Three cases: no cached profile gives no approving roles, a profile without an approvals
  // section gives the default role, and a section that is present is taken as it stands. A list
  // holding only blank names therefore ends up empty and does not fall back to the default.
  if (!profile) return std::vector<std::string>{};
  if (!profile->approvals) return std::vector<std::string>{std::string(kDefaultCreditApproverRole)};
  std::vector<std::string> roles;
  for (const std::string& role : profile->approvals->approver_roles) {
    const std::string_view trimmed = trim(role);
    if (!trimmed.empty()) roles.emplace_back(trimmed);
  }
  return roles;
}

Result<std::vector<std::string>> CoreExpenseHost::roles_of_user(Connection& connection, std::string_view user) const {
  TRY_ASSIGN(const std::optional<Cashier> cashier, cashier_by_user(connection, user));
  // An unknown or disabled cashier counts as a user without roles, not as an error, even if roles
  // are still stored for them.
  if (!cashier || !cashier->enabled) return std::vector<std::string>{};
  return cashier->roles;
}

Result<void> CoreExpenseHost::check_approver(Connection& connection, std::string_view user) const {
  TRY_ASSIGN(const std::vector<std::string> approving, approval_roles(connection));
  TRY_ASSIGN(const std::vector<std::string> roles, roles_of_user(connection, user));
  if (holds_any_role(roles, approving)) return {};
  return std::unexpected(CoreError::permission(fmt::format("{} may not approve expenses", user)));
}

std::chrono::year_month_day CoreExpenseHost::business_date(const Bootstrap& profile, Instant at) const {
  // The date is cut from the site's wall time, not from UTC: 22:30 UTC on the 4th at a site three
  // hours ahead is 01:30 on the 5th, so the expense belongs to the 5th.
  const std::chrono::local_seconds wall = local_wall_time(profile.site_timezone, at);
  return std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(wall));
}

Result<std::vector<ExpenseCategory>> load_expense_categories(const ExpenseHost& host, Connection& connection) {
  TRY_ASSIGN(const std::vector<JsonValue> records, host.master_records(connection, "expense_category"));
  std::vector<ExpenseCategory> out;
  for (const JsonValue& record : records) {
    // A record that does not read is skipped, so one bad master does not cost the whole list.
    if (auto category = read_expense_category(record)) out.push_back(std::move(*category));
  }
  std::vector<std::pair<std::string, ExpenseCategory>> keyed;
  keyed.reserve(out.size());
  // The title is still whole when its key is made: the category is moved only inside
  // `emplace_back`, after both arguments are evaluated.
  for (ExpenseCategory& category : out) keyed.emplace_back(lower_case(category.title), std::move(category));
  // Compares the lower-case keys alone: "Tea", "bread", "TEA" come out as "bread", "Tea", "TEA".
  std::ranges::stable_sort(keyed, {}, &std::pair<std::string, ExpenseCategory>::first);
  out.clear();
  for (auto& [key, category] : keyed) out.push_back(std::move(category));
  return out;
}

}  // namespace pos
