/*
 * Checks which device types may record expenses, and how a profile's restaurant settings decide an
 * expense's business date and the service provider's payment mode; the profiles come from
 * profile_with, fixed to Riyadh time.
 */
#include "restaurant-core/src/day/expense_day.hpp"

#include <chrono>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

// The argument goes into the document unquoted, so it has to be a JSON value itself; the doubled
// braces are literal ones for fmt.
pos::Bootstrap profile_with(std::string_view restaurant) {
  pos::Bootstrap profile;
  profile.site_timezone = "Asia/Riyadh";
  profile.document = pos::BootstrapDocument(pos::parse_json(fmt::format(R"({{"restaurant":{}}})", restaurant)).value());
  return profile;
}

TEST(ExpenseDay, OnlyARestaurantTillRecordsExpenses) {
  EXPECT_TRUE(device_type_records_expenses("restaurant_pos"));
  for (const char* type : {"Restaurant_POS", "waiter", "kds", ""})
    EXPECT_FALSE(device_type_records_expenses(type)) << type;
}

TEST(ExpenseDay, AnExpenseBelongsToTheBusinessDayOfItsTime) {
  const pos::Bootstrap profile = profile_with(R"({"business_day_start":"06:00","service_provider_mode":" Talabat "})");
  // 05:59 and 06:00 in Riyadh (UTC+3) on 2025-03-02.
  EXPECT_EQ(expense_business_date(profile, sys_days{2025y / 3 / 2} + 2h + 59min), 2025y / 3 / 1);
  EXPECT_EQ(expense_business_date(profile, sys_days{2025y / 3 / 2} + 3h), 2025y / 3 / 2);
  EXPECT_EQ(load_service_provider_mode(profile), "Talabat");
  // A mode of blanks trims to nothing and counts as not set.
  EXPECT_EQ(load_service_provider_mode(profile_with(R"({"service_provider_mode":" "})")), std::nullopt);
}

}  // namespace
}  // namespace restaurant
