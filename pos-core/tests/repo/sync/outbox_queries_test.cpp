/*
 * Covers the reads over sync_outbox and the conversions of its rows and events. Most tests seed
 * events through the fixture, adjust columns with plain SQL where seeding cannot give the wanted
 * row, and compare what the query returns. Several store a state outside the known set to pin down
 * how readers treat it: the counts leave it out, while the row readers report it as pending. The
 * JSON test needs no database, and the on-account test feeds its reader a row made of bound
 * values.
 */
#include "pos-core/src/repo/sync/outbox_queries.hpp"

#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"

namespace pos {
namespace {

using testing::at;

class OutboxQueriesTest : public testing::OutboxTest {
 protected:
  // Stores a state the table's check would refuse.
  void force_state(std::string_view event_id, std::string_view state) {
    // The setting belongs to the connection, not to one statement, so it is switched back after
    // the update; otherwise later writes in the same test would go unchecked too.
    db.execute_batch("PRAGMA ignore_check_constraints = ON");
    db.execute("UPDATE sync_outbox SET state = ?1 WHERE event_id = ?2", state, event_id);
    db.execute_batch("PRAGMA ignore_check_constraints = OFF");
  }
};

TEST_F(OutboxQueriesTest, CountsWhatIsStillToSendAndWhatWasRefused) {
  EXPECT_EQ(outbox_counts(db), (OutboxCounts{0, 0}));
  // Pending, leased and retry make up the three still to send, and the two blocked ones are the
  // refused. The three done events count in neither number.
  const char* states[] = {"pending", "leased", "retry", "blocked", "blocked", "done", "done", "done"};
  int n = 0;
  for (const char* state : states) seed({.event_id = fmt::format("e{}", ++n), .state = state});
  EXPECT_EQ(outbox_counts(db), (OutboxCounts{3, 2}));
}

// A state the outbox does not know (stored past its check) counts as
// neither still to send nor refused.
TEST_F(OutboxQueriesTest, AStateTheOutboxDoesNotKnowCountsAsNeither) {
  const char* states[] = {"pending", "blocked", "done", "pending"};
  int n = 0;
  for (const char* state : states) seed({.event_id = fmt::format("e{}", ++n), .state = state});
  // e4 was counted as still to send when it was seeded, so moving it to an unknown state has to
  // take it off again: two to send become one.
  force_state("e4", "parked");
  EXPECT_EQ(outbox_counts(db), (OutboxCounts{1, 1}));
}

// The counts are kept with each change of an event; after every step they
// are what counting the events gives.
TEST_F(OutboxQueriesTest, CountsFollowEveryChangeOfAnEvent) {
  // Counts the rows afresh, so that a kept count which has drifted is caught even where the
  // expected numbers in the table below were written wrongly.
  const auto counted = [&] {
    const auto [to_send, blocked] = *db.query_row<std::int64_t, std::int64_t>(
        "SELECT COUNT(*) FILTER (WHERE state IN ('pending', 'retry', 'leased')), "
        "COUNT(*) FILTER (WHERE state = 'blocked') FROM sync_outbox");
    return OutboxCounts{to_send, blocked};
  };
  for (int n = 1; n <= 6; ++n) seed({.event_id = fmt::format("e{}", n)});
  // The steps build on one another and their order matters. Leasing keeps six to send, sending e1
  // leaves five, and refusing e2 and e3 gives three and two. Retrying e3 moves one back, giving
  // four and one. Removing e2, which is blocked, and e4, which is pending, leaves three and none.
  // The step that writes the same state again checks that an update without a change of state is
  // not counted twice.
  const struct {
    const char* step;
    const char* sql;
    OutboxCounts expected;
  } steps[] = {
      {"leased", "UPDATE sync_outbox SET state = 'leased' WHERE event_id IN ('e1', 'e2')", {6, 0}},
      {"sent", "UPDATE sync_outbox SET state = 'done' WHERE event_id = 'e1'", {5, 0}},
      {"refused", "UPDATE sync_outbox SET state = 'blocked' WHERE event_id IN ('e2', 'e3')", {3, 2}},
      {"state written again", "UPDATE sync_outbox SET state = state, attempt_count = 2", {3, 2}},
      {"retried", "UPDATE sync_outbox SET state = 'retry' WHERE event_id = 'e3'", {4, 1}},
      {"removed", "DELETE FROM sync_outbox WHERE event_id IN ('e2', 'e4')", {3, 0}},
      {"everything sent", "UPDATE sync_outbox SET state = 'done'", {0, 0}},
  };
  for (const auto& step : steps) {
    db.execute_batch(step.sql);
    EXPECT_EQ(outbox_counts(db), step.expected) << step.step;
    EXPECT_EQ(outbox_counts(db), counted()) << step.step;
  }
  // An event may enter the table in a state other than pending, and the insert has to count it
  // just the same.
  seed({.event_id = "e7", .state = "retry"});
  EXPECT_EQ(outbox_counts(db), (OutboxCounts{1, 0}));
}

TEST_F(OutboxQueriesTest, AggregateStatusNamesTheEarliestRefusedEvent) {
  seed({.event_id = "done", .state = "done"});
  seed({.event_id = "later", .state = "blocked"});
  seed({.event_id = "earlier", .state = "blocked", .last_error_text = "x"});
  // The new numbers turn the order of insertion around: "later" was stored first but now stands at
  // 9, behind "earlier" at 7. The answer must therefore follow sequence_no and not the order of
  // storing.
  db.execute("UPDATE sync_outbox SET sequence_no = 9 WHERE event_id = 'later'");
  db.execute("UPDATE sync_outbox SET sequence_no = 7 WHERE event_id = 'earlier'");
  seed({.event_id = "elsewhere", .state = "retry", .local_id = "inv-2"});

  auto status = aggregate_outbox_status(db, "Sales Invoice", "inv-1");
  ASSERT_TRUE(status);
  // Neither done nor blocked events are waiting, and the retry event belongs to inv-2, so nothing
  // is left to count for inv-1.
  EXPECT_EQ(status->waiting, 0);
  EXPECT_EQ(status->first_blocked, std::pair(std::string("earlier"), std::string("x")));

  db.execute("UPDATE sync_outbox SET sequence_no = 5 WHERE event_id = 'later'");
  status = aggregate_outbox_status(db, "Sales Invoice", "inv-1");
  // At 5 "later" now comes before 7. It was seeded without an error text, and the missing text is
  // returned as an empty string.
  EXPECT_EQ(status->first_blocked, std::pair(std::string("later"), std::string()));

  status = aggregate_outbox_status(db, "Sales Invoice", "inv-2");
  EXPECT_EQ(status->waiting, 1);
  // With no blocked event for the document the pair is absent altogether, which keeps this apart
  // from a blocked event with an empty text.
  EXPECT_EQ(status->first_blocked, std::nullopt);
}

TEST_F(OutboxQueriesTest, LastEventOfADocumentIsTheNewestWhateverItsState) {
  EXPECT_EQ(last_outbox_event_for(db, "Sales Invoice", "inv-1"), std::nullopt);
  seed({.event_id = "first", .state = "blocked"});
  seed({.event_id = "newest", .state = "done"});
  seed({.event_id = "other", .local_id = "inv-2"});
  // The result pairs the event id with the stored payload text, here the fixture's "{}". The
  // blocked event is older and "other" belongs to inv-2, so neither is chosen.
  EXPECT_EQ(last_outbox_event_for(db, "Sales Invoice", "inv-1"), std::pair(std::string("newest"), std::string("{}")));
}

TEST_F(OutboxQueriesTest, FullEventReadsEveryFieldAndToleratesABrokenPayloadOrState) {
  EXPECT_EQ(outbox_event_full(db, "no-such-event"), std::nullopt);
  // Seeded first because depends_on_event_id must point to a stored event. It takes sequence
  // number 1, which is why "e" is expected at 2.
  seed({.event_id = "dep"});
  seed({.event_id = "e",
        .state = "blocked",
        .local_id = "inv-9",
        .depends_on = "dep",
        .last_error_text = "Customer is disabled",
        .origin_device_id = "terminal-2"});
  db.execute(R"(UPDATE sync_outbox SET payload_json = '{"b":[1,"2.50"],"a":null}' WHERE event_id = 'e')");

  // The result has two layers to open, and throwing when either is empty lets the checks below use
  // the view directly.
  const auto read = [&] {
    auto view = outbox_event_full(db, "e");
    if (!view || !*view) throw std::runtime_error("event not read");
    return std::move(**view);
  };
  auto view = read();
  EXPECT_EQ(view.event_id, "e");
  EXPECT_EQ(view.aggregate_type, "Sales Invoice");
  EXPECT_EQ(view.operation, "submit");
  EXPECT_EQ(view.aggregate_local_id, "inv-9");
  EXPECT_EQ(view.sequence_no, 2);
  EXPECT_EQ(view.payload, *parse_json(R"({"b":[1,"2.50"],"a":null})"));
  EXPECT_EQ(view.state, OutboxState::blocked);
  EXPECT_EQ(view.last_error_text, "Customer is disabled");
  EXPECT_EQ(view.origin_device_id, "terminal-2");
  EXPECT_EQ(view.depends_on_event_id, "dep");

  // The text abc is not JSON and "weird" is not a known state. The read still succeeds, with a
  // null payload and the state pending, and the remaining fields keep their values, so one damaged
  // column does not hide the event.
  db.execute("UPDATE sync_outbox SET payload_json = 'abc' WHERE event_id = 'e'");
  force_state("e", "weird");
  view = read();
  EXPECT_TRUE(view.payload.is_null());
  EXPECT_EQ(view.state, OutboxState::pending);
  EXPECT_EQ(view.aggregate_local_id, "inv-9");
  EXPECT_EQ(view.depends_on_event_id, "dep");
}

TEST_F(OutboxQueriesTest, RelayedExpenseIsRecordedOnlyForTheTerminalItCameFrom) {
  seed({.event_id = "t2", .aggregate_type = "POS Expense", .local_id = "exp-1", .origin_device_id = "terminal-2"});
  seed({.event_id = "own", .aggregate_type = "POS Expense", .local_id = "exp-2"});
  seed({.event_id = "invoice", .local_id = "exp-3", .origin_device_id = "terminal-2"});
  // A match needs the type, the local id and the device together. exp-1 fails for another
  // terminal, exp-2 was seeded without an origin device, and exp-3 came from terminal-2 but is a
  // Sales Invoice, the fixture's type when none is given.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"exp-1", "terminal-2", true},
      {"exp-1", "terminal-3", false},
      {"exp-2", "terminal-2", false},
      {"exp-3", "terminal-2", false},
  };
  for (const auto& [local_id, device, recorded] : cases) {
    EXPECT_EQ(expense_sent_by_device(db, local_id, device), recorded) << local_id << " " << device;
  }
}

TEST(OutboxEventJson, HoldsTheSevenMembersInKeyOrder) {
  const OutboxEvent event{.event_id = "0195f1a2-0000-7000-8000-000000000001",
                          .aggregate_type = "Tovira Order",
                          .operation = "create",
                          .aggregate_local_id = "ord-1",
                          .sequence_no = 42,
                          .payload_hash = "ab12",
                          .payload = *parse_json(R"({"table":"T-1","covers":2})")};
  // The whole text is compared, so a renamed, added or reordered member fails here.
  // aggregate_local_id goes out under the shorter key local_id, and the payload is nested as an
  // object, not as quoted text.
  EXPECT_EQ(write_json(outbox_event_json(event)),
            R"({"aggregate_type":"Tovira Order","event_id":"0195f1a2-0000-7000-8000-000000000001",)"
            R"("local_id":"ord-1","operation":"create","payload":{"table":"T-1","covers":2},)"
            R"("payload_hash":"ab12","sequence_no":42})");
  EXPECT_EQ(outbox_event_json(event).find("sequence_no")->as_int64(), 42);
}

TEST_F(OutboxQueriesTest, ProblemRowsReadStatesAndMissingValues) {
  seed({.event_id = "failed",
        .state = "retry",
        .attempt_count = 3,
        .next_attempt_at = "2026-03-07T10:05:00.000Z",
        .last_error_code = "server",
        .last_error_text = "server error (502): bad gateway"});
  seed({.event_id = "fresh", .local_id = "inv-2"});
  seed({.event_id = "odd", .state = "blocked"});
  // The event was seeded as blocked, so reading it as pending below shows that the fallback comes
  // from the unknown text and not from its earlier state.
  force_state("odd", "weird");

  std::vector<OutboxProblemRow> rows;
  // The columns are listed in the same order as the members of the expected rows below. Keep the
  // two in step when a column is added.
  auto statement = db.prepare(
      "SELECT event_id, aggregate_type, aggregate_local_id, label, state, attempt_count, next_attempt_at, "
      "last_error_code, last_error_text, created_at FROM sync_outbox WHERE state != 'done' "
      "ORDER BY sequence_no DESC LIMIT 1000");
  while (statement.step()) rows.push_back(read_outbox_problem_row(statement.row()));

  // Sorted by descending sequence_no, so the event seeded last comes first. Values that were not
  // seeded must come back as absent, not as empty strings.
  const std::vector<OutboxProblemRow> expected = {
      {"odd", "Sales Invoice", "inv-1", "Invoice", OutboxState::pending, 0, std::nullopt, std::nullopt, std::nullopt,
       "2026-03-07T08:00:00.000Z"},
      {"fresh", "Sales Invoice", "inv-2", "Invoice", OutboxState::pending, 0, std::nullopt, std::nullopt, std::nullopt,
       "2026-03-07T08:00:00.000Z"},
      {"failed", "Sales Invoice", "inv-1", "Invoice", OutboxState::retry, 3, "2026-03-07T10:05:00.000Z", "server",
       "server error (502): bad gateway", "2026-03-07T08:00:00.000Z"},
  };
  EXPECT_EQ(rows, expected);
}

TEST_F(OutboxQueriesTest, OpenEventsLeaveOutTheGivenOneAndThoseLeasedOrDone) {
  const char* states[] = {"blocked", "done", "retry", "leased", "pending", "blocked"};
  int n = 0;
  for (const char* state : states) seed({.event_id = fmt::format("e{}", ++n), .state = state});
  // Number 0 puts e6 ahead of the others although it was stored last, which shows that the result
  // is sorted by sequence_no.
  db.execute("UPDATE sync_outbox SET sequence_no = 0 WHERE event_id = 'e6'");
  force_state("e5", "parked");

  const auto events = open_outbox_events_except(db, "e1");
  ASSERT_TRUE(events);
  std::vector<std::pair<std::string, OutboxState>> seen;
  for (const auto& event : *events) seen.emplace_back(event.event_id, event.state);
  // e1 is left out by its id although it is blocked, e2 is done and e4 is leased. e5 holds an
  // unknown state, yet it still counts as open and is read as pending.
  const std::vector<std::pair<std::string, OutboxState>> expected = {
      {"e6", OutboxState::blocked}, {"e3", OutboxState::retry}, {"e5", OutboxState::pending}};
  EXPECT_EQ(seen, expected);
}

TEST_F(OutboxQueriesTest, OnAccountReturnKeepsTheReferencesItWasStoredWith) {
  struct Case {
    std::optional<std::string> local_id, branch_id, erp;
    std::int64_t on_account_minor;
    const char* sync_state;
  };
  // One of the three references is set in each case, so a reader that mixed up two of the columns
  // would put the value in the wrong member.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "ACC-SINV-2026-00017", 1250, "synced"},
      {"inv-1", std::nullopt, std::nullopt, 300, "queued"},
      {std::nullopt, "t2-inv-4", std::nullopt, 75, "error"},
  };
  for (const auto& c : cases) {
    // The select has no table: it hands the bound values back as one row. The last column is a
    // comparison, giving 1 for "synced" and 0 for "queued" and "error", which the reader turns
    // into a bool.
    auto statement = db.prepare("SELECT ?1, ?2, ?3, ?4, ?5 = 'synced'");
    statement.bind(c.local_id, c.branch_id, c.erp, c.on_account_minor, c.sync_state);
    ASSERT_TRUE(statement.step());
    EXPECT_EQ(read_on_account_return_row(statement.row()),
              (OnAccountReturnRow{c.local_id, c.branch_id, c.erp, c.on_account_minor,
                                  std::string_view(c.sync_state) == "synced"}));
  }
}

}  // namespace
}  // namespace pos
