/*
 * Checks what the till reports about its business day: the open shift, the last closed one with
 * its counted cash, the backlog of events and whether billing may go on. Some tests write rows
 * straight into the database to get an exact history, while others open a day through the service
 * and move the clock. The dates expected follow from the till's clock, which starts on 2 March
 * 2025. Two helpers, the outbox count and the removal of a payment mode, are tested on their own.
 */
#include "restaurant-core/src/service/day/day_status.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"
#include "restaurant-core/src/service/day/day_open.hpp"
#include "restaurant-core/src/service/settle/billing_gates.hpp"
#include "restaurant-core/tests/support/day_till.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

RestaurantError validation(std::string text) { return {ErrorCode::validation, std::move(text)}; }

// Gives each state its own number of events, so a wrong grouping shows in the sums: pending 3,
// retry 1 and leased 2 make the 6 to send, blocked gives 4, and the 5 done events are in neither
// figure.
TEST(DayStatusBacklog, CountsWaitingAndRefusedEventsOnly) {
  testing::DayTill day;
  day.till.on_database([](pos::Connection& db) {
    const std::vector<std::pair<const char*, int>> states = {
        {"pending", 3}, {"retry", 1}, {"leased", 2}, {"blocked", 4}, {"done", 5}};
    for (const auto& [state, n] : states) {
      for (int i = 0; i < n; ++i) {
        const auto id = pos::insert_outbox_event(
            db,
            {"x", std::nullopt, "Tovira POS Shift", "submit", fmt::format("{}-{}", state, i), pos::JsonValue::object()},
            testing::kDayTwo);
        ASSERT_TRUE(id);
        // The events are inserted first and their state is then overwritten, which is how states
        // such as leased or done are reached without a real send.
        db.execute("UPDATE sync_outbox SET state = ?1 WHERE event_id = ?2", state, *id);
      }
    }
    EXPECT_EQ(pos::outbox_counts(db), (pos::OutboxCounts{.to_send = 6, .blocked = 4}));
  });
}

// Delivery stands twice in the expected list, so removing only the first match would fail. The
// other rows keep their order, a list that is absent stays absent, and without a mode the shift
// comes back unchanged.
TEST(DropPaymentMode, TakesTheModesRowsOutOfEveryList) {
  pos::ShiftSummaryView shift;
  shift.expected = {{"Cash", "1"}, {"Delivery", "2"}, {"Card", "3"}, {"Delivery", "4"}};
  shift.counted = std::vector<pos::ShiftAmount>{{"Delivery", "2"}, {"Cash", "1"}};
  const auto dropped = drop_payment_mode(shift, "Delivery");
  EXPECT_EQ(dropped.expected, (std::vector<pos::ShiftAmount>{{"Cash", "1"}, {"Card", "3"}}));
  EXPECT_EQ(dropped.counted, (std::vector<pos::ShiftAmount>{{"Cash", "1"}}));
  EXPECT_EQ(dropped.difference, std::nullopt);
  EXPECT_EQ(drop_payment_mode(shift, std::nullopt), shift);
}

// Compares the whole JSON text, so the names and the order of the members are fixed as well as
// their values. Before a first day the shift and the last close are null, while the date, the cash
// mode and the counter name are already filled.
TEST(DayOpenStatus, ATillThatNeverOpenedADay) {
  testing::DayTill day;
  const auto status = day_open_status(day.service);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(pos::write_json(day_open_status_json(*status)),
            R"({"required":true,"shift":null,"businessDate":"2025-03-02","businessDayStart":"00:00",)"
            R"("shiftBusinessDate":null,"cashMode":"Cash","lastClosed":null,"lastCountedCash":null,"behind":false,)"
            R"("continued":false,"counterName":"Till 2","closedToday":false})");
}

