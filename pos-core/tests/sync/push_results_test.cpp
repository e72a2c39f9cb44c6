#include "pos-core/src/sync/push_results.hpp"

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/core_migrations.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/db/open.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/repo/credit/customer.hpp"
#include "pos-core/src/repo/credit/facility.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/sync/outbox_lease.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"

namespace pos {
namespace {

using namespace std::chrono_literals;
using testing::at;
using testing::Seed;

constexpr std::string_view kOwner = "till-a:0b7e";
constexpr std::string_view kAnswered = "2026-03-07T10:00:00.000Z";
constexpr std::string_view kSubmit[] = {"submit"};

// The adjuster that keeps the base delay, so that the stored next attempt
// shows which base was taken.
class KeepBase final : public BackoffAdjuster {
 public:
  std::chrono::milliseconds adjust(std::chrono::milliseconds base) const override { return base; }
};

// A document kind whose answers and state changes are rows of a table of the
// test database, so that a rolled-back savepoint takes them back as well.
// Documents named "broken..." cannot take an answer; "broken-twice" cannot
// take a state either.
class RecordingKind final : public OutboxPushHandler {
 public:
  explicit RecordingKind(std::string type) : type_(std::move(type)) {}

  std::string_view document_type() const override { return type_; }
  std::span<const std::string_view> operations() const override { return kSubmit; }

  Result<void> apply_answer(Connection& connection, std::string_view local_id, const AnswerRecord& answer,
                            Instant) const override {
    const auto grand = answer.totals && answer.totals->grand_total ? answer.totals->grand_total->to_string() : "-";
    const auto* name = answer.result ? answer.result->find("name") : nullptr;
    TRY(log(connection,
            fmt::format("apply {} {} origin={} modified={} grand={} fawtara={} result={}", local_id, answer.erp_name,
                        static_cast<int>(answer.origin), answer.modified.value_or("-"), grand,
                        answer.fawtara_status.value_or("-"), name && name->is_string() ? name->as_string() : "-")));
    if (local_id.starts_with("broken")) return std::unexpected(CoreError::validation("the invoice is gone"));
    return {};
  }

  Result<void> set_sync_state(Connection& connection, std::string_view local_id, SyncState state,
                              std::optional<std::string_view> error, Instant now) const override {
    if (local_id == "broken-twice") return std::unexpected(database_error("disk I/O error"));
    return log(connection, fmt::format("{} {} {} {}", sync_state_text(state), local_id, error.value_or("-"),
                                       format_utc_millis(now)));
  }

 private:
  static Result<void> log(Connection& connection, const std::string& entry) {
    return sqlite_guarded([&] { connection.execute("INSERT INTO kind_log (entry) VALUES (?1)", entry); });
  }

  std::string type_;
};

// Voids the refusals of one code and notes what it was asked.
class VoidingRule final : public RefusalRule {
 public:
  explicit VoidingRule(std::string code) : code_(std::move(code)) {}

  bool voids(const RefusedEvent& event) const override {
    asked = fmt::format("{} {} {} {} {} {}", event.aggregate_type, event.local_id,
                        event.payload.is_null() ? "null" : "json", event.code, event.text,
                        event.origin_device_id.value_or("-"));
    return event.code == code_;
  }

  mutable std::string asked;

 private:
  std::string code_;
};

class PushResultsTest : public testing::OutboxTest {
 protected:
  PushResultsTest() {
    const testing::LogCapture quiet;  // the migrations' log lines
    const std::array modules = {branch_module()};
    const auto migrated = migrate_modules(db, modules, nullptr, at(8, 0));
    if (!migrated) throw std::runtime_error(migrated.error().message);
    db.execute("CREATE TABLE kind_log (n INTEGER PRIMARY KEY, entry TEXT NOT NULL)");
    registry.document_kinds = {std::make_shared<RecordingKind>("Sales Invoice"),
                               std::make_shared<RecordingKind>(std::string(kFacilityAggregateType))};
  }

  void clear() {
    db.execute_batch(
        "DELETE FROM sync_outbox; DELETE FROM kind_log; DELETE FROM audit_event; DELETE FROM erp_identity_map; "
        "DELETE FROM branch_event; DELETE FROM facility_undo");
  }

  // The due events, leased to the push as it leases them.
  std::vector<OutboxEvent> lease() {
    auto leased = lease_outbox_batch(db, kOwner, at(10, 0), {});
    EXPECT_TRUE(leased) << leased.error().message;
    return leased.value_or(std::vector<OutboxEvent>{});
  }

