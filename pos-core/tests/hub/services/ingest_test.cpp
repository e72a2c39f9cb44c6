// A paired till's pushed events as the branch master checks them: each
// refusal is that event's own answer, and nothing of a refused event stays.
// The requests of several tills recorded in one transaction each get their
// own answers, and a group whose transaction is lost reports none recorded.

#include "pos-core/src/hub/services/ingest.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "pos-core/src/app/outbox_counts.hpp"
#include "pos-core/src/base/sha256.hpp"
#include "pos-core/src/db/database.hpp"
#include "pos-core/src/hub/services/service.hpp"
#include "pos-core/src/json/canonical.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/hub/hub_service_fixture.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"

namespace pos::testing {
namespace {

// Fixture for the tests of pushed events. Events reach the hub in two ways: push() goes through
// the hub's "sync.push_batch" call with a body of one event, while record_group() hands several
// requests straight to ingest_terminal_events inside one writer job. Both take events built by the
// same helpers, and the tests then read the tables or the shown counts to see what was kept.
class HubIngest : public ::testing::Test, protected HubServiceFixture {
 protected:
  // A note event whose hash is that of its payload, as a till sends it.
  static JsonValue event(const std::string& event_id, const std::string& local_id,
                         const std::string& aggregate_type = "Test Note") {
    JsonValue payload = JsonValue::object();
    payload.set("local_id", JsonValue(local_id));
    return event_of(event_id, aggregate_type, std::move(payload));
  }

  // The outer local_id and the hash are both derived from the payload, so an event built here
  // agrees with itself. A test that wants a mismatch has to overwrite one of the fields
  // afterwards.
  static JsonValue event_of(const std::string& event_id, const std::string& aggregate_type, JsonValue payload) {
    JsonValue out = JsonValue::object();
    out.set("aggregate_type", JsonValue(aggregate_type));
    out.set("event_id", JsonValue(event_id));
    out.set("local_id", payload.member_or_null("local_id"));
    out.set("operation", JsonValue("submit"));
    out.set("payload_hash", JsonValue(sha256_hex(canonical_json(payload))));
    // The payload is moved only here because local_id and the hash above still had to read it.
    out.set("payload", std::move(payload));
    out.set("sequence_no", JsonValue(std::int64_t{1}));
    return out;
  }

  // The one answer to a batch of `sent`, as the till "t-till" pushes it.
  JsonValue push(const JsonValue& sent) {
    JsonValue events = JsonValue::array();
    events.push_back(sent);
    JsonValue body = JsonValue::object();
    body.set("device_id", JsonValue("Dev-Till"));
    body.set("events", std::move(events));
    const CurlReply reply = call("sync.push_batch", write_json(body), std::string("t-till"));
    // A refused event still comes back inside a reply of 200, so another status means the whole
    // batch was turned away. The helper returns a value, which rules out ASSERT macros, so it
    // throws instead.
    if (reply.status != 200) throw std::runtime_error("batch refused: " + reply.body);
    return json_of(reply).member_or_null("message").items().at(0);
  }

  // A note with `flag` set in its payload, which the note kind acts on.
  static JsonValue flagged(const std::string& event_id, const std::string& local_id, const std::string& flag) {
    JsonValue payload = JsonValue::object();
    payload.set("local_id", JsonValue(local_id));
    // The tests use three flags: "bad" and "refuse" end in a validation answer for that event
    // alone, while "fail" makes the whole request fail with a database error.
    payload.set(flag, JsonValue(true));
    return event_of(event_id, "Test Note", std::move(payload));
  }

  // What record_group() saw: one outcome per batch, in the order of the batches, and two counters
  // that tell whether the group got as far as its commit.
  struct Recorded {
    std::vector<Result<IngestOutcome>> outcomes;
    int commits = 0;
    int before_commit = 0;
  };

