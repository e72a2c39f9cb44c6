/*
 * Checks how the restaurant's expense host plugs into the shared expense handling: the payment
 * mode it excludes, the business date it gives an expense, and which relayed expenses a hub
 * accepts. The host is one constant object; what varies is the profile or event handed to it.
 * Shortening of expense numbers is checked as well.
 */
#include "restaurant-core/src/day/restaurant_expense_host.hpp"

#include <gtest/gtest.h>

#include "pos-core/src/app/handlers/expense_document_handler.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "restaurant-core/src/day/business_day.hpp"
#include "restaurant-core/src/day/expense_report.hpp"
#include "restaurant-core/tests/support/day_till.hpp"

namespace restaurant {
namespace {

const RestaurantExpenseHost kHost;

// Puts the settings into a full profile text and reads it as a bootstrap, then sets the zone to
// Tokyo, UTC+9.
pos::Bootstrap profile_with(std::string_view restaurant) {
  pos::Bootstrap profile =
      pos::read_bootstrap_text(pos::testing::profile_text(fmt::format(R"("restaurant":{})", restaurant))).value();
  profile.site_timezone = "Asia/Tokyo";
  return profile;
}

TEST(RestaurantExpenseHost, ExcludesTheProvidersModeTrimmed) {
  EXPECT_EQ(kHost.excluded_payment_mode(profile_with(R"({"service_provider_mode":"  Talabat  "})")), "Talabat");
  // A number, a blank text and a missing key each mean that no mode is excluded.
  for (const char* settings : {R"({"service_provider_mode":5})", R"({"service_provider_mode":" "})", "{}"}) {
    EXPECT_EQ(kHost.excluded_payment_mode(profile_with(settings)), std::nullopt) << settings;
  }
}

TEST(RestaurantExpenseHost, DatesByTheBusinessDayStart) {
  using namespace std::chrono;
  // 03:10 and 04:30 in Tokyo on the 5th.
  const pos::Instant early = sys_days{year{2025} / 3 / 4} + hours{18} + minutes{10};
  // 19:30 UTC is exactly 04:30 in Tokyo; the start itself already belongs to the new date.
  const pos::Instant start = sys_days{year{2025} / 3 / 4} + hours{19} + minutes{30};
  const pos::Bootstrap half_past_four = profile_with(R"({"business_day_start":"04:30"})");
  EXPECT_EQ(kHost.business_date(half_past_four, early), year{2025} / 3 / 4);
  EXPECT_EQ(kHost.business_date(half_past_four, start), year{2025} / 3 / 5);
  // A start of "24" does not move 03:10 to the day before; it stays on the 5th, as with midnight.
  EXPECT_EQ(kHost.business_date(profile_with(R"({"business_day_start":"24"})"), early), year{2025} / 3 / 5);
}

TEST(RestaurantExpenseHost, AHubRefusesAnExpenseFromAWaiterPhone) {
  testing::DayTill till;
  till.till.on_database([](pos::Connection& db) {
    pos::HubEventContext event{.event_id = "e1",
                               .operation = "submit",
                               .local_id = "EXP-T3-1",
                               .payload = pos::parse_json(R"({"total":"12.500","approved_by":"mgr"})").value(),
                               .device_id = "dev-3",
                               .device_name = std::nullopt,
                               .device_short = "T3",
                               .confirmed_type = "waiter"};
    EXPECT_EQ(pos::check_relayed_expense(kHost, db, event).error().message, "Only a restaurant till records expenses");
    // The same event is reused with just the confirmed type changed: none is refused like
    // "waiter".
    event.confirmed_type.reset();
    EXPECT_FALSE(pos::check_relayed_expense(kHost, db, event));
    event.confirmed_type = "restaurant_pos";
    const auto described = pos::check_relayed_expense(kHost, db, event);
    ASSERT_TRUE(described) << described.error().message;
    EXPECT_EQ(described->label, "Expense 12.500 · submit · T3");
    EXPECT_EQ(described->depends_on_event_id, std::nullopt);
  });
}

// The last part keeps six characters; a shorter number or one without dashes stays whole.
TEST(ExpenseReport, ShortensTheExpenseNumber) {
  EXPECT_EQ(short_expense_number("EXP-T2-0123456789abcdef"), "EXP-T2-012345");
  EXPECT_EQ(short_expense_number("EXP-T2-012345"), "EXP-T2-012345");
  EXPECT_EQ(short_expense_number("plain"), "plain");
}

}  // namespace
}  // namespace restaurant
