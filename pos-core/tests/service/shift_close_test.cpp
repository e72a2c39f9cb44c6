/*
 * Closes shifts with fixed amounts on a registered till and checks the payment rows, the shift
 * row, the queued document, the audit event and the returned summary. The fixture opens a shift at
 * 150.00; a test then adds sales with sale(), or other rows by SQL, and calls close(). Results are
 * read back over separate connections, so they show what was really committed. The tests of
 * refused and failing closes dump the tables before and after to show that nothing was left
 * behind.
 */
#include "pos-core/src/service/shift_close.hpp"

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/src/service/shifts.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/registered_till.hpp"
#include "pos-core/tests/support/session_till.hpp"
#include "pos-core/tests/support/table_dump.hpp"

namespace pos {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Cash and Card, at two places.
constexpr std::string_view kProfile =
    R"({"device":{"device_id":"DEV-0007"},"profile":{"name":"Main Street POS","company":"Tovira Foods",)"
    R"("warehouse":"Stores - TF","selling_price_list":"Standard Selling","currency":"JOD","currency_precision":2},)"
    R"("company":{"name":"Tovira Foods"},"payment_methods":[{"mode_of_payment":"Cash","type":"Cash"},)"
    R"({"mode_of_payment":"Card","type":"Bank"}]})";

// Keeps the order of the list, so the comparisons check the order of the modes as well as their
// amounts.
Pairs amounts(const std::vector<ShiftAmount>& list) {
  Pairs out;
  for (const ShiftAmount& entry : list) out.emplace_back(entry.mode_of_payment, entry.amount);
  return out;
}

// A registered till on a database file with a shift opened at 150.00 (PIN
// sign-in off: the till's ERP user is the cashier).
class CloseShiftTest : public ::testing::Test {
 protected:
  // Registers the till before opening it, and opens the shift last because open_shift works on
  // till.app.
  void SetUp() override {
    Connection db = till.look();
    testing::register_till(db, kProfile, testing::at(8, 0));
    till.open();
    shift = open_shift(*till.app, "150").value();
  }
  // A sale of the open shift paid in one mode.
  void sale(std::string_view local_id, std::string_view mode, std::string_view amount) {
    NewSalesInvoice invoice = testing::plain_sale(local_id, fmt::format("T1-{}", local_id));
    invoice.currency_precision = 2;
    // Sets only these totals; total and net_total stay as plain_sale made them.
    invoice.rounded_total = invoice.grand_total = invoice.paid_amount = testing::dec(amount);
    invoice.change_amount = testing::dec("0");
    invoice.shift_local_id = shift.local_id;
    invoice.payments = {NewInvoicePayment{.mode_of_payment = std::string(mode),
                                          .payment_type = std::string(mode),
                                          .amount = testing::dec(amount),
                                          .tendered = testing::dec(amount)}};
    Connection db = till.look();
    Transaction transaction(db, TransactionKind::immediate);
    ASSERT_TRUE(insert_sales_invoice(db, invoice, testing::at(9, 0)));
    // The close works over another connection and sees the sale only once it is committed.
    transaction.commit();
  }
  // Hands the counts over in the given order and untrimmed, so a test can check how the close
  // treats padded, repeated or unknown modes.
  Result<ShiftSummaryView> close(const Pairs& counts, std::optional<std::string_view> notes = std::nullopt) {
    std::vector<CountedAmount> counted;
    for (const auto& [mode, amount] : counts) counted.push_back({.mode_of_payment = mode, .amount = amount});
    return close_shift(*till.app, counted, notes, std::nullopt);
  }
  // Gives the first column of the first row as text. The query must yield a row and a value that
  // is not NULL, which is why callers wrap nullable columns in quote().
  std::string text(std::string_view sql) {
    Connection db = till.look();
    return std::get<0>(*db.query_row<std::string>(sql));
  }
  JsonValue payload() {
    return parse_json(text("SELECT payload_json FROM sync_outbox WHERE aggregate_type = 'Tovira POS Shift'")).value();
  }
  std::vector<std::tuple<std::int64_t, std::string, std::int64_t, std::int64_t>> payment_rows() {
    Connection db = till.look();
    return db.query<std::int64_t, std::string, std::int64_t, std::int64_t>(
        "SELECT idx, mode_of_payment, expected_minor, counted_minor FROM shift_payment ORDER BY idx");
  }