  // The batches, each of its till, recorded as one group in one job, with the
  // commits the connection made meanwhile and the calls of the hook before
  // the group's commit.
  Recorded record_group(const std::vector<std::pair<IngestCaller, JsonValue>>& batches) {
    std::vector<std::vector<PreparedEvent>> prepared;
    for (const auto& [caller, events] : batches) {
      prepared.push_back(prepare_terminal_events(events.items(), hub.app->registry()));
    }
    std::vector<IntakeRequest> requests;
    // Request i joins the prepared events of batch i with that batch's caller. The caller is
    // passed by address, pointing into `batches`, so that list has to outlive the job; as the
    // argument of this call it does.
    for (std::size_t i = 0; i < batches.size(); ++i) {
      requests.push_back({.events = prepared[i], .caller = &batches[i].first, .profile = nullptr, .now = at(9, 0)});
    }
    Recorded recorded;
    // SQLite's commit hook takes a plain function pointer, so the lambda captures nothing and gets
    // its counter through the void pointer. Returning 0 lets the commit go on; any other value
    // would turn it into a rollback.
    const auto counted = [](void* commits) {
      ++*static_cast<int*>(commits);
      return 0;
    };
    auto outcomes = hub.app->db_task([&](Connection& db) {
      // Installed inside the job because the hook belongs to one connection, and this is the one
      // the group is recorded on.
      sqlite3_commit_hook(db.handle(), counted, &recorded.commits);
      auto group =
          ingest_terminal_events(db, requests, hub.app->registry(), [&](Connection&) { ++recorded.before_commit; });
      // Removed before the job ends: the hook points at a local of this method, and a later commit
      // on the same connection would write through a dead pointer.
      sqlite3_commit_hook(db.handle(), nullptr, nullptr);
      return group;
    });
    // Only a failure of the job itself ends here. A request that failed is a value inside
    // `outcomes`, left for the test to examine.
    if (!outcomes) throw std::runtime_error(outcomes.error().message);
    recorded.outcomes = std::move(*outcomes);
    return recorded;
  }

  static JsonValue batch(std::initializer_list<JsonValue> events) {
    JsonValue out = JsonValue::array();
    for (const JsonValue& event : events) out.push_back(event);
    return out;
  }

  // "status" of each answer, with the error's code after a colon.
  static std::vector<std::string> statuses(const Result<IngestOutcome>& outcome) {
    std::vector<std::string> out;
    // A request that failed as a whole has no answers per event, so it yields a single line such
    // as "failed: database error: disk I/O error".
    if (!outcome) return {"failed: " + outcome.error().message};
    for (const IngestedEvent& event : outcome->answers) {
      const JsonValue& error = event.answer.member_or_null("error");
      std::string status =
          event.answer.member_or_null("event_id").as_string() + " " + event.answer.member_or_null("status").as_string();
      if (error.is_object()) status += ":" + error.member_or_null("code").as_string();
      // Sets a replay apart from a first recording, since both have the status "ok": an event sent
      // twice reads "d-1 ok" and then "d-1 ok before".
      if (event.recorded_before) status += " before";
      out.push_back(std::move(status));
    }
    return out;
  }

  // Sorted by id, so a comparison does not depend on the order of recording. A failed read throws,
  // which keeps an empty list meaning that no event is recorded.
  std::vector<std::string> recorded_ids() {
    auto ids = hub.app->db_task([](Connection& db) {
      std::vector<std::string> out;
      for (auto& [id] : db.query<std::string>("SELECT event_id FROM branch_event ORDER BY event_id")) {
        out.push_back(std::move(id));
      }
      return Result<std::vector<std::string>>(std::move(out));
    });
    if (!ids) throw std::runtime_error(ids.error().message);
    return std::move(*ids);
  }

