/*
 * Follows outbox events through delivery: leased, put back for retry, blocked, done, dismissed,
 * hurried or reclaimed, and checks the single sync lease that lets one owner run at a time. Events
 * are seeded as rows, moved by the function under test and compared as one text of their delivery
 * columns. A mark moves an event only when the caller's lease owner, or the lack of one, fits the
 * row; otherwise it succeeds and changes nothing. The last tests use the job functions, which take
 * a Database and so need the fixture's connection moved into one.
 */
#include "pos-core/src/repo/sync/outbox_delivery.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/outbox_fixture.hpp"

namespace pos {
namespace {

using testing::at;

const OutboxFailure kServerDown{"server", "server error (502): bad gateway", 502};
// The status is 200 although the document was refused, so the error code and the HTTP status have
// to be kept as separate facts.
const OutboxFailure kRefused{"validation", "Customer is disabled", 200};

using testing::Seed;

// The one sync lease row as "owner|until".
std::string sync_lease_row(Connection& c) {
  // The lease table is expected to hold one row even when nobody has the lease, with both columns
  // NULL, so the result is dereferenced directly. quote() makes that state readable as NULL|NULL.
  return std::get<0>(*c.query_row<std::string>("SELECT quote(owner) || '|' || quote(lease_until) FROM sync_lease"));
}

class OutboxDeliveryTest : public testing::OutboxTest {
 protected:
  // The push's own lease of one event, as the sync does it.
  void lease(std::string_view event_id, std::string_view owner, std::string_view until) {
    // Only a pending or retry event can be leased, and for other states the update quietly matches
    // no row. The attempt count is left alone here, because the marks that end a lease are what
    // raise it.
    db.execute(
        "UPDATE sync_outbox SET state = 'leased', lease_owner = ?1, lease_until = ?2, updated_at = ?3 "
        "WHERE event_id = ?4 AND state IN ('pending', 'retry')",
        owner, until, "2026-03-07T10:00:00.000Z", event_id);
  }
  // The push's record of the server's acceptance.
  void deliver(std::string_view event_id, std::string_view owner) {
    ASSERT_TRUE(outbox_mark_done(db, event_id, owner, "ACC-SINV-1", std::nullopt, at(10, 9)));
  }
};

TEST(OutboxStateText, ReadsTheFiveTextsExactlyAndAnythingElseAsPending) {
  for (const auto state :
       {OutboxState::pending, OutboxState::leased, OutboxState::retry, OutboxState::blocked, OutboxState::done}) {
    EXPECT_EQ(outbox_state_from_stored(outbox_state_text(state)), state);
  }
  EXPECT_EQ(outbox_state_text(OutboxState::blocked), "blocked");
  // Matching is exact, so "Done" is not done. An unknown text falls back to pending, which keeps
  // the event among those waiting to be sent.
  EXPECT_EQ(outbox_state_from_stored("Done"), OutboxState::pending);
  EXPECT_EQ(outbox_state_from_stored("weird"), OutboxState::pending);
}

TEST_F(OutboxDeliveryTest, EventGoesThroughItsDeliveryStates) {
  seed({.event_id = "e1"});
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* expected;  // state|attempts|next|owner|until|http|code|text|updated|done
  };
  // The steps build on each other, each starting from the row the one before left, so their order
  // matters. The attempt count runs 0, 1, 1, 2, 2, 3: it rises on the counted failure, on the
  // block and on the delivery, and stays put on the lease, the uncounted failure and the person's
  // retry.
  const std::vector<Step> steps = {
      {"leased by the push", [&] { lease("e1", "till-a", "2026-03-07T10:02:00.000Z"); },
       "leased|0|NULL|'till-a'|'2026-03-07T10:02:00.000Z'|NULL|NULL|NULL|2026-03-07T10:00:00.000Z|NULL"},
      {"transport failure, counted",
       [&] { ASSERT_TRUE(outbox_mark_retry(db, "e1", "till-a", at(10, 5), true, kServerDown, at(10, 1))); },
       "retry|1|'2026-03-07T10:05:00.000Z'|NULL|NULL|502|'server'|'server error (502): bad gateway'|"
       "2026-03-07T10:01:00.000Z|NULL"},
      {"refused authorisation, not counted",
       [&] {
         // The earlier retry mark cleared the owner, so the event must be leased again before
         // till-a may mark it. The false argument keeps the attempts at 1 while the new error and
         // time are still recorded.
         lease("e1", "till-a", "2026-03-07T10:07:00.000Z");
         ASSERT_TRUE(
             outbox_mark_retry(db, "e1", "till-a", at(10, 6), false, {"auth", "not authorised", 401}, at(10, 6)));
       },
       "retry|1|'2026-03-07T10:06:00.000Z'|NULL|NULL|401|'auth'|'not authorised'|2026-03-07T10:06:00.000Z|NULL"},
      {"refused for good",
       [&] {
         lease("e1", "till-a", "2026-03-07T10:08:00.000Z");
         // Blocking counts as an attempt and clears the next attempt time, so the event has no
         // scheduled retry.
         ASSERT_TRUE(outbox_mark_blocked(db, "e1", "till-a", kRefused, at(10, 7)));
       },
       "blocked|2|NULL|NULL|NULL|200|'validation'|'Customer is disabled'|2026-03-07T10:07:00.000Z|NULL"},
      {"tried again by a person", [&] { ASSERT_TRUE(mark_outbox_retry_now(db, "e1", at(10, 8))); },
       "retry|2|'2026-03-07T10:08:00.000Z'|NULL|NULL|200|'validation'|'Customer is disabled'|"
       "2026-03-07T10:08:00.000Z|NULL"},
      {"delivered",
       [&] {
         // The person's retry left the old validation error on the row. The delivery is what
         // clears it, sets the status to 200 and fills the done time.
         lease("e1", "till-a", "2026-03-07T10:10:00.000Z");
         deliver("e1", "till-a");
       },
       "done|3|NULL|NULL|NULL|200|NULL|NULL|2026-03-07T10:09:00.000Z|'2026-03-07T10:09:00.000Z'"},
  };
  for (const auto& step : steps) {
    step.act();
    EXPECT_EQ(snapshot("e1"), step.expected) << step.what;
  }
}

TEST_F(OutboxDeliveryTest, DoneEventIsFinal) {
  seed({.event_id = "e1"});
  lease("e1", "till-a", "2026-03-07T10:02:00.000Z");
  deliver("e1", "till-a");
  const std::string delivered = snapshot("e1");
  // The delivery counted one attempt. This snapshot is the reference for every statement that
  // follows.
  ASSERT_TRUE(delivered.starts_with("done|1|"));

  struct Statement {
    const char* what;
    std::function<Result<void>()> run;
  };
  // Each statement is one that could move an event in some other state. On a done event all of
  // them succeed without effect, so a late or repeated call is no error for its caller.
  const std::vector<Statement> statements = {
      {"retry by the former holder",
       [&] { return outbox_mark_retry(db, "e1", "till-a", at(10, 30), true, kServerDown, at(10, 20)); }},
      {"retry of a waiting event",
       [&] { return outbox_mark_retry(db, "e1", std::nullopt, at(10, 30), true, kServerDown, at(10, 20)); }},
      {"blocked by the former holder", [&] { return outbox_mark_blocked(db, "e1", "till-a", kRefused, at(10, 20)); }},
      {"blocked as waiting", [&] { return outbox_mark_blocked(db, "e1", std::nullopt, kRefused, at(10, 20)); }},
      {"delivered again by the former holder",
       [&] { return outbox_mark_done(db, "e1", "till-a", "ACC-SINV-9", std::nullopt, at(10, 20)); }},
      {"voided as waiting",
       [&] { return outbox_mark_done(db, "e1", std::nullopt, std::nullopt, kRefused, at(10, 20)); }},
      {"dismissed", [&] { return dismiss_outbox_event(db, "e1", "Dismissed: duplicate", at(10, 20)); }},
      {"tried again by a person",
       [&]() -> Result<void> {
         // The call hands back the event as it read it, so a caller learns from the done state
         // that nothing was retried.
         const auto read = mark_outbox_retry_now(db, "e1", at(10, 20));
         if (!read) return std::unexpected(read.error());
         EXPECT_EQ(read->state, OutboxState::done);
         return {};
       }},
      {"hurried",
       [&]() -> Result<void> {
         EXPECT_EQ(hurry_outbox_events(db, "Sales Invoice", "inv-1", at(10, 20)), 0);
         return {};
       }},
      {"reclaimed",
       [&]() -> Result<void> {
         // 23:00 is long past the old lease end of 10:02, but the delivery cleared that lease, so
         // there is nothing to reclaim.
         EXPECT_EQ(reclaim_expired_leases(db, at(23, 0)), 0);
         return {};
       }},
  };
  for (const auto& statement : statements) {
    EXPECT_TRUE(statement.run()) << statement.what;
    // The snapshot includes the updated time, so even a write that only touched the timestamp
    // would be caught.
    EXPECT_EQ(snapshot("e1"), delivered) << statement.what;
  }
}

TEST_F(OutboxDeliveryTest, FailureStatementsMoveOnlyTheCallersEvents) {
  struct Case {
    Seed seed;
    bool moved_by_holder;   // the push, as "till-a"
    bool moved_as_waiting;  // no lease owner
  };
  // With an owner, a mark moves only an event leased by that same owner. Without one, it moves
  // only pending and retry events. Blocked and done events, and those leased by another till, stay
  // put either way.
  const std::vector<Case> cases = {
      {{.event_id = "pending"}, false, true},
      {{.event_id = "retry", .state = "retry", .next_attempt_at = "2026-03-07T09:00:00.000Z"}, false, true},
      {{.event_id = "blocked", .state = "blocked"}, false, false},
      {{.event_id = "mine", .state = "leased", .lease_owner = "till-a", .lease_until = "2026-03-07T10:02:00.000Z"},
       true,
       false},
      {{.event_id = "theirs", .state = "leased", .lease_owner = "till-b", .lease_until = "2026-03-07T10:02:00.000Z"},
       false,
       false},
      {{.event_id = "done", .state = "done"}, false, false},
  };
  using Mark = std::function<Result<void>(std::string_view, std::optional<std::string_view>)>;
  // Wrapping the three marks in one signature lets the same table of cases check that they share
  // the ownership rule.
  const std::vector<std::pair<const char*, Mark>> marks = {
      {"retry",
       [&](std::string_view id, std::optional<std::string_view> owner) {
         return outbox_mark_retry(db, id, owner, at(10, 5), true, kServerDown, at(10, 1));
       }},
      {"blocked",
       [&](std::string_view id, std::optional<std::string_view> owner) {
         return outbox_mark_blocked(db, id, owner, kRefused, at(10, 1));
       }},
      {"done",
       [&](std::string_view id, std::optional<std::string_view> owner) {
         return outbox_mark_done(db, id, owner, "ACC-SINV-1", std::nullopt, at(10, 1));
       }},
  };
  for (const auto& [name, mark] : marks) {
    for (const std::optional<std::string_view> owner :
         {std::optional<std::string_view>("till-a"), std::optional<std::string_view>()}) {
      // The events are seeded afresh for every mark and owner, because the round before has
      // already moved some of them.
      db.execute("DELETE FROM sync_outbox");
      for (const auto& c : cases) seed(c.seed);
      for (const auto& c : cases) {
        const std::string before = snapshot(c.seed.event_id);
        ASSERT_TRUE(mark(c.seed.event_id, owner));
        const bool expected = owner ? c.moved_by_holder : c.moved_as_waiting;
        // Any change in the row counts as a move. The marks write 10:01 as the updated time, which
        // differs from the seeded one.
        EXPECT_EQ(snapshot(c.seed.event_id) != before, expected)
            << name << " by " << owner.value_or("(none)") << " on " << c.seed.event_id;
      }
    }
  }
  // An unknown event id is no error for these statements, unlike a person's retry, which reports
  // that the event was not found.
  EXPECT_TRUE(outbox_mark_retry(db, "no-such-event", "till-a", at(10, 5), true, kServerDown, at(10, 1)));
  EXPECT_TRUE(outbox_mark_blocked(db, "no-such-event", std::nullopt, kRefused, at(10, 1)));
  EXPECT_TRUE(dismiss_outbox_event(db, "no-such-event", "Dismissed: x", at(10, 1)));
}

TEST_F(OutboxDeliveryTest, DoneKeepsTheNameOrTheRefusalAndClearsAnEarlierError) {
  struct Case {
    const char* what;
    std::optional<std::string_view> erp_name;
    std::optional<OutboxFailure> refusal;
    const char* expected;  // name|state|attempts|next|owner|until|http|code|text|updated|done
  };
  // Finishing an event always adds the attempt, here from 2 to 3, and removes the schedule and the
  // lease. Without a refusal the status becomes 200 and the old timeout error is cleared. With
  // one, the event is still done but keeps the refusal's code, text and status 417.
  const std::vector<Case> cases = {
      {"delivered", "ACC-SINV-7", std::nullopt,
       "'ACC-SINV-7'|done|3|NULL|NULL|NULL|200|NULL|NULL|2026-03-07T10:09:00.000Z|'2026-03-07T10:09:00.000Z'"},
      {"held at the hub", std::nullopt, std::nullopt,
       "NULL|done|3|NULL|NULL|NULL|200|NULL|NULL|2026-03-07T10:09:00.000Z|'2026-03-07T10:09:00.000Z'"},
      {"refused and voided", std::nullopt, OutboxFailure{"validation", "Credit limit too high", 417},
       "NULL|done|3|NULL|NULL|NULL|200|'validation'|'Credit limit too high'|2026-03-07T10:09:00.000Z|"
       "'2026-03-07T10:09:00.000Z'"},
  };
  for (const auto& c : cases) {
    db.execute("DELETE FROM sync_outbox");
    // The row starts with an earlier error, a schedule and a lease, so each NULL in the expected
    // text is something the mark had to clear.
    seed({.event_id = "e1",
          .state = "leased",
          .attempt_count = 2,
          .next_attempt_at = "2026-03-07T09:59:00.000Z",
          .lease_owner = "till-a",
          .lease_until = "2026-03-07T10:02:00.000Z",
          .last_error_code = "timeout",
          .last_error_text = "timed out"});
    ASSERT_TRUE(outbox_mark_done(db, "e1", "till-a", c.erp_name, c.refusal, at(10, 9)));
    EXPECT_EQ(column<std::string>("e1", "quote(aggregate_erp_name)") + "|" + snapshot("e1"), c.expected) << c.what;
  }
}

TEST_F(OutboxDeliveryTest, ExpiredLeasesAreReclaimedDueAtOnce) {
  // A lease that ends exactly now has run out. The one that ends a millisecond later still holds
  // and must stay leased.
  seed({.event_id = "ended",
        .state = "leased",
        .attempt_count = 2,
        .lease_owner = "till-a",
        .lease_until = "2026-03-07T10:00:00.000Z",
        .last_error_code = "server"});
  seed({.event_id = "running", .state = "leased", .lease_owner = "till-a", .lease_until = "2026-03-07T10:00:00.001Z"});
  // A leased event without an end time would never run out by comparison, so it has to be
  // reclaimed as well. Together with "ended" it makes up the count of 2.
  seed({.event_id = "endless", .state = "leased", .lease_owner = "till-b"});
  seed({.event_id = "waiting", .state = "retry", .next_attempt_at = "2026-03-07T09:00:00.000Z"});

  EXPECT_EQ(reclaim_expired_leases(db, at(10, 0)), 2);
  // Reclaiming makes the event due at the current time but does not count an attempt, and the last
  // error code stays for whoever looks at the row next.
  EXPECT_EQ(snapshot("ended"),
            "retry|2|'2026-03-07T10:00:00.000Z'|NULL|NULL|NULL|'server'|NULL|2026-03-07T10:00:00.000Z|NULL");
  EXPECT_EQ(column<std::string>("endless", "state"), "retry");
  EXPECT_EQ(column<std::string>("running", "state"), "leased");
  EXPECT_EQ(column<std::string>("waiting", "next_attempt_at"), "2026-03-07T09:00:00.000Z");
}

TEST_F(OutboxDeliveryTest, PersonsRetryMovesOnlyWaitingAndBlockedEvents) {
  struct Case {
    Seed seed;
    // The state returned is the one found before the change, so a blocked event reports blocked
    // although it is stored as retry afterwards. A null in the next field means that the row must
    // not change.
    OutboxState read;
    const char* after;
  };
  const std::vector<Case> cases = {
      {{.event_id = "p"}, OutboxState::pending, "retry"},
      {{.event_id = "r", .state = "retry", .next_attempt_at = "2026-03-07T12:00:00.000Z"}, OutboxState::retry, "retry"},
      {{.event_id = "b",
        .state = "blocked",
        .attempt_count = 3,
        .last_error_code = "validation",
        .last_error_text = "Customer is disabled"},
       OutboxState::blocked,
       "retry"},
      {{.event_id = "l", .state = "leased", .lease_owner = "till-a", .lease_until = "2026-03-07T10:02:00.000Z"},
       OutboxState::leased,
       nullptr},
      {{.event_id = "d", .state = "done", .origin_device_id = "terminal-2"}, OutboxState::done, nullptr},
  };
  for (const auto& c : cases) {
    seed(c.seed);
    const std::string before = snapshot(c.seed.event_id);
    const auto read = mark_outbox_retry_now(db, c.seed.event_id, at(10, 0));
    ASSERT_TRUE(read) << c.seed.event_id;
    // The summary carries the device the event came from as well, which the done case checks with
    // "terminal-2".
    EXPECT_EQ(*read, (OutboxEventSummary{"Sales Invoice", "inv-1", c.read, c.seed.origin_device_id}));
    if (c.after == nullptr) {
      EXPECT_EQ(snapshot(c.seed.event_id), before) << c.seed.event_id;
    } else {
      EXPECT_EQ(column<std::string>(c.seed.event_id, "state"), c.after);
      // The event becomes due now even if it was scheduled for later, as with "r", which moves
      // from 12:00 back to 10:00.
      EXPECT_EQ(column<std::string>(c.seed.event_id, "next_attempt_at"), "2026-03-07T10:00:00.000Z");
      // A person's retry does not reset the history: the attempts and the last error text stay as
      // they were.
      EXPECT_EQ(column<std::int64_t>(c.seed.event_id, "attempt_count"), c.seed.attempt_count);
      EXPECT_EQ(column<std::optional<std::string>>(c.seed.event_id, "last_error_text"), c.seed.last_error_text);
    }
  }
  EXPECT_EQ(mark_outbox_retry_now(db, "no-such-event", at(10, 0)).error(),
            CoreError::not_found("Sync event not found"));
  EXPECT_EQ(outbox_event_by_id(db, "no-such-event"), std::nullopt);
}

TEST_F(OutboxDeliveryTest, DismissedEventIsDoneKeepingItsAttempts) {
  seed({.event_id = "b",
        .state = "blocked",
        .attempt_count = 4,
        .last_error_code = "validation",
        .last_error_text = "Customer is disabled"});
  // The status is put in by hand so that the test can show a dismissal leaves it alone.
  db.execute("UPDATE sync_outbox SET last_http_status = 417 WHERE event_id = 'b'");
  ASSERT_TRUE(dismiss_outbox_event(db, "b", "Dismissed: wrong customer", at(10, 15)));
  // A dismissal replaces the error code and text with its own and sets the done time. Unlike a
  // delivery it adds no attempt, so the count stays at 4.
  EXPECT_EQ(snapshot("b"),
            "done|4|NULL|NULL|NULL|417|'dismissed'|'Dismissed: wrong customer'|2026-03-07T10:15:00.000Z|"
            "'2026-03-07T10:15:00.000Z'");
}

TEST_F(OutboxDeliveryTest, HurryMakesTheAggregatesWaitingEventsAndTheirDependenciesDue) {
  seed({.event_id = "early", .state = "retry", .next_attempt_at = "2026-03-07T09:00:00.000Z"});
  seed({.event_id = "late", .state = "retry", .next_attempt_at = "2026-03-07T11:00:00.000Z"});
  seed({.event_id = "customer",
        .aggregate_type = "Customer",
        .local_id = "cus-1",
        .next_attempt_at = "2026-03-07T12:00:00.000Z"});
  // This invoice event depends on the customer event, which is how an event of another type and
  // local id comes to be hurried too.
  seed({.event_id = "unset", .depends_on = "customer"});
  // Blocked and leased events of the same invoice are left alone, and so is the customer that no
  // event here depends on.
  seed({.event_id = "held", .state = "blocked", .next_attempt_at = "2026-03-07T11:00:00.000Z"});
  seed({.event_id = "sent", .state = "leased", .lease_owner = "till-a", .lease_until = "2026-03-07T11:00:00.000Z"});
  seed({.event_id = "other",
        .aggregate_type = "Customer",
        .local_id = "cus-2",
        .next_attempt_at = "2026-03-07T12:00:00.000Z"});

  // The three are "late", "unset" and the customer event. "early" was due at 09:00 already, so it
  // is neither moved nor counted, and hurrying never pushes an event back.
  EXPECT_EQ(hurry_outbox_events(db, "Sales Invoice", "inv-1", at(10, 0)), 3);
  const std::pair<const char*, std::optional<std::string>> expected[] = {
      {"early", "2026-03-07T09:00:00.000Z"},    {"late", "2026-03-07T10:00:00.000Z"},
      {"customer", "2026-03-07T10:00:00.000Z"}, {"unset", "2026-03-07T10:00:00.000Z"},
      {"held", "2026-03-07T11:00:00.000Z"},     {"sent", std::nullopt},
      {"other", "2026-03-07T12:00:00.000Z"},
  };
  for (const auto& [id, next] : expected) {
    EXPECT_EQ(column<std::optional<std::string>>(id, "next_attempt_at"), next) << id;
  }
  EXPECT_EQ(column<std::string>("late", "updated_at"), "2026-03-07T10:00:00.000Z");
  // The event that was already due keeps its old updated time, which shows that its row was not
  // written at all.
  EXPECT_EQ(column<std::string>("early", "updated_at"), "2026-03-07T08:00:00.000Z");
}

TEST_F(OutboxDeliveryTest, SyncLeaseHasOneHolderAtATime) {
  EXPECT_EQ(sync_lease_row(db), "NULL|NULL");
  struct Step {
    const char* what;
    std::function<Result<bool>()> act;
    Result<bool> answer;
    const char* lease;
  };
  // Builds a step that asks for the lease for two minutes from the given time, which is why each
  // success shows an end two minutes after its clock.
  const auto acquire = [&](const char* owner, Instant now) {
    return [this, owner, now] { return acquire_sync_lease(db, owner, now + std::chrono::minutes(2), now); };
  };
  const auto release = [&](const char* owner) {
    // Releasing returns no value, so it is wrapped to fit the same step type. Its true only means
    // that the database raised no error, not that a lease was given up.
    return [this, owner]() -> Result<bool> {
      if (auto released = release_sync_lease(db, owner); !released) return std::unexpected(released.error());
      return true;
    };
  };
  // The steps share one lease row and must run in order. Only the holder can renew before the end,
  // and the end itself is already free: B is refused at 10:02:59.999 and accepted at 10:03. A
  // release by anyone but the holder changes nothing, while the holder's own release frees the
  // lease at once.
  const std::vector<Step> steps = {
      {"A takes the free lease", acquire("till-a", at(10, 0)), true, "'till-a'|'2026-03-07T10:02:00.000Z'"},
      {"B is kept out", acquire("till-b", at(10, 1)), false, "'till-a'|'2026-03-07T10:02:00.000Z'"},
      {"A renews", acquire("till-a", at(10, 1)), true, "'till-a'|'2026-03-07T10:03:00.000Z'"},
      {"B is kept out to the last millisecond", acquire("till-b", at(10, 2, 59, 999)), false,
       "'till-a'|'2026-03-07T10:03:00.000Z'"},
      {"B cannot release A's lease", release("till-b"), true, "'till-a'|'2026-03-07T10:03:00.000Z'"},
      {"B takes it once its end is now", acquire("till-b", at(10, 3)), true, "'till-b'|'2026-03-07T10:05:00.000Z'"},
      {"A is kept out in turn", acquire("till-a", at(10, 4)), false, "'till-b'|'2026-03-07T10:05:00.000Z'"},
      {"B releases", release("till-b"), true, "NULL|NULL"},
      {"A takes the freed lease early", acquire("till-a", at(10, 4)), true, "'till-a'|'2026-03-07T10:06:00.000Z'"},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(step.act(), step.answer) << step.what;
    EXPECT_EQ(sync_lease_row(db), step.lease) << step.what;
  }
}

TEST_F(OutboxDeliveryTest, TakingTheLeaseReclaimsWhatAnEarlierRunLeftLeased) {
  seed({.event_id = "left", .state = "leased", .lease_owner = "till-a", .lease_until = "2026-03-07T10:01:00.000Z"});
  // The job functions take a Database, so the connection moves into one here. From this point the
  // fixture helpers that read through db can no longer be used, and the row is read through the
  // Database.
  Database database(std::move(db));
  const auto state = [&] {
    return database.run([](Connection& c) {
      return std::get<0>(*c.query_row<std::string>(
          "SELECT state || '|' || quote(next_attempt_at) FROM sync_outbox WHERE event_id = 'left'"));
    });
  };

  // At 10:00 the event's lease still has a minute to run, so taking the sync lease leaves the
  // event alone.
  EXPECT_EQ(take_sync_lease_job(database, "till-a", at(10, 0)), true);
  EXPECT_EQ(database.run(sync_lease_row), "'till-a'|'2026-03-07T10:02:00.000Z'");
  EXPECT_EQ(state(), "leased|NULL");

  // Refused: the event's own lease has run out, but only a holder reclaims.
  EXPECT_EQ(take_sync_lease_job(database, "till-b", at(10, 1, 30)), false);
  EXPECT_EQ(state(), "leased|NULL");

  // 10:02 is exactly when A's sync lease ends, so B gets it. The same call reclaims the event that
  // A left behind and makes it due at that moment.
  EXPECT_EQ(take_sync_lease_job(database, "till-b", at(10, 2)), true);
  EXPECT_EQ(state(), "retry|'2026-03-07T10:02:00.000Z'");
  EXPECT_EQ(database.run(sync_lease_row), "'till-b'|'2026-03-07T10:04:00.000Z'");

  // A no longer holds the lease, so its release succeeds but must not take the lease away from B.
  ASSERT_TRUE(release_sync_lease_job(database, "till-a"));
  EXPECT_EQ(database.run(sync_lease_row), "'till-b'|'2026-03-07T10:04:00.000Z'");
  ASSERT_TRUE(release_sync_lease_job(database, "till-b"));
  EXPECT_EQ(database.run(sync_lease_row), "NULL|NULL");
}

TEST_F(OutboxDeliveryTest, NextDueIsTheEarliestScheduledWaitingEvent) {
  seed({.event_id = "now"});
  Database database(std::move(db));
  // A pending event without a next attempt time is not counted, so there is no scheduled time to
  // report.
  EXPECT_EQ(next_outbox_due_job(database), std::nullopt);

  ASSERT_TRUE(database.run([](Connection& c) {
    testing::seed_event(c, {.event_id = "r1", .state = "retry", .next_attempt_at = "2026-03-07T10:05:00.000Z"});
    testing::seed_event(c, {.event_id = "r2", .state = "retry", .next_attempt_at = "2026-03-07T10:01:00.000Z"});
    // The blocked and done events have the earliest times of all, but they are not waiting to be
    // sent. The answer must therefore be 10:01 and not 09:00.
    testing::seed_event(c, {.event_id = "b", .state = "blocked", .next_attempt_at = "2026-03-07T09:00:00.000Z"});
    testing::seed_event(c, {.event_id = "d", .state = "done", .next_attempt_at = "2026-03-07T09:00:00.000Z"});
  }));
  EXPECT_EQ(next_outbox_due_job(database), "2026-03-07T10:01:00.000Z");
}

}  // namespace
}  // namespace pos
