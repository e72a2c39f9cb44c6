/*
 * Checks how documents are picked for a status question to the hub and how its answers are stored.
 * The fixture seeds document tables and outbox events with chosen states and times, calls
 * hub_status_candidates or apply_hub_doc_statuses, and reads back the outbox, the identity map,
 * the audit trail and the calls noted by a recording kind. Ordinary documents are reported through
 * their kind, while House Account facilities have no local table and are judged by their outbox
 * events. A second fixture builds three credit changes in a row, so that a refusal can be seen to
 * undo the last one.
 */
#include "pos-core/src/sync/hub_doc_statuses.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "pos-core/src/app/seams/expense_host.hpp"
#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/repo/credit/customer.hpp"
#include "pos-core/src/repo/credit/facility.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"

namespace pos::testing {
namespace {

using Text = std::optional<std::string>;
using Integer = std::optional<std::int64_t>;

// operations() returns a span over this array, so it has to outlive the kinds; at namespace scope
// it does.
constexpr std::array<std::string_view, 1> kSubmit = {"submit"};
// The time handed to apply_hub_doc_statuses. kNowText must stay its exact text form, because rows
// stamped by that call are compared with it.
const Instant kNow = at(10, 0);
const std::string kNowText = "2026-03-07T10:00:00.000Z";

// A kind that writes nothing and notes every call the statuses make of it.
class RecordingKind final : public OutboxPushHandler {
 public:
  // Both arguments are kept as views, so the text behind them must outlive the kind; the fixture
  // passes literals.
  RecordingKind(std::string_view document_type, std::optional<std::string_view> table)
      : document_type_(document_type), table_(table) {}

  std::string_view document_type() const override { return document_type_; }
  std::span<const std::string_view> operations() const override { return kSubmit; }
  std::optional<std::string_view> local_table() const override { return table_; }

  // The failing id is checked before the note is taken, so a failed call leaves no entry in calls.
  // The method is const, which is why calls is mutable.
  Result<void> apply_answer(Connection&, std::string_view local_id, const AnswerRecord& answer,
                            Instant) const override {
    if (local_id == failing) return std::unexpected(CoreError::validation("cannot store the answer"));
    // Totals may be absent, or present without a grand total; both are noted as "-".
    const std::string grand =
        answer.totals && answer.totals->grand_total ? answer.totals->grand_total->to_string() : "-";
    // The fields stand in a fixed order, with "-" for an absent value and the origin as its
    // number, so one text comparison catches a lost field as well as an invented one.
    calls.push_back(fmt::format("apply {}|{}|{}|{}|{}|{}|{}", local_id, answer.erp_name, answer.modified.value_or("-"),
                                answer.fawtara_status.value_or("-"), grand,
                                answer.result ? write_json(*answer.result) : "-", static_cast<int>(answer.origin)));
    return {};
  }

  // An absent error is noted as "-", which lets a test see whether a message was passed on or
  // dropped.
  Result<void> set_sync_state(Connection&, std::string_view local_id, SyncState state,
                              std::optional<std::string_view> error, Instant) const override {
    if (local_id == failing) return std::unexpected(CoreError::validation("cannot mark the document"));
    calls.push_back(fmt::format("mark {}|{}|{}", local_id, sync_state_text(state), error.value_or("-")));
    return {};
  }

  // A call for this local id returns an error, so a test provokes a failure just by using the id
  // "bad".
  std::string failing = "bad";
  mutable std::vector<std::string> calls;

 private:
  std::string_view document_type_;
  std::optional<std::string_view> table_;
};

class HubDocStatuses : public OutboxTest {
 protected:
  HubDocStatuses() {
    // "order" is a keyword: the candidates' query holds only if it quotes its tables.
    db.execute_batch(
        "CREATE TABLE note_doc (local_id TEXT PRIMARY KEY, sync_state TEXT NOT NULL, updated_at TEXT NOT NULL);"
        "CREATE TABLE \"order\" (local_id TEXT PRIMARY KEY, sync_state TEXT NOT NULL, updated_at TEXT NOT NULL);");
    // The facility kind gets nullopt for its table, so its candidates can come only from the
    // outbox. The two recording kinds already exist here, because member initialisers run before
    // the constructor body.
    registry.document_kinds = {invoices, orders,
                               std::make_shared<NamedDocumentKind>(kFacilityAggregateType, kSubmit, std::nullopt)};
  }

