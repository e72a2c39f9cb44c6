/*
 * Queues events in a till's outbox, runs one push against a scripted back office, and checks the
 * requests that arrived, what each row became and what the sync status reports. A push returns
 * false when it ends normally and true when it had to stop. Scripted answers and failures are set
 * before the push that meets them; with none set, the events end as done. The clock stands at
 * 09:00, so due times, retry times and status times can be compared exactly.
 */
#include "pos-core/src/sync/outbox_push.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "pos-core/src/base/sha256.hpp"
#include "pos-core/tests/sync/push_till.hpp"

namespace pos::testing {
namespace {

class OutboxPush : public ::testing::Test, public PushTill {};

// The text from `state` holds the row's state and attempt count, then its error code, next attempt
// time and lease owner as quoted SQL values. A delivered event thus has one attempt, no error and
// no lease left.
const std::string kDone = "done|1|NULL|NULL|NULL";

TEST_F(OutboxPush, SendsFortyFiveEventsAsTwentyTwentyAndFive) {
  // Two digits keep the ids equally long, so the three-character prefix checked below is a whole
  // id.
  for (int i = 1; i <= 45; ++i) queue(fmt::format("e{:02}", i));

  EXPECT_FALSE(push());

  const auto requests = erp->requests();
  ASSERT_EQ(requests.size(), 3u);
  const std::size_t sizes[] = {20, 20, 5};
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, "sync.push_batch");
    EXPECT_EQ(requests[i].params.find("device_id")->as_string(), device_id);
    EXPECT_EQ(requests[i].params.find("events")->items().size(), sizes[i]);
  }
  // `sent` gives one string per request with the event ids joined by spaces. The second request
  // starts at e21 because the first took e01 to e20.
  EXPECT_EQ(sent()[1].substr(0, 3), "e21");
  EXPECT_EQ(state("e45"), kDone);
  EXPECT_EQ(app().current_sync_status().pending, 0u);
  // A wait of zero seconds only polls: false means that no wake-up was left behind by the push.
  EXPECT_FALSE(app().sync_wakeup().wait_for(std::chrono::seconds(0), {})) << "nothing left to wake the sync for";
  EXPECT_TRUE(app().current_sync_status().online);
  EXPECT_EQ(app().sync_status().sync_clock().last_push, at(9, 0));
}

TEST_F(OutboxPush, EndsNormallyAfterFortyCyclesWithEventsLeft) {
  {
    // One transaction covers all the inserts, and the block closes it before the push starts to
    // write to the same database.
    Transaction transaction(db, TransactionKind::immediate);
    // 801 is 40 cycles of 20 events plus one, the smallest queue that outlasts the cycle limit.
    for (int i = 1; i <= 801; ++i) queue(fmt::format("e{:03}", i));
    transaction.commit();
  }

  EXPECT_FALSE(push());

  EXPECT_EQ(erp->requests().size(), 40u);
  EXPECT_EQ(state("e800"), kDone);
  // Nine characters cover "pending|0": the event left over was neither leased nor charged an
  // attempt.
  EXPECT_EQ(state("e801").substr(0, 9), "pending|0");
  EXPECT_EQ(app().current_sync_status().pending, 1u);
  // The one left goes in the next pass, not after the loop's interval.
  EXPECT_TRUE(app().sync_wakeup().wait_for(std::chrono::seconds(0), {}));
}

TEST_F(OutboxPush, SendsOnlyDueEventsWhoseDependencyIsDone) {
  // A blocked event is not sent itself and also holds back the event that depends on it.
  queue({.event_id = "refused", .state = "blocked"});
  queue({.event_id = "waits-refused", .depends_on = "refused"});
  // The lease runs until 09:01, a minute past the clock, so this push must leave the event to its
  // owner. Its dependent waits too, since leased is not done.
  queue({.event_id = "elsewhere",
         .state = "leased",
         .lease_owner = "other:1",
         .lease_until = "2026-03-07T09:01:00.000Z"});
  queue({.event_id = "waits-elsewhere", .depends_on = "elsewhere"});
  queue({.event_id = "sent-before", .state = "done"});
  queue({.event_id = "after-done", .depends_on = "sent-before"});
  // These two rows fix the boundary: an event due at exactly 09:00:00.000 goes out, while one due
  // a second later stays pending.
  queue({.event_id = "one-second-late", .next_attempt_at = "2026-03-07T09:00:01.000Z"});
  queue({.event_id = "due-now", .state = "retry", .next_attempt_at = "2026-03-07T09:00:00.000Z"});
  queue("free");

  EXPECT_FALSE(push());

  // A single string means a single request, so the three events that may go share one batch.
  EXPECT_EQ(sent(), std::vector<std::string>{"after-done due-now free"});
  for (const char* waiting : {"waits-refused", "waits-elsewhere", "one-second-late"}) {
    EXPECT_EQ(state(waiting).substr(0, 9), "pending|0") << waiting;
  }
}

