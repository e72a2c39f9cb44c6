/*
 * Checks how a payment on a customer's account is taken, planned over the open bills, queued for
 * sending and printed. The fixture registers a till, adds customers and opens a shift; tests then
 * send a payment through the service and read the database over separate connections to see what
 * was written. They cover repeated request ids, the split between bills and advance, the event a
 * payment waits for, refusals, and rollback when a write fails. The last test needs no database:
 * it turns a receipt built in memory into its printed lines and JSON.
 */
#include "pos-core/src/service/receipts.hpp"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/repo/sales/open_invoice.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/src/service/shifts.hpp"
#include "pos-core/tests/support/registered_till.hpp"
#include "pos-core/tests/support/session_till.hpp"
#include "pos-core/tests/support/table_dump.hpp"

namespace pos {
namespace {

// Precision 2, a cash and a card mode, the credit extension and the
// back office's bill settling.
constexpr std::string_view kProfile =
    R"({"device":{"device_id":"DEV-0007"},"profile":{"name":"Main Street POS","company":"Tovira Foods",)"
    R"("warehouse":"Stores - TF","selling_price_list":"Standard Selling","currency":"JOD","currency_precision":2,)"
    R"("customer":"Walk-in Customer"},)"
    R"("company":{"name":"Tovira Foods"},"payment_methods":[{"mode_of_payment":"Cash","type":"Cash"},)"
    R"({"mode_of_payment":"Card","type":"Bank"}],"credit":{},"features":{"credit_settle_invoices":true}})";

// A bill nobody has paid yet: what is owed equals the grand total. The key and the name are the
// same text, so a test can name the bill by either.
StoredOpenInvoice bill(const std::string& name, std::int64_t outstanding_minor) {
  StoredOpenInvoice out;
  out.key = name;
  out.name = name;
  out.posting_date = "2026-01-02";
  out.grand_total_minor = outstanding_minor;
  out.outstanding_minor = outstanding_minor;
  return out;
}

// The service works through `till.app`, while the helpers open their own connection with
// `till.look()`, so they see what has been written to the database and not what the app holds in
// memory.
class ReceivePaymentTest : public ::testing::Test {
 protected:
  // The registration and the customers are written before the till opens, and the shift comes last
  // because it needs the open app. CUST-1 is the ordinary customer, Walk-in Customer is the one
  // named in the profile, and CUST-X is disabled.
  void SetUp() override {
    Connection db = till.look();
    testing::register_till(db, kProfile, testing::at(8, 0));
    db.execute(
        "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, "
        "updated_at) VALUES ('c-1', 'CUST-1', 'Rana', 'rana', 'synced', 'c', 'u')");
    db.execute(
        "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, "
        "updated_at, disabled) VALUES ('c-w', 'Walk-in Customer', 'Walk-in', 'walk-in', 'synced', 'c', 'u', 0), "
        "('c-x', 'CUST-X', 'Gone', 'gone', 'synced', 'c', 'u', 1)");
    till.open();
    ASSERT_TRUE(open_shift(*till.app, "0"));
  }

  // The customer's open bills as a fetch an hour ago left them.
  void cache_bills(std::vector<StoredOpenInvoice> rows) {
    Connection db = till.look();
    // The head's total is derived from the rows so the two cannot disagree: bills of 6000 and 7000
    // give 13000.
    std::int64_t total = 0;
    for (const auto& row : rows) total += row.outstanding_minor;
    OpenBillRows answer;
    answer.head.fetched_at = format_utc_millis(testing::at(8, 0));
    answer.head.outstanding_minor = total;
    answer.rows = std::move(rows);
    // The cache belongs to one customer, given by local id and server name. A test that skips this
    // helper pays for a customer whose bills were never fetched.
    ASSERT_TRUE(replace_open_invoice_cache(db, {"c-1", "CUST-1"}, answer));
  }