  // A table name cannot be a bound parameter, so it is formatted into the statement, in double
  // quotes for the keyword table. The values are bound.
  void document(std::string_view table, std::string_view local_id, std::string_view state, Instant updated) {
    db.execute(fmt::format("INSERT INTO \"{}\" (local_id, sync_state, updated_at) VALUES (?1, ?2, ?3)", table),
               local_id, state, format_utc_millis(updated));
  }

  // An event in `state`, last changed at `updated`.
  void event(Seed seed, Instant updated, Text erp_name = std::nullopt) {
    // Time and name are set by a second statement that finds the row by event id, so ids must be
    // unique within a test. Without an erp_name the column becomes NULL.
    seed_event(db, seed);
    db.execute("UPDATE sync_outbox SET updated_at = ?2, aggregate_erp_name = ?3 WHERE event_id = ?1", seed.event_id,
               format_utc_millis(updated), erp_name);
  }

  std::vector<std::string> candidates() {
    // A failed query is reported as a test failure and yields an empty list, so the caller's
    // comparison still runs.
    const auto ids = hub_status_candidates(db, registry);
    EXPECT_TRUE(ids) << ids.error().message;
    return ids.value_or(std::vector<std::string>{});
  }

  // Runs at kNow, later than the seeded times, so a row the call restamps differs from one it left
  // alone.
  Result<void> apply(std::vector<HubDocStatus> statuses) {
    return apply_hub_doc_statuses(db, registry, statuses, kNow);
  }

  // Per event: its back-office name and error, as one text.
  std::string outbox() {
    // quote() turns NULL into the text NULL and wraps other text in single quotes, so NULL and an
    // empty string stay apart and a NULL column does not blank the whole row. The subquery orders
    // by sequence_no, and COALESCE gives an empty text for an empty outbox. An aggregate without
    // GROUP BY returns one row even then, so there is a row to dereference.
    return std::get<0>(*db.query_row<std::string>(
        "SELECT COALESCE(group_concat(event_id || '|' || quote(aggregate_erp_name) || '|' || quote(last_error_code) "
        "|| '|' || quote(last_error_text) || '|' || updated_at || '|' || quote(done_at), ' / '), '') FROM (SELECT * "
        "FROM sync_outbox ORDER BY sequence_no)"));
  }
  std::vector<std::tuple<std::string, std::string, std::string, Text>> identities() {
    return db.query<std::string, std::string, std::string, Text>(
        "SELECT doctype, local_id, erp_name, last_server_modified FROM erp_identity_map ORDER BY doctype, local_id");
  }
  // The actor goes through quote() because a plain NULL in a concatenation would make the whole
  // row NULL.
  std::vector<std::string> audits() {
    std::vector<std::string> rows;
    for (auto& [row] : db.query<std::string>(
             "SELECT event_type || '|' || entity_type || '|' || entity_id || '|' || quote(actor) || '|' || created_at "
             "|| '|' || detail_json FROM audit_event ORDER BY id")) {
      rows.push_back(std::move(row));
    }
    return rows;
  }

