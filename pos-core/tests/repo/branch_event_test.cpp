/*
 * Checks that a status change on an event held by the hub also reaches the branch copies of its
 * document, in the invoice, shift and receipt tables. SetUp plants everything in the error state
 * at 08:00, the call under test runs at 10:00 or later, and rows() flattens all four tables into
 * one string. Comparing that whole string proves both what moved and what stayed.
 */
#include "pos-core/src/repo/branch_event.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "pos-core/tests/support/outbox_fixture.hpp"

namespace pos {
namespace {

using testing::at;

// A terminal's event held by the hub, with the branch copies of two
// documents; only "doc-1" is the event's.
class BranchEventStatus : public testing::OutboxTest {
 protected:
  void SetUp() override {
    db.execute(
        "INSERT INTO branch_event (event_id, device_id, aggregate_type, local_id, sequence_no, payload_hash, status, "
        "error_message, received_at, updated_at) VALUES ('ev-1', 'term-1', 'Sales Invoice', 'doc-1', 4, 'h', "
        "'error', 'timeout', '2026-03-07T08:00:00.000Z', '2026-03-07T08:00:00.000Z')");
    // Both documents come from the same device and start out alike, differing only in local_id. An
    // update that matched on the device alone would therefore change doc-2 and fail the
    // comparison.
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
      // synced_at is left unset, so a later value can only come from the call under test.
      db.execute(
          "INSERT INTO branch_receipt (local_id, device_id, amount_minor, sync_state, created_at, updated_at) "
          "VALUES (?1, 'term-1', 100, 'error', '2026-03-07T08:00:00.000Z', '2026-03-07T08:00:00.000Z')",
          local_id);
    }
  }

  // Four groups separated by spaces: event, invoices, shifts, receipts. quote() keeps NULL
  // visible; without it a NULL would empty the row's text, and group_concat would skip that row.
  // Receipts show synced_at where the other groups show updated_at.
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
  // queued is stored as at_hub, while blocked and synced keep their own words. The message is
  // replaced each time, so passing none clears the old "timeout" from both event and invoice. Only
  // synced fills the receipt's synced_at.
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
    // The savepoint lets each case start from the rows SetUp planted. ROLLBACK TO undoes the
    // changes but leaves the savepoint open, so RELEASE is needed to end it before the next pass.
    db.execute_batch("SAVEPOINT each");
    ASSERT_TRUE(set_branch_event_status(db, "ev-1", "doc-1", c.state, c.message, at(10, 0)));
    EXPECT_EQ(rows(), c.rows);
    db.execute_batch("ROLLBACK TO each; RELEASE each");
  }
}

// Reporting the same event as synced again is accepted, but the 11:00 call must not move the
// receipt's 10:00. The first sync time is written once and then kept.
TEST_F(BranchEventStatus, AReceiptKeepsTheTimeItWasFirstSynced) {
  ASSERT_TRUE(set_branch_event_status(db, "ev-1", "doc-1", SyncState::synced, std::nullopt, at(10, 0)));
  ASSERT_TRUE(set_branch_event_status(db, "ev-1", "doc-1", SyncState::synced, std::nullopt, at(11, 0)));
  const auto synced_at = db.query_row<std::string>("SELECT synced_at FROM branch_receipt WHERE local_id = 'doc-1'");
  EXPECT_EQ(std::get<0>(*synced_at), "2026-03-07T10:00:00.000Z");
}

}  // namespace
}  // namespace pos
