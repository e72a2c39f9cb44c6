/*
 * Takes the restaurant settings from the profile for the business date and the provider mode, and
 * from the database for the open-day rule.
 */
#include "restaurant-core/src/day/expense_day.hpp"

#include "restaurant-core/src/records/setup/device_type.hpp"

namespace restaurant {

std::chrono::year_month_day expense_business_date(const pos::Bootstrap& profile, pos::Instant at) {
  return local_date_time(profile, at, business_day_start(restaurant_settings(profile)));
}

bool read_day_open_required(pos::Connection& db) {
  const auto settings = load_restaurant_settings_or_null(db);
  // Missing settings count as no day required, so expenses are not held back.
  return settings && day_open_required(*settings);
}

std::optional<std::string> load_service_provider_mode(const pos::Bootstrap& profile) {
  return service_provider_mode(restaurant_settings(profile));
}

bool device_type_records_expenses(std::string_view device_type) {
  return parse_device_type(device_type) == DeviceType::restaurant_pos;
}

}  // namespace restaurant