  // The registry holds the same objects, so a test reads here the calls that were made through the
  // registry.
  std::shared_ptr<RecordingKind> invoices = std::make_shared<RecordingKind>("Sales Invoice", "note_doc");
  std::shared_ptr<RecordingKind> orders = std::make_shared<RecordingKind>("Test Order", "order");
  Registry registry;
};

// Without a code, last_error_code stays NULL; a done facility change with neither code nor name
// counts as unanswered.
Seed done(std::string id, std::string type, std::string local_id, Text code = std::nullopt) {
  return Seed{.event_id = std::move(id),
              .state = "done",
              .aggregate_type = std::move(type),
              .local_id = std::move(local_id),
              .last_error_code = std::move(code)};
}

// A document at_hub qualifies by itself, while one in error or blocked needs a done event whose
// code is not dismissed; NULL, an empty code and refused all pass. The rows to be left out are
// older than the first expected one, so a wrong pick would show at the front of the list.
TEST_F(HubDocStatuses, CandidatesAreWaitingDocumentsAndUnansweredFacilitiesOldestFirst) {
  document("note_doc", "n-at-hub", "at_hub", at(9, 5));
  document("note_doc", "n-dismissed", "error", at(9, 1));
  event(done("e-dismissed", "Sales Invoice", "n-dismissed", "dismissed"), at(9, 1));
  document("note_doc", "n-refused", "error", at(9, 2));
  event(done("e-refused", "Sales Invoice", "n-refused", "refused"), at(9, 2));
  document("order", "o-no-code", "blocked", at(9, 3));
  event(done("e-no-code", "Test Order", "o-no-code"), at(9, 3));
  document("order", "o-empty-code", "error", at(9, 4));
  event(done("e-empty-code", "Test Order", "o-empty-code", ""), at(9, 4));
  // The document is in error, but its event is blocked rather than done, so it is left out.
  document("order", "o-still-blocked", "error", at(8, 30));
  event(
      Seed{.event_id = "e-blocked", .state = "blocked", .aggregate_type = "Test Order", .local_id = "o-still-blocked"},
      at(8, 30));
  document("note_doc", "n-synced", "synced", at(8, 10));
  document("note_doc", "n-queued", "queued", at(8, 11));

  // A facility waits from its oldest done change without a name or an error.
  event(done("f1-late", std::string(kFacilityAggregateType), "credit-facility:C1"), at(9, 7));
  // This change at 09:01:30 places C1, not the one at 09:07, so C1 comes before n-refused at
  // 09:02. It is inserted second, so the oldest must be found by time.
  event(done("f1-early", std::string(kFacilityAggregateType), "credit-facility:C1"), at(9, 1, 30));
  event(done("f1-named", std::string(kFacilityAggregateType), "credit-facility:C1"), at(8, 0), "C1");
  event(done("f2-named", std::string(kFacilityAggregateType), "credit-facility:C2"), at(8, 1), "C2");
  // For a facility a refusal is already an answer, unlike for the refused document above.
  event(done("f3-refused", std::string(kFacilityAggregateType), "credit-facility:C3", "refused"), at(8, 2));
  Seed relayed = done("f4-relayed", std::string(kFacilityAggregateType), "credit-facility:C4");
  // An origin device keeps the change out, although it is done and has neither name nor error.
  relayed.origin_device_id = "term-1";
  event(relayed, at(8, 3));
  event(Seed{.event_id = "f5-pending",
             .aggregate_type = std::string(kFacilityAggregateType),
             .local_id = "credit-facility:C5"},
        at(8, 4));

  // In order of time: 09:01:30, 09:02, 09:03, 09:04 and 09:05, with both tables and the facility
  // merged into one list.
  EXPECT_EQ(candidates(),
            (std::vector<std::string>{"credit-facility:C1", "n-refused", "o-no-code", "o-empty-code", "n-at-hub"}));
}

TEST_F(HubDocStatuses, CandidatesStopAtTheTwoHundredOldest) {
  for (int i = 0; i < 250; ++i) {
    // 97 and 250 share no factor, so each n from 0 to 249 comes up once: i = 1 gives 97, i = 2
    // gives 194, i = 3 gives 291 % 250 = 41.
    const int n = (i * 97) % 250;  // inserted out of order
    document("note_doc", fmt::format("d-{:03}", n), "at_hub", at(9, 0) + std::chrono::seconds(n));
  }
  // The 50 newest, d-200 to d-249, fall past the limit.
  std::vector<std::string> oldest;
  for (int n = 0; n < 200; ++n) oldest.push_back(fmt::format("d-{:03}", n));
  EXPECT_EQ(candidates(), oldest);
}

TEST_F(HubDocStatuses, CandidatesReadTheCoreKindsTables) {
  // Replaces the recording kinds, so the query runs over the tables the core kinds name and fails
  // if one of them is not in the schema.
  registry = core_sync_registry(std::make_shared<CoreExpenseHost>());
  db.execute(
      "INSERT INTO customer (local_id, customer_name, customer_name_lc, sync_state, created_at, updated_at) "
      "VALUES ('cust-1', 'Rana', 'rana', 'at_hub', ?1, ?1), ('cust-2', 'Omar', 'omar', 'synced', ?1, ?1)",
      format_utc_millis(at(8, 0)));
  EXPECT_EQ(candidates(), std::vector<std::string>{"cust-1"});
}

// The name goes only to done events of the same type and local id: e3 is not done, and other-kind
// shares inv-1 but has another type.
TEST_F(HubDocStatuses, SyncedNamesTheDoneEventsAndHandsTheAnswerToItsKind) {
  seed(done("e1", "Sales Invoice", "inv-1"));
  seed(done("e2", "Sales Invoice", "inv-1"));
  seed(Seed{.event_id = "e3", .aggregate_type = "Sales Invoice", .local_id = "inv-1"});
  seed(done("other-kind", "Test Order", "inv-1"));
  HubDocStatus status{.local_id = "inv-1",
                      .aggregate_type = "Sales Invoice",
                      .status = "synced",
                      .name = "SINV-0007",
                      .modified = "2026-03-07 09:58:00",
                      .totals = PushTotals{.grand_total = Decimal::parse("12.500").value()},
                      .fawtara_status = "cleared",
                      .result = parse_json(R"({"name":"SINV-0007"})").value()};

  ASSERT_TRUE(apply({status}));
  EXPECT_EQ(identities(), (std::vector<std::tuple<std::string, std::string, std::string, Text>>{
                              {"Sales Invoice", "inv-1", "SINV-0007", "2026-03-07 09:58:00"}}));
  // Naming an event leaves updated_at at its seeded time and done_at at NULL.
  const std::string at8 = "2026-03-07T08:00:00.000Z";
  EXPECT_EQ(outbox(), "e1|'SINV-0007'|NULL|NULL|" + at8 + "|NULL / e2|'SINV-0007'|NULL|NULL|" + at8 +
                          "|NULL / e3|NULL|NULL|NULL|" + at8 + "|NULL / other-kind|NULL|NULL|NULL|" + at8 + "|NULL");
  EXPECT_EQ(invoices->calls, std::vector<std::string>{
                                 R"(apply inv-1|SINV-0007|2026-03-07 09:58:00|cleared|12.500|{"name":"SINV-0007"}|1)"});
}

// A synced status needs a name that is not blank, an unknown status does nothing even with a name,
// and an unknown type is passed over without an error. The message is dropped for at_hub but
// passed on for error and refused.
TEST_F(HubDocStatuses, OtherStatusesMarkTheDocumentOrChangeNothing) {
  struct Case {
    std::string type;
    std::string status;
    Text name;
    Text message;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"Sales Invoice", "at_hub", std::nullopt, "still queued", {"mark inv-1|at_hub|-"}},
      {"Sales Invoice", "error", std::nullopt, "Stock is short", {"mark inv-1|error|Stock is short"}},
      {"Sales Invoice", "blocked", std::nullopt, std::nullopt, {"mark inv-1|blocked|-"}},
      {"Sales Invoice", "refused", std::nullopt, "Customer is disabled", {"mark inv-1|refused|Customer is disabled"}},
      {"Sales Invoice", "synced", std::nullopt, std::nullopt, {}},
      {"Sales Invoice", "synced", "   ", std::nullopt, {}},
      {"Sales Invoice", "pending", "SINV-1", "x", {}},
      {"Unknown Type", "at_hub", std::nullopt, std::nullopt, {}},
      {"Unknown Type", "refused", std::nullopt, "No", {}},
      // A facility without an unanswered change has nothing to refuse.
      {std::string(kFacilityAggregateType), "refused", std::nullopt, "No", {}},
  };
  seed(done("e1", "Sales Invoice", "inv-1"));
  // Shares its local id with the invoice and already carries the code refused, so a further
  // refusal finds no unanswered change.
  seed(done("f1", std::string(kFacilityAggregateType), "inv-1", "refused"));
  // One snapshot serves all cases, because none of them may change the outbox.
  const std::string before = outbox();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + c.status);
    // Notes pile up across cases, so the invoice kind starts each one empty. The order kind is not
    // cleared, as it must stay empty to the end.
    invoices->calls.clear();
    const auto applied = apply({HubDocStatus{.local_id = "inv-1",
                                             .aggregate_type = c.type,
                                             .status = c.status,
                                             .name = c.name,
                                             .error_message = c.message}});
    ASSERT_TRUE(applied) << applied.error().message;
    EXPECT_EQ(invoices->calls, c.calls);
    EXPECT_TRUE(orders->calls.empty());
    EXPECT_TRUE(identities().empty());
    EXPECT_EQ(outbox(), before);
    EXPECT_TRUE(audits().empty());
  }
}

