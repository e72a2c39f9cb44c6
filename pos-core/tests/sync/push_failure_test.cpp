#include "pos-core/src/sync/push_failure.hpp"

#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "pos-core/src/erp/transfer_stop.hpp"
#include "pos-core/tests/sync/push_till.hpp"

namespace pos::testing {
namespace {

class MarkPushFailed : public OutboxTest {
 protected:
  // A leased event of owner "push-1" with `attempts` tries behind it.
  OutboxEvent leased(std::string id, std::int64_t attempts, std::string owner = "push-1") {
    seed({.event_id = id,
          .state = "leased",
          .attempt_count = attempts,
          .lease_owner = owner,
          .lease_until = "2026-03-07T09:02:00.000Z"});
    return event(std::move(id), attempts);
  }
  static OutboxEvent event(std::string id, std::int64_t attempts = 0) {
    OutboxEvent event;
    event.event_id = std::move(id);
    event.attempt_count = attempts;
    return event;
  }

  // What the failure writes: state, attempts, next attempt, HTTP status,
  // code and text.
  std::string written(std::string_view id) {
    return column<std::string>(id,
                               "state || '|' || attempt_count || '|' || quote(next_attempt_at) || '|' || "
                               "quote(last_http_status) || '|' || quote(last_error_code) || '|' || "
                               "quote(last_error_text) || '|' || quote(lease_owner)");
  }