  testing::SessionTill till;
  // The summary as it was at opening. Its local_id ties the rows a test writes to the shift; the
  // other fields do not follow later changes.
  ShiftSummaryView shift;
};

// Cash is expected at 150.00 + 40.00 + 20.00 = 210.00, so a count of 200.00 leaves -10.00. The
// rows hold minor units, 21000 and 20000.
TEST_F(CloseShiftTest, StoresTheCountsClosesTheShiftAndQueuesItsDocument) {
  sale("a", "Cash", "40");
  sale("b", "Cash", "20");
  // The 250 milliseconds tell two time formats apart: the shift row and the summary keep them,
  // while the document gives whole seconds.
  till.clock->advance(std::chrono::hours(8) + std::chrono::milliseconds(250));
  // The mode is matched once trimmed; Card, with nothing expected, is left uncounted.
  const ShiftSummaryView closed = close({{" Cash ", "200"}}, "  Till short  ").value();

  EXPECT_EQ(payment_rows(), (std::vector<std::tuple<std::int64_t, std::string, std::int64_t, std::int64_t>>{
                                {1, "Cash", 21000, 20000}, {2, "Card", 0, 0}}));
  // In SQL a NULL makes a whole || chain NULL, so sync_error goes through quote() and shows up as
  // the text NULL.
  EXPECT_EQ(text("SELECT status || '|' || closed_at || '|' || notes || '|' || sync_state || '|' || "
                 "quote(sync_error) FROM shift"),
            "closed|2026-03-07T17:00:00.250Z|Till short|queued|NULL");

  const JsonValue document = payload();
  // Card has a stored row but no entry here, as nothing was expected, counted or received in it.
  // Cash shows paid_out even at zero, yet has no received key without a receipt.
  EXPECT_EQ(write_json(document.member_or_null("payments")),
            R"([{"counted":"200.00","difference":"-10.00","expected":"210.00","mode_of_payment":"Cash",)"
            R"("paid_out":"0.00"}])");
  EXPECT_EQ(document.member_or_null("opened_at").as_string(), "2026-03-07T09:00:00Z");
  EXPECT_EQ(document.member_or_null("closed_at").as_string(), "2026-03-07T17:00:00Z");
  EXPECT_EQ(write_json(document.member_or_null("invoice_local_ids")), R"(["a","b"])");
  EXPECT_EQ(document.member_or_null("notes").as_string(), "Till short");
  EXPECT_EQ(document.member_or_null("opening_float").as_string(), "150.00");
  EXPECT_EQ(document.member_or_null("sales_count").number_literal(), "2");
  EXPECT_EQ(document.member_or_null("net_total").as_string(), "60.00");
  // With no sale on account and no receipt, the key is left out rather than written with zeros.
  EXPECT_EQ(document.find("on_account"), nullptr);
  EXPECT_EQ(write_json(document.member_or_null("store_controls")),
            R"({"approvals":0,"bill_clears":{"amount":"0.00","count":0},"line_voids":{"amount":"0.00","count":0},)"
            R"("no_sales":0})");
  // The last part is 1 when the queued event points at the shift's own row.
  EXPECT_EQ(text("SELECT label || '|' || operation || '|' || quote(depends_on_event_id) || '|' || "
                 "(aggregate_local_id = (SELECT local_id FROM shift)) FROM sync_outbox"),
            "SH-T1-000001 · Shift · JOD 60.00|submit|NULL|1");
  // Unlike the document, the audit event also lists Card's zero difference. Its event_id must be
  // that of the outbox row, which links the two records.
  EXPECT_EQ(
      text("SELECT actor || '|' || detail_json FROM audit_event WHERE event_type = 'shift_closed'"),
      fmt::format(R"(erp.user|{{"cashier":"erp.user","closed_by":"erp.user",)"
                  R"("difference":{{"Card":"0.00","Cash":"-10.00"}},"event_id":"{}","shift_number":"SH-T1-000001"}})",
                  text("SELECT event_id FROM sync_outbox")));

  EXPECT_TRUE(closed.closed);
  EXPECT_EQ(closed.closed_at, "2026-03-07T17:00:00.250Z");
  EXPECT_EQ(amounts(closed.expected), (Pairs{{"Cash", "210.00"}, {"Card", "0.00"}}));
  EXPECT_EQ(amounts(*closed.counted), (Pairs{{"Cash", "200.00"}, {"Card", "0.00"}}));
  EXPECT_EQ(amounts(*closed.difference), (Pairs{{"Cash", "-10.00"}, {"Card", "0.00"}}));
  EXPECT_EQ(closed.sync_state, SyncState::queued);
  // What the close answered is what the shift reads as afterwards.
  Connection db = till.look();
  // list_shifts builds its summary from the database, so this fails if the close returns a value
  // that it did not store.
  EXPECT_EQ(list_shifts(db, 1).value(), std::vector<ShiftSummaryView>{closed});

  const auto again = close({{"Cash", "0"}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "No shift is open");
}

TEST_F(CloseShiftTest, PaidOutsReceiptsAndNegativeCountsReachTheDocumentAndTheSummary) {
  {
    Connection db = till.look();
    db.execute(
        "INSERT INTO shift_paid_out (local_id, shift_local_id, mode_of_payment, amount_minor, currency_precision, "
        "cancelled, created_at, updated_at) VALUES ('p1', ?1, 'Cash', 15000, 2, 0, 't', 't')",
        shift.local_id);
    db.execute(
        "INSERT INTO account_receipt (local_id, shift_local_id, customer_key, customer_name, mode_of_payment, "
        "amount_minor, currency_precision, created_at, updated_at) VALUES ('r1', ?1, 'c', 'Rana', 'Card', 3000, 2, "
        "'t', 't')",
        shift.local_id);
  }
  // The paid-out empties the drawer, yet the cash mode must still be counted.
  const auto uncounted = close({{"Card", "-5"}});
  // The refused attempt leaves the shift open, which is what lets the next close succeed.
  ASSERT_FALSE(uncounted);
  EXPECT_EQ(uncounted.error().message, "Enter the counted amount for Cash");
  // Card may be counted below zero; the receipt in Card is not expected there.
  const ShiftSummaryView closed = close({{"Card", "-5"}, {"Cash", "0"}}).value();
  EXPECT_EQ(payment_rows(), (std::vector<std::tuple<std::int64_t, std::string, std::int64_t, std::int64_t>>{
                                {1, "Cash", 0, 0}, {2, "Card", 0, -500}}));
  const JsonValue document = payload();
  // Cash comes with paid_out and without received, Card the other way round: Card is not
  // cash-type, and only Card had a receipt.
  EXPECT_EQ(write_json(document.member_or_null("payments")),
            R"([{"counted":"0.00","difference":"0.00","expected":"0.00","mode_of_payment":"Cash",)"
            R"("paid_out":"150.00"},{"counted":"-5.00","difference":"-5.00","expected":"0.00",)"
            R"("mode_of_payment":"Card","received":"30.00"}])");
  // One receipt is enough to bring the on_account part in; the sales and returns beside it are
  // then written as zeros.
  EXPECT_EQ(write_json(document.member_or_null("on_account")),
            R"({"received_amount":"30.00","received_count":1,"returned_amount":"0.00","sales_amount":"0.00",)"
            R"("sales_count":0})");
  EXPECT_EQ(document.member_or_null("expense_count").number_literal(), "1");
  EXPECT_EQ(amounts(closed.paid_out), (Pairs{{"Cash", "150.00"}}));
  EXPECT_EQ(amounts(closed.received), (Pairs{{"Card", "30.00"}}));
  EXPECT_EQ(closed.on_account, (ShiftOnAccount{.sales_count = 0,
                                               .sales_amount = "0.00",
                                               .returned_amount = "0.00",
                                               .received_count = 1,
                                               .received_amount = "30.00"}));
}

// An event counts only if its entity type, its event type and the shift named in its detail all
// fit. The rows below miss one of these at a time, or carry an amount that cannot be read.
TEST_F(CloseShiftTest, SumsTheShiftsStoreControls) {
  {
    Connection db = till.look();
    struct Event {
      const char* type;
      // A format string chosen at run time, hence fmt::runtime below. Doubled braces become single
      // ones, and a text without a placeholder simply ignores the id passed to it.
      const char* detail;  // {} is the shift's local id
    } events[] = {
        {"line_voided", R"({{"shift":"{}","amount":"1.50"}})"},
        {"line_voided", R"({{"shift":"{}","amount":"2.255"}})"},
        {"line_voided", R"({{"shift":"{}","amount":"junk"}})"},
        {"line_voided", R"({{"shift":"{}"}})"},
        {"bill_cleared", R"({{"shift":"{}","amount":"12.00"}})"},
        {"no_sale", R"({{"shift":"{}"}})"},
        {"no_sale", R"({{"shift":"{}"}})"},
        {"approval_used", R"({{"shift":"{}","amount":"99"}})"},
        {"approval_granted", R"({{"shift":"{}"}})"},                // not summed
        {"line_voided", R"({{"shift":"other","amount":"5.00"}})"},  // another shift
        {"line_voided", R"({{"shift":null,"amount":"5.00"}})"},     // no shift open
        {"bill_cleared", R"(not json {})"},                         // names no shift
    };
    for (const Event& event : events) {
      // The event type also serves as the entity id, through ?1 used twice.
      db.execute(
          "INSERT INTO audit_event (event_type, entity_type, entity_id, detail_json, created_at) "
          "VALUES (?1, 'Store Control', ?1, ?2, 't')",
          std::string_view(event.type), fmt::format(fmt::runtime(event.detail), shift.local_id));
    }
    // The same event of another entity is no store control.
    db.execute(
        "INSERT INTO audit_event (event_type, entity_type, entity_id, detail_json, created_at) "
        "VALUES ('no_sale', 'Sales Invoice', 'x', ?1, 't')",
        fmt::format(R"({{"shift":"{}"}})", shift.local_id));
  }
  ASSERT_TRUE(close({{"Cash", "150"}}));
  // 1.50 + 2.255 is written at the shift's two places, ties to even.
  EXPECT_EQ(write_json(payload().member_or_null("store_controls")),
            R"({"approvals":1,"bill_clears":{"amount":"12.00","count":1},"line_voids":{"amount":"3.76","count":4},)"
            R"("no_sales":2})");
}

TEST_F(CloseShiftTest, RefusesBadCountsAndNotesWritingNothing) {
  sale("a", "Cash", "60");
  sale("b", "Card", "25");
  // The exact expected amounts, 150 + 60 in Cash and 25 in Card, so the cases that use it can fail
  // only because of their notes.
  const Pairs both = {{"Cash", "210"}, {"Card", "25"}};
  struct Case {
    // Modes match by exact case once trimmed, so "cash" is unknown and " Card" repeats Card. 1.234
    // has one decimal more than the profile's two.
    Pairs counts;
    // 501 characters are one over the limit. In "a\x01z" the hex escape ends at z, which is no hex
    // digit, so the text is a control character between two letters.
    std::string notes;
    std::string error;
  } cases[] = {
      {{}, "", "Enter the counted amount for Cash"},
      {{{"Cash", "210"}}, "", "Enter the counted amount for Card"},
      {{{"cash", "210"}}, "", "Mode of payment \"cash\" is not used on this POS Profile"},
      {{{"Cash", "-0.01"}}, "", "Counted cash must not be negative"},
      {{{"Card", "1"}, {"Cash", "1"}, {" Card", "2"}}, "", "Card entered twice"},
      {{{"Cash", "1.234"}}, "", "Cash: more than 2 decimals"},
      {{{"Cash", "12a"}}, "", "Cash: invalid number \"12a\""},
      {both, std::string(501, 'x'), "Notes is limited to 500 characters"},
      {both, "a\x01z", "Notes contains invalid characters"},
  };
  Connection db = till.look();
  const std::string before = testing::dump_tables(db);
  for (const Case& c : cases) {
    const auto closed = close(c.counts, c.notes);
    ASSERT_FALSE(closed) << c.error;
    EXPECT_EQ(closed.error().kind, CoreErrorKind::validation) << c.error;
    EXPECT_EQ(closed.error().message, c.error);
  }
  EXPECT_EQ(testing::dump_tables(db), before);

  // 21 counts are refused before the database is read: not even the missing
  // device row is noticed.
  db.execute_batch("ALTER TABLE device_profile RENAME TO device_profile_gone");
  // Parentheses make 21 equal rows. They also repeat a mode, so the message shows that the number
  // of rows is checked before the rows themselves.
  const auto too_many = close(Pairs(21, {"Cash", "1"}));
  // Renamed back first, so that the dump below finds the tables under the names they had at the
  // start.
  db.execute_batch("ALTER TABLE device_profile_gone RENAME TO device_profile");
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().message, "Too many counted rows");
  EXPECT_EQ(testing::dump_tables(db), before);

  // Notes of spaces alone are trimmed to nothing and stored as NULL. The success also shows that
  // the refusals above left the shift open.
  ASSERT_TRUE(close(both, "  "));
  EXPECT_EQ(text("SELECT quote(notes) FROM shift"), "NULL");
}

// Makes each of the close's four writes fail in turn. In SQLite, RAISE(ABORT) undoes only the
// failing statement, so the earlier writes of the same close disappear only if its transaction is
// rolled back.
TEST_F(CloseShiftTest, AWriteThatFailsLeavesTheDatabaseAsItWas) {
  sale("a", "Cash", "60");
  // Each text names an event and a table and is placed after BEFORE in the trigger below.
  const char* writes[] = {"INSERT ON shift_payment", "UPDATE ON shift", "INSERT ON sync_outbox",
                          "INSERT ON audit_event"};
  Connection db = till.look();
  for (const char* write : writes) {
    // A trigger belongs to the database file, so it also fires for the till's own connection.
    db.execute_batch(fmt::format("CREATE TRIGGER refuse BEFORE {} BEGIN SELECT RAISE(ABORT, 'refused'); END", write));
    // Taken after the trigger is created, so that both dumps see the same schema.
    const std::string before = testing::dump_tables(db);
    const auto closed = close({{"Cash", "210"}});
    ASSERT_FALSE(closed) << write;
    EXPECT_EQ(closed.error().kind, CoreErrorKind::database) << write;
    EXPECT_EQ(closed.error().message, "database error: refused") << write;
    EXPECT_EQ(testing::dump_tables(db), before) << write;
    // Without this the next trigger could not take the same name, and the final close would still
    // be refused.
    db.execute_batch("DROP TRIGGER refuse");
  }
  // The failed attempts left neither a closed shift nor a pending transaction in the way.
  ASSERT_TRUE(close({{"Cash", "210"}}));
}

}  // namespace
}  // namespace pos