// The first status alone would name e1 and add an identity. The second fails in set_sync_state,
// and the first must then be taken back too. The notes in calls live in memory and outlast a
// rollback, so they are not compared.
TEST_F(HubDocStatuses, AFailingKindStoresNothingOfTheWholeAnswer) {
  seed(done("e1", "Sales Invoice", "inv-1"));
  const std::string before = outbox();
  const auto applied =
      apply({HubDocStatus{.local_id = "inv-1", .aggregate_type = "Sales Invoice", .status = "synced", .name = "S-1"},
             HubDocStatus{.local_id = "bad", .aggregate_type = "Sales Invoice", .status = "error"}});
  EXPECT_EQ(applied.error(), CoreError::validation("cannot mark the document"));
  EXPECT_TRUE(identities().empty());
  EXPECT_EQ(outbox(), before);
}

// Three House Account changes of one customer, each done at the hub and not
// answered yet.
class HubFacilityRefusal : public HubDocStatuses {
 protected:
  HubFacilityRefusal() {
    db.execute(
        "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, "
        "updated_at) VALUES ('c-1', 'CUST-1', 'Rana', 'rana', 'synced', ?1, ?1)",
        format_utc_millis(at(8, 0)));
  }

  // Returns the event ids oldest first. The limits go 5000, 8000, 9000, so undoing only the last
  // change must lead back to 8000 as set at 08:20.
  std::vector<std::string> change_three_times(std::string_view facility_id) {
    std::vector<std::string> ids;
    for (const auto& [limit, when] : {std::pair{5000, at(8, 10)}, {8000, at(8, 20)}, {9000, at(8, 30)}}) {
      const auto id = change(facility_id, limit, when);
      EXPECT_TRUE(id) << id.error().message;
      ids.push_back(id.value_or(""));
    }
    // There is no WHERE, so the outbox should hold nothing but these changes. Copying updated_at
    // keeps the two times equal until something restamps the row.
    db.execute("UPDATE sync_outbox SET state = 'done', done_at = updated_at");
    return ids;
  }