  Result<CreditReceiptView> pay(ReceiptInput input) {
    // The cashier and the shift rule are the same for all payments here, so a refusal comes from
    // the request or the stored data. The result is handed back unopened because several tests
    // expect an error.
    return receive_payment(*till.app, input, std::string("amal"), ShiftRule::any_shift);
  }

  std::int64_t count(std::string_view sql) {
    Connection db = till.look();
    // Takes the first column of the first row without checking for one, which suits COUNT(*) as it
    // gives a row even for an empty table.
    return std::get<0>(*db.query_row<std::int64_t>(sql));
  }

  std::optional<AccountReceipt> stored(std::string_view local_id) {
    Connection db = till.look();
    // An unreadable receipt fails at value(), while a missing one comes back as an empty optional.
    return load_account_receipt(db, local_id).value();
  }

  testing::SessionTill till;
};

TEST_F(ReceivePaymentTest, ARepeatedRequestIdAnswersTheFirstReceiptOnlyForTheSamePayment) {
  const ReceiptInput input{.customer_key = "CUST-1", .mode_of_payment = "Cash", .amount = "25", .client_ref = "tap-1"};
  const CreditReceiptView first = pay(input).value();
  // The same customer named by its local id, the mode with spaces around it.
  ReceiptInput again = input;
  again.customer_key = "c-1";
  again.mode_of_payment = " Cash ";
  // The whole view is compared, local id included, so a second receipt with the same contents
  // would not pass.
  EXPECT_EQ(pay(again).value(), first);
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_receipt"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Customer Payment'"), 1);