// Two closed shifts compete here, and s2 is the later one. Its cash row holds 4250 minor units,
// which at a precision of 2 reads 42.50. The rows for Card and for lower-case cash are decoys: the
// mode must match the shift's cash mode exactly.
TEST(DayOpenStatus, TheLatestClosedShiftGivesItsCountedCashAndWhetherTodayIsClosed) {
  testing::DayTill day;
  day.till.on_database([](pos::Connection& db) {
    db.execute_batch(
        "INSERT INTO shift (local_id, shift_number, pos_profile, company, cashier, status, opened_at, closed_at, "
        "currency, currency_precision, cash_mode, opening_float_minor, sync_state, created_at, updated_at) VALUES "
        "('s1', 'SH-1', 'Main', 'Co', 'mgr', 'closed', '2025-03-01T08:00:00.000Z', '2025-03-01T20:00:00.000Z', "
        "'JOD', 2, 'Cash', 0, 'synced', 'x', 'x'), "
        "('s2', 'SH-2', 'Main', 'Co', 'mgr', 'closed', '2025-03-02T01:00:00.000Z', '2025-03-02T02:00:00.000Z', "
        "'JOD', 2, 'Cash', 0, 'synced', 'x', 'x');"
        "INSERT INTO shift_payment (shift_local_id, idx, mode_of_payment, expected_minor, counted_minor) VALUES "
        "('s1', 0, 'Cash', 0, 100), ('s2', 0, 'Card', 0, 500), ('s2', 1, 'Cash', 0, 4250), ('s2', 2, 'cash', 0, 7);");
  });
  // An ASSERT would not compile in a lambda that returns a value, so a failed read is reported
  // with EXPECT and an empty view is returned in its place.
  const auto status = [&] {
    const auto read = day_open_status(day.service);
    EXPECT_TRUE(read) << read.error().message;
    return read.value_or(DayOpenStatusView{});
  };
  const DayOpenStatusView today = status();
  ASSERT_TRUE(today.last_closed);
  EXPECT_EQ(today.last_closed->local_id, "s2");
  EXPECT_EQ(today.last_counted_cash, "42.50");
  EXPECT_TRUE(today.closed_today);

  // A day later the same shift is still the last closed one and its cash still counts, but it no
  // longer closes the current day.
  day.till.clock().set(testing::kDayTwo + 24h);
  const DayOpenStatusView tomorrow = status();
  EXPECT_EQ(tomorrow.last_counted_cash, "42.50");
  EXPECT_FALSE(tomorrow.closed_today);
}

// The approval has no reason, and none is asked for here, unlike at a day open. The call is
// refused when no day is open, and again while the open day is still the current one.
TEST(ContinueOpenDay, AManagerLetsBillingContinueIntoTheUnclosedDayForTodayOnly) {
  testing::DayTill day;
  const DayOpenApproval approval{"mgr", "4321", std::nullopt};
  EXPECT_EQ(continue_open_day(day.service, approval), std::unexpected(validation("No day is open on this till")));
  ASSERT_TRUE(open_day(day.service, "0", std::nullopt));
  EXPECT_EQ(continue_open_day(day.service, approval),
            std::unexpected(validation("The open day is today's: billing goes on")));

  day.till.clock().set(testing::kDayTwo + 24h);
  // Once the date has moved on, billing is blocked until a manager continues the day. The shift
  // keeps its own date, 2 March, while the audit row carries 3 March, the day that was continued
  // into.
  EXPECT_FALSE(require_billing_day(day.service));
  const auto status = continue_open_day(day.service, approval);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_TRUE(status->behind);
  EXPECT_TRUE(status->continued);
  EXPECT_EQ(status->shift_business_date, "2025-03-02");
  EXPECT_TRUE(require_billing_day(day.service));
  EXPECT_EQ(day.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'day_continued_unclosed' "
                      "AND actor = 'mgr' AND json_extract(detail_json, '$.business_date') = '2025-03-03' "
                      "AND json_extract(detail_json, '$.user') = 'mgr'"),
            1);

  // The permission lasts for one business date only, so on 4 March billing is blocked again
  // although the same shift is still open.
  day.till.clock().set(testing::kDayTwo + 48h);
  EXPECT_FALSE(require_billing_day(day.service));
}

// Runs once with Delivery as the service provider's mode, which is dropped from the expected rows,
// and once with Cash, where the list must stay whole: the cash mode is not taken out.
TEST(DayStatus, LeavesTheServiceProvidersModeOutOfTheShift) {
  for (const char* mode : {"Delivery", "Cash"}) {
    testing::DayTill day(fmt::format(R"({{"day_open_required":true,"service_provider_mode":"{}"}})", mode));
    ASSERT_TRUE(open_day(day.service, "0", std::nullopt));
    const auto status = day_status(day.service);
    ASSERT_TRUE(status) << status.error().message;
    ASSERT_TRUE(status->shift);
    std::vector<std::string> modes;
    for (const auto& row : status->shift->expected) modes.push_back(row.mode_of_payment);
    const std::vector<std::string> all{"Cash", "Card", "Delivery"};
    const std::vector<std::string> without{"Cash", "Card"};
    // The string_view is needed because `mode` is a plain pointer, and == between two pointers
    // would compare addresses and not text.
    EXPECT_EQ(modes, std::string_view(mode) == "Delivery" ? without : all) << mode;
    EXPECT_TRUE(status->report.is_object());
    EXPECT_EQ(status->unsynced, 0);
  }
}

}  // namespace
}  // namespace restaurant