// Events are grouped by the device they came from. The terminal's event is queued between the
// hub's two, yet the hub's travel together and the terminal's follows in a request of its own.
TEST_F(OutboxPush, SendsATerminalsEventsInTheTerminalsNameWithItsNumbers) {
  queue("hub-1");
  queue("from-terminal");
  set_origin("from-terminal", "term-7", 3);
  set_payload("from-terminal", R"({"covers":4})");
  queue("hub-2");
  set_payload("hub-2", R"({"covers":2})");

  EXPECT_FALSE(push());

  const auto requests = erp->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(sent()[0], "hub-1 hub-2");
  const JsonValue& hub_two = requests[0].params.find("events")->items()[1];
  EXPECT_EQ(requests[0].params.find("device_id")->as_string(), device_id);
  EXPECT_EQ(write_json(*hub_two.find("payload")), R"({"covers":2})");
  // The hub's own event carries the number from its outbox row, whereas the terminal's below
  // carries the 3 given with its origin.
  EXPECT_EQ(hub_two.find("sequence_no")->as_int64(),
            std::get<0>(*db.query_row<std::int64_t>("SELECT sequence_no FROM sync_outbox WHERE event_id = 'hub-2'")));
  // Comparing the whole text pins down which fields are sent. The hash is that of "{}", although
  // the payload is {"covers":4}: the push sends the hash it finds in the row and does not compute
  // one from the payload.
  EXPECT_EQ(write_json(requests[1].params),
            R"({"device_id":"term-7","events":[{"aggregate_type":"Test Document","event_id":"from-terminal",)"
            R"("local_id":"doc-from-terminal","operation":"submit","payload":{"covers":4},"payload_hash":")" +
                sha256_hex("{}") + R"(","sequence_no":3}]})");
}

TEST_F(OutboxPush, ReadsAResultListOrABareArrayAndNothingElse) {
  struct Case {
    const char* answer;
    bool stopped;
    const char* outcome;  // the event's state and error code
    const char* error;    // the sync status's error after a stop
  };
  const Case cases[] = {
      {R"({"results":[{"status":"ok","name":"DOC-1"}]})", false, "done|NULL", nullptr},
      {R"([{"status":"ok","name":"DOC-1"}])", false, "done|NULL", nullptr},
      {R"({})", true, "retry|'decode'", "unexpected server response: invalid type: null, expected a sequence"},
      {R"({"results":{"status":"ok"}})", true, "retry|'decode'",
       "unexpected server response: invalid type: map, expected a sequence"},
      {R"([5])", true, "retry|'decode'",
       "unexpected server response: invalid type: integer `5`, expected struct PushResult"},
  };
  // The counter gives every case its own event id, so the rows of earlier cases can stay in the
  // table.
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = fmt::format("answer-{}", ++n);
    queue(id);
    erp->then_answer(c.answer);
    EXPECT_EQ(push(), c.stopped) << c.answer;
    // `quote` turns a missing error code into the text NULL; joining a bare NULL with || would
    // make the whole result NULL.
    EXPECT_EQ(std::get<0>(*db.query_row<std::string>(
                  "SELECT state || '|' || quote(last_error_code) FROM sync_outbox WHERE event_id = ?1", id)),
              c.outcome)
        << c.answer;
    if (c.error) {
      EXPECT_EQ(app().current_sync_status().phase, SyncPhase::Backoff) << c.answer;
      EXPECT_EQ(app().current_sync_status().last_error, c.error) << c.answer;
    }
    // The next case's event must be due at once.
    db.execute("UPDATE sync_outbox SET state = 'done' WHERE event_id = ?1", id);
  }
}

