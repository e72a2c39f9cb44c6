/*
 * Checks how the hub keeps a terminal's event and the branch copies of its document in step. A
 * status change or a synced answer is written to branch_event by event id and to the invoice,
 * shift and receipt copies by local id, and the tests compare the resulting rows as text. Reading
 * back is covered too, for one event and for the latest status of several documents. Tests that
 * use result_json must first run the branch module's migrations, which add that column.
 */
#include "pos-core/src/repo/branch/branch_event.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/db/core_migrations.hpp"
#include "pos-core/src/db/open.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"

namespace pos {
namespace {

using testing::at;

// A terminal's event held by the hub, with the branch copies of two
// documents; only "doc-1" is the event's.
class BranchEventStatus : public testing::OutboxTest {
 protected:
  // The event starts as a failed one, with a message and 08:00 as its time, so a new status, a
  // cleared message and a new time can each be seen.
  void SetUp() override {
    db.execute(
        "INSERT INTO branch_event (event_id, device_id, aggregate_type, local_id, sequence_no, payload_hash, status, "
        "error_message, received_at, updated_at) VALUES ('ev-1', 'term-1', 'Sales Invoice', 'doc-1', 4, 'h', "
        "'error', 'timeout', '2026-03-07T08:00:00.000Z', '2026-03-07T08:00:00.000Z')");
    // Both ids go into all three tables. The event is a Sales Invoice, yet the shift and receipt
    // copies of "doc-1" are expected to move as well: copies are found by local id, not by
    // document type.
    for (const char* local_id : {"doc-1", "doc-2"}) {
      db.execute(
          "INSERT INTO branch_invoice (local_id, device_id, offline_number, currency, grand_total, rounded_total, "
          "posting_date, posting_time, sync_state, sync_error, payload_json, created_at, updated_at) VALUES (?1, "
          "'term-1', 'T2-1', 'JOD', '1', '1', '2026-03-07', '08:00:00', 'error', 'timeout', '{}', "
          "'2026-03-07T08:00:00.000Z', '2026-03-07T08:00:00.000Z')",
          local_id);
      db.execute(
          "INSERT INTO branch_shift (local_id, device_id, shift_number, sync_state, payload_json, created_at, "
          "updated_at) VALUES (?1, 'term-1', 'S1', 'error', '{}', '2026-03-07T08:00:00.000Z', "
          "'2026-03-07T08:00:00.000Z')",
          local_id);
      db.execute(
          "INSERT INTO branch_receipt (local_id, device_id, amount_minor, sync_state, created_at, updated_at) "
          "VALUES (?1, 'term-1', 100, 'error', '2026-03-07T08:00:00.000Z', '2026-03-07T08:00:00.000Z')",
          local_id);
    }
  }