  Result<std::string> change(std::string_view facility_id, std::int64_t limit_minor, Instant when) {
    const NewOutboxEvent event{
        "House Account · Rana",   std::nullopt,       std::string(kFacilityAggregateType), "submit",
        std::string(facility_id), JsonValue::object()};
    // The order matters. The event comes first because the undo record is tied to its id;
    // record_facility_undo runs while the customer row still has its old values, and
    // stamp_facility_undo after both credit writes. TRY returns at the first error, so later steps
    // are skipped.
    TRY_ASSIGN(const std::string event_id, insert_outbox_event(db, event, when));
    TRY(record_facility_undo(db, event_id, "c-1"));
    TRY(enable_customer_credit(db, "c-1", when));
    TRY(set_credit_limit(db, "c-1", limit_minor, when));
    TRY(stamp_facility_undo(db, event_id));
    return event_id;
  }

  std::tuple<Integer, Integer, Text> credit() {
    return *db.query_row<Integer, Integer, Text>(
        "SELECT credit_enabled, credit_limit_minor, credit_limit_updated_at FROM customer WHERE local_id = 'c-1'");
  }
  std::vector<std::string> undo_rows() {
    std::vector<std::string> ids;
    for (auto& [id] : db.query<std::string>("SELECT event_id FROM facility_undo ORDER BY event_id")) ids.push_back(id);
    return ids;
  }
};