// Both groups are leased before the first is sent. When the first fails on the link, the push
// stops: its event is set to retry, and the second group keeps its lease without a request or a
// counted attempt.
TEST_F(OutboxPush, AFailedGroupLeavesTheNextGroupLeased) {
  queue("own");
  queue("from-terminal");
  set_origin("from-terminal", "term-7", 1);
  erp->then_fail(ErpError::offline("connection refused"));

  EXPECT_TRUE(push());

  EXPECT_EQ(sent(), std::vector<std::string>{"own"});
  // The failed attempt is counted, the lease is given up, and the next try is due one second after
  // the clock's 09:00:00.
  EXPECT_EQ(state("own"), "retry|1|'offline'|'2026-03-07T09:00:01.000Z'|NULL");
  EXPECT_EQ(state("from-terminal"), "leased|0|NULL|NULL|'" + app().sync_owner() + "'");
  const SyncStatus status = app().current_sync_status();
  EXPECT_EQ(status.phase, SyncPhase::Offline);
  EXPECT_EQ(status.last_error, "server unreachable: connection refused");
  EXPECT_FALSE(status.online);
  EXPECT_EQ(app().sync_status().sync_clock().offline_reference, at(9, 0));
  EXPECT_EQ(app().sync_status().sync_clock().last_push, std::nullopt);
}

TEST_F(OutboxPush, AnEventDueAgainAtOnceIsNotSentTwiceByOnePush) {
  // A backoff scaled by zero makes the retry time equal to the current time, so the events are due
  // again while the push is still running.
  backoff = std::make_shared<ScaledBackoff>(0);
  queue("first");
  queue("second");
  erp->then_answer("[]");  // no results: both retried, due at the answer time

  // Missing results are a matter for the events, not for the link, so the push still ends
  // normally.
  EXPECT_FALSE(push());
  EXPECT_EQ(sent(), std::vector<std::string>{"first second"});
  EXPECT_EQ(state("first"), "retry|1|'missing_result'|'2026-03-07T09:00:00.000Z'|NULL");

  // They were due all along: the next push sends them.
  EXPECT_FALSE(push());
  EXPECT_EQ(sent(), (std::vector<std::string>{"first second", "first second"}));
  EXPECT_EQ(state("second"), "done|2|NULL|NULL|NULL");
}

// A database that refuses one kind of outbox write.
TEST(OutboxPushFailure, ADatabaseFailureStopsThePushInBackoffAndKeepsTheLease) {
  struct Case {
    // Pasted into the trigger's IN list as it stands, so the SQL quotes are part of the text.
    const char* refused_states;  // the states an update may not write
    std::optional<ErpError> transport;
    std::size_t requests;
    SyncPhase phase;
    const char* error;
    const char* outcome;
  };
  // The point of refusal decides the outcome. Refusing the lease means nothing is sent and the row
  // stays pending; refusing the result means one request went out and the row stays leased.
  const Case cases[] = {
      {"'leased'", std::nullopt, 0, SyncPhase::Backoff, "database error: refused by the test", "pending|0"},
      {"'done', 'retry', 'blocked'", std::nullopt, 1, SyncPhase::Backoff, "database error: refused by the test",
       "leased|0"},
      // The failed marking is dropped: the failure itself is still recorded.
      {"'retry'", ErpError::timeout(), 1, SyncPhase::Offline, "request to server timed out", "leased|0"},
  };
  for (const Case& c : cases) {
    // Each case needs a new till, because the trigger stays in its database.
    PushTill till;
    till.queue("only");
    // RAISE(ABORT) undoes the refused statement and fails it with the given message, which then
    // shows up in the status after "database error: ".
    till.db.execute_batch(
        fmt::format("CREATE TRIGGER refuse BEFORE UPDATE OF state ON sync_outbox WHEN NEW.state IN ({}) "
                    "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;",
                    c.refused_states));
    if (c.transport) till.erp->then_fail(*c.transport);

    EXPECT_TRUE(till.push()) << c.refused_states;

    EXPECT_EQ(till.erp->requests().size(), c.requests) << c.refused_states;
    EXPECT_EQ(till.app().current_sync_status().phase, c.phase) << c.refused_states;
    EXPECT_EQ(till.app().current_sync_status().last_error, c.error) << c.refused_states;
    EXPECT_TRUE(till.state("only").starts_with(c.outcome)) << c.refused_states << ": " << till.state("only");
    // Holds in the second case too, where the server did answer: a push whose results could not be
    // stored does not count as a push.
    EXPECT_EQ(till.app().sync_status().sync_clock().last_push, std::nullopt) << c.refused_states;
  }
}

}  // namespace
}  // namespace pos::testing
