/*
 * Runs the day open, the day close and the day open reconcile on a till's database, then checks
 * both the answer and the rows left in the shift, audit_event and sync_outbox tables. Tests that
 * need a history open and close a day first and then move the till's clock on by whole days,
 * because the rules depend on the business date and on the cash counted at the last close. The
 * sync tests block or empty the outbox and run the reconcile to see what it puts back. The lock
 * tests hold a permit while a second thread tries to work, and release it before they wait for
 * that thread.
 */
#include "restaurant-core/src/service/day/day_open.hpp"

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/log_capture.hpp"
#include "restaurant-core/src/service/day/day_close.hpp"
#include "restaurant-core/src/service/day/day_open_reconcile.hpp"
#include "restaurant-core/src/service/settle/billing_gates.hpp"
#include "restaurant-core/tests/support/day_till.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using ::testing::Contains;
using ::testing::HasSubstr;

// The reason has 19 characters, within the 3 to 140 that are accepted, and its wording is expected
// again in the event payloads further down.
const DayOpenApproval kApproved{"mgr", "4321", std::string("float counted again")};

RestaurantError validation(std::string text) { return {ErrorCode::validation, std::move(text)}; }
RestaurantError permission(std::string text) { return {ErrorCode::permission, std::move(text)}; }

// GoogleTest builds a new fixture for each TEST_F, so no test sees another's shifts. The protected
// base gives the test bodies `service`, `till`, `count` and `texts` directly. The leading `::` on
// the GoogleTest names matters, since plain `testing::` here is the namespace that holds DayTill.
class DayOpen : public ::testing::Test, protected testing::DayTill {
 protected:
  // Opens with a manager's approval and closes with the cash counted.
  void open_and_close(std::string_view cash) {
    // An ASSERT returns only from this helper, not from the test that called it, so after a
    // failure here the test still runs on and may report further errors.
    ASSERT_TRUE(open_day(service, cash, kApproved));
    const auto closed = close_day(service, CloseDayInput{{{"Cash", std::string(cash)}}, std::nullopt, false, false});
    ASSERT_TRUE(closed) << closed.error().message;
  }
};

// Each case carries a full approval, so the amount alone causes the refusal. The four messages are
// compared word for word, and the shift count of 0 shows that a refused amount writes no shift.
TEST_F(DayOpen, RefusesAnOpeningCashThatIsNoAmountBeforeAnythingElse) {
  struct Case {
    const char* typed;
    RestaurantError refusal;
  };
  const std::vector<Case> cases = {
      {"abc", validation("Opening cash: not an amount")},
      {"-5", validation("Opening cash cannot be negative")},
      {"10.1234", validation("Opening float: more than 3 decimals")},
      {"1000001", validation("Opening float is too large")},
  };
  for (const Case& c : cases) EXPECT_EQ(open_day(service, c.typed, kApproved), std::unexpected(c.refusal)) << c.typed;
  EXPECT_EQ(count("SELECT COUNT(*) FROM shift"), 0);
  // Blanks open with nothing in the drawer, and a zero float needs no manager.
  const auto opened = open_day(service, "  ", std::nullopt);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(opened->opening_float, "0.000");
}