// The answer names the facility, not a single change, so the refusal lands on the newest one and
// the two before it are named as accepted. That name is the id without its prefix:
// credit-facility:CUST-1 gives CUST-1, while house-CUST-1 lacks the prefix and is used whole.
TEST_F(HubFacilityRefusal, AcceptsAllButTheLastChangeAndUndoesTheLast) {
  struct Case {
    std::string facility_id;
    Text message;
    std::string name;  // of the accepted changes
    std::string text;  // of the refused one
  };
  // A missing message and a blank one both fall back to the fixed text.
  const std::vector<Case> cases = {
      {"credit-facility:CUST-1", std::nullopt, "CUST-1", "The server refused the House Account"},
      {"credit-facility:CUST-1", "  ", "CUST-1", "The server refused the House Account"},
      {"house-CUST-1", "Credit limit above the branch limit", "house-CUST-1", "Credit limit above the branch limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.facility_id + " " + c.text);
    // The customer row is kept between cases; the same three limits are set again, so each case
    // ends in the same state.
    db.execute_batch("DELETE FROM sync_outbox; DELETE FROM facility_undo; DELETE FROM audit_event;");
    const std::vector<std::string> ids = change_three_times(c.facility_id);
    ASSERT_EQ(ids.size(), 3u);

    const auto applied = apply({HubDocStatus{.local_id = c.facility_id,
                                             .aggregate_type = std::string(kFacilityAggregateType),
                                             .status = "refused",
                                             .error_message = c.message}});
    ASSERT_TRUE(applied) << applied.error().message;
    const std::string accepted = fmt::format("|'{}'|NULL|NULL|", c.name);
    // Accepted changes keep their times. The refused one gets kNow as both updated_at and done_at,
    // and its name stays NULL.
    EXPECT_EQ(outbox(), ids[0] + accepted + "2026-03-07T08:10:00.000Z|'2026-03-07T08:10:00.000Z' / " + ids[1] +
                            accepted + "2026-03-07T08:20:00.000Z|'2026-03-07T08:20:00.000Z' / " + ids[2] +
                            "|NULL|'refused'|'" + c.text + "'|" + kNowText + "|'" + kNowText + "'");
    // The undo records of the accepted changes are gone as well, not just the one that was used.
    EXPECT_TRUE(undo_rows().empty());
    // The customer is back where the second change left it.
    EXPECT_EQ(credit(), (std::tuple<Integer, Integer, Text>{1, 8000, "2026-03-07T08:20:00.000Z"}));
    EXPECT_EQ(
        audits(),
        std::vector<std::string>{fmt::format(
            R"(sync_refused_void|Customer Credit Facility|{}|NULL|{}|{{"event_id":"{}","code":"refused","message":"{}","via":"hub"}})",
            c.facility_id, kNowText, ids[2], c.text)});
    EXPECT_TRUE(invoices->calls.empty());
  }
}

TEST_F(HubFacilityRefusal, SyncedNamesEveryChange) {
  const std::vector<std::string> ids = change_three_times("credit-facility:CUST-1");
  ASSERT_TRUE(apply({HubDocStatus{.local_id = "credit-facility:CUST-1",
                                  .aggregate_type = std::string(kFacilityAggregateType),
                                  .status = "synced",
                                  .name = "CUST-1"}}));
  EXPECT_EQ(std::get<0>(*db.query_row<std::int64_t>(
                "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_erp_name = 'CUST-1' AND last_error_code IS NULL")),
            3);
  // Nothing is undone, so the third limit stands.
  EXPECT_EQ(credit(), (std::tuple<Integer, Integer, Text>{1, 9000, "2026-03-07T08:30:00.000Z"}));
  // With a name on its events the facility no longer waits for an answer, so it is not asked about
  // again.
  EXPECT_TRUE(candidates().empty());
}

}  // namespace
}  // namespace pos::testing
