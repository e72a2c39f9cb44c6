/*
 * Checks how long the sync loop waits, what one cycle does and how the loop reacts to wake-ups and
 * stops. The wait is tested as a pure function of its inputs; the cycle tests call run_sync_cycle
 * and then read the app's status, the requests the server noted and the lease in the till's
 * database. The loop tests run run_sync_loop on a second thread and steer it with wake_sync and a
 * stop request. Where two threads meet, a test holds the server or polls for a state before it
 * goes on, as their order is otherwise open.
 */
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
#include "pos-core/tests/support/fake_back_office.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "pos-core/tests/sync/loop_till.hpp"

namespace pos {
namespace {

using namespace std::chrono_literals;
using testing::at;
using testing::LoopTill;

// An idle till is woken by a due event, but no sooner than 1 s: due in 300 ms gives 1 s. A
// back-off can lengthen the wait but not shorten it, so 90 s ahead gives 90 s against an interval
// of 30 and 120 s against 120. Offline, a waiting event gives the later of its due time and the
// pause: 10 s ahead with a 4 s pause gives 10 s.
TEST(NextCycleWait, IntervalCutByTheNextDueEventAndStretchedByTheBackoff) {
  const Instant now = at(9, 0);
  const struct {
    const char* name;
    // Empty stands for settings that could not be read, which falls back to 30 s.
    std::optional<std::uint32_t> interval;
    bool idle;
    std::optional<Instant> due;
    std::optional<Instant> backoff;
    std::chrono::milliseconds wait;
    // Left empty by the online rows. A value switches to the offline rule, where a due event
    // counts although idle is false and the 1 s floor does not apply.
    std::optional<std::chrono::milliseconds> offline_pause{};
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
      {"offline: an event waits for the pause, not the interval", 120, false, now - 5s, std::nullopt, 4s, 4s},
      {"offline: an event due after the pause", 120, false, now + 10s, std::nullopt, 10s, 4s},
      {"offline: nothing waits", 120, false, std::nullopt, std::nullopt, 120s, 4s},
      {"offline: a pause longer than the interval", 1, false, now - 5s, std::nullopt, 15s, 15s},
      {"offline: a pause shorter than a second", 120, false, now - 5s, std::nullopt, 50ms, 50ms},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(next_cycle_wait({.now = now,
                               .interval_seconds = c.interval,
                               .idle = c.idle,
                               .earliest_due = c.due,
                               .backoff_deadline = c.backoff,
                               .offline_pause = c.offline_pause}),
              c.wait)
        << c.name;
  }
}

// Each row takes away one thing the cycle depends on. The cycle must then return before it takes
// the lease or sends a request.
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
    // A new till for each row, since the change made to it is not undone.
    LoopTill till;
    PosApp& app = till.linked();
    if (c.change == nullptr) {
      app.set_erp_link(std::nullopt);
    } else {
      till.db.execute(c.change);
    }
    // Starts from a phase other than Idle, so the check below shows that the cycle itself set
    // Idle.
    app.sync_status().stop_sync(SyncPhase::Backoff, "earlier");
    run_sync_cycle(app, nullptr, {});

    EXPECT_EQ(app.current_sync_status().phase, SyncPhase::Idle) << c.name;
    EXPECT_TRUE(till.server->methods().empty()) << c.name;
    EXPECT_EQ(till.lease(), "NULL|NULL") << c.name;
    const SyncClock clock = app.sync_status().sync_clock();
    // No cycle is left open, yet its end is noted at the till's present time.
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

  // 90 s from 09:00 lands exactly on the deadline of 09:01:30, which already counts as passed.
  till.clock->advance(90s);
  run_sync_cycle(app, nullptr, {});
  EXPECT_FALSE(app.sync_status().backoff_deadline());
  EXPECT_FALSE(till.server->methods().empty());
  // This phase comes from the new attempt, so the cycle really went out instead of waiting again.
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

  // Held before the thread starts; otherwise the first cycle could finish and free the lease
  // before the second app tries.
  till.server->hold();
  std::jthread syncing([&] { run_sync_cycle(first, nullptr, {}); });
  ASSERT_TRUE(till.server->wait_for_call());
  // The lease names its owner and runs out two minutes after the till's 09:00.
  EXPECT_EQ(till.lease(), "'" + first.sync_owner() + "'|'2026-03-07T09:02:00.000Z'");

  // Runs on this thread while the first cycle stands in its request. It must return without
  // waiting for the lease.
  run_sync_cycle(second, nullptr, {});
  EXPECT_TRUE(second_till.server->methods().empty());
  EXPECT_EQ(second.current_sync_status().phase, SyncPhase::Idle);