// Walks one till through three business days: a first open that needs approval, a second with the
// same cash as counted, and a third with different cash. Each step relies on the close before it,
// so the order of the blocks matters.
TEST_F(DayOpen, AFirstDayOrAChangedFloatNeedsAManagersPinAndAReason) {
  EXPECT_EQ(open_day(service, "50", std::nullopt),
            std::unexpected(permission("Opening this till's first day needs a manager's PIN and a reason")));
  // These are the values just outside the limits. The first has only 2 characters once its blanks
  // are trimmed, and the second has one more than the 140 allowed.
  for (const std::string& reason : std::vector<std::string>{"  ab  ", std::string(141, 'r')}) {
    EXPECT_EQ(open_day(service, "50", DayOpenApproval{"mgr", "4321", reason}),
              std::unexpected(validation("Give the reason for the opening cash (3 to 140 characters)")));
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM shift"), 0);
  open_and_close("100");

  // The next business day: the same amount by value needs nobody.
  till.clock().set(testing::kDayTwo + 24h);
  // An approval is handed in although none is needed, and it is not recorded: the audit count
  // stays at 1, which is the approval of the first day's open.
  ASSERT_TRUE(open_day(service, "100", kApproved));
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'day_open_approved'"), 1);
  ASSERT_TRUE(close_day(service, CloseDayInput{{{"Cash", "100"}}, std::nullopt, false, false}));

  till.clock().set(testing::kDayTwo + 48h);
  // The message shows the new amount as it was typed, 80, but the last count with the currency's
  // three decimals, 100.000.
  EXPECT_EQ(open_day(service, "80", std::nullopt),
            std::unexpected(permission("Opening the day with 80 instead of the 100.000 counted at the last close needs "
                                       "a manager's PIN and a reason")));
  // A reason of exactly 140 characters is the longest that passes.
  const auto opened = open_day(service, "80", DayOpenApproval{"mgr", "4321", std::string(140, 'r')});
  ASSERT_TRUE(opened) << opened.error().message;
  const auto details =
      texts("SELECT detail_json FROM audit_event WHERE event_type = 'day_open_approved' ORDER BY id DESC LIMIT 1");
  // The doubled braces are fmt escapes for literal JSON braces. The date is two days after the
  // first open because the clock was moved by 48 hours, and `reopen` is false because this
  // business date had no earlier shift.
  EXPECT_EQ(details.at(0), fmt::format(R"({{"approved_by":"mgr","business_date":"2025-03-04",)"
                                       R"("last_counted_cash":"100.000","opened_by":"till@erp.test",)"
                                       R"("opening_float":"80.000","reason":"{}","reopen":false,"shift_number":"{}"}})",
                                       std::string(140, 'r'), opened->shift_number));
}

// The cash equals the last count, so the amount gives no ground for approval. The second open on
// the same business date is what asks for the manager.
TEST_F(DayOpen, OpeningADayAgainAfterItsCloseNeedsAManager) {
  open_and_close("100");
  EXPECT_EQ(open_day(service, "100", std::nullopt),
            std::unexpected(permission("Day already opened and closed for Till 2 on 02-03-2025: opening it again "
                                       "needs a manager's PIN and a reason")));
}

// The open shift is reported in two ways. On its own business date the day is already opened; a
// day later the message names the old date and sends the user to close it first.
TEST_F(DayOpen, AnOpenShiftIsRefusedByItsBusinessDate) {
  ASSERT_TRUE(open_day(service, "0", std::nullopt));
  EXPECT_EQ(open_day(service, "0", std::nullopt),
            std::unexpected(validation("Day already opened for Till 2 on 02-03-2025")));
  till.clock().set(testing::kDayTwo + 24h);
  EXPECT_EQ(open_day(service, "0", std::nullopt),
            std::unexpected(validation("The day of 02-03-2025 is still open on Till 2: close it in Day Close first")));
}

// With empty settings the day open is not required, and the caller's role decides instead. The
// user omar is turned away for lacking the manager role, before any question of an approval comes
// up.
TEST(DayOpenNotRequired, OnlyAManagerOpensAndNoApprovalIsAsked) {
  testing::DayTill day(R"({})");
  day.till.stand_ins.acting_user->answer = std::optional<std::string>("omar");
  EXPECT_EQ(open_day(day.service, "50", std::nullopt),
            std::unexpected(
                permission("Only a manager can change this device's settings (needs the Restaurant Manager role)")));
  day.till.stand_ins.acting_user->answer = std::optional<std::string>("mgr");
  ASSERT_TRUE(open_day(day.service, "50", kApproved));
  // The approval passed above leaves no trace in this setup, neither as an audit row nor as an
  // event to send.
  EXPECT_EQ(day.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'day_open_approved'"), 0);
  EXPECT_EQ(day.count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tovira Day Open'"), 0);
}

// With both settings on, a day open queues its event at once, so `recovered` is false. The last
// counted cash is null because this till has never closed a day.
TEST(DayOpenSync, EveryDayOpenLeavesOneDayOpenEvent) {
  testing::DayTill day(R"({"day_open_required":true,"day_open_sync":true})");
  const auto opened = open_day(day.service, "50", kApproved);
  ASSERT_TRUE(opened) << opened.error().message;
  const auto payloads = day.texts("SELECT payload_json FROM sync_outbox WHERE aggregate_type = 'Tovira Day Open'");
  ASSERT_EQ(payloads.size(), 1u);
  // Argument {0} is used twice on purpose: the event's own local_id and its shift_local_id are
  // both the shift's id.
  EXPECT_EQ(payloads[0],
            fmt::format(R"({{"approved_by":"mgr","business_date":"2025-03-02","company":"Tovira Foods",)"
                        R"("currency":"JOD","last_counted_cash":null,"local_id":"{0}","opened_at":"{1}",)"
                        R"("opening_float":"50.000","pos_profile":"Main Street POS","reason":"float counted again",)"
                        R"("recovered":false,"shift_local_id":"{0}","shift_number":"{2}","user":"till@erp.test"}})",
                        opened->local_id, opened->opened_at, opened->shift_number));
  EXPECT_EQ(day.texts("SELECT label FROM sync_outbox WHERE aggregate_type = 'Tovira Day Open'"),
            std::vector<std::string>{fmt::format("Day open 50.000 · {}", opened->shift_number)});
  // The reconcile finds the event there and adds nothing.
  day_open_reconcile(day.service);
  EXPECT_EQ(day.count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tovira Day Open'"), 1);
}

// The trigger makes SQLite abort only inserts of the day open event, so the shift itself can still
// be written. This shows that the event is secondary: open_day succeeds and the failure goes to
// the log.
TEST(DayOpenSync, AFailureAfterTheShiftIsOpenLeavesTheShiftAndTheReconcileMendsIt) {
  testing::DayTill day(R"({"day_open_required":true,"day_open_sync":true})");
  day.till.on_database([](pos::Connection& db) {
    db.execute(
        "CREATE TRIGGER no_day_open BEFORE INSERT ON sync_outbox WHEN NEW.aggregate_type = 'Tovira Day Open' "
        "BEGIN SELECT RAISE(ABORT, 'outbox is full'); END");
  });
  const pos::testing::LogCapture log;
  const auto opened = open_day(day.service, "50", kApproved);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_THAT(log.lines(), Contains(HasSubstr("day open not recorded: database error: outbox is full")));
  // The approval went with the event.
  EXPECT_EQ(day.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'day_open_approved'"), 0);
  // The shift outlives the failed event, and that open row is what the reconcile later works from.
  EXPECT_EQ(day.count("SELECT COUNT(*) FROM shift WHERE status = 'open'"), 1);

  // While the trigger stands, the reconcile fails too. It logs the error instead of throwing, and
  // leaves the outbox empty for a later run.
  day_open_reconcile(day.service);
  EXPECT_THAT(log.lines(), Contains(HasSubstr("day open reconcile: database error: outbox is full")));
  EXPECT_EQ(day.count("SELECT COUNT(*) FROM sync_outbox"), 0);

  day.till.on_database([](pos::Connection& db) { db.execute("DROP TRIGGER no_day_open"); });
  // Two runs in a row must still give one event, since the second finds what the first one queued.
  day_open_reconcile(day.service);
  day_open_reconcile(day.service);
  const auto payloads = day.texts("SELECT payload_json FROM sync_outbox WHERE aggregate_type = 'Tovira Day Open'");
  ASSERT_EQ(payloads.size(), 1u);
  // The approver is null because the audit row that held the approval was rolled back together
  // with the event, so the reconcile has nothing to read it from.
  EXPECT_THAT(payloads[0], HasSubstr(R"("approved_by":null)"));
  EXPECT_THAT(payloads[0], HasSubstr(R"("recovered":true)"));
  EXPECT_THAT(log.lines(), Contains(HasSubstr("Day Open queued again: the open had no event")));
}

// Only the outbox is emptied here, so the approval still stands in audit_event and the rebuilt
// event can name the manager and the reason.
TEST(DayOpenReconcile, ADeletedDayOpenComesBackOnceWithItsApproval) {
  testing::DayTill day(R"({"day_open_required":true,"day_open_sync":true})");
  ASSERT_TRUE(open_day(day.service, "50", kApproved));
  day.till.on_database([](pos::Connection& db) { db.execute("DELETE FROM sync_outbox"); });
  // A reconcile started while a day open or close holds the day lock waits.
  std::optional<SettlePermit> day_lock(day.service.write_lock().acquire());
  // std::launch::async forces a second thread. A deferred task would not start until get(), and
  // the wait on the lock would go untested.
  auto reconciling = std::async(std::launch::async, [&] { day_open_reconcile(day.service); });
  // The pause gives the thread time to reach the lock. A slow start cannot fail the check below,
  // since the count is 0 in that case as well.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(day.count("SELECT COUNT(*) FROM sync_outbox"), 0);
  // The permit has to be released before get(), or both threads would wait for each other.
  day_lock.reset();
  reconciling.get();
  day_open_reconcile(day.service);
  const auto payloads = day.texts("SELECT payload_json FROM sync_outbox WHERE aggregate_type = 'Tovira Day Open'");
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_THAT(payloads[0], HasSubstr(R"("approved_by":"mgr")"));
  EXPECT_THAT(payloads[0], HasSubstr(R"("reason":"float counted again","recovered":true)"));
}

TEST(DayOpenReconcile, LeavesAShiftOpenedAutomaticallyAlone) {
  testing::DayTill day(R"({"day_open_required":true,"day_open_sync":true})");
  const auto opened = open_day(day.service, "50", kApproved);
  ASSERT_TRUE(opened);
  day.till.on_database([](pos::Connection& db) {
    db.execute("DELETE FROM sync_outbox");
    // json('true') stores a JSON boolean; a plain 'true' would be stored as text. The edit makes
    // the earlier open look automatic, and the reconcile then queues nothing for it.
    db.execute(
        "UPDATE audit_event SET detail_json = json_set(detail_json, '$.auto', json('true')) "
        "WHERE event_type = 'shift_opened'");
  });
  day_open_reconcile(day.service);
  EXPECT_EQ(day.count("SELECT COUNT(*) FROM sync_outbox"), 0);
}

// Holding the settle permit stands for a settlement in progress. The shift must still be open
// while the permit is held, and closed once it is released and the close has finished.
TEST(DayLocks, ADayCloseWaitsForARunningSettlement) {
  testing::DayTill day(R"({"day_open_required":true})");
  ASSERT_TRUE(open_day(day.service, "0", std::nullopt));
  std::optional<SettlePermit> settling(day.service.settle_lock().acquire());
  auto closing = std::async(std::launch::async, [&] {
    return close_day(day.service, CloseDayInput{{{"Cash", "0"}}, std::nullopt, false, false});
  });
  std::this_thread::sleep_for(50ms);
  // This has to stay an EXPECT. An ASSERT would leave the test early, and the destructor of
  // `closing` would then wait for a close that is itself waiting for `settling`, which is
  // destroyed later.
  EXPECT_EQ(day.count("SELECT COUNT(*) FROM shift WHERE status = 'open'"), 1);
  settling.reset();
  const auto closed = closing.get();
  ASSERT_TRUE(closed) << closed.error().message;
  EXPECT_EQ(day.count("SELECT COUNT(*) FROM shift WHERE status = 'open'"), 0);
}

}  // namespace
}  // namespace restaurant