  ScaledBackoff half{50};
};

TEST_F(MarkPushFailed, EachKindIsStoredWithItsCodeStatusAndDelay) {
  struct Case {
    ErpError error;
    const char* fresh;    // an event never tried before: base 2 s
    const char* retried;  // its fifth try: base 120 s
  };
  const Case cases[] = {
      {ErpError::offline("connection refused"),
       "retry|1|'2026-03-07T09:00:01.000Z'|NULL|'offline'|'server unreachable: connection refused'|NULL",
       "retry|5|'2026-03-07T09:01:00.000Z'|NULL|'offline'|'server unreachable: connection refused'|NULL"},
      {ErpError::timeout(), "retry|1|'2026-03-07T09:00:01.000Z'|NULL|'timeout'|'request to server timed out'|NULL",
       "retry|5|'2026-03-07T09:01:00.000Z'|NULL|'timeout'|'request to server timed out'|NULL"},
      // Due again at once, the try not counted.
      {ErpError::auth(401, "Invalid token"),
       "retry|0|'2026-03-07T09:00:00.000Z'|401|'auth'|'not authorised (401): Invalid token'|NULL",
       "retry|4|'2026-03-07T09:00:00.000Z'|401|'auth'|'not authorised (401): Invalid token'|NULL"},
      {ErpError::server(502, "Bad Gateway"),
       "retry|1|'2026-03-07T09:00:01.000Z'|502|'server'|'server error (502): Bad Gateway'|NULL",
       "retry|5|'2026-03-07T09:01:00.000Z'|502|'server'|'server error (502): Bad Gateway'|NULL"},
      {ErpError::frappe("Not permitted", "PermissionError", 417),
       "retry|1|'2026-03-07T09:00:01.000Z'|417|'frappe'|'Not permitted'|NULL",
       "retry|5|'2026-03-07T09:01:00.000Z'|417|'frappe'|'Not permitted'|NULL"},
      // A retry-after counts up to 300 s, and only when longer than the delay.
      {ErpError::rate_limited(1000),
       "retry|1|'2026-03-07T09:05:00.000Z'|429|'rate_limited'|'server is rate limiting requests'|NULL",
       "retry|5|'2026-03-07T09:05:00.000Z'|429|'rate_limited'|'server is rate limiting requests'|NULL"},
      {ErpError::rate_limited(30),
       "retry|1|'2026-03-07T09:00:30.000Z'|429|'rate_limited'|'server is rate limiting requests'|NULL",
       "retry|5|'2026-03-07T09:01:00.000Z'|429|'rate_limited'|'server is rate limiting requests'|NULL"},
      {ErpError::rate_limited(std::nullopt),
       "retry|1|'2026-03-07T09:00:01.000Z'|429|'rate_limited'|'server is rate limiting requests'|NULL",
       "retry|5|'2026-03-07T09:01:00.000Z'|429|'rate_limited'|'server is rate limiting requests'|NULL"},
      {ErpError::rekey_required(),
       "retry|1|'2026-03-07T09:00:01.000Z'|403|'rekey_required'|'this device must exchange its key for a device "
       "key'|NULL",
       "retry|5|'2026-03-07T09:01:00.000Z'|403|'rekey_required'|'this device must exchange its key for a device "
       "key'|NULL"},
      {ErpError::not_found("No such method"),
       "retry|1|'2026-03-07T09:00:01.000Z'|NULL|'not_found'|'No such method'|NULL",
       "retry|5|'2026-03-07T09:01:00.000Z'|NULL|'not_found'|'No such method'|NULL"},
      {ErpError::decode("missing field `results`"),
       "retry|1|'2026-03-07T09:00:01.000Z'|NULL|'decode'|'unexpected server response: missing field `results`'|NULL",
       "retry|5|'2026-03-07T09:01:00.000Z'|NULL|'decode'|'unexpected server response: missing field `results`'|NULL"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string kind(erp_error_kind_name(c.error.kind));
    ++n;
    const std::vector<OutboxEvent> group = {leased(fmt::format("fresh-{}", n), 0),
                                            leased(fmt::format("retried-{}", n), 4)};
    ASSERT_TRUE(mark_push_failed(db, group, "push-1", c.error, at(9, 0), half)) << kind;
    EXPECT_EQ(written(group[0].event_id), c.fresh) << kind;
    EXPECT_EQ(written(group[1].event_id), c.retried) << kind;
  }
}

// This process stopped its sync while the request was out: nobody refused
// the events, so they are due at once and the try does not count.
TEST_F(MarkPushFailed, AStoppedSyncsGroupIsDueAgainUncounted) {
  const std::vector<OutboxEvent> group = {leased("fresh", 0), leased("retried", 4)};
  ASSERT_TRUE(mark_push_failed(db, group, "push-1", ErpError::offline("sync stopped"), at(9, 0), half,
                               PushFailureCause::stopped));
  EXPECT_EQ(written("fresh"),
            "retry|0|'2026-03-07T09:00:00.000Z'|NULL|'offline'|'server unreachable: sync stopped'|NULL");
  EXPECT_EQ(written("retried"),
            "retry|4|'2026-03-07T09:00:00.000Z'|NULL|'offline'|'server unreachable: sync stopped'|NULL");
}

TEST_F(MarkPushFailed, MovesOnlyTheEventsTheOwnerHoldsLeased) {
  std::vector<OutboxEvent> group = {leased("mine", 0), leased("theirs", 0, "push-2")};
  for (const char* state : {"done", "pending", "blocked"}) {
    seed({.event_id = state, .state = state});
    group.push_back(event(state));
  }
  std::vector<std::string> before;
  for (const auto& event : group) before.push_back(snapshot(event.event_id));

  ASSERT_TRUE(mark_push_failed(db, group, "push-1", ErpError::timeout(), at(9, 0), half));

  EXPECT_NE(snapshot("mine"), before[0]);
  for (std::size_t i = 1; i < group.size(); ++i) EXPECT_EQ(snapshot(group[i].event_id), before[i]) << group[i].event_id;
}

TEST_F(MarkPushFailed, AFailingWriteStoresNothing) {
  const std::vector<OutboxEvent> group = {leased("first", 0), leased("second", 0)};
  db.execute_batch(
      "CREATE TRIGGER refuse BEFORE UPDATE ON sync_outbox WHEN OLD.event_id = 'second' "
      "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;");
  const std::string first = snapshot("first");

  const auto marked = mark_push_failed(db, group, "push-1", ErpError::timeout(), at(9, 0), half);

  ASSERT_FALSE(marked);
  EXPECT_EQ(marked.error().kind, CoreErrorKind::database);
  EXPECT_EQ(marked.error().message, "database error: refused by the test");
  EXPECT_EQ(snapshot("first"), first);
}

TEST(RecordErpFailure, EachKindSetsItsPhaseLinkAndFlags) {
  struct Case {
    ErpError error;
    SyncPhase phase;
    bool online;
    bool auth_refused;
    bool went_offline;
    bool offline_reference;  // kept as the time of the failure
    std::optional<std::chrono::seconds> backoff;
  };
  using std::chrono::seconds;
  const Case cases[] = {
      {ErpError::offline("no route to host"), SyncPhase::Offline, false, false, true, true, std::nullopt},
      {ErpError::timeout(), SyncPhase::Offline, false, false, true, true, std::nullopt},
      {ErpError::auth(401, "Invalid token"), SyncPhase::NeedsAttention, true, true, false, false, std::nullopt},
      {ErpError::auth(403, "Key revoked"), SyncPhase::NeedsAttention, true, true, true, false, std::nullopt},
      {ErpError::rate_limited(std::nullopt), SyncPhase::Backoff, true, false, false, false, seconds(60)},
      {ErpError::rate_limited(1000), SyncPhase::Backoff, true, false, false, false, seconds(300)},
      {ErpError::rate_limited(30), SyncPhase::Backoff, true, false, false, false, seconds(30)},
      {ErpError::server(502, "Bad Gateway"), SyncPhase::Backoff, true, false, false, false, std::nullopt},
      {ErpError::frappe("Not permitted", std::nullopt, 417), SyncPhase::Backoff, true, false, false, false,
       std::nullopt},
      {ErpError::not_found("No such method"), SyncPhase::Backoff, true, false, false, false, std::nullopt},
      {ErpError::decode("missing field `results`"), SyncPhase::Backoff, true, false, false, false, std::nullopt},
      {ErpError::rekey_required(), SyncPhase::Backoff, true, false, false, false, std::nullopt},
  };
  PushTill till;
  PosApp& app = till.app();
  SyncStatusRecord& status = app.sync_status();
  for (const Case& c : cases) {
    const std::string kind = erp_error_text(c.error);
    // Each case from a fresh status, a minute after the last.
    till.clock->advance(std::chrono::minutes(1));
    status.set_sync_phase(SyncPhase::Idle);
    status.update_sync_clock([](SyncClock& clock) { clock.offline_reference.reset(); });
    status.clear_backoff_deadline();
    status.take_went_offline();
    const Instant now = till.clock->now();

    {
      const LogCapture quiet;
      record_erp_failure(app, c.error);
    }

    const SyncStatus after = app.current_sync_status();
    EXPECT_EQ(after.phase, c.phase) << kind;
    EXPECT_EQ(after.last_error, erp_error_text(c.error)) << kind;
    EXPECT_EQ(after.online, c.online) << kind;
    EXPECT_EQ(app.sync_status().is_server_online(), c.online) << kind;
    EXPECT_EQ(after.auth_refused, c.auth_refused) << kind;
    EXPECT_EQ(status.take_went_offline(), c.went_offline) << kind;
    EXPECT_EQ(status.sync_clock().offline_reference, c.offline_reference ? std::optional(now) : std::nullopt) << kind;
    EXPECT_EQ(status.backoff_deadline(), c.backoff ? std::optional(now + *c.backoff) : std::nullopt) << kind;
  }
}

TEST(RecordErpFailure, AFailureOfAStoppedSyncLeavesTheStatusAlone) {
  PushTill till;
  PosApp& app = till.app();
  app.set_server_online(true);
  app.sync_status().set_sync_phase(SyncPhase::Pushing);
  std::stop_source stopping;
  stopping.request_stop();
  {
    const ScopedTransferStop installed(stopping.get_token());
    record_erp_failure(app, ErpError::offline(std::string(kTransferStopped)));
  }
  const SyncStatus after = app.current_sync_status();
  EXPECT_EQ(after.phase, SyncPhase::Pushing);
  EXPECT_TRUE(after.online);
  EXPECT_EQ(after.last_error, std::nullopt);
  EXPECT_EQ(app.sync_status().sync_clock().offline_reference, std::nullopt);
}

}  // namespace
}  // namespace pos::testing
