/*
 * Checks the entries that the day close lists for its shifts: their business dates, their local
 * opening and closing times, and who approved them. Each test prepares an on-disk service by
 * caching an outlet profile, and where needed cashiers and audit records, then passes hand-made
 * shifts through entries(). The profile has to be cached first, since the entries cannot be built
 * without an outlet.
 */
#include "restaurant-core/src/day/day_close_entries.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "restaurant-core/src/day/shift_audit.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using testing::ServiceOnDisk;

// The outlet's clock runs at UTC+9 (the fixture's site zone).
pos::ShiftSummaryView shift(std::string local_id, std::string opened_at, std::optional<std::string> closed_at) {
  pos::ShiftSummaryView out;
  out.local_id = std::move(local_id);
  out.shift_number = "1";
  out.cashier = "cash@x";
  // Whether the shift is closed follows from the closing time, so the two cannot disagree; this
  // has to be read before closed_at is moved away below.
  out.closed = closed_at.has_value();
  out.opened_at = std::move(opened_at);
  out.closed_at = std::move(closed_at);
  return out;
}

class DayCloseEntries : public ::testing::Test {
 protected:
  DayCloseEntries() : disk_(std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + std::chrono::hours(12)) {}

  void cache_profile(std::string_view restaurant_json) {
    disk_.on_database([&](pos::Connection& db) {
      testing::cache_outlet_profile(db, testing::outlet_profile_json("Main Street POS", 3, restaurant_json));
    });
  }

  Result<std::vector<DayCloseEntry>> entries(const std::vector<pos::ShiftSummaryView>& shifts) {
    // The work runs as a task on the app's database, and job_result() turns its outcome into a
    // plain Result. The lambda holds the shifts by reference, so the caller's vector has to
    // outlive the task.
    return job_result(disk_.app().db_task([&](pos::Connection& db) { return day_close_entries(db, shifts); }));
  }

  ServiceOnDisk disk_;
};

// Opened 23:30 and closed 02:10 the next day on the outlet's clock.
TEST_F(DayCloseEntries, ANightShiftBelongsToOneBusinessDayOnlyAfterTheDayStart) {
  const auto night = shift("s1", "2026-03-13T14:30:00Z", "2026-03-13T17:10:00Z");
  struct Case {
    std::string_view restaurant;
    std::string_view to;
  };
  // The closing at 02:10 lies before a 04:00 day start and so still counts as the 13th. With no
  // start set the day turns at midnight and the closing falls on the 14th. A missing restaurant
  // section acts like an empty one.
  const Case cases[] = {{R"("restaurant":{"business_day_start":"04:00"})", "2026-03-13"},
                        {R"("restaurant":{})", "2026-03-14"},
                        {"", "2026-03-14"}};
  for (const Case& c : cases) {
    cache_profile(c.restaurant);
    const auto built = entries({night});
    ASSERT_TRUE(built) << built.error().message;
    ASSERT_EQ(built->size(), 1U);
    EXPECT_EQ((*built)[0].business_date_from, "2026-03-13") << c.restaurant;
    EXPECT_EQ((*built)[0].business_date_to, c.to) << c.restaurant;
    // The times shown stay on the outlet's clock whatever the day start is; only the business
    // dates move.
    EXPECT_EQ((*built)[0].opened_at, "2026-03-13 23:30");
    EXPECT_EQ((*built)[0].closed_at, "2026-03-14 02:10");
  }
}

TEST_F(DayCloseEntries, ApproverIsTheCashiersNameOrTheRecordedUser) {
  cache_profile("");
  disk_.on_database([](pos::Connection& db) {
    db.execute("INSERT INTO cashier (user, full_name, enabled, roles_json, updated_at) VALUES (?1, ?2, 1, '[]', 'x')",
               "mgr@x", "Mona Manager");
  });
  const auto at = std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + std::chrono::hours(1);
  pos::JsonValue known = pos::JsonValue::object();
  known.set("approved_by", "mgr@x");
  pos::JsonValue gone = pos::JsonValue::object();
  gone.set("approved_by", "left@x");
  // The three records cover an approver with a cashier row, one without, and none given. The first
  // shows the full name, the second falls back to the recorded user, and the third stays empty, as
  // does a shift with no record.
  ASSERT_TRUE(record_day_closed(disk_.app().database(), "s-known", known, "cash@x", at));
  ASSERT_TRUE(record_day_closed(disk_.app().database(), "s-gone", gone, "cash@x", at));
  ASSERT_TRUE(record_day_closed(disk_.app().database(), "s-none", pos::JsonValue::object(), "cash@x", at));

  const auto built = entries({shift("s-known", "2026-03-13T01:00:00Z", "2026-03-13T09:00:00Z"),
                              shift("s-gone", "2026-03-12T01:00:00Z", "2026-03-12T09:00:00Z"),
                              shift("s-none", "2026-03-11T01:00:00Z", "2026-03-11T09:00:00Z"),
                              shift("s-unaudited", " not a time ", "2026-03-10T09:00:00Z")});
  ASSERT_TRUE(built) << built.error().message;
  ASSERT_EQ(built->size(), 4U);
  EXPECT_EQ((*built)[0].approved_by, "Mona Manager");
  EXPECT_EQ((*built)[1].approved_by, "left@x");
  EXPECT_EQ((*built)[2].approved_by, std::nullopt);
  EXPECT_EQ((*built)[3].approved_by, std::nullopt);
  // An opening that does not read as a time has no business date and shows trimmed.
  EXPECT_EQ((*built)[3].business_date_from, "");
  EXPECT_EQ((*built)[3].opened_at, "not a time");
}

TEST_F(DayCloseEntries, ATillWithoutAnOutletIsNotSetUp) {
  // No profile has been cached, so even a well-formed shift gives an error rather than an entry
  // with blank dates.
  const auto built = entries({shift("s1", "2026-03-13T01:00:00Z", "2026-03-13T09:00:00Z")});
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), RestaurantError(ErrorCode::not_configured, "Set up this till with an outlet first"));
}

}  // namespace
}  // namespace restaurant
