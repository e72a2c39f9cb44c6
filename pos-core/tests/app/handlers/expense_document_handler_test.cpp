/*
 * Follows one stored expense through the expense push handler: applying ERP answers, marking sync
 * states and querying the outbox for its events. An answer touches two separate things, the sync
 * state, which depends on whether other changes of the expense still wait, and the booking, which
 * depends on the answer's content. The fixture inserts the expense with a draft booking and an old
 * error, so tests can tell kept values from replaced ones. Warnings are read from a log capture
 * opened for one case at a time.
 */
#include "pos-core/src/app/handlers/expense_document_handler.hpp"

#include <memory>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"

namespace pos::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class ExpenseKind : public OutboxTest {
 protected:
  // The row has no ERP name, and its updated_at is the placeholder 'u', so any write that stamps
  // the row shows up in expense_row.
  ExpenseKind() {
    db.execute(
        "INSERT INTO pos_expense (local_id, shift_local_id, business_date, user, mode_of_payment, currency, "
        "currency_precision, net_minor, tax_minor, total_minor, lines_json, taxes_json, booking, booking_error, "
        "sync_state, created_at, updated_at) VALUES ('exp-1', 'sh-1', '2026-03-07', 'amal', 'Cash', 'JOD', 3, "
        "1000, 160, 1160, '[]', '[]', 'Draft', 'No cost centre', 'queued', 'c', 'u')");
  }

  // erp_name|booking|booking_error|sync_state|sync_error|updated_at
  std::string expense_row() {
    return std::get<0>(*db.query_row<std::string>(
        "SELECT quote(erp_name) || '|' || quote(booking) || '|' || quote(booking_error) || '|' || sync_state || "
        "'|' || quote(sync_error) || '|' || updated_at FROM pos_expense WHERE local_id = 'exp-1'"));
  }

  // The aggregate type matters as much as the id: the outbox queries match both, so an event of
  // another type is not counted for the expense.
  Seed expense_event(std::string event_id, std::string state, std::string local_id = "exp-1") {
    return {.event_id = std::move(event_id),
            .state = std::move(state),
            .aggregate_type = "POS Expense",
            .local_id = std::move(local_id)};
  }

  // With nullopt the record carries the ERP name and no result. Otherwise the text must be valid
  // JSON, since value() is called on the parse result.
  static AnswerRecord answer(std::optional<std::string_view> result) {
    AnswerRecord record;
    record.erp_name = "EXP-0001";
    if (result) record.result = parse_json(*result).value();
    return record;
  }

  const ExpensePushHandler handler{std::make_shared<CoreExpenseHost>()};
};

// The expense counts as synced once none of its changes is waiting. With e1 done and e2 pending,
// the answer stores the ERP name and the new time but keeps the state queued; marking it synced
// here would hide the unsent e2. After e2 is done, the same answer turns it to synced.
TEST_F(ExpenseKind, AnswerLeavesTheExpenseQueuedWhileAnotherChangeWaits) {
  seed(expense_event("e1", "leased"));
  seed(expense_event("e2", "pending"));
  db.execute("UPDATE sync_outbox SET state = 'done' WHERE event_id = 'e1'");
  ASSERT_TRUE(handler.apply_answer(db, "exp-1", answer(std::nullopt), at(10, 0)));
  EXPECT_EQ(expense_row(), "'EXP-0001'|'Draft'|'No cost centre'|queued|NULL|2026-03-07T10:00:00.000Z");

  db.execute("UPDATE sync_outbox SET state = 'done' WHERE event_id = 'e2'");
  ASSERT_TRUE(handler.apply_answer(db, "exp-1", answer(std::nullopt), at(10, 5)));
  EXPECT_EQ(expense_row(), "'EXP-0001'|'Draft'|'No cost centre'|synced|NULL|2026-03-07T10:05:00.000Z");
}

