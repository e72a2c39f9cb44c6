#include "pos-core/src/sync/sync_loop.hpp"

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/erp/transfer_stop.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/repo/sync/outbox_delivery.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "pos-core/tests/sync/loop_till.hpp"

namespace pos {
namespace {

using namespace std::chrono_literals;
using testing::at;
using testing::LoopTill;

TEST(NextCycleWait, IntervalCutByTheNextDueEventAndStretchedByTheBackoff) {
  const Instant now = at(9, 0);
  const struct {
    const char* name;
    std::optional<std::uint32_t> interval;
    bool idle;
    std::optional<Instant> due;
    std::optional<Instant> backoff;
    std::chrono::milliseconds wait;
  } cases[] = {
      {"event due in 10 s", 120, true, now + 10s, std::nullopt, 10s},
      {"event due in 0.3 s", 120, true, now + 300ms, std::nullopt, 1s},
      {"event overdue", 120, true, now - 5s, std::nullopt, 1s},
      {"event due after the interval", 120, true, now + 500s, std::nullopt, 120s},
      {"due events ignored when not idle", 120, false, now + 10s, std::nullopt, 120s},
      {"back-off 90 s ahead", 30, false, std::nullopt, now + 90s, 90s},
      {"back-off shorter than the interval", 120, false, std::nullopt, now + 90s, 120s},
      {"back-off past", 30, false, std::nullopt, now - 1s, 30s},
      {"settings unread", std::nullopt, true, std::nullopt, std::nullopt, 30s},
      {"interval 0 counts as 1", 0, true, std::nullopt, std::nullopt, 1s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(next_cycle_wait({.now = now,
                               .interval_seconds = c.interval,
                               .idle = c.idle,
                               .earliest_due = c.due,
                               .backoff_deadline = c.backoff}),
              c.wait)
        << c.name;
  }
}

TEST(SyncCycle, WithoutWhatThePassNeedsStaysIdleAndTouchesNothing) {
  const struct {
    const char* name;
    const char* change;  // SQL on the till, or null: the link is dropped
  } cases[] = {
      {"no link", nullptr},
      {"no outlet profile", "UPDATE device_profile SET pos_profile = NULL"},
      {"no offline prefix", "UPDATE device_profile SET offline_prefix = NULL"},
      {"no short code", "UPDATE device_profile SET device_short = NULL"},
  };
  for (const auto& c : cases) {
    LoopTill till;
    PosApp& app = till.linked();
    if (c.change == nullptr) {
      app.set_erp_link(std::nullopt);
    } else {
      till.db.execute(c.change);
    }
    app.sync_status().stop_sync(SyncPhase::Backoff, "earlier");
    run_sync_cycle(app, nullptr, {});

    EXPECT_EQ(app.current_sync_status().phase, SyncPhase::Idle) << c.name;
    EXPECT_TRUE(till.server->methods().empty()) << c.name;
    EXPECT_EQ(till.lease(), "NULL|NULL") << c.name;
    const SyncClock clock = app.sync_status().sync_clock();
    EXPECT_FALSE(clock.cycle_start) << c.name;
    EXPECT_EQ(clock.cycle_end, at(9, 0)) << c.name;
  }
}

TEST(SyncCycle, WaitsOutTheBackoffDeadlineThenClearsIt) {
  LoopTill till;
  PosApp& app = till.linked();
  app.sync_status().set_backoff_until(at(9, 1, 30));
  run_sync_cycle(app, nullptr, {});
  EXPECT_EQ(app.current_sync_status().phase, SyncPhase::Backoff);
  EXPECT_TRUE(till.server->methods().empty());

  till.clock->advance(90s);
  run_sync_cycle(app, nullptr, {});
  EXPECT_FALSE(app.sync_status().backoff_deadline());
  EXPECT_FALSE(till.server->methods().empty());
  EXPECT_EQ(app.current_sync_status().phase, SyncPhase::Offline);
  // The lease the cycle took is free again.
  EXPECT_EQ(till.lease(), "NULL|NULL");
}

TEST(SyncCycle, OnlyTheLeaseHolderOfTwoAppsOnOneFileSyncs) {
  LoopTill till;
  PosApp& first = till.linked();
  LoopTill::Till second_till = till.second();
  PosApp& second = *second_till.app;
  ASSERT_NE(first.sync_owner(), second.sync_owner());

  till.server->hold();
  std::jthread syncing([&] { run_sync_cycle(first, nullptr, {}); });
  ASSERT_TRUE(till.server->wait_for_call());
  EXPECT_EQ(till.lease(), "'" + first.sync_owner() + "'|'2026-03-07T09:02:00.000Z'");

  run_sync_cycle(second, nullptr, {});
  EXPECT_TRUE(second_till.server->methods().empty());
  EXPECT_EQ(second.current_sync_status().phase, SyncPhase::Idle);

  till.server->release();
  syncing.join();
  run_sync_cycle(second, nullptr, {});
  EXPECT_FALSE(second_till.server->methods().empty());
}

// Leaving the branch master cuts the cycle while the capabilities are asked:
// the pass ends there, neither pushing the queued event nor pulling.
TEST(SyncCycle, ACutEndsThePassNotOnlyItsTransfer) {
  LoopTill till;
  PosApp& app = till.app();
  app.set_erp_link(ErpClient(till.erp));
  testing::seed_event(till.db,
                      {.event_id = "ev-1", .aggregate_type = std::string(LoopTill::kKind), .local_id = "doc-1"});
  till.erp->then_answer(testing::profile_text());
  till.erp->then([&](const JsonValue&) -> ErpResult<JsonValue> {
    EXPECT_TRUE(app.transfer_cuts().cut());
    return *parse_json(R"({"protocol_version":3,"user":"till@example","features":{"fawtara":false}})");
  });
  // What a cut transfer would meet, should the pass go on.
  till.erp->then_fail(ErpError::offline(std::string(kTransferStopped)));
  {
    const testing::LogCapture quiet;
    run_sync_cycle(app, nullptr, {});
  }
  std::vector<std::string> asked;
  for (const auto& request : till.erp->requests()) asked.push_back(request.method);
  EXPECT_EQ(asked, (std::vector<std::string>{"device.get_bootstrap", "sync.get_sync_capabilities"}));
  EXPECT_EQ(std::get<0>(*till.db.query_row<std::string>("SELECT state FROM sync_outbox WHERE event_id = 'ev-1'")),
            "pending");
  EXPECT_EQ(till.lease(), "NULL|NULL");
}

TEST(SyncLoop, AWakeUpStartsTheNextCycleAndAStopEndsTheLoop) {
  LoopTill till;
  PosApp& app = till.linked();
  std::jthread loop([&](std::stop_token stop) { run_sync_loop(app, nullptr, stop); });
  ASSERT_TRUE(till.server->wait_for_call());
  const std::size_t first = till.server->methods().size();

  // The loop now waits out its 30 s; the wake-up cuts that short.
  till.server->hold();
  app.wake_sync();
  for (const auto until = std::chrono::steady_clock::now() + 20s;
       till.server->methods().size() == first && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_GT(till.server->methods().size(), first);

  loop.request_stop();
  till.server->release();
  loop.join();
  EXPECT_EQ(till.lease(), "NULL|NULL");
}

}  // namespace
}  // namespace pos