  Result<void> record(const std::vector<OutboxEvent>& events, std::string_view results_json,
                      const BackoffAdjuster& backoff) {
    const auto value = parse_json(results_json);
    EXPECT_TRUE(value) << results_json;
    const auto results = read_push_results(*value);
    EXPECT_TRUE(results) << results_json;
    return record_push_results(db, registry, {events, kOwner}, *results, at(10, 0), backoff);
  }
  Result<void> record(const std::vector<OutboxEvent>& events, std::string_view results_json) {
    return record(events, results_json, keep_base);
  }

  std::string rows(std::string_view query) {
    return std::get<0>(*db.query_row<std::string>(fmt::format("SELECT COALESCE(({}), '')", query)));
  }
  std::string kind_log() {
    return rows("SELECT group_concat(entry, '; ') FROM (SELECT entry FROM kind_log ORDER BY n)");
  }
  std::string audit() {
    return rows(
        "SELECT group_concat(event_type || ' ' || entity_type || ' ' || entity_id || ' ' || detail_json || ' ' || "
        "quote(actor) || ' ' || created_at, '; ') FROM (SELECT * FROM audit_event ORDER BY id)");
  }
  // state|name|code of each event, in outbox order.
  std::string outcomes() {
    return rows(
        "SELECT group_concat(event_id || ':' || state || '|' || quote(aggregate_erp_name) || '|' || "
        "quote(last_error_code), ' ') FROM (SELECT * FROM sync_outbox ORDER BY sequence_no)");
  }