  till.server->release();
  // Joining waits for the end of the cycle, by when the lease is free. Going on after release()
  // alone could still find it taken.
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
  // The cut is made from within the answer, so it falls while the request is under way. The answer
  // itself is valid, which leaves the cut as the one reason for the pass to end.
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
  // The event keeps its state, so a later cycle can still send it.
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
  // Measured on the real clock. The 20 s limit lies below the loop's 30 s wait, so a cycle started
  // by the interval would come too late to pass for the wake-up.
  for (const auto until = std::chrono::steady_clock::now() + 20s;
       till.server->methods().size() == first && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_GT(till.server->methods().size(), first);

  // The stop is requested while the server is still held, so the loop finds it when the cycle
  // ends. The release has to come before join(), which would otherwise wait on a held call.
  loop.request_stop();
  till.server->release();
  loop.join();
  EXPECT_EQ(till.lease(), "NULL|NULL");
}

// A till whose back office is the fake over loopback HTTPS, refusing every
// connection until the test lets it answer. The loop's interval is an hour,
// so only a wake-up or the offline pause starts a cycle.
struct AwayTill : LoopTill {
  explicit AwayTill(OfflineRetry retry) {
    offline_retry = retry;
    for (const char* entity : {"item", "item_price", "customer", "stock"}) office.add_changes(entity, {});
    // Refusing starts before the link is set, so no cycle can get through early.
    office.refuse_connections(true);
    set_interval(3600);
    app().set_erp_link(office.client("k3y", "s3cret"));
  }

  // Counts log lines, not occurrences: a line adds at most one.
  std::size_t sync_stops(const testing::LogCapture& log) const {
    std::size_t stops = 0;
    for (const std::string& line : log.lines()) stops += line.find("sync stopped") != std::string::npos ? 1 : 0;
    return stops;
  }

  // Declared before the office, which is built from its path and destroyed before it.
  testing::TempDir office_dir;
  testing::FakeBackOffice office{office_dir.path()};
};

template <class Met>
bool eventually(Met&& met) {
  for (const auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
    if (met()) return true;
    std::this_thread::sleep_for(5ms);
  }
  // One last look after the deadline, for a condition that came true during the final sleep.
  return met();
}

TEST(SyncLoop, WritesWhileTheBackOfficeRefusesConnectionsWaitForThePauseAndLogNoMore) {
  // With the pause and the interval both an hour, no cycle can start by time alone during the
  // test.
  AwayTill till({.first = 1h, .longest = 1h});
  PosApp& app = till.app();
  const testing::LogCapture log;
  // Declared after the till and the log, so on an early return the thread is stopped and joined
  // before they are destroyed.
  std::jthread loop([&](std::stop_token stop) { run_sync_loop(app, nullptr, stop); });
  ASSERT_TRUE(eventually([&] { return app.current_sync_status().phase == SyncPhase::Offline; }));
  // Taken once the phase is Offline. The count may exceed one, so later checks compare with it and
  // not with a fixed number.
  const std::size_t tried = till.office.server().refused();
  ASSERT_GE(tried, 1u);

  for (int n = 0; n < 1000; ++n) {
    till.queue(fmt::format("ev-{}", n));
    app.wake_sync();
  }
  // Room for the loop to act on the wake-ups, were it to try again.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(till.office.server().refused(), tried);
  EXPECT_EQ(till.sync_stops(log), 1u);
  loop.request_stop();
}

TEST(SyncLoop, WhatWaitsGoesAtThePauseOnceTheBackOfficeIsBack) {
  AwayTill till({.first = 20ms, .longest = 100ms});
  PosApp& app = till.app();
  const testing::LogCapture log;
  std::jthread loop([&](std::stop_token stop) { run_sync_loop(app, nullptr, stop); });
  ASSERT_TRUE(eventually([&] { return app.current_sync_status().phase == SyncPhase::Offline; }));

  // The write's own try meets the site still down; nothing wakes the loop after.
  const std::size_t tried = till.office.server().refused();
  till.queue("ev-1");
  app.wake_sync();
  // A further refusal shows that a try was made while the site was down. Delivery after this point
  // has to come from the pause, as the interval is an hour.
  ASSERT_TRUE(eventually([&] { return till.office.server().refused() > tried; }));
  till.office.refuse_connections(false);

  EXPECT_TRUE(eventually([&] { return till.office.kept().contains("ev-1"); })) << till.state("ev-1");
  loop.request_stop();
}

}  // namespace
}  // namespace pos