  // Two tills that differ in terminal and device, so that one can send an id the other has already
  // recorded.
  const IngestCaller till{.terminal_id = "t-till", .device_id = "Dev-Till", .name = "Till t-till"};
  const IngestCaller waiter{.terminal_id = "t-waiter", .device_id = "dev-waiter", .name = "Till t-waiter"};
};

// Most cases alter one part of an event that would otherwise be accepted, so the expected message
// points at that part. Two rows exist beforehand for the last cases to collide with: "ev-1",
// recorded through a push, and "own-1", seeded as the master's own.
TEST_F(HubIngest, EachRefusalIsTheEventsAnswerAndKeepsNothing) {
  ASSERT_EQ(push(event("ev-1", "note-1")).member_or_null("status").as_string(), "ok");
  // Seeded straight into the outbox, with no branch event beside it; that is why the closing
  // counts are 1 event and 2 outbox rows.
  ASSERT_TRUE(hub.app->db_task([](Connection& db) {
    seed_event(db, {.event_id = "own-1", .aggregate_type = "Test Note", .local_id = "note-own"});
    return Result<void>{};
  }));
  // Takes the event by value, so the original stays as it was. Replacing "payload" this way leaves
  // the old hash in place.
  const auto with = [](JsonValue sent, std::string_view key, JsonValue value) {
    sent.set(key, std::move(value));
    return sent;
  };
  // Copies the other members into a new object, because a key set to null would still be present
  // and would test something else.
  const auto without = [](const JsonValue& sent, std::string_view key) {
    JsonValue out = JsonValue::object();
    for (const auto& [name, value] : sent.members()) {
      if (name != key) out.set(name, value);
    }
    return out;
  };
  JsonValue reused = event("ev-1", "note-1");
  reused.set("payload", with(reused.member_or_null("payload"), "more", JsonValue(true)));
  // The hash is made to fit the altered payload again. With the old one the event would be refused
  // for its hash and not reach the comparison with the recorded "ev-1".
  reused.set("payload_hash", JsonValue(sha256_hex(canonical_json(reused.member_or_null("payload")))));
  // The prefix has 16 characters, and 16 + 125 = 141. The size is asserted below so that the name
  // of the case stays true if the prefix is edited.
  const std::string long_credit = "credit-facility:" + std::string(125, 'c');

  struct Case {
    const char* what;
    JsonValue sent;
    const char* code;
    const char* message;
  };
  // The cases also fix which refusal comes first. In "a payload not an object" the hash no longer
  // fits either, yet the answer is about the payload, so its shape is judged before its hash.
  const Case cases[] = {
      {"an id with a space", event("ev 2", "note-2"), "validation", "Invalid event id"},
      {"no id", without(event("ev-2", "note-2"), "event_id"), "validation", "Invalid event id"},
      {"an unknown kind", event("ev-2", "note-2", "Stock Entry"), "validation", "Unsupported document type"},
      {"an operation of none", with(event("ev-2", "note-2"), "operation", JsonValue("cancel")), "validation",
       "Unsupported operation"},
      {"no payload", without(event("ev-2", "note-2"), "payload"), "validation", "Event has no payload"},
      {"a payload not an object", with(event("ev-2", "note-2"), "payload", JsonValue::array()), "validation",
       "Event has no payload"},
      {"another local id", with(event("ev-2", "note-2"), "local_id", JsonValue("note-3")), "validation",
       "Event local id does not match its payload"},
      {"an invalid local id", event("ev-2", "note 2"), "validation", "Event local id does not match its payload"},
      {"a facility of no customer", event("ev-2", "credit-facility:   ", "Customer Credit Facility"), "validation",
       "Event local id does not match its payload"},
      {"a facility id of 141 characters", event("ev-2", long_credit, "Customer Credit Facility"), "validation",
       "Event local id does not match its payload"},
      {"a facility id with a control character", event("ev-2", "credit-facility:a\tb", "Customer Credit Facility"),
       "validation", "Event local id does not match its payload"},
      {"another hash", with(event("ev-2", "note-2"), "payload_hash", JsonValue(std::string(64, '0'))), "validation",
       "Payload hash does not match the payload"},
      {"a note its kind cannot keep", flagged("ev-2", "note-2", "bad"), "validation", "The note cannot be kept"},
      {"a replay with another payload", reused, "payload_conflict", "event reused with a different payload"},
      {"an id of the master's own event", event("own-1", "note-own"), "payload_conflict",
       "event id already used by another document"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const JsonValue answer = push(c.sent);
    EXPECT_EQ(answer.member_or_null("status").as_string(), "error");
    EXPECT_EQ(answer.member_or_null("at_hub"), JsonValue(false));
    // Compares the whole error as text, so an extra member or another order of keys fails too. The
    // doubled braces are fmt's way to write a literal one.
    EXPECT_EQ(write_json(answer.member_or_null("error")),
              fmt::format(R"({{"code":"{}","message":"{}","retryable":false}})", c.code, c.message));
  }
  EXPECT_EQ(long_credit.size(), 141u);
  // Counted once after all fifteen refusals, so a row left behind by one of them would show here.
  // The single event is "ev-1".
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_event"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), 2);  // the note and the master's own
}

// A sale's relay that fails is undone, logged and audited; the sale itself
// stays accepted, as do the relays that did not fail.
TEST_F(HubIngest, ASaleWhoseRelayFailsIsKeptWithoutTheRelaysWrites) {
  // A sale whose "notes" extension steers the relay. Its event id and offline number are derived
  // from the local id: "inv-1" gives "ev-inv-1" and "T3-inv-1".
  const auto sale = [](const std::string& local_id, JsonValue notes) {
    JsonValue extensions = JsonValue::object();
    extensions.set("notes", std::move(notes));
    JsonValue payload = JsonValue::object();
    payload.set("local_id", JsonValue(local_id));
    payload.set("offline_number", JsonValue("T3-" + local_id));
    payload.set("items", parse_json(R"([{"item_code":"TEA","qty":"1"}])").value());
    payload.set("extensions", std::move(extensions));
    return event_of("ev-" + local_id, "Sales Invoice", std::move(payload));
  };
  // Created before the pushes so that it catches the warning the second one causes.
  LogCapture log;
  // "keep" relays, "fail" makes the relay fail, and null stands for an extension with nothing to
  // relay. The first entry spells out the pair type that the bare braces after it are converted
  // to.
  for (const auto& [local_id, notes] : {std::pair<std::string, JsonValue>{"inv-1", JsonValue("keep")},
                                        {"inv-2", JsonValue("fail")},
                                        {"inv-3", JsonValue()}}) {
    const JsonValue answer = push(sale(local_id, notes));
    // The till gets the same "ok" for all three sales; the relay's failure shows only in the audit
    // and the log.
    EXPECT_EQ(answer.member_or_null("status").as_string(), "ok") << local_id << ": " << write_json(answer);
    EXPECT_EQ(answer.member_or_null("at_hub"), JsonValue(true)) << local_id;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_invoice"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Sales Invoice'"), 3);
  // A null extension runs no relay; the failed relay's own audit is undone.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'note_relayed' AND entity_id = 'inv-1'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'note_relayed'"), 1);
  // The actor is read as optional because the column is null for this entry; the other three are
  // expected to hold text.
  const auto failed = hub.app->db_task([](Connection& db) {
    return Result<std::vector<std::tuple<std::string, std::string, std::optional<std::string>, std::string>>>(
        db.query<std::string, std::string, std::optional<std::string>, std::string>(
            "SELECT entity_type, entity_id, actor, detail_json FROM audit_event "
            "WHERE event_type = 'invoice_relay_failed'"));
  });
  ASSERT_TRUE(failed) << failed.error().message;
  ASSERT_EQ(failed->size(), 1u);
  const auto& [entity_type, entity_id, actor, detail] = failed->front();
  EXPECT_EQ(entity_type, "Sales Invoice");
  EXPECT_EQ(entity_id, "inv-2");
  EXPECT_EQ(actor, std::nullopt);
  EXPECT_EQ(detail, R"({"app":"notes","device_id":"Dev-Till","error":"The note does not relay"})");
  // The app and the invoice are searched for anywhere in the line, so the order of the fields
  // after the message is left open. The count has to be exactly one, which also rules out a
  // warning for the other two sales.
  const auto warnings = std::ranges::count_if(log.lines(), [](const std::string& line) {
    return line.starts_with("warning invoice relay hook failed: The note does not relay") &&
           line.find("app=notes") != std::string::npos && line.find("invoice=inv-2") != std::string::npos;
  });
  EXPECT_EQ(warnings, 1) << ::testing::PrintToString(log.lines());
}

// The counts are shown once the intake's job is over, for recorded events
// only, and counts read in an earlier turn of the writer never replace those
// of a later one, whichever is shown last.
TEST_F(HubIngest, TheShownCountsFollowEachRecordedEventAndNeverGoBack) {
  // Reads the status the hub shows, not the table, so it tells whether the intake published its
  // counts.
  const auto pending = [&] { return hub.app->sync_status().current().pending; };
  ASSERT_EQ(push(event("ev-1", "note-1")).member_or_null("status").as_string(), "ok");
  EXPECT_EQ(pending(), 1u);
  ASSERT_EQ(push(event("ev-2", "note-2")).member_or_null("status").as_string(), "ok");
  EXPECT_EQ(pending(), 2u);
  // A replay is answered "ok" but adds no row, and the event after it is refused for the space in
  // its id, so the shown count has to stay at 2.
  ASSERT_EQ(push(event("ev-1", "note-1")).member_or_null("status").as_string(), "ok");
  EXPECT_EQ(push(event("ev 3", "note-3")).member_or_null("status").as_string(), "error");
  EXPECT_EQ(pending(), 2u);

  // Counts the outbox in a job of its own and returns the result without showing it, which lets
  // the test choose the order of showing.
  const auto read = [&] {
    auto counted = hub.app->db_task([](Connection& db) -> Result<ReadOutboxCounts> {
      auto counts = read_outbox_counts(db);
      if (!counts) return std::unexpected(CoreError::database("not counted"));
      return std::move(*counts);
    });
    if (!counted) throw std::runtime_error(counted.error().message);
    return std::move(*counted);
  };
  // The event seeded between the two reads makes them differ: 2 to send in the earlier one, 3 in
  // the later.
  const ReadOutboxCounts earlier = read();
  ASSERT_TRUE(hub.app->db_task([](Connection& db) {
    seed_event(db, {.event_id = "own-1", .aggregate_type = "Test Note", .local_id = "note-own"});
    return Result<void>{};
  }));
  const ReadOutboxCounts later = read();
  EXPECT_EQ(earlier.counts.to_send, 2);
  EXPECT_EQ(later.counts.to_send, 3);
  // Shown in the reverse of the order they were read. If the last one shown simply won, the
  // pending count would fall back from 3 to 2.
  show_outbox_counts(*hub.app, later);
  show_outbox_counts(*hub.app, earlier);
  EXPECT_EQ(pending(), 3u);
}

// One group, one commit: each request gets the answers it would get alone,
// a refused or failing event is undone under its savepoint and the rest of
// the group is recorded, later requests seeing what earlier ones wrote.
TEST_F(HubIngest, TheRequestsOfAGroupAreRecordedInOneCommitEachWithItsOwnAnswers) {
  // The first request has two refused notes between two good ones. The second sends "a-1" again
  // from another till. The third fails at its second event. The fourth repeats an id within itself
  // and then sends "c-1", which the failed third request had already written.
  const Recorded recorded = record_group({
      {till, batch({event("a-1", "note-a1"), flagged("a-2", "note-a2", "bad"), flagged("a-3", "note-a3", "refuse"),
                    event("a-4", "note-a4")})},
      {waiter, batch({event("a-1", "note-a1"), event("b-2", "note-b2")})},
      {till, batch({event("c-1", "note-c1"), flagged("c-2", "note-c2", "fail"), event("c-3", "note-c3")})},
      {till, batch({event("d-1", "note-d1"), event("d-1", "note-d1"), event("c-1", "note-c1")})},
  });
  ASSERT_EQ(recorded.outcomes.size(), 4u);
  using Statuses = std::vector<std::string>;
  EXPECT_EQ(statuses(recorded.outcomes[0]),
            (Statuses{"a-1 ok", "a-2 error:validation", "a-3 error:validation", "a-4 ok"}));
  // An id recorded by one till is refused to another, even with the same payload, and the rest of
  // that batch goes on.
  EXPECT_EQ(statuses(recorded.outcomes[1]), (Statuses{"a-1 error:permission", "b-2 ok"}));
  // The failure at "c-2" costs the till all answers of this request, that of "c-1" included. When
  // "c-1" is sent again, the fourth request gets "ok before", so resending does not record it
  // twice.
  EXPECT_EQ(statuses(recorded.outcomes[2]), (Statuses{"failed: database error: disk I/O error"}));
  EXPECT_EQ(statuses(recorded.outcomes[3]), (Statuses{"d-1 ok", "d-1 ok before", "c-1 ok before"}));
  EXPECT_EQ(recorded.commits, 1);
  EXPECT_EQ(recorded.before_commit, 1);
  // The failed request's event before the failure stays, as when it came alone.
  EXPECT_EQ(recorded_ids(), (Statuses{"a-1", "a-4", "b-2", "c-1", "d-1"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), 5);
}

// A group whose transaction does not commit reports every request failed,
// those whose events went in before the failure too, and records none.
TEST_F(HubIngest, AGroupWhoseTransactionIsLostRecordsNoneOfItsRequests) {
  struct Case {
    const char* what;
    const char* sql;  // on the writer's connection, fired by the note "note-x"
    int before_commit;
  };
  // In the first case the trigger adds a row whose parent does not exist. The key is deferred, so
  // with foreign keys enforced SQLite objects only at the commit, by which time the hook before it
  // has run once. In the second case RAISE(ROLLBACK) ends the transaction during the insert of
  // "note-x", so that hook is not reached and its count is 0.
  const Case cases[] = {
      {"the commit fails",
       "CREATE TEMP TABLE kept(id TEXT PRIMARY KEY);"
       "CREATE TEMP TABLE needs(id TEXT REFERENCES kept(id) DEFERRABLE INITIALLY DEFERRED);"
       "CREATE TEMP TRIGGER late AFTER INSERT ON main.branch_event WHEN NEW.local_id = 'note-x' "
       "BEGIN INSERT INTO needs VALUES (NEW.event_id); END;",
       1},
      {"SQLite rolls the transaction back",
       "CREATE TEMP TRIGGER undo AFTER INSERT ON main.branch_event WHEN NEW.local_id = 'note-x' "
       "BEGIN SELECT RAISE(ROLLBACK, 'disk is full'); END;",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(hub.app->db_task([&](Connection& db) {
      // Temporary objects last as long as the connection, so the trigger of the previous case
      // would still fire in the next one. IF EXISTS covers the first round, when there is nothing
      // to drop, and the referencing table goes before the one it refers to.
      db.execute_batch(
          "DROP TRIGGER IF EXISTS temp.late; DROP TRIGGER IF EXISTS temp.undo;"
          "DROP TABLE IF EXISTS temp.needs; DROP TABLE IF EXISTS temp.kept;");
      db.execute_batch(c.sql);
      return Result<void>{};
    }));
    // The event that sets off the failure sits in the middle request, so there is a complete
    // request before it and another after it. All three have to report the loss.
    const Recorded recorded = record_group({
        {till, batch({event("e-1", "note-e1")})},
        {waiter, batch({event("e-2", "note-e2"), event("e-x", "note-x")})},
        {till, batch({event("e-3", "note-e3")})},
    });
    ASSERT_EQ(recorded.outcomes.size(), 3u);
    for (const Result<IngestOutcome>& outcome : recorded.outcomes) {
      ASSERT_FALSE(outcome) << ::testing::PrintToString(statuses(outcome));
      // Only the prefix is compared, because the two cases fail for different reasons and with
      // different texts.
      EXPECT_TRUE(outcome.error().message.starts_with("database error: ")) << outcome.error().message;
    }
    // Zero in both cases: SQLite checks deferred keys before it calls the commit hook, and a
    // transaction already rolled back has nothing to commit.
    EXPECT_EQ(recorded.commits, 0);
    EXPECT_EQ(recorded.before_commit, c.before_commit);
    // An empty table also matters for the next case, which sends the same ids and would otherwise
    // meet them as replays.
    EXPECT_EQ(recorded_ids(), std::vector<std::string>{});
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), 0);
  }
}

// Tills pushing at once through one intake: whichever request records the
// group, each gets the answers to its own events, in their order, and every
// event is recorded once.
TEST_F(HubIngest, TillsPushingAtOnceEachGetTheirOwnAnswers) {
  // Eight tills with 25 pushes each make 200 recorded notes. Pushes 0, 3, up to 24 carry a refused
  // note as well, which is 9 per till and 72 in all.
  constexpr int kTills = 8;
  constexpr int kPushes = 25;
  TillEventIntake intake;
  // The threads only count mismatches; the check is made on the test's own thread after the joins.
  std::atomic<int> wrong = 0;
  std::vector<std::thread> tills;
  for (int t = 0; t < kTills; ++t) {
    // `t` is captured by value, because the loop goes on changing it while the thread runs.
    tills.emplace_back([&, t] {
      const HubTerminalCaller caller{.terminal_id = fmt::format("t-{}", t),
                                     .name = fmt::format("Till {}", t),
                                     .device_id = fmt::format("Dev-{}", t),
                                     .confirmed_type = "restaurant_pos"};
      for (int p = 0; p < kPushes; ++p) {
        const std::string id = fmt::format("n-{}-{}", t, p);
        // Every third push carries a refused note behind its recorded one.
        const JsonValue events = p % 3 == 0 ? batch({event(id, "note-" + id), flagged(id + "-r", "r-" + id, "refuse")})
                                            : batch({event(id, "note-" + id)});
        // The call returns with the answers, so a till sends its next push only after the last one
        // is settled. Its own order is therefore fixed, and only the interleaving with other tills
        // varies.
        auto ingested = intake.ingest(*hub.app, caller, events.items(), nullptr, at(9, 0));
        std::vector<std::string> expected = {id + " ok"};
        if (p % 3 == 0) expected.push_back(id + "-r error:validation");
        // The comparison covers the order and number of answers, and also catches a failed request
        // or an unexpected " before", since both change the text.
        if (statuses(ingested) != expected) ++wrong;
      }
    });
  }
  for (std::thread& thread : tills) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_event"), kTills * kPushes);
  // Each till's requests went in in the order it sent them.
  for (int t = 0; t < kTills; ++t) {
    std::vector<std::string> sent;
    for (int p = 0; p < kPushes; ++p) sent.push_back(fmt::format("n-{}-{}", t, p));
    auto kept = hub.app->db_task([&](Connection& db) {
      std::vector<std::string> out;
      // Ordered by rowid to get the order of insertion. Sorting by id would not do: as text,
      // "n-0-10" comes before "n-0-2".
      for (auto& [id] : db.query<std::string>("SELECT event_id FROM branch_event WHERE device_id = ?1 ORDER BY rowid",
                                              fmt::format("Dev-{}", t))) {
        out.push_back(std::move(id));
      }
      return Result<std::vector<std::string>>(std::move(out));
    });
    ASSERT_TRUE(kept) << kept.error().message;
    EXPECT_EQ(*kept, sent) << "till " << t;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), kTills * kPushes);
  // The shown count has to end at the full 200, whichever thread happened to publish its counts
  // last.
  EXPECT_EQ(hub.app->sync_status().current().pending, static_cast<std::uint64_t>(kTills * kPushes));
}

// While another job holds the writer past the requests' wait limit, every
// request waiting for it gives up as busy and none is recorded; once the
// writer is free the intake records the next request at once.
TEST_F(HubIngest, RequestsWaitingPastTheirLimitGiveUpAndTheIntakeGoesOn) {
  constexpr int kTills = 4;
  TillEventIntake intake;
  // Two signals fix the order of events: `held` tells the test that the job has the writer, and
  // `release` lets that job end.
  std::promise<void> release;
  std::promise<void> held;
  std::thread holder([&] {
    ASSERT_TRUE(hub.app->db_task([&](Connection&) {
      held.set_value();
      release.get_future().wait();
      return Result<void>{};
    }));
  });
  // Without this wait a till could reach the writer before the holder and be recorded.
  held.get_future().wait();
  std::atomic<int> busy = 0;
  std::vector<std::thread> tills;
  for (int t = 0; t < kTills; ++t) {
    tills.emplace_back([&, t] {
      const HubTerminalCaller caller{
          .terminal_id = fmt::format("t-{}", t), .name = "Till", .device_id = fmt::format("Dev-{}", t)};
      // Each thread sets its own limit, ahead of the call it has to bound, and keeps it until the
      // thread ends.
      const DatabaseWaitLimit waits(std::chrono::milliseconds(50));
      const JsonValue events = batch({event(fmt::format("b-{}", t), fmt::format("note-b{}", t))});
      auto ingested = intake.ingest(*hub.app, caller, events.items(), nullptr, at(9, 0));
      if (!ingested && is_database_busy(ingested.error())) ++busy;
    });
  }
  // The tills are joined while the writer is still held. Releasing it first could let one of them
  // in, and the number of busy answers would no longer be certain.
  for (std::thread& thread : tills) thread.join();
  release.set_value();
  holder.join();
  EXPECT_EQ(busy.load(), kTills);
  // Read only after the holder has ended, since this query is itself a job that needs the writer.
  // It also shows that the abandoned requests were not recorded once the writer came free.
  EXPECT_EQ(recorded_ids(), std::vector<std::string>{});
  // Goes through the same intake as the requests that gave up, so an intake still occupied by
  // their group would show here.
  const HubTerminalCaller caller{.terminal_id = "t-till", .name = "Till t-till", .device_id = "Dev-Till"};
  const JsonValue events = batch({event("c-1", "note-c1")});
  EXPECT_EQ(statuses(intake.ingest(*hub.app, caller, events.items(), nullptr, at(9, 0))),
            std::vector<std::string>{"c-1 ok"});
  EXPECT_EQ(recorded_ids(), std::vector<std::string>{"c-1"});
}

}  // namespace
}  // namespace pos::testing
