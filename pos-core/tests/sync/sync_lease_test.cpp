#include "pos-core/src/sync/sync_lease.hpp"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "pos-core/src/repo/sync/outbox_delivery.hpp"
#include "pos-core/tests/sync/loop_till.hpp"

namespace pos {
namespace {

using namespace std::chrono_literals;
using testing::at;
using testing::LoopTill;

TEST(RenewSyncLease, HoldsItTwoMinutesPastNowUnlessAnotherOwnerHoldsIt) {
  const struct {
    const char* name;
    const char* owner;        // the row before; null: free
    const char* lease_until;  // the row before
    bool renewed;
  } cases[] = {
      {"free", nullptr, nullptr, true},
      {"another's, run out", "other", "2026-03-07T09:00:00.000Z", true},
      {"another's, running", "other", "2026-03-07T09:00:00.001Z", false},
  };
  for (const auto& c : cases) {
    LoopTill till;
    PosApp& app = till.app();
    till.db.execute("UPDATE sync_lease SET owner = ?1, lease_until = ?2 WHERE id = 1",
                    c.owner ? std::optional<std::string>(c.owner) : std::nullopt,
                    c.lease_until ? std::optional<std::string>(c.lease_until) : std::nullopt);
    const std::string before = till.lease();
    const testing::LogCapture quiet;
    EXPECT_EQ(renew_sync_lease(app), c.renewed) << c.name;
    EXPECT_EQ(till.lease(), c.renewed ? "'" + app.sync_owner() + "'|'2026-03-07T09:02:00.000Z'" : before) << c.name;
  }
}

TEST(RenewSyncLease, ALeaseHeldAWhileIsRenewedAndAFreshOneIsLeftAsItIs) {
  LoopTill till;
  PosApp& app = till.app();
  const std::string owner = "'" + app.sync_owner() + "'|";
  const struct {
    const char* what;
    std::chrono::seconds after;  // since the step before
    const char* lease_until;     // after the renewal
  } steps[] = {
      {"taken 9 s ago", 9s, "'2026-03-07T09:02:00.000Z'"},
      {"taken 10 s ago", 1s, "'2026-03-07T09:02:10.000Z'"},
      {"renewed just now", 0s, "'2026-03-07T09:02:10.000Z'"},
      {"renewed 100 s ago", 100s, "'2026-03-07T09:03:50.000Z'"},
  };
  ASSERT_EQ(take_sync_lease(app, at(9, 0)), true);
  for (const auto& step : steps) {
    till.clock->advance(step.after);
    EXPECT_TRUE(renew_sync_lease(app)) << step.what;
    EXPECT_EQ(till.lease(), owner + step.lease_until) << step.what;
  }

  // A clock set back makes the lease look longer than it is: renewed.
  till.clock->move_wall(-3min);
  EXPECT_TRUE(renew_sync_lease(app));
  EXPECT_EQ(till.lease(), owner + "'2026-03-07T09:00:50.000Z'");

  // Given back, it is taken again by the next renewal, wherever it stood.
  release_sync_lease(app);
  EXPECT_EQ(till.lease(), "NULL|NULL");
  EXPECT_TRUE(renew_sync_lease(app));
  EXPECT_EQ(till.lease(), owner + "'2026-03-07T09:00:50.000Z'");
}

TEST(RenewSyncLease, ALongPushKeepsItAndALostOneEndsThePassIdle) {
  LoopTill till;
  PosApp& app = till.app();
  ASSERT_EQ(take_sync_lease(app, at(9, 0)), true);
  till.queue("ev-1");
  till.clock->advance(100s);
  EXPECT_FALSE(till.push());
  EXPECT_EQ(till.lease(), "'" + app.sync_owner() + "'|'2026-03-07T09:03:40.000Z'");

  // The lease ran out and another process took it: nothing more goes out,
  // and this till no longer shows a push of its own.
  till.clock->advance(121s);
  till.db.execute("UPDATE sync_lease SET owner = 'other', lease_until = '2026-03-07T10:00:00.000Z'");
  till.queue("ev-2");
  app.sync_status().set_sync_phase(SyncPhase::Pushing);
  EXPECT_TRUE(till.push());
  EXPECT_EQ(till.sent().size(), 1u);
  EXPECT_EQ(till.state("ev-2").substr(0, 8), "pending|");
  EXPECT_EQ(app.current_sync_status().phase, SyncPhase::Idle);
  EXPECT_FALSE(app.current_sync_status().last_error);
}

TEST(RenewSyncLease, EachDeviceGroupOfACycleRenewsIt) {
  LoopTill till;
  till.queue("own");
  till.queue("terminal");
  till.set_origin("terminal", "T2", 7);
  // The first group's answer takes so long that the lease runs out and
  // another process takes it meanwhile: the second group is not sent.
  till.erp->then([&](const JsonValue& params) {
    till.clock->advance(121s);
    till.db.execute("UPDATE sync_lease SET owner = 'other', lease_until = '2026-03-07T10:00:00.000Z'");
    return testing::accept_all(params);
  });
  EXPECT_TRUE(till.push());
  EXPECT_EQ(till.sent(), std::vector<std::string>{"own"});
  EXPECT_EQ(till.state("own").substr(0, 5), "done|");
  EXPECT_EQ(till.state("terminal").substr(0, 7), "leased|");
}

TEST(RenewSyncLease, ADatabaseFailureStopsThePassInBackoff) {
  LoopTill till;
  PosApp& app = till.app();
  till.db.execute_batch(
      "CREATE TRIGGER no_lease BEFORE UPDATE ON sync_lease BEGIN SELECT RAISE(ABORT, 'lease refused'); END;");
  const testing::LogCapture quiet;
  EXPECT_FALSE(renew_sync_lease(app));
  EXPECT_EQ(app.current_sync_status().phase, SyncPhase::Backoff);
  EXPECT_EQ(app.current_sync_status().last_error, "database error: lease refused");
}

}  // namespace
}  // namespace pos
