#include "restaurant-core/src/records/reports/day_views.hpp"

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"

namespace restaurant {
namespace {

TEST(DayViews, DayOpenStatusWritesEveryKeyInOrder) {
  DayOpenStatusView status;
  status.required = true;
  status.business_date = "2026-03-14";
  status.business_day_start = "04:00";
  status.cash_mode = "cash";
  status.counter_name = "Front Till";
  EXPECT_EQ(pos::write_json(day_open_status_json(status)),
            R"({"required":true,"shift":null,"businessDate":"2026-03-14","businessDayStart":"04:00",)"
            R"("shiftBusinessDate":null,"cashMode":"cash","lastClosed":null,"lastCountedCash":null,"behind":false,)"
            R"("continued":false,"counterName":"Front Till","closedToday":false})");
}

TEST(DayViews, DayCloseEntryWritesEveryKeyInOrder) {
  DayCloseEntry entry;
  entry.shift.local_id = "s1";
  entry.business_date_from = "2026-03-11";
  entry.business_date_to = "2026-03-12";
  entry.opened_at = "2026-03-11 10:00";
  entry.closed_at = "2026-03-12 02:00";
  EXPECT_EQ(pos::write_json(day_close_entries_json({entry})),
            "[{\"shift\":" + pos::write_json(pos::shift_summary_view_json(entry.shift)) +
                R"(,"businessDateFrom":"2026-03-11","businessDateTo":"2026-03-12","openedAt":"2026-03-11 10:00",)"
                R"("closedAt":"2026-03-12 02:00","approvedBy":null}])");
}

}  // namespace
}  // namespace restaurant