  Registry registry;
  KeepBase keep_base;
};

// What `snapshot` shows of an event after each outcome, answered at 10:00
// on its first attempt.
std::string done_row() { return fmt::format("done|1|NULL|NULL|NULL|200|NULL|NULL|{}|'{}'", kAnswered, kAnswered); }
std::string retry_row(std::string_view code, std::string_view text) {
  return fmt::format("retry|1|'2026-03-07T10:00:02.000Z'|NULL|NULL|200|'{}'|'{}'|{}|NULL", code, text, kAnswered);
}
std::string blocked_row(std::string_view code, std::string_view text) {
  return fmt::format("blocked|1|NULL|NULL|NULL|200|'{}'|'{}'|{}|NULL", code, text, kAnswered);
}
std::string state_entry(std::string_view state, std::string_view text = "-") {
  return fmt::format("{} inv-1 {} {}", state, text, kAnswered);
}

TEST_F(PushResultsTest, EachResultDecidesItsEventAndDocument) {
  struct Case {
    const char* what;
    const char* results;
    std::string row;
    const char* name;
    std::string kind_log;
    std::string audit = "";
  };
  const std::string applied =
      "apply inv-1 ACC-SINV-1 origin=0 modified=2026-03-07 10:00:00.5 grand=10.50 fawtara=Accepted "
      "result=ACC-SINV-1";
  const std::vector<Case> cases = {
      {"ok with a name",
       R"([{"event_id":"e1","status":"ok","name":"ACC-SINV-1","modified":"2026-03-07 10:00:00.5",
           "totals":{"grand_total":"10.50"},"fawtara_status":"Accepted"}])",
       done_row(), "'ACC-SINV-1'", applied},
      {"duplicate with a name",
       R"([{"event_id":"e1","status":"duplicate","name":"ACC-SINV-1","modified":"2026-03-07 10:00:00.5",
           "totals":{"grand_total":"10.50"},"fawtara_status":"Accepted"}])",
       done_row(), "'ACC-SINV-1'", applied},
      {"a name that is blank", R"([{"event_id":"e1","status":"ok","name":"   "}])",
       retry_row("missing_name", "Server result has no document name"), "NULL",
       state_entry("error", "Server result has no document name")},
      {"no name, still at the hub", R"([{"event_id":"e1","status":"ok","name":"   ","at_hub":true}])", done_row(),
       "NULL", state_entry("at_hub")},
      {"no name at all", R"([{"event_id":"e1","status":"duplicate"}])",
       retry_row("missing_name", "Server result has no document name"), "NULL",
       state_entry("error", "Server result has no document name")},
      {"no result", "[]", retry_row("missing_result", "Server returned no result for this event"), "NULL",
       state_entry("error", "Server returned no result for this event")},
      {"an unknown status", R"([{"event_id":"e1","status":"queued"}])",
       retry_row("unknown_status", "Unexpected result status \"queued\""), "NULL",
       state_entry("error", "Unexpected result status \"queued\"")},
      {"an error without details", R"([{"event_id":"e1","status":"error"}])",
       retry_row("internal", "Server reported an error without details"), "NULL",
       state_entry("error", "Server reported an error without details")},
      {"a timeout that may be retried",
       R"([{"event_id":"e1","status":"error","error":{"code":"timeout","message":"Lock wait timeout"}}])",
       retry_row("timeout", "Lock wait timeout"), "NULL", state_entry("error", "Lock wait timeout")},
      {"a timeout that may not be retried",
       R"([{"event_id":"e1","status":"error","error":{"code":"timeout","message":"Lock wait timeout",
           "retryable":false}}])",
       blocked_row("timeout", "Lock wait timeout"), "NULL", state_entry("blocked", "Lock wait timeout"),
       fmt::format(R"(sync_blocked Sales Invoice inv-1 {{"event_id":"e1","code":"timeout","message":"Lock wait )"
                   R"(timeout"}} NULL {})",
                   kAnswered)},
      {"a refusal that is final by its code",
       R"([{"event_id":"e1","status":"error","error":{"code":"total_mismatch","message":"Totals differ"}}])",
       blocked_row("total_mismatch", "Totals differ"), "NULL", state_entry("blocked", "Totals differ"),
       fmt::format(R"(sync_blocked Sales Invoice inv-1 {{"event_id":"e1","code":"total_mismatch",)"
                   R"("message":"Totals differ"}} NULL {})",
                   kAnswered)},
      {"a validation the server says may be retried",
       R"([{"event_id":"e1","status":"error","error":{"code":"validation","message":"Stock is short",
           "retryable":true}}])",
       retry_row("validation", "Stock is short"), "NULL", state_entry("error", "Stock is short")},
      {"a refusal without a message",
       R"([{"event_id":"e1","status":"error","error":{"code":"permission","message":""}}])",
       blocked_row("permission", "permission"), "NULL", state_entry("blocked", "permission"),
       fmt::format(R"(sync_blocked Sales Invoice inv-1 {{"event_id":"e1","code":"permission",)"
                   R"("message":"permission"}} NULL {})",
                   kAnswered)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clear();
    seed({.event_id = "e1"});
    ASSERT_TRUE(record(lease(), c.results));
    EXPECT_EQ(snapshot("e1"), c.row);
    EXPECT_EQ(column<std::string>("e1", "quote(aggregate_erp_name)"), c.name);
    EXPECT_EQ(kind_log(), c.kind_log);
    EXPECT_EQ(audit(), c.audit);
  }
  // The name is kept for the document as well.
  clear();
  seed({.event_id = "e1"});
  ASSERT_TRUE(record(lease(), R"([{"event_id":"e1","status":"ok","name":"ACC-SINV-1","modified":"m-1"}])"));
  EXPECT_EQ(rows("SELECT doctype || '|' || local_id || '|' || erp_name || '|' || last_server_modified FROM "
                 "erp_identity_map"),
            "Sales Invoice|inv-1|ACC-SINV-1|m-1");
}

TEST_F(PushResultsTest, ResultsAreMatchedByIdOrPositionAndTheFirstWins) {
  struct Case {
    const char* what;
    const char* results;
    const char* outcomes;
  };
  const Case cases[] = {
      {"two results for one event",
       R"([{"event_id":"e2","status":"ok","name":"B"},{"event_id":"e2","status":"error"},
           {"event_id":"e1","status":"ok","name":"A"},{"event_id":"e1","status":"ok","name":"A2"}])",
       "e1:done|'A'|NULL e2:done|'B'|NULL e3:retry|NULL|'missing_result'"},
      {"by position, a third result dropped",
       R"([{"status":"ok","name":"A"},{"status":"ok","name":"B"},{"status":"ok","name":"C"},
           {"status":"ok","name":"D"}])",
       "e1:done|'A'|NULL e2:done|'B'|NULL e3:done|'C'|NULL"},
      {"by position after a named one",
       R"([{"event_id":"e2","status":"ok","name":"B"},{"status":"ok","name":"X"},{"status":"ok","name":"C"}])",
       "e1:retry|NULL|'missing_result' e2:done|'B'|NULL e3:done|'C'|NULL"},
      {"an id that is not in the group",
       R"([{"event_id":"e9","status":"ok","name":"Z"},{"event_id":"e3","status":"ok","name":"C"}])",
       "e1:retry|NULL|'missing_result' e2:retry|NULL|'missing_result' e3:done|'C'|NULL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clear();
    for (const char* id : {"e1", "e2", "e3"}) seed({.event_id = id, .local_id = std::string("inv-") + id});
    ASSERT_TRUE(record(lease(), c.results));
    EXPECT_EQ(outcomes(), c.outcomes);
  }
  // Only events the push holds move: one reclaimed or dismissed meanwhile
  // stays as it is, and neither its document nor the audit hears of the answer.
  for (const bool dismissed : {false, true}) {
    SCOPED_TRACE(dismissed ? "dismissed" : "reclaimed");
    clear();
    seed({.event_id = "e1"});
    const auto events = lease();
    if (dismissed) {
      ASSERT_TRUE(dismiss_outbox_event(db, "e1", "given up", at(10, 5)));
    } else {
      ASSERT_TRUE(reclaim_expired_leases(db, at(10, 5)));
    }
    const std::string moved = snapshot("e1");
    ASSERT_TRUE(record(events, R"([{"event_id":"e1","status":"error","error":{"code":"validation"}}])"));
    EXPECT_EQ(snapshot("e1"), moved);
    EXPECT_EQ(kind_log(), "");
    EXPECT_EQ(audit(), "");
  }
}

