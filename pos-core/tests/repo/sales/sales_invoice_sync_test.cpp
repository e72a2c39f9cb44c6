/*
 * Covers what happens to stored documents once the back office has answered: marking invoices as
 * synced, moving account receipts between sync states, and storing and scheduling e-invoice
 * checks. Marking an invoice also updates the branch_invoice row with the same local id, if there
 * is one, though the two treat a missing e-invoice status differently. Throughout, synced_at keeps
 * the first success while updated_at follows each change. Clock times are passed in, so expected
 * timestamps are exact.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"

namespace pos {
namespace {

using testing::at;
using Text = std::optional<std::string>;

// A failed ASSERT_TRUE leaves only this helper, before the commit, and the calling test goes on;
// the message therefore has to tell what went wrong.
void store(Connection& db, const NewSalesInvoice& sale) {
  Transaction transaction(db, TransactionKind::immediate);
  const auto stored = insert_sales_invoice(db, sale, at(9, 0));
  ASSERT_TRUE(stored) << stored.error().message;
  transaction.commit();
}

// Adds the hub-side copy of an invoice. It must share the local id of the till's invoice, as that
// is what links the two.
void seed_branch_invoice(Connection& db, const std::string& local_id, Text fawtara_status) {
  db.execute(
      "INSERT INTO branch_invoice (local_id, device_id, offline_number, currency, grand_total, rounded_total, "
      "posting_date, posting_time, sync_state, fawtara_status, payload_json, created_at, updated_at) "
      "VALUES (?1, 'dev-2', 'T2-1', 'JOD', '3.5', '3.5', '2026-03-07', '12:00:00', 'at_hub', ?2, '{}', 'x', 'x')",
      local_id, fawtara_status);
}

TEST(SalesInvoiceSync, SyncedAnswerRecordsTheServerSideAndKeepsTheFirstSyncTime) {
  Connection db = testing::core_connection(at(8, 0));
  store(db, testing::plain_sale("inv-1", "T1-1"));
  seed_branch_invoice(db, "inv-1", "Accepted");
  // Starting from a failed attempt shows that success also clears the old error text.
  db.execute("UPDATE sales_invoice SET sync_state = 'error', sync_error = 'timeout', fawtara_status = 'Pending'");

  ASSERT_TRUE(mark_sales_invoice_synced(db, "inv-1",
                                        {.erp_name = "ACC-SINV-0001",
                                         .server_grand_total = 3500,
                                         .server_rounded_total = 3500,
                                         .server_modified = "2026-03-07 12:31:00.123",
                                         .fawtara_status = std::nullopt},
                                        at(12, 31)));
  // The second answer brings no totals, and they are overwritten rather than kept: the 3500 from
  // the first becomes NULL.
  ASSERT_TRUE(
      mark_sales_invoice_synced(db, "inv-1", {.erp_name = "ACC-SINV-0001", .fawtara_status = "Submitted"}, at(13, 0)));

  // updated_at has moved to 13:00 with the second answer, while synced_at still holds 12:31 from
  // the first.
  EXPECT_EQ((db.query_row<Text, std::optional<std::int64_t>, std::string, Text, Text, std::string, std::string>(
                "SELECT erp_name, server_grand_total_minor, sync_state, sync_error, fawtara_status, updated_at, "
                "synced_at FROM sales_invoice")),
            std::make_tuple(Text("ACC-SINV-0001"), std::optional<std::int64_t>(), std::string("synced"), Text(),
                            Text("Submitted"), std::string("2026-03-07T13:00:00.000Z"),
                            std::string("2026-03-07T12:31:00.000Z")));
  EXPECT_EQ((db.query_row<Text, std::string, Text>("SELECT erp_name, sync_state, fawtara_status FROM branch_invoice")),
            std::make_tuple(Text("ACC-SINV-0001"), std::string("synced"), Text("Submitted")));
}

TEST(SalesInvoiceSync, AnswerWithoutEinvoiceStatusClearsItOnlyOnTheTillsCopy) {
  Connection db = testing::core_connection(at(8, 0));
  store(db, testing::plain_sale("inv-1", "T1-1"));
  seed_branch_invoice(db, "inv-1", "Accepted");
  db.execute("UPDATE sales_invoice SET fawtara_status = 'Accepted'");

  ASSERT_TRUE(mark_sales_invoice_synced(db, "inv-1", {.erp_name = "ACC-SINV-0001"}, at(12, 31)));
  // An id that matches no row is not an error, so success does not prove that an invoice was
  // updated.
  ASSERT_TRUE(mark_sales_invoice_synced(db, "no-such-invoice", {.erp_name = "ACC-SINV-0002"}, at(12, 31)));

  // Without a status in the answer the till's copy is set to NULL, but the branch copy keeps
  // Accepted.
  EXPECT_EQ(std::get<0>(*db.query_row<Text>("SELECT fawtara_status FROM sales_invoice")), std::nullopt);
  EXPECT_EQ(std::get<0>(*db.query_row<Text>("SELECT fawtara_status FROM branch_invoice")), Text("Accepted"));
}

TEST(SalesInvoiceSync, ErpNameIsNoneUntilSyncedAndForAnUnknownInvoice) {
  Connection db = testing::core_connection(at(8, 0));
  store(db, testing::plain_sale("inv-1", "T1-1"));
  EXPECT_EQ(sales_invoice_erp_name(db, "inv-1").value(), Text());
  ASSERT_TRUE(mark_sales_invoice_synced(db, "inv-1", {.erp_name = "ACC-SINV-0001"}, at(12, 31)));
  EXPECT_EQ(sales_invoice_erp_name(db, "inv-1").value(), Text("ACC-SINV-0001"));
  // An unknown invoice gives the same empty success as one not yet synced, so this call cannot
  // tell the two apart.
  EXPECT_EQ(sales_invoice_erp_name(db, "inv-2").value(), Text());
}

TEST(SalesInvoiceSync, AccountReceiptStatesSetTheSyncTimeOnce) {
  Connection db = testing::core_connection(at(8, 0));
  db.execute(
      "INSERT INTO account_receipt (local_id, shift_local_id, customer_key, customer_name, mode_of_payment, "
      "amount_minor, currency_precision, created_at, updated_at) "
      "VALUES ('rc-1', 'sh-1', 'C-1', 'Rana', 'Cash', 5000, 3, 'x', 'x')");
  using Row = std::tuple<std::string, Text, std::string, Text>;
  // Reads without a WHERE because the table holds a single receipt.
  const auto row = [&] {
    return *db.query_row<std::string, Text, std::string, Text>(
        "SELECT sync_state, sync_error, updated_at, synced_at FROM account_receipt");
  };

  // A failed attempt records its message and moves updated_at, but must not set synced_at.
  ASSERT_TRUE(set_account_receipt_sync_state(db, "rc-1", SyncState::error, "Server unreachable", at(10, 0)));
  EXPECT_EQ(row(), Row("error", "Server unreachable", "2026-03-07T10:00:00.000Z", std::nullopt));
  ASSERT_TRUE(set_account_receipt_sync_state(db, "rc-1", SyncState::synced, std::nullopt, at(11, 0)));
  ASSERT_TRUE(set_account_receipt_sync_state(db, "rc-1", SyncState::synced, std::nullopt, at(12, 0)));
  // The repeat at 12:00 moves updated_at only; synced_at stays at 11:00, and the error text from
  // the first attempt is gone.
  EXPECT_EQ(row(), Row("synced", std::nullopt, "2026-03-07T12:00:00.000Z", "2026-03-07T11:00:00.000Z"));
  ASSERT_TRUE(set_account_receipt_sync_state(db, "rc-1", SyncState::refused, "No such customer", at(13, 0)));
  // Even a later refusal leaves the time of the first sync in place.
  EXPECT_EQ(row(), Row("refused", "No such customer", "2026-03-07T13:00:00.000Z", "2026-03-07T11:00:00.000Z"));
}

// Gives every invoice the same earlier status, document id and check time, so whatever differs
// after a call was written by that call.
class EinvoiceStatuses : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int n = 1; n <= 4; ++n) {
      store(db, testing::plain_sale("inv-" + std::to_string(n), "T1-" + std::to_string(n)));
    }
    db.execute(
        "UPDATE sales_invoice SET fawtara_status = 'Submitted', fawtara_document_id = 'doc-old', "
        "fawtara_checked_at = '2026-03-06T10:00:00.000Z'");
  }

  using Row = std::tuple<Text, Text, Text>;
  Row row(const std::string& local_id) {
    return *db.query_row<Text, Text, Text>(
        "SELECT fawtara_status, fawtara_document_id, fawtara_checked_at FROM sales_invoice WHERE local_id = ?1",
        local_id);
  }

  Connection db = testing::core_connection(at(8, 0));
};

TEST_F(EinvoiceStatuses, AnsweredAndUnansweredDocumentsAllGetTheCheckTime) {
  const std::vector<std::string> asked = {"inv-1", "inv-2", "inv-3"};
  // The second answer has neither status nor document id: it must leave both stored values alone
  // and move just the check time, exactly as for inv-3, which has no answer.
  const std::vector<FawtaraStatusRecord> answers = {
      {"inv-1", std::nullopt, "Accepted", "doc-1"},
      {"inv-2", std::nullopt, std::nullopt, std::nullopt},
      {"inv-1", std::nullopt, "Rejected", "doc-9"},  // only the first answer counts
      {"inv-4", std::nullopt, "Accepted", "doc-4"},  // not asked about
  };
  // 14:00:05 plus 250 ms; the fraction has to reach the stored check time.
  ASSERT_TRUE(apply_einvoice_statuses(db, asked, answers, at(14, 0, 5, 250)));

  const Text checked = "2026-03-07T14:00:05.250Z";
  EXPECT_EQ(row("inv-1"), Row("Accepted", "doc-1", checked));
  EXPECT_EQ(row("inv-2"), Row("Submitted", "doc-old", checked));
  EXPECT_EQ(row("inv-3"), Row("Submitted", "doc-old", checked));
  EXPECT_EQ(row("inv-4"), Row("Submitted", "doc-old", "2026-03-06T10:00:00.000Z"));
}

TEST_F(EinvoiceStatuses, AFailingUpdateRollsBackTheWholeCheck) {
  db.execute_batch(
      "CREATE TRIGGER refuse_inv_2 BEFORE UPDATE ON sales_invoice WHEN old.local_id = 'inv-2' "
      "BEGIN SELECT RAISE(ABORT, 'inv-2 is locked'); END");
  const std::vector<std::string> asked = {"inv-1", "inv-2"};
  // inv-2 has no answer but was asked about, so it is still updated and hits the trigger, after
  // inv-1 has already been changed to Accepted.
  const std::vector<FawtaraStatusRecord> answers = {{"inv-1", std::nullopt, "Accepted", "doc-1"}};

  const Result<void> applied = apply_einvoice_statuses(db, asked, answers, at(14, 0));
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error(), CoreError::database("database error: inv-2 is locked"));
  EXPECT_EQ(row("inv-1"), Row("Submitted", "doc-old", "2026-03-06T10:00:00.000Z"));
  // The failed batch must also end its transaction, or the next one on this connection could not
  // begin.
  EXPECT_FALSE(db.in_transaction());
}

TEST_F(EinvoiceStatuses, DueListTakesRecentUnfinishedSyncedDocumentsLeastRecentlyCheckedFirst) {
  // The text is the cut-off for the last check and the instant is the current time, from which the
  // oldest accepted posting date follows.
  auto due = [&] { return invoices_due_for_einvoice_check(db, "2026-03-07T09:00:00.000Z", at(12, 0)).value(); };
  EXPECT_TRUE(due().empty()) << "no device row: this till issues no e-invoices";
  db.execute(
      "INSERT INTO device_profile (id, device_id, fawtara, created_at, updated_at) VALUES (1, 'd', 1, 'x', 'x')");
  // The new invoices have no e-invoice status or check time yet, unlike the ones from SetUp; the
  // updates below set up one reason each for being listed or left out.
  for (int n = 5; n <= 9; ++n) store(db, testing::plain_sale("inv-" + std::to_string(n), "T1-" + std::to_string(n)));
  db.execute_batch(R"sql(
    UPDATE sales_invoice SET sync_state = 'synced';
    UPDATE sales_invoice SET fawtara_checked_at = '2026-03-07T08:00:00.000Z' WHERE local_id = 'inv-2';
    UPDATE sales_invoice SET fawtara_checked_at = '2026-03-07T09:00:00.000Z' WHERE local_id = 'inv-3';
    UPDATE sales_invoice SET fawtara_status = 'Accepted' WHERE local_id = 'inv-4';
    UPDATE sales_invoice SET fawtara_checked_at = NULL, fawtara_status = NULL WHERE local_id IN ('inv-5', 'inv-6');
    UPDATE sales_invoice SET posting_date = '2026-02-21' WHERE local_id = 'inv-6';
    UPDATE sales_invoice SET posting_date = '2026-02-20', fawtara_checked_at = NULL WHERE local_id = 'inv-7';
    UPDATE sales_invoice SET sync_state = 'queued', fawtara_checked_at = NULL WHERE local_id = 'inv-8';
    UPDATE sales_invoice SET fawtara_status = 'Rejected', fawtara_checked_at = NULL WHERE local_id = 'inv-9';
  )sql");
  // Never checked invoices come first, then inv-1, last checked the day before, then inv-2 at
  // 08:00. inv-3 was checked exactly at the cut-off and is not due. A posting date of 02-21, 14
  // days before 03-07, still counts; 02-20 does not. Accepted, Rejected and queued invoices are
  // left out, while one without any status is due.
  EXPECT_EQ(due(), (std::vector<std::string>{"inv-5", "inv-6", "inv-1", "inv-2"}));
  // The same rows gave four results a moment ago, so the empty list can only come from the device
  // setting.
  db.execute("UPDATE device_profile SET fawtara = 0");
  EXPECT_TRUE(due().empty());
}

}  // namespace
}  // namespace pos