  ReceiptInput other = input;
  // Same request id, different amount: answering with the first receipt would hide that 26 was
  // never taken, so the request is refused.
  other.amount = "26";
  const auto refused = pay(other);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CoreError::validation("This request id was already used for another payment"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_receipt"), 1);
}

TEST_F(ReceivePaymentTest, ARetryStillMatchesACustomerNamedByTheBackOfficeSince) {
  {
    Connection db = till.look();
    // Sami has no server name yet, so the first payment can name him just by his local id.
    db.execute(
        "INSERT INTO customer (local_id, customer_name, customer_name_lc, sync_state, created_at, updated_at) "
        "VALUES ('c-2', 'Sami', 'sami', 'queued', 'c', 'u')");
  }
  const ReceiptInput input{.customer_key = "c-2", .mode_of_payment = "Cash", .amount = "10", .client_ref = "tap-2"};
  const CreditReceiptView first = pay(input).value();
  {
    Connection db = till.look();
    // Plays the part of a sync that gives the customer a server name between the first try and the
    // retry.
    db.execute("UPDATE customer SET erp_name = 'CUST-2', sync_state = 'synced' WHERE local_id = 'c-2'");
  }
  ReceiptInput again = input;
  again.customer_key = "CUST-2";
  // The key has changed from "c-2" to "CUST-2", so comparing the typed keys would take this for
  // another payment. The match has to be on the customer both keys lead to.
  EXPECT_EQ(pay(again).value(), first);
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_receipt"), 1);
}

TEST_F(ReceivePaymentTest, PlansTheAmountOverTheOpenBills) {
  struct Case {
    std::string amount;
    std::vector<std::string> invoices;
    bool confirmed;
    PlannedAllocation plan;
  };
  // Plan rows hold the bill, the amount put on it and what stays open, in minor units. 100.00
  // fills INV-1 with 60.00 and puts 40.00 on INV-2, leaving 30.00; 200.00 covers both bills and
  // leaves 200 - 130 = 70.00 as advance. Naming INV-1 twice, once with a space, counts once, so
  // 40.00 is advance. INV-9 is not among the fetched bills, so it is skipped and the full 5.00
  // becomes advance.
  const std::vector<Case> cases = {
      {"100", {}, false, {.rows = {{"INV-1", 6000, 0}, {"INV-2", 4000, 3000}}, .advance_minor = 0, .skipped = {}}},
      {"200", {}, false, {.rows = {{"INV-1", 6000, 0}, {"INV-2", 7000, 0}}, .advance_minor = 7000, .skipped = {}}},
      {"100", {"INV-1", " INV-1"}, true, {.rows = {{"INV-1", 6000, 0}}, .advance_minor = 4000, .skipped = {}}},
      {"5", {"INV-9"}, true, {.rows = {}, .advance_minor = 500, .skipped = {"INV-9"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    // Each case starts from the fetched bills, before this till's receipts.
    till.look().execute("DELETE FROM account_receipt");
    cache_bills({bill("INV-1", 6000), bill("INV-2", 7000)});
    const CreditReceiptView view = pay({.customer_key = "CUST-1",
                                        .mode_of_payment = "Cash",
                                        .amount = c.amount,
                                        .invoices = c.invoices,
                                        .advance_confirmed = c.confirmed})
                                       .value();
    EXPECT_EQ(view.planned, c.plan);
    const AccountReceipt receipt = *stored(view.local_id);
    // The stored receipt must hold the same plan as the answer, so that reading it back later
    // shows what the cashier saw.
    EXPECT_EQ(receipt.planned, c.plan);
    EXPECT_EQ(receipt.invoices.size(), c.invoices.empty() ? 0U : 1U);
  }
}

TEST_F(ReceivePaymentTest, MoreThanTheNamedBillsNeedsTheCashiersWordAndWritesNothing) {
  cache_bills({bill("INV-1", 6000)});
  const auto refused =
      pay({.customer_key = "CUST-1", .mode_of_payment = "Cash", .amount = "100.00", .invoices = {"INV-1"}});
  ASSERT_FALSE(refused);
  // 100.00 less the 60.00 of INV-1 leaves 40.00. The question belongs to named bills: the 200 case
  // above leaves an advance without confirmation, because no bill was chosen there.
  EXPECT_EQ(refused.error(), CoreError::advance_unconfirmed(
                                 "40.00 is more than the selected bills. Keep it as advance on the account?"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_receipt"), 0);
}

TEST_F(ReceivePaymentTest, ThePayloadNamesTheBillsOnlyWhenSomeWereChosen) {
  // Card is listed with type Bank in the profile, so this payment needs a reference and is not
  // cash.
  const CreditReceiptView plain =
      pay({.customer_key = "CUST-1", .mode_of_payment = "Card", .amount = "12.5", .reference = "SLIP-7"}).value();
  EXPECT_EQ(plain.planned, std::nullopt);  // the bills were never fetched
  EXPECT_FALSE(plain.cash);
  Connection db = till.look();
  const auto [payload, label, depends] = *db.query_row<std::string, std::string, std::optional<std::string>>(
      "SELECT payload_json, label, depends_on_event_id FROM sync_outbox WHERE aggregate_local_id = ?1", plain.local_id);
  // The typed "12.5" is sent with the currency's two decimals.
  EXPECT_NE(payload.find(R"("amount":"12.50")"), std::string::npos);
  EXPECT_NE(payload.find(R"("customer":"CUST-1")"), std::string::npos);
  // With no bill chosen, the two keys are left out altogether; an empty list or a false would fail
  // here.
  EXPECT_EQ(payload.find("invoices"), std::string::npos);
  EXPECT_EQ(payload.find("advance_confirmed"), std::string::npos);
  EXPECT_EQ(payload.find(".000Z"), std::string::npos);  // received_at in whole seconds
  EXPECT_EQ(label, "Payment JOD 12.50 · Rana");
  // Nothing of CUST-1 is waiting in the outbox, so the payment has no event to wait for.
  EXPECT_EQ(depends, std::nullopt);
  EXPECT_EQ(*stored(plain.local_id)->reference, "SLIP-7");
}

TEST_F(ReceivePaymentTest, TheEventWaitsForTheLastQueuedOfTheCustomerAndTheNamedLocalSales) {
  Connection db = till.look();
  db.execute(
      "INSERT INTO customer (local_id, customer_name, customer_name_lc, sync_state, created_at, updated_at) "
      "VALUES ('c-2', 'Sami', 'sami', 'queued', 'c', 'u')");
  // Puts a bare event in the outbox and returns its id. All of them get the time 8:30, so the time
  // cannot tell which came last; the expectations below rest on the order of the calls.
  const auto queue = [&](std::string_view type, std::string_view local_id) {
    return insert_outbox_event(db,
                               {.label = "x",
                                .depends_on_event_id = std::nullopt,
                                .aggregate_type = std::string(type),
                                .operation = "submit",
                                .aggregate_local_id = std::string(local_id),
                                .payload = JsonValue::object()},
                               testing::at(8, 30))
        .value();
  };
  // The sale must be queued before the customer, since the cases below expect the later of the
  // two.
  const std::string sale_event = queue("Sales Invoice", "s-1");
  const std::string customer_event = queue("Customer", "c-2");
  struct Case {
    std::vector<std::string> invoices;
    std::string waits_for;
  };
  // A "local:" entry points at a sale by its local id. One with no id and one for a sale that has
  // no event add nothing to wait for, and neither makes the payment fail.
  const std::vector<Case> cases = {
      {{}, customer_event},
      {{"local:s-1", "local:", "local:s-9"}, customer_event},  // the customer's was queued after the sale's
  };
  for (const Case& c : cases) {
    const CreditReceiptView view = pay({.customer_key = "c-2",
                                        .mode_of_payment = "Cash",
                                        .amount = "5",
                                        .invoices = c.invoices,
                                        .advance_confirmed = true})
                                       .value();
    const auto [payload, depends] = *db.query_row<std::string, std::optional<std::string>>(
        "SELECT payload_json, depends_on_event_id FROM sync_outbox WHERE aggregate_local_id = ?1", view.local_id);
    // A payment waits for one event. By the second case the first payment has queued its own
    // event, and the customer's is still the expected one.
    EXPECT_EQ(depends, c.waits_for);
    // The customer has no server name, so the payload gives the local id and leaves out the
    // server's key.
    EXPECT_NE(payload.find(R"("customer_local_id":"c-2")"), std::string::npos);
    EXPECT_EQ(payload.find(R"("customer":)"), std::string::npos);
  }
  // A sale queued after the customer is the one to wait for.
  const std::string later_sale = queue("Sales Invoice", "s-1");
  // Sale s-1 now has two events, and the later one wins over both its older event and the
  // customer's.
  EXPECT_EQ(receipt_wait_event(db, customer_event, {"local:s-1"}).value(), later_sale);
  // A plain bill name refers to nothing in the outbox, so with no customer event there is nothing
  // to wait for.
  EXPECT_EQ(receipt_wait_event(db, std::nullopt, {"INV-1", "local:"}).value(), std::nullopt);
  EXPECT_NE(sale_event, later_sale);
}

TEST_F(ReceivePaymentTest, RefusesBadRequestsBeforeWriting) {
  struct Case {
    ReceiptInput input;
    std::string message;
  };
  // Apart from the point under test the requests are sound, so the message shows which check
  // refused. 10.005 has three decimals against a precision of 2, and one bill name holds a control
  // character. The 1001 names are all the same bill, so the limit goes by the list as sent, before
  // repeats are dropped.
  const std::vector<Case> cases = {
      {{.customer_key = "CUST-1", .mode_of_payment = "Cash", .amount = "0.00"}, "The amount must be more than zero"},
      {{.customer_key = "CUST-1", .mode_of_payment = "Cash", .amount = "-5"}, "The amount must be more than zero"},
      {{.customer_key = "CUST-1", .mode_of_payment = "Cash", .amount = "10.005"}, "Amount: more than 2 decimals"},
      {{.customer_key = "CUST-1", .mode_of_payment = "Card", .amount = "10"},
       "A card or bank payment needs its reference (slip or transfer number)"},
      {{.customer_key = "CUST-1", .mode_of_payment = "Cheque", .amount = "10"},
       "Mode of payment \"Cheque\" is not allowed on this POS Profile"},
      {{.customer_key = "CUST-1", .mode_of_payment = "Cash", .amount = "10", .invoices = {"INV\x01"}},
       "A chosen bill is not a bill name"},
      {{.customer_key = "CUST-1", .mode_of_payment = "Cash", .amount = "10", .invoices = {std::string(141, 'x')}},
       "A chosen bill is not a bill name"},
      {{.customer_key = "CUST-1",
        .mode_of_payment = "Cash",
        .amount = "10",
        .invoices = std::vector<std::string>(1001, "INV-1")},
       "A payment can name at most 1000 bills"},
      {{.customer_key = "Walk-in Customer", .mode_of_payment = "Cash", .amount = "10"},
       "A payment on account needs a named customer, not the walk-in customer"},
      {{.customer_key = "CUST-X", .mode_of_payment = "Cash", .amount = "10"}, "Customer is disabled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const auto refused = pay(c.input);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), CoreError::validation(c.message));
  }
  // A key that matches no customer has its own error kind, which is why this request stands
  // outside the table.
  const auto unknown = pay({.customer_key = "nobody", .mode_of_payment = "Cash", .amount = "10"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), CoreError::not_found("Customer not found"));
  // Checked once after all the requests, so it covers the whole table and the unknown customer.
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_receipt"), 0);
}

TEST_F(ReceivePaymentTest, WithoutBillSettlingOnTheServerOnlyUnnamedPaymentsAreTaken) {
  std::string profile(kProfile);
  // 22 is the length of "credit_settle_invoices". Renaming the key keeps the JSON well formed
  // while the feature is no longer announced.
  profile.replace(profile.find("credit_settle_invoices"), 22, "something_else");
  Connection db = till.look();
  // The app is already open with the old profile, so the refusal below also shows that a payment
  // goes by the profile cached now.
  ASSERT_TRUE(save_profile_cache(db, *read_bootstrap_text(profile), *parse_json(profile), testing::at(8, 0)));
  const auto named = pay({.customer_key = "CUST-1", .mode_of_payment = "Cash", .amount = "10", .invoices = {"INV-1"}});
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error(),
            CoreError::validation("This server cannot settle chosen bills yet; settle without choosing bills"));
  // The same payment without a bill name is still taken.
  EXPECT_TRUE(pay({.customer_key = "CUST-1", .mode_of_payment = "Cash", .amount = "10"}));
}

TEST_F(ReceivePaymentTest, AFailedWriteLeavesTheDatabaseAsItWas) {
  // Taking a payment has to insert into all four tables. A trigger refuses one of them per round,
  // so the failure comes at a different write each time; a table that was no longer written would
  // make the payment succeed and the round fail.
  for (const std::string table : {"account_receipt", "local_counter", "sync_outbox", "audit_event"}) {
    SCOPED_TRACE(table);
    Connection db = till.look();
    db.execute_batch(
        fmt::format("CREATE TRIGGER refuse BEFORE INSERT ON {} BEGIN SELECT RAISE(ABORT, 'refused'); END", table));
    const std::string before = testing::dump_tables(db);
    const auto failed = pay({.customer_key = "CUST-1", .mode_of_payment = "Cash", .amount = "10"});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, CoreErrorKind::database);
    // Compares a dump of the tables rather than one count, so a counter that moved on or a
    // leftover row is noticed too.
    EXPECT_EQ(testing::dump_tables(db), before);
    // The next round reuses the trigger's name and must be stopped by its own table alone.
    db.execute_batch("DROP TRIGGER refuse");
  }
}

// Builds a receipt that is never stored. An empty `previous` means the balance before the payment
// is not known, which is different from zero.
AccountReceipt receipt_of(std::int64_t amount_minor, std::optional<std::int64_t> previous, std::uint32_t precision) {
  AccountReceipt receipt;
  receipt.local_id = "r-1";
  receipt.customer_name = "Rana";
  receipt.mode_of_payment = "Cash";
  receipt.amount_minor = amount_minor;
  receipt.currency_precision = precision;
  receipt.previous_balance_minor = previous;
  return receipt;
}

TEST(PaymentReceiptDocumentTest, TheLinesFollowThePreviousBalance) {
  struct Case {
    AccountReceipt receipt;
    std::vector<std::string> lines;  // "kind value"
    std::optional<std::string> balance;
    std::optional<std::string> advance;
  };
  // The new balance is the previous one less the amount. 100.00 - 150.00 is below zero, so the
  // line reads advance 50.00 and the balance is 0.00; 100.00 - 100.00 stays a balance line of
  // 0.00. A customer already 20.00 ahead who pays 10.00 is 30.00 ahead. With no previous balance
  // there is neither line, and the amount has three decimals because the receipt says so, not the
  // bootstrap.
  const std::vector<Case> cases = {
      {receipt_of(15000, 10000, 2),
       {"customer Rana", "previous_balance 100.00", "received 150.00", "advance 50.00"},
       "0.00",
       "50.00"},
      {receipt_of(4000, 10000, 2),
       {"customer Rana", "previous_balance 100.00", "received 40.00", "balance 60.00"},
       "60.00",
       std::nullopt},
      {receipt_of(10000, 10000, 2),
       {"customer Rana", "previous_balance 100.00", "received 100.00", "balance 0.00"},
       "0.00",
       std::nullopt},
      {receipt_of(1000, -2000, 2),
       {"customer Rana", "previous_balance -20.00", "received 10.00", "advance 30.00"},
       "0.00",
       "30.00"},
      {receipt_of(1500, std::nullopt, 3), {"customer Rana", "received 1.500"}, std::nullopt, std::nullopt},
  };
  Bootstrap bootstrap;
  bootstrap.profile.currency = "JOD";
  // The mode's type marks the payment as cash, which the cases below expect of the view.
  bootstrap.payment_methods = {{.mode_of_payment = "Cash", .type = "Cash"}};
  for (const Case& c : cases) {
    const CreditReceiptView view = payment_receipt_document(bootstrap, c.receipt);
    std::vector<std::string> lines;
    for (const ReceiptLine& entry : view.lines) {
      lines.push_back(fmt::format("{} {}", receipt_line_kind_text(entry.kind), entry.value));
    }
    // Comparing the joined lines as a list checks their order as well as their text.
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(view.balance, c.balance);
    EXPECT_EQ(view.advance, c.advance);
    EXPECT_TRUE(view.cash);
    EXPECT_EQ(view.previous_balance.has_value(), c.receipt.previous_balance_minor.has_value());
  }
  const std::string json = write_json(credit_receipt_json(payment_receipt_document(bootstrap, cases[0].receipt)));
  // Matching from the first character pins the order of the keys. Fields the receipt leaves unset
  // show their empty forms here: "" for plain text and null for optional ones.
  EXPECT_TRUE(json.starts_with(
      R"({"localId":"r-1","shiftLocalId":"","customerKey":"","customerName":"Rana","modeOfPayment":"Cash",)"
      R"("cash":true,"currency":"JOD","amount":"150.00","previousBalance":"100.00","balance":"0.00",)"
      R"("advance":"50.00","reference":null,"note":null,"createdAt":"","syncState":"queued","syncError":null,)"
      R"("titleEn":"PAYMENT RECEIVED",)"))
      << json;
  EXPECT_NE(json.find(R"("lines":[{"kind":"customer","en":"Customer",)"), std::string::npos) << json;
  EXPECT_EQ(json.find(R"("invoices")"), std::string::npos) << json;
}

}  // namespace
}  // namespace pos