TEST_F(PushResultsTest, ARetryWaitsTheDelayOfItsNextAttempt) {
  struct Case {
    std::int64_t attempt_count;
    const char* next_attempt_at;
  };
  const Case cases[] = {
      {0, "2026-03-07T10:00:02.000Z"},
      {4, "2026-03-07T10:02:00.000Z"},
      {5, "2026-03-07T10:15:00.000Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attempt_count);
    clear();
    seed({.event_id = "e1", .attempt_count = c.attempt_count});
    ASSERT_TRUE(record(lease(), "[]"));
    EXPECT_EQ(column<std::string>("e1", "next_attempt_at"), c.next_attempt_at);
    EXPECT_EQ(column<std::int64_t>("e1", "attempt_count"), c.attempt_count + 1);
  }
  // The core's own adjuster stays within the base.
  const RandomBackoff random;
  for (int i = 0; i < 20; ++i) {
    clear();
    seed({.event_id = "e1"});
    ASSERT_TRUE(record(lease(), "[]", random));
    const std::string next = column<std::string>("e1", "next_attempt_at");
    EXPECT_GE(next, kAnswered);
    EXPECT_LE(next, "2026-03-07T10:00:02.000Z");
  }
}

TEST_F(PushResultsTest, AnAnswerThatCannotBeRecordedBlocksOnlyItsOwnEvent) {
  for (const char* id : {"inv-1", "broken-1", "inv-3"}) seed({.event_id = std::string("e-") + id, .local_id = id});
  ASSERT_TRUE(record(lease(), R"([{"status":"ok","name":"A"},{"status":"ok","name":"B"},{"status":"ok","name":"C"}])"));
  EXPECT_EQ(outcomes(), "e-inv-1:done|'A'|NULL e-broken-1:blocked|NULL|'local_apply' e-inv-3:done|'C'|NULL");
  EXPECT_EQ(snapshot("e-broken-1"),
            fmt::format("blocked|1|NULL|NULL|NULL|NULL|'local_apply'|'Could not record server result: the invoice is "
                        "gone'|{}|NULL",
                        kAnswered));
  // The broken document's answer and name went with its savepoint.
  EXPECT_EQ(kind_log(),
            fmt::format("apply inv-1 A origin=0 modified=- grand=- fawtara=- result=A; blocked broken-1 Could not "
                        "record server result: the invoice is gone {}; apply inv-3 C origin=0 modified=- grand=- "
                        "fawtara=- result=C",
                        kAnswered));
  EXPECT_EQ(rows("SELECT group_concat(local_id) FROM (SELECT local_id FROM erp_identity_map ORDER BY erp_name)"),
            "inv-1,inv-3");
}

TEST_F(PushResultsTest, WhenTheFallbackFailsTooNothingOfTheGroupIsStored) {
  for (const char* id : {"inv-1", "broken-twice"}) seed({.event_id = std::string("e-") + id, .local_id = id});
  const auto events = lease();
  const std::string before = snapshot("e-inv-1");
  const auto recorded = record(events, R"([{"status":"ok","name":"A"},{"status":"ok","name":"B"}])");
  ASSERT_FALSE(recorded);
  EXPECT_EQ(recorded.error().message, "database error: disk I/O error");
  EXPECT_EQ(snapshot("e-inv-1"), before);
  EXPECT_EQ(outcomes(), "e-inv-1:leased|NULL|NULL e-broken-twice:leased|NULL|NULL");
  EXPECT_EQ(kind_log(), "");
  EXPECT_FALSE(db.in_transaction());
}

class FacilityRefusal : public PushResultsTest {
 protected:
  FacilityRefusal() {
    db.execute(
        "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, "
        "updated_at) VALUES ('c-1', 'CUST-1', 'Rana', 'rana', 'synced', ?1, ?1)",
        format_utc_millis(at(8, 0)));
  }

  // The switch-on as the customer service makes it.
  void enable_credit() {
    const auto made = [&]() -> Result<void> {
      Transaction transaction(db, TransactionKind::immediate);
      const NewOutboxEvent event{
          "House Account · Rana",   std::nullopt,       std::string(kFacilityAggregateType), "submit",
          "credit-facility:CUST-1", JsonValue::object()};
      TRY_ASSIGN(const std::string event_id, insert_outbox_event(db, event, at(9, 0)));
      TRY(record_facility_undo(db, event_id, "c-1"));
      TRY(enable_customer_credit(db, "c-1", at(9, 0)));
      TRY(set_credit_limit(db, "c-1", 50000, at(9, 0)));
      TRY(stamp_facility_undo(db, event_id));
      transaction.commit();
      return {};
    }();
    ASSERT_TRUE(made) << made.error().message;
  }

  std::string credit() {
    return rows("SELECT quote(credit_enabled) || '|' || quote(credit_limit_minor) FROM customer");
  }
  std::string facility_state() {
    return rows(
        "SELECT state || '|' || quote(last_http_status) || '|' || last_error_code || '|' || last_error_text "
        "FROM sync_outbox");
  }

  void be(std::string_view role) {
    ASSERT_TRUE(ensure_device_profile(db, at(8, 0)));
    db.execute("UPDATE device_profile SET role = ?1", role);
  }
};

TEST_F(FacilityRefusal, AFinalRefusalVoidsTheChangeAndRestoresTheCredit) {
  const std::string before = credit();
  enable_credit();
  ASSERT_NE(credit(), before);
  const auto events = lease();
  ASSERT_TRUE(record(events, R"([{"status":"error","error":{"code":"validation","message":"Limit too high"}}])"));
  EXPECT_EQ(facility_state(), "done|200|validation|Limit too high");
  EXPECT_EQ(credit(), before);
  EXPECT_EQ(rows("SELECT COUNT(*) || '' FROM facility_undo"), "0");
  EXPECT_EQ(kind_log(), fmt::format("refused credit-facility:CUST-1 Limit too high {}", kAnswered));
  EXPECT_EQ(audit(), fmt::format("sync_refused_void Customer Credit Facility credit-facility:CUST-1 "
                                 R"({{"event_id":"{}","code":"validation","message":"Limit too high",)"
                                 R"("origin_device_id":null}} NULL {})",
                                 events.at(0).event_id, kAnswered));
}

TEST_F(FacilityRefusal, AHubThatDoesNotKnowFacilitiesBlocksOnlyATerminal) {
  constexpr std::string_view kHubTooOld =
      "The outlet hub does not know House Account enables yet: update the hub's app, then retry";
  struct Case {
    const char* role;
    const char* message;
    bool blocked;
  };
  const Case cases[] = {
      {"terminal", "Unsupported document type", true},
      {"hub", "Unsupported document type", false},
      {"standalone", "Unsupported document type", false},
      {"terminal", "Unsupported document type.", false},
  };
  const std::string before = credit();
  db.execute("CREATE TEMP TABLE customer_before AS SELECT * FROM customer");
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} told \"{}\"", c.role, c.message));
    clear();
    db.execute_batch("DELETE FROM customer; INSERT INTO customer SELECT * FROM customer_before");
    be(c.role);
    enable_credit();
    const std::string enabled = credit();
    ASSERT_NE(enabled, before);
    const auto events = lease();
    ASSERT_TRUE(record(
        events, fmt::format(R"([{{"status":"error","error":{{"code":"validation","message":"{}"}}}}])", c.message)));
    if (c.blocked) {
      EXPECT_EQ(facility_state(), fmt::format("blocked|200|hub_unsupported|{}", kHubTooOld));
      EXPECT_EQ(credit(), enabled);
      EXPECT_EQ(kind_log(), "");
      EXPECT_EQ(audit(), fmt::format("sync_blocked Customer Credit Facility credit-facility:CUST-1 "
                                     R"({{"event_id":"{}","code":"hub_unsupported","hub_code":"validation",)"
                                     R"("hub_message":"Unsupported document type"}} NULL {})",
                                     events.at(0).event_id, kAnswered));
    } else {
      EXPECT_EQ(facility_state(), fmt::format("done|200|validation|{}", c.message));
      EXPECT_EQ(credit(), before);
    }
  }
}