// A usable status replaces booking and error together, so a status alone clears the old error.
// Without a status both columns stay, even if an error text came along; that text is then just
// logged. Texts are trimmed, numbers are turned to text (2.50 gives 2.5), and blanks, false,
// arrays and objects count as absent.
TEST_F(ExpenseKind, AnswerReplacesTheBookingOnlyWithAStatus) {
  const struct {
    std::string name;
    std::optional<std::string> result;
    std::string booking;  // booking|booking_error afterwards
    bool warned;
  } cases[] = {
      {"no result", std::nullopt, "'Draft'|'No cost centre'", false},
      {"no expense member", R"({"name":"EXP-0001"})", "'Draft'|'No cost centre'", false},
      {"status alone clears the error", R"({"expense":{"status":" Booked "}})", "'Booked'|NULL", false},
      {"error without status only warns", R"({"expense":{"posting_error":"Closed period"}})",
       "'Draft'|'No cost centre'", true},
      {"both", R"({"expense":{"status":"Failed","posting_error":" Closed period "}})", "'Failed'|'Closed period'",
       true},
      {"a number is its shortest text", R"({"expense":{"status":2.50}})", "'2.5'|NULL", false},
      {"blank, false and objects are absent", R"({"expense":{"status":"  ","posting_error":false}})",
       "'Draft'|'No cost centre'", false},
      {"a status that is an object", R"({"expense":{"status":{"a":1},"posting_error":[1]}})",
       "'Draft'|'No cost centre'", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts back the values an earlier case may have replaced. The sync state needs no reset,
    // because no event is queued and each answer ends in synced.
    db.execute("UPDATE pos_expense SET booking = 'Draft', booking_error = 'No cost centre', erp_name = NULL");
    const LogCapture log;
    ASSERT_TRUE(handler.apply_answer(db, "exp-1", answer(c.result), at(10, 0)));
    EXPECT_EQ(expense_row(), "'EXP-0001'|" + c.booking + "|synced|NULL|2026-03-07T10:00:00.000Z");
    if (c.warned) {
      // ElementsAre with one matcher also demands that nothing else was logged.
      EXPECT_THAT(log.lines(), ElementsAre(HasSubstr("warning ERPNext did not book the expense: Closed period")));
      EXPECT_THAT(log.lines()[0], HasSubstr("exp-1"));
    } else {
      EXPECT_THAT(log.lines(), IsEmpty());
    }
  }
}

// Just the blocked state is logged as a refusal; error, at_hub and refused are stored silently,
// with or without a message. When blocked comes without a message, the log falls back to the word
// "refused" while the column stays NULL. Booking and booking error are not touched by any of the
// five cases.
TEST_F(ExpenseKind, MarkingAStateLeavesTheBookingAndWarnsOfARefusal) {
  const struct {
    SyncState state;
    std::optional<std::string_view> message;
    std::string row;
    std::optional<std::string> warning;
  } cases[] = {
      {SyncState::blocked, std::nullopt, "blocked|NULL", "warning expense refused: refused"},
      {SyncState::blocked, "Account is frozen", "blocked|'Account is frozen'",
       "warning expense refused: Account is frozen"},
      {SyncState::error, "Timed out", "error|'Timed out'", std::nullopt},
      {SyncState::at_hub, std::nullopt, "at_hub|NULL", std::nullopt},
      {SyncState::refused, "Voided", "refused|'Voided'", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    const LogCapture log;
    ASSERT_TRUE(handler.set_sync_state(db, "exp-1", c.state, c.message, at(11, 0)));
    EXPECT_EQ(expense_row(), "NULL|'Draft'|'No cost centre'|" + c.row + "|2026-03-07T11:00:00.000Z");
    if (c.warning) {
      // Fatal on purpose, as the next lines index the first entry.
      ASSERT_EQ(log.lines().size(), 1u);
      EXPECT_THAT(log.lines()[0], HasSubstr(*c.warning));
      EXPECT_THAT(log.lines()[0], HasSubstr("exp-1"));
    } else {
      EXPECT_THAT(log.lines(), IsEmpty());
    }
  }
}

// The two queries answer different questions. The count takes pending, leased and retry, so e3, e4
// and e5 give 3, while the blocked e2 and the done e1 are left out. The other query looks at the
// newest event and returns it if it is open.
TEST_F(ExpenseKind, OutboxQueriesOfOneExpense) {
  EXPECT_EQ(pending_expense_events(db, "exp-1"), 0);
  EXPECT_EQ(latest_open_expense_event(db, "exp-1"), std::nullopt);

  seed(expense_event("e1", "done"));
  EXPECT_EQ(latest_open_expense_event(db, "exp-1"), std::nullopt);
  seed(expense_event("e2", "blocked"));
  seed(expense_event("e3", "pending"));
  seed(expense_event("e4", "leased"));
  seed(expense_event("e5", "retry"));
  seed(expense_event("other", "pending", "exp-2"));
  seed({.event_id = "inv", .local_id = "exp-1"});  // a sales invoice under the same id
  EXPECT_EQ(pending_expense_events(db, "exp-1"), 3);
  const auto latest = latest_open_expense_event(db, "exp-1");
  // Two layers are checked: the query must have succeeded, and it must have found an event.
  ASSERT_TRUE(latest && *latest);
  EXPECT_EQ((*latest)->event_id, "e5");
  EXPECT_EQ((*latest)->state, OutboxState::retry);

  // A newer done event hides the open ones behind it: e5 still waits in retry, yet the result is
  // empty.
  seed(expense_event("e6", "done"));
  EXPECT_EQ(latest_open_expense_event(db, "exp-1"), std::nullopt);
}

}  // namespace
}  // namespace pos::testing
