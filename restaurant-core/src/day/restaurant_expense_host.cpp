/*
 * Answers the shared expense flow's questions with the restaurant's own rules. The methods here
 * keep no state: each works from its arguments, often a connection or the outlet's profile, and
 * hands the work to a free function or constant of the restaurant code. Methods that return a
 * pos::Result pass the restaurant's result through to_core, so the caller meets the core's error
 * type. The remaining ones return plain values and have no error to hand back.
 */
#include "restaurant-core/src/day/restaurant_expense_host.hpp"

#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/day/business_day.hpp"
#include "restaurant-core/src/day/expense_day.hpp"
#include "restaurant-core/src/engine/state/outlet_env.hpp"
#include "restaurant-core/src/masters.hpp"

namespace restaurant {

pos::ExpenseSettings RestaurantExpenseHost::settings_from_profile(const pos::Bootstrap& profile) const {
  // The settings stay in a local because find returns a pointer into them, which has to remain
  // valid while the expense settings are read. Settings that are not a JSON object are passed on
  // as null and never searched.
  const pos::JsonValue settings = restaurant_settings(profile);
  return pos::expense_settings_from_extension(settings.is_object() ? settings.find("expenses") : nullptr);
}

pos::Result<std::optional<pos::JsonValue>> RestaurantExpenseHost::master_record(pos::Connection& connection,
                                                                                std::string_view entity,
                                                                                std::string_view name) const {
  return to_core(read_master_record(connection, entity, name));
}

pos::Result<std::vector<pos::JsonValue>> RestaurantExpenseHost::master_records(pos::Connection& connection,
                                                                               std::string_view entity) const {
  return to_core(load_master_records(connection, entity));
}

pos::Result<void> RestaurantExpenseHost::remove_master(pos::Connection& connection, std::string_view entity,
                                                       std::string_view name) const {
  return to_core(delete_master_record(connection, entity, name));
}

pos::Result<void> RestaurantExpenseHost::store_master(pos::Connection& connection, std::string_view entity,
                                                      const pos::JsonValue& record, pos::Instant now) const {
  return to_core(upsert_master_record(connection, entity, record, now));
}

pos::Result<std::vector<std::string>> RestaurantExpenseHost::approval_roles(pos::Connection& connection) const {
  // A failed read leaves here with the converted error, so it can't be mistaken for an empty list
  // of roles.
  TRY_ASSIGN(const pos::JsonValue settings, to_core(load_restaurant_settings_or_null(connection)));
  return void_approver_roles(settings);
}

pos::Result<std::vector<std::string>> RestaurantExpenseHost::roles_of_user(pos::Connection& connection,
                                                                           std::string_view user) const {
  return to_core(enabled_cashier_roles(connection, user));
}

std::chrono::year_month_day RestaurantExpenseHost::business_date(const pos::Bootstrap& profile, pos::Instant at) const {
  return expense_business_date(profile, at);
}

bool RestaurantExpenseHost::requires_day_open(pos::Connection& connection) const {
  // The answer is a bare bool, so the caller can't tell a failed read from a real setting.
  return read_day_open_required(connection);
}

// Returned as a view, so the text must outlive the call: a message formatted here into a local
// string would dangle.
std::string_view RestaurantExpenseHost::day_open_message() const { return kNoDayForExpenses; }

std::optional<std::string> RestaurantExpenseHost::excluded_payment_mode(const pos::Bootstrap& profile) const {
  return load_service_provider_mode(profile);
}

bool RestaurantExpenseHost::device_records_expenses(std::string_view device_type) const {
  return device_type_records_expenses(device_type);
}

std::string_view RestaurantExpenseHost::device_refusal_message() const { return kOnlyTillRecordsExpenses; }

std::string_view RestaurantExpenseHost::server_too_old_message() const { return kExpensesNeedServerUpdate; }

std::string_view RestaurantExpenseHost::attach_photo_method() const { return kExpensePhotoMethod; }

}  // namespace restaurant