TEST_F(PushResultsTest, TheRefusalRuleDecidesWhetherAFinalRefusalVoids) {
  constexpr std::string_view kConflict =
      R"([{"status":"error","error":{"code":"payload_conflict","message":"Changed elsewhere"}}])";
  struct Case {
    const char* what;
    std::shared_ptr<const VoidingRule> rule;
    const char* outcome;
    std::string kind_log;
    const char* audit_type;
  };
  const std::vector<Case> cases = {
      {"no rule", nullptr, "e1:blocked|NULL|'payload_conflict'", state_entry("blocked", "Changed elsewhere"),
       "sync_blocked"},
      {"a rule that voids it", std::make_shared<VoidingRule>("payload_conflict"), "e1:done|NULL|'payload_conflict'",
       state_entry("refused", "Changed elsewhere"), "sync_refused_void"},
      {"a rule that keeps it", std::make_shared<VoidingRule>("validation"), "e1:blocked|NULL|'payload_conflict'",
       state_entry("blocked", "Changed elsewhere"), "sync_blocked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clear();
    registry.refusal_rule = c.rule;
    seed({.event_id = "e1"});
    ASSERT_TRUE(record(lease(), kConflict));
    EXPECT_EQ(outcomes(), c.outcome);
    EXPECT_EQ(kind_log(), c.kind_log);
    EXPECT_EQ(rows("SELECT event_type FROM audit_event"), c.audit_type);
    if (c.rule) {
      EXPECT_EQ(c.rule->asked, "Sales Invoice inv-1 json payload_conflict Changed elsewhere -");
    }
  }
}

// A terminal's event the hub pushed: the branch records follow it, and the
// hub's own kind hears the answer as relayed.
TEST_F(PushResultsTest, ATerminalsEventMovesItsBranchRecords) {
  const auto branch_row = [&] {
    return rows(
        "SELECT status || '|' || quote(erp_name) || '|' || quote(error_message) || '|' || quote(result_json) "
        "FROM branch_event");
  };
  struct Case {
    const char* what;
    bool branch_tables;  // the till runs the branch tables of a product
    const char* results;
    const char* branch;
    const char* kind_log;
  };
  const Case cases[] = {
      {"accepted", false, R"([{"status":"ok","name":"A"}])", "synced|'A'|NULL|NULL",
       "apply inv-1 A origin=2 modified=- grand=- fawtara=- result=A"},
      {"accepted, the result kept", true, R"([{"status":"ok","name":"A"}])",
       R"(synced|'A'|NULL|'{"status":"ok","name":"A"}')",
       "apply inv-1 A origin=2 modified=- grand=- fawtara=- result=A"},
      {"tried again", false, "[]", "error|NULL|'Server returned no result for this event'|NULL", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clear();
    registry.branch = c.branch_tables;
    seed({.event_id = "e1", .origin_device_id = "term-1"});
    db.execute(
        "INSERT INTO branch_event (event_id, device_id, aggregate_type, local_id, sequence_no, payload_hash, "
        "received_at, updated_at) VALUES ('e1', 'term-1', 'Sales Invoice', 'inv-1', 3, 'h', ?1, ?1)",
        kAnswered);
    ASSERT_TRUE(record(lease(), c.results));
    EXPECT_EQ(branch_row(), c.branch);
    EXPECT_EQ(kind_log(), c.kind_log);
  }
}

TEST_F(PushResultsTest, AKindWithoutAHandlerIsRecordedWithoutOne) {
  seed({.event_id = "e1", .aggregate_type = "Stock Entry"});
  seed({.event_id = "e2", .aggregate_type = "Stock Entry", .local_id = "inv-2"});
  ASSERT_TRUE(record(lease(), R"([{"status":"ok","name":"A"},{"status":"error"}])"));
  EXPECT_EQ(outcomes(), "e1:done|'A'|NULL e2:retry|NULL|'internal'");
  EXPECT_EQ(kind_log(), "");
}

}  // namespace
}  // namespace pos