  // Puts the state of all four tables into one string: event, invoices, shifts, receipts. In SQL,
  // joining NULL to text gives NULL, so columns that may be NULL go through quote(), which shows
  // them as the word NULL and texts in single quotes.
  std::string rows() {
    return std::get<0>(*db.query_row<std::string>(
        "SELECT (SELECT group_concat(status || '|' || quote(error_message) || '|' || updated_at) FROM branch_event) "
        "|| ' ' || (SELECT group_concat(local_id || '|' || sync_state || '|' || quote(sync_error) || '|' || "
        "updated_at, ',') FROM branch_invoice) || ' ' || (SELECT group_concat(local_id || '|' || sync_state || "
        "'|' || updated_at, ',') FROM branch_shift) || ' ' || (SELECT group_concat(local_id || '|' || sync_state "
        "|| '|' || quote(synced_at), ',') FROM branch_receipt)"));
  }
};

TEST_F(BranchEventStatus, MovesTheEventAndTheCopiesOfItsDocument) {
  struct Case {
    SyncState state;
    std::optional<std::string_view> message;
    const char* rows;
  };
  // A queued state is stored as at_hub on the event and the copies, while blocked and synced keep
  // their names. Without a message the old 'timeout' is cleared, and of the three states only
  // synced fills the receipt's synced_at. The rows of "doc-2" must stay as they were at 08:00.
  const Case cases[] = {
      {SyncState::queued, std::nullopt,
       "at_hub|NULL|2026-03-07T10:00:00.000Z "
       "doc-1|at_hub|NULL|2026-03-07T10:00:00.000Z,doc-2|error|'timeout'|2026-03-07T08:00:00.000Z "
       "doc-1|at_hub|2026-03-07T10:00:00.000Z,doc-2|error|2026-03-07T08:00:00.000Z doc-1|at_hub|NULL,doc-2|error|NULL"},
      {SyncState::blocked, "Dismissed on the branch master: wrong",
       "blocked|'Dismissed on the branch master: wrong'|2026-03-07T10:00:00.000Z "
       "doc-1|blocked|'Dismissed on the branch master: wrong'|2026-03-07T10:00:00.000Z,"
       "doc-2|error|'timeout'|2026-03-07T08:00:00.000Z "
       "doc-1|blocked|2026-03-07T10:00:00.000Z,doc-2|error|2026-03-07T08:00:00.000Z doc-1|blocked|NULL,"
       "doc-2|error|NULL"},
      {SyncState::synced, std::nullopt,
       "synced|NULL|2026-03-07T10:00:00.000Z "
       "doc-1|synced|NULL|2026-03-07T10:00:00.000Z,doc-2|error|'timeout'|2026-03-07T08:00:00.000Z "
       "doc-1|synced|2026-03-07T10:00:00.000Z,doc-2|error|2026-03-07T08:00:00.000Z "
       "doc-1|synced|'2026-03-07T10:00:00.000Z',doc-2|error|NULL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(sync_state_text(c.state));
    // Each case starts from the rows of SetUp, since the changes of the one before are undone.
    db.execute_batch("SAVEPOINT each");
    ASSERT_TRUE(set_branch_event_status(db, "ev-1", "doc-1", c.state, c.message, at(10, 0)));
    EXPECT_EQ(rows(), c.rows);
    // ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE has to follow
    // before the name is used again.
    db.execute_batch("ROLLBACK TO each; RELEASE each");
  }
}

TEST_F(BranchEventStatus, ReceiptsAndInvoicesKeepTheTimeTheyWereFirstSynced) {
  const auto synced_at = [&] {
    return std::get<0>(*db.query_row<std::string>(
        "SELECT (SELECT quote(synced_at) FROM branch_receipt WHERE local_id = 'doc-1') || ' ' || "
        "(SELECT quote(synced_at) FROM branch_invoice WHERE local_id = 'doc-1')"));
  };
  // A state other than synced must leave synced_at empty.
  ASSERT_TRUE(set_branch_event_status(db, "ev-1", "doc-1", SyncState::error, "timeout", at(9, 0)));
  EXPECT_EQ(synced_at(), "NULL NULL");
  ASSERT_TRUE(set_branch_event_status(db, "ev-1", "doc-1", SyncState::synced, std::nullopt, at(10, 0)));
  // The same status again an hour later, and then a synced answer at 12:00, must both leave the
  // 10:00 of the first time in place. Credit counting compares that time with a given moment, so a
  // later one would count a sale twice.
  ASSERT_TRUE(set_branch_event_status(db, "ev-1", "doc-1", SyncState::synced, std::nullopt, at(11, 0)));
  ASSERT_TRUE(record_branch_event_synced(
      db, "ev-1", "doc-1",
      {.erp_name = "ACC-SINV-1", .modified = std::nullopt, .totals = std::nullopt, .fawtara_status = std::nullopt},
      at(12, 0)));
  EXPECT_EQ(synced_at(), "'2026-03-07T10:00:00.000Z' '2026-03-07T10:00:00.000Z'");
}

TEST_F(BranchEventStatus, AnEventRecordedOnceAndReadBack) {
  // No status is given: a recorded event starts as at_hub.
  ASSERT_TRUE(insert_branch_event(db,
                                  {.event_id = "ev-2",
                                   .device_id = "term-2",
                                   .terminal_id = "t-2",
                                   .aggregate_type = "Tovira POS Shift",
                                   .local_id = "shift-1",
                                   .sequence_no = 9,
                                   .payload_hash = "abc"},
                                  at(9, 0)));
  EXPECT_EQ(get_branch_event(db, "ev-2").value(), (BranchEventRow{.event_id = "ev-2",
                                                                  .device_id = "term-2",
                                                                  .aggregate_type = "Tovira POS Shift",
                                                                  .local_id = "shift-1",
                                                                  .payload_hash = "abc",
                                                                  .status = "at_hub",
                                                                  .erp_name = std::nullopt}));
  // BranchEventRow is compared without a terminal id or times, so these are read directly. The
  // text is "t-2" followed by two equal timestamps, as received_at and updated_at both take the
  // given time.
  EXPECT_EQ(std::get<0>(*db.query_row<std::string>(
                "SELECT terminal_id || received_at || updated_at FROM branch_event WHERE event_id = 'ev-2'")),
            "t-22026-03-07T09:00:00.000Z2026-03-07T09:00:00.000Z");
  // An unknown event is a successful read with an empty optional, so callers can tell it from a
  // database error.
  EXPECT_FALSE(get_branch_event(db, "ev-9").value().has_value());
  // Device and document differ from the first insert; the repeated event id alone makes it fail,
  // and the stored event is not replaced without notice.
  const auto repeated = insert_branch_event(db, {.event_id = "ev-2", .device_id = "x", .local_id = "y"}, at(9, 1));
  EXPECT_EQ(repeated.error().kind, CoreErrorKind::database);
}

TEST_F(BranchEventStatus, DocumentStatusesFromEachDocumentsLatestEvent) {
  const testing::LogCapture quiet;
  const std::array modules = {branch_module()};
  // Has to run before the insert below, which names the result_json column.
  ASSERT_TRUE(migrate_modules(db, modules, nullptr, at(8, 0)));
  // A later event of doc-1 from the same device, and one from another device.
  db.execute(
      "INSERT INTO branch_event (event_id, device_id, aggregate_type, local_id, sequence_no, payload_hash, status, "
      "erp_name, erp_modified, totals_json, fawtara_status, result_json, received_at, updated_at) VALUES "
      "('ev-3', 'term-1', 'Sales Invoice', 'doc-1', 7, 'h', 'synced', 'ACC-1', 'm', "
      "'{\"grand_total\":\"5.00\",\"rounded_total\":null,\"outstanding_amount\":null}', 'Sent', "
      "'{\"ok\":1}', 'x', 'x'), "
      "('ev-4', 'term-2', 'Sales Invoice', 'doc-1', 99, 'h', 'error', NULL, NULL, NULL, NULL, NULL, 'x', 'x'), "
      "('ev-5', 'term-1', 'Tovira POS Shift', 'doc-3', 1, 'h', 'at_hub', NULL, NULL, 'not json', NULL, "
      "'not json', 'x', 'x')");
  // The event ev-3 says 'Sent' and the invoice copy 'Accepted'; the copy's value is the one
  // expected in the status.
  db.execute("UPDATE branch_invoice SET fawtara_status = 'Accepted' WHERE local_id = 'doc-1'");
  // Answers come in the order asked, not in that of the table, and an id without an event is left
  // out, so three ids give two statuses.
  const std::vector<std::string> asked = {"doc-3", "unknown", "doc-1"};
  const auto statuses = branch_doc_statuses(db, "term-1", asked, true).value();
  ASSERT_EQ(statuses.size(), 2u);
  // The totals and the result of ev-5 are not JSON; they read as absent and do not fail the whole
  // call.
  EXPECT_EQ(statuses[0], (HubDocStatus{.local_id = "doc-3", .aggregate_type = "Tovira POS Shift", .status = "at_hub"}));
  // For "term-1" the event with sequence number 7 wins over ev-1 with 4. The one with 99 is higher
  // still but belongs to "term-2", so its error must not show here. Totals stored as null come
  // back as empty optionals.
  EXPECT_EQ(statuses[1], (HubDocStatus{.local_id = "doc-1",
                                       .aggregate_type = "Sales Invoice",
                                       .status = "synced",
                                       .name = "ACC-1",
                                       .modified = "m",
                                       .totals = PushTotals{.grand_total = Decimal::parse("5.00").value()},
                                       .fawtara_status = "Accepted",
                                       .result = parse_json(R"({"ok":1})").value()}));
  // With false as the last argument the statuses are the same in number and order, but carry no
  // result.
  const auto without = branch_doc_statuses(db, "term-1", asked, false).value();
  ASSERT_EQ(without.size(), 2u);
  EXPECT_EQ(without[1].result, std::nullopt);
  EXPECT_EQ(json_value_from_text(std::nullopt), std::nullopt);
}

TEST_F(BranchEventStatus, SyncedAnswerNamesTheEventAndTheCopiesOfItsDocument) {
  const testing::LogCapture quiet;               // the migrations' log lines
  const std::array modules = {branch_module()};  // the kept results' column
  ASSERT_TRUE(migrate_modules(db, modules, nullptr, at(8, 0)));
  // Gives these columns an earlier value, so the cases show which ones an answer clears, replaces
  // or keeps.
  db.execute(
      "UPDATE branch_event SET error_code = 'timeout', retryable = 1, fawtara_status = 'Pending', "
      "result_json = '{\"kept\":true}'");
  // Sets both invoice copies, so "doc-2" also shows that a neighbour's value is left alone.
  db.execute("UPDATE branch_invoice SET fawtara_status = 'Pending'");
  // The first case holds a pointer to this value, so it must outlive the table of cases.
  const auto result = parse_json(R"({"event_id":"ev-1","status":"ok","name":"ACC-SINV-9"})");
  ASSERT_TRUE(result);
  // The missing rounded total is written as a null under its key, not left out, and "10.50" keeps
  // its last zero.
  const PushTotals totals{.grand_total = Decimal::parse("10.50").value(),
                          .rounded_total = std::nullopt,
                          .outstanding_amount = Decimal::parse("0").value()};
  struct Case {
    const char* what;
    BranchSyncedAnswer answer;
    const char* event;  // status|name|modified|totals|fawtara|code|message|retryable|result|updated
    const char* copies;
  };
  // Both answers clear the error code, message and retryable flag. They differ in what a missing
  // part does: with a name alone, the event's fawtara_status goes from 'Pending' to NULL, but the
  // invoice copy keeps 'Pending' and the event keeps its earlier result_json.
  const Case cases[] = {
      {"the whole answer",
       {.erp_name = "ACC-SINV-9",
        .modified = "2026-03-07 10:00:01.5",
        .totals = totals,
        .fawtara_status = "Accepted",
        .result = &*result},
       "synced|'ACC-SINV-9'|'2026-03-07 10:00:01.5'|'{\"grand_total\":\"10.50\",\"rounded_total\":null,"
       "\"outstanding_amount\":\"0\"}'|'Accepted'|NULL|NULL|NULL|"
       "'{\"event_id\":\"ev-1\",\"status\":\"ok\",\"name\":\"ACC-SINV-9\"}'|2026-03-07T10:00:00.000Z",
       "doc-1|'ACC-SINV-9'|synced|NULL|'Accepted'|2026-03-07T10:00:00.000Z,"
       "doc-2|NULL|error|'timeout'|'Pending'|2026-03-07T08:00:00.000Z "
       "doc-1|'ACC-SINV-9'|synced|2026-03-07T10:00:00.000Z,doc-2|NULL|error|2026-03-07T08:00:00.000Z "
       "doc-1|synced|'2026-03-07T10:00:00.000Z',doc-2|error|NULL"},
      {"a name alone",
       {.erp_name = "ACC-SINV-9", .modified = std::nullopt, .totals = std::nullopt, .fawtara_status = std::nullopt},
       "synced|'ACC-SINV-9'|NULL|NULL|NULL|NULL|NULL|NULL|'{\"kept\":true}'|2026-03-07T10:00:00.000Z",
       "doc-1|'ACC-SINV-9'|synced|NULL|'Pending'|2026-03-07T10:00:00.000Z,"
       "doc-2|NULL|error|'timeout'|'Pending'|2026-03-07T08:00:00.000Z "
       "doc-1|'ACC-SINV-9'|synced|2026-03-07T10:00:00.000Z,doc-2|NULL|error|2026-03-07T08:00:00.000Z "
       "doc-1|synced|'2026-03-07T10:00:00.000Z',doc-2|error|NULL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    db.execute_batch("SAVEPOINT each");
    ASSERT_TRUE(record_branch_event_synced(db, "ev-1", "doc-1", c.answer, at(10, 0)));
    EXPECT_EQ(std::get<0>(*db.query_row<std::string>(
                  "SELECT status || '|' || quote(erp_name) || '|' || quote(erp_modified) || '|' || "
                  "quote(totals_json) || '|' || quote(fawtara_status) || '|' || quote(error_code) || '|' || "
                  "quote(error_message) || '|' || quote(retryable) || '|' || quote(result_json) || '|' || "
                  "updated_at FROM branch_event")),
              c.event);
    // The parts differ by table: invoices show name, error and fawtara status, shifts the name and
    // time, and receipts just their state and synced_at.
    EXPECT_EQ(std::get<0>(*db.query_row<std::string>(
                  "SELECT (SELECT group_concat(local_id || '|' || quote(erp_name) || '|' || sync_state || '|' || "
                  "quote(sync_error) || '|' || quote(fawtara_status) || '|' || updated_at, ',') FROM "
                  "branch_invoice) || ' ' || (SELECT group_concat(local_id || '|' || quote(erp_name) || '|' || "
                  "sync_state || '|' || updated_at, ',') FROM branch_shift) || ' ' || (SELECT "
                  "group_concat(local_id || '|' || sync_state || '|' || quote(synced_at), ',') FROM "
                  "branch_receipt)")),
              c.copies);
    db.execute_batch("ROLLBACK TO each; RELEASE each");
  }
}

// Without the branch tables' module there is no column for kept results;
// an answer without one is recorded all the same.
TEST_F(BranchEventStatus, SyncedAnswerKeepsWhenAReceiptWasFirstSynced) {
  // The first sync comes from a plain status change and the second from an answer, so the two
  // functions must agree on keeping the earlier time, 09:00.
  ASSERT_TRUE(set_branch_event_status(db, "ev-1", "doc-1", SyncState::synced, std::nullopt, at(9, 0)));
  ASSERT_TRUE(record_branch_event_synced(
      db, "ev-1", "doc-1",
      {.erp_name = "ACC-PAY-1", .modified = std::nullopt, .totals = std::nullopt, .fawtara_status = std::nullopt},
      at(10, 0)));
  const auto synced_at = db.query_row<std::string>("SELECT synced_at FROM branch_receipt WHERE local_id = 'doc-1'");
  EXPECT_EQ(std::get<0>(*synced_at), "2026-03-07T09:00:00.000Z");
}

}  // namespace
}  // namespace pos
