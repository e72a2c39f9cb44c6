// A paired till's pushed events as the branch master checks them: each
// refusal is that event's own answer, and nothing of a refused event stays.

#include "pos-core/src/hub/services/ingest.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/app/outbox_counts.hpp"
#include "pos-core/src/base/sha256.hpp"
#include "pos-core/src/json/canonical.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/hub/hub_service_fixture.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"

namespace pos::testing {
namespace {

class HubIngest : public ::testing::Test, protected HubServiceFixture {
 protected:
  // A note event whose hash is that of its payload, as a till sends it.
  static JsonValue event(const std::string& event_id, const std::string& local_id,
                         const std::string& aggregate_type = "Test Note") {
    JsonValue payload = JsonValue::object();
    payload.set("local_id", JsonValue(local_id));
    return event_of(event_id, aggregate_type, std::move(payload));
  }

  static JsonValue event_of(const std::string& event_id, const std::string& aggregate_type, JsonValue payload) {
    JsonValue out = JsonValue::object();
    out.set("aggregate_type", JsonValue(aggregate_type));
    out.set("event_id", JsonValue(event_id));
    out.set("local_id", payload.member_or_null("local_id"));
    out.set("operation", JsonValue("submit"));
    out.set("payload_hash", JsonValue(sha256_hex(canonical_json(payload))));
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
    if (reply.status != 200) throw std::runtime_error("batch refused: " + reply.body);
    return json_of(reply).member_or_null("message").items().at(0);
  }
};

TEST_F(HubIngest, EachRefusalIsTheEventsAnswerAndKeepsNothing) {
  ASSERT_EQ(push(event("ev-1", "note-1")).member_or_null("status").as_string(), "ok");
  ASSERT_TRUE(hub.app->db_task([](Connection& db) {
    seed_event(db, {.event_id = "own-1", .aggregate_type = "Test Note", .local_id = "note-own"});
    return Result<void>{};
  }));
  const auto with = [](JsonValue sent, std::string_view key, JsonValue value) {
    sent.set(key, std::move(value));
    return sent;
  };
  const auto without = [](const JsonValue& sent, std::string_view key) {
    JsonValue out = JsonValue::object();
    for (const auto& [name, value] : sent.members()) {
      if (name != key) out.set(name, value);
    }
    return out;
  };
  JsonValue reused = event("ev-1", "note-1");
  reused.set("payload", with(reused.member_or_null("payload"), "more", JsonValue(true)));
  reused.set("payload_hash", JsonValue(sha256_hex(canonical_json(reused.member_or_null("payload")))));
  const std::string long_credit = "credit-facility:" + std::string(125, 'c');

  struct Case {
    const char* what;
    JsonValue sent;
    const char* code;
    const char* message;
  };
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
      {"a replay with another payload", reused, "payload_conflict", "event reused with a different payload"},
      {"an id of the master's own event", event("own-1", "note-own"), "payload_conflict",
       "event id already used by another document"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const JsonValue answer = push(c.sent);
    EXPECT_EQ(answer.member_or_null("status").as_string(), "error");
    EXPECT_EQ(answer.member_or_null("at_hub"), JsonValue(false));
    EXPECT_EQ(write_json(answer.member_or_null("error")),
              fmt::format(R"({{"code":"{}","message":"{}","retryable":false}})", c.code, c.message));
  }
  EXPECT_EQ(long_credit.size(), 141u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_event"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), 2);  // the note and the master's own
}

// A sale's relay that fails is undone, logged and audited; the sale itself
// stays accepted, as do the relays that did not fail.
TEST_F(HubIngest, ASaleWhoseRelayFailsIsKeptWithoutTheRelaysWrites) {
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
  LogCapture log;
  for (const auto& [local_id, notes] : {std::pair<std::string, JsonValue>{"inv-1", JsonValue("keep")},
                                        {"inv-2", JsonValue("fail")},
                                        {"inv-3", JsonValue()}}) {
    const JsonValue answer = push(sale(local_id, notes));
    EXPECT_EQ(answer.member_or_null("status").as_string(), "ok") << local_id << ": " << write_json(answer);
    EXPECT_EQ(answer.member_or_null("at_hub"), JsonValue(true)) << local_id;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_invoice"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Sales Invoice'"), 3);
  // A null extension runs no relay; the failed relay's own audit is undone.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'note_relayed' AND entity_id = 'inv-1'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'note_relayed'"), 1);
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
  const auto pending = [&] { return hub.app->sync_status().current().pending; };
  ASSERT_EQ(push(event("ev-1", "note-1")).member_or_null("status").as_string(), "ok");
  EXPECT_EQ(pending(), 1u);
  ASSERT_EQ(push(event("ev-2", "note-2")).member_or_null("status").as_string(), "ok");
  EXPECT_EQ(pending(), 2u);
  ASSERT_EQ(push(event("ev-1", "note-1")).member_or_null("status").as_string(), "ok");
  EXPECT_EQ(push(event("ev 3", "note-3")).member_or_null("status").as_string(), "error");
  EXPECT_EQ(pending(), 2u);

  const auto read = [&] {
    auto counted = hub.app->db_task([](Connection& db) -> Result<ReadOutboxCounts> {
      auto counts = read_outbox_counts(db);
      if (!counts) return std::unexpected(CoreError::database("not counted"));
      return std::move(*counts);
    });
    if (!counted) throw std::runtime_error(counted.error().message);
    return std::move(*counted);
  };
  const ReadOutboxCounts earlier = read();
  ASSERT_TRUE(hub.app->db_task([](Connection& db) {
    seed_event(db, {.event_id = "own-1", .aggregate_type = "Test Note", .local_id = "note-own"});
    return Result<void>{};
  }));
  const ReadOutboxCounts later = read();
  EXPECT_EQ(earlier.counts.to_send, 2);
  EXPECT_EQ(later.counts.to_send, 3);
  show_outbox_counts(*hub.app, later);
  show_outbox_counts(*hub.app, earlier);
  EXPECT_EQ(pending(), 3u);
}

}  // namespace
}  // namespace pos::testing
