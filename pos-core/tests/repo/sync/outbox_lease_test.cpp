/*
 * Exercises the claiming of events from sync_outbox for one push owner. The tests seed rows
 * through the shared fixture, lease at a fixed nine o'clock and then read the table back, because
 * the returned batch and the stored states both matter. lease_outbox_batch does the whole job in
 * one call. The last test uses the two halves, find_outbox_batch and lease_found_outbox_batch, so
 * that a row can change between the read and the write.
 */
#include "pos-core/src/repo/sync/outbox_lease.hpp"

#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/outbox_fixture.hpp"

namespace pos::testing {
namespace {

class OutboxLease : public OutboxTest {
 protected:
  // Throws on a failed lease because the fatal gtest assertions cannot be used in a function that
  // returns a value; the exception fails the test instead.
  std::vector<std::string> lease(const std::set<std::string, std::less<>>& skipped = {}) {
    const auto events = lease_outbox_batch(db, "push-1", at(9, 0), skipped);
    if (!events) throw std::runtime_error(events.error().message);
    std::vector<std::string> ids;
    for (const auto& event : *events) ids.push_back(event.event_id);
    return ids;
  }
  std::string states() {
    // group_concat sets no order of its own, so the rows come from a subquery sorted by
    // sequence_no. Two rows give text such as "e01:leased e02:pending".
    return std::get<0>(*db.query_row<std::string>(
        "SELECT group_concat(event_id || ':' || state, ' ') FROM (SELECT * FROM sync_outbox ORDER BY sequence_no)"));
  }
  // Both ends are included and numbers are padded to two digits: ids(1, 3) gives e01, e02 and e03.
  static std::vector<std::string> ids(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back(fmt::format("e{:02}", i));
    return out;
  }
};

TEST_F(OutboxLease, LeasesTwentyBySequenceAndPassesOverTheSkippedOnes) {
  // Twenty-five rows are five more than one batch takes. The attempt count of 2 must come back as
  // 2, so leasing by itself does not count as an attempt.
  for (const auto& id : ids(1, 25)) seed({.event_id = id, .attempt_count = 2, .origin_device_id = "term-1"});
  const auto first = lease_outbox_batch(db, "push-1", at(9, 0), {}).value();
  ASSERT_EQ(first.size(), 20u);
  EXPECT_EQ(first[0].event_id, "e01");
  EXPECT_EQ(first[0].attempt_count, 2);
  EXPECT_EQ(first[0].origin_device_id, "term-1");
  EXPECT_TRUE(first[0].payload.is_object());
  // e20 is the last event of the batch. Its lease runs two minutes from the given time, 09:00 to
  // 09:02, and updated_at takes the given time itself.
  EXPECT_EQ(
      std::get<0>(*db.query_row<std::string>(
          "SELECT lease_owner || ' ' || lease_until || ' ' || updated_at FROM sync_outbox WHERE event_id = 'e20'")),
      "push-1 2026-03-07T09:02:00.000Z 2026-03-07T09:00:00.000Z");
  EXPECT_EQ(std::get<0>(*db.query_row<std::int64_t>("SELECT count(*) FROM sync_outbox WHERE state = 'pending'")), 5);

  db.execute("UPDATE sync_outbox SET state = 'pending', lease_owner = NULL, lease_until = NULL");
  // Skipped events use up no places in the batch: e01 to e23 less the three skipped ones make
  // exactly 20, which leaves e24 and e25 pending beside the skipped ones.
  EXPECT_EQ(lease({"e02", "e05", "e07"}).size(), 20u);
  EXPECT_EQ(std::get<0>(*db.query_row<std::string>(
                "SELECT group_concat(event_id, ' ') FROM sync_outbox WHERE state = 'pending' ORDER BY sequence_no")),
            "e02 e05 e07 e24 e25");
}

TEST_F(OutboxLease, TakesOnlyEventsThatMayGoNow) {
  seed({.event_id = "done", .state = "done"});
  seed({.event_id = "after-done", .depends_on = "done"});
  seed({.event_id = "first"});
  seed({.event_id = "after-pending", .depends_on = "first"});
  seed({.event_id = "leased", .state = "leased"});
  seed({.event_id = "after-leased", .depends_on = "leased"});
  // The time bound includes its end: an attempt set for exactly 09:00:00.000 is due at nine, while
  // one set a millisecond later has to wait.
  seed({.event_id = "due", .state = "retry", .next_attempt_at = "2026-03-07T09:00:00.000Z"});
  seed({.event_id = "later", .state = "retry", .next_attempt_at = "2026-03-07T09:00:00.001Z"});
  seed({.event_id = "refused", .state = "blocked"});

  EXPECT_EQ(lease(), (std::vector<std::string>{"after-done", "first", "due"}));
  // A second call finds nothing. "first" is now leased but not done, so "after-pending" still has
  // to wait for it.
  EXPECT_EQ(lease(), std::vector<std::string>{});
  EXPECT_EQ(states(),
            "done:done after-done:leased first:leased after-pending:pending leased:leased after-leased:pending "
            "due:leased later:retry refused:blocked");
}

TEST_F(OutboxLease, AFailedLeaseLeavesNothingLeased) {
  for (const auto& id : ids(1, 3)) seed({.event_id = id});
  // The trigger refuses the change of e03 alone. If the lease were not undone as a whole, e01 or
  // e02 could stay leased although the caller got no batch to send.
  db.execute(
      "CREATE TRIGGER refuse_third BEFORE UPDATE OF state ON sync_outbox WHEN NEW.event_id = 'e03' "
      "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  const auto leased = lease_outbox_batch(db, "push-1", at(9, 0), {});
  ASSERT_FALSE(leased);
  EXPECT_EQ(leased.error().message, "database error: disk full");
  EXPECT_EQ(states(), "e01:pending e02:pending e03:pending");
}

// What a read found is leased only if it may still go when the lease is
// written: another writer may have refused, taken or retried an event, or put
// it behind another one, in between.
TEST_F(OutboxLease, AFoundEventIsLeasedOnlyIfItMayStillGo) {
  struct Case {
    const char* name;
    // SQL run after the events are found and before they are leased. The leased text below it
    // lists the returned ids, each followed by a space.
    const char* meanwhile;
    const char* leased;
    const char* states;
  };
  // In the "taken" case second reads as leased because another owner holds it, so the returned
  // list is what shows that this call did not get it. In "put behind", third waits for first even
  // though first is leased in the same batch, since a leased event is not yet done.
  const Case cases[] = {
      {"unchanged", "SELECT 1", "first second third ", "first:leased second:leased third:leased"},
      {"refused", "UPDATE sync_outbox SET state = 'blocked' WHERE event_id = 'second'", "first third ",
       "first:leased second:blocked third:leased"},
      {"taken", "UPDATE sync_outbox SET state = 'leased', lease_owner = 'other' WHERE event_id = 'second'",
       "first third ", "first:leased second:leased third:leased"},
      {"put off",
       "UPDATE sync_outbox SET state = 'retry', next_attempt_at = '2026-03-07T09:05:00.000Z' WHERE event_id = 'second'",
       "first third ", "first:leased second:retry third:leased"},
      {"put behind", "UPDATE sync_outbox SET depends_on_event_id = 'first' WHERE event_id = 'third'", "first second ",
       "first:leased second:leased third:pending"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the table so that the change made by one case does not carry over and the same three
    // ids can be seeded again.
    db.execute("DELETE FROM sync_outbox");
    for (const char* id : {"first", "second", "third"}) seed({.event_id = id});
    auto found = find_outbox_batch(db, at(9, 0), {}).value();
    ASSERT_EQ(found.events.size(), 3u);
    db.execute(c.meanwhile);
    const auto batch = lease_found_outbox_batch(db, "push-1", at(9, 0), std::move(found));
    ASSERT_TRUE(batch);
    std::string leased;
    for (const auto& event : *batch) leased += event.event_id + " ";
    EXPECT_EQ(leased, c.leased);
    EXPECT_EQ(states(), c.states);
  }
}

}  // namespace
}  // namespace pos::testing
