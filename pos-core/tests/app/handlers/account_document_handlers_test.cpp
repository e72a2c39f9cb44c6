/*
 * Runs the customer payment and credit facility handlers against a test database and compares
 * whole rows, labels and error values. A payment is followed through three roles: the till that
 * owns the receipt and applies ERP answers, the describing step that picks a label and the event
 * to wait for, and the hub that stores a terminal's copy. The tests share the fixture's database,
 * so loops clear the tables they refill between cases. Storing at the hub and the formatted label
 * depend on a cached profile, which must be saved first.
 */
#include "pos-core/src/app/handlers/account_document_handlers.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/repo/credit/account_receipt.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"
#include "pos-core/tests/support/profile_text.hpp"

namespace pos::testing {
namespace {

using namespace std::chrono_literals;
using Text = std::optional<std::string>;

JsonValue json(std::string_view text) { return parse_json(text).value(); }

// Holds both handlers and the helpers that fill and read the tables. The row readers fold a record
// into one string, so a single comparison also catches a column that changed when it should not
// have.
class AccountKinds : public OutboxTest {
 protected:
  // Returns void because ASSERT_TRUE needs that, and a failed assertion leaves just this helper,
  // not the calling test. The receipt starts without an ERP name, error, synced time or
  // allocation.
  void add_receipt(const std::string& local_id) {
    AccountReceipt receipt;
    receipt.local_id = local_id;
    receipt.shift_local_id = "sh-1";
    receipt.customer_key = "CUST-1";
    receipt.customer_name = "Rana";
    receipt.mode_of_payment = "Cash";
    receipt.amount_minor = 5000;
    receipt.currency_precision = 3;
    receipt.created_at = "2026-03-07T08:00:00.000Z";
    ASSERT_TRUE(insert_account_receipt(db, receipt, at(8, 0)));
  }

  // erp_name|sync_state|sync_error|updated_at|synced_at|allocation
  std::string receipt_row(std::string_view local_id) {
    // quote() turns NULL into the text NULL and puts quotes round strings; without it one NULL
    // column would make the whole concatenation NULL. The result is dereferenced unchecked, so the
    // receipt must exist.
    return std::get<0>(*db.query_row<std::string>(
        "SELECT quote(erp_name) || '|' || sync_state || '|' || quote(sync_error) || '|' || updated_at || '|' || "
        "quote(synced_at) || '|' || quote(allocation) FROM account_receipt WHERE local_id = ?1",
        local_id));
  }

  // The test profile, its payment methods replaced when given.
  void cache_profile(std::string_view members = "", std::string_view payment_methods = "") {
    std::string text = profile_text(members);
    if (!payment_methods.empty()) {
      // Has to match the payment methods in the profile text character for character. If it did
      // not, find would return npos and replace would throw std::out_of_range.
      const std::string_view own = R"([{"mode_of_payment":"Cash","type":"Cash"}])";
      text.replace(text.find(own), own.size(), payment_methods);
    }
    // The same text is passed both as a parsed bootstrap and as raw JSON, so the edited members
    // reach both forms.
    ASSERT_TRUE(save_profile_cache(db, read_bootstrap_text(text).value(), parse_json(text).value(), at(8, 0)));
  }

  // Builds an event as the hub gets it from another till. The payload must be valid JSON, because
  // json() calls value() on the parse result. Passing nullopt as device_short stands for a
  // terminal that gave no short name.
  HubEventContext terminal_event(std::string_view payload, Text device_short = "T2") {
    return HubEventContext{.event_id = "ev-t1",
                           .operation = "submit",
                           .local_id = "rcpt-t1",
                           .payload = json(payload),
                           .device_id = "dev-2",
                           .device_name = "Till 2",
                           .device_short = std::move(device_short),
                           .confirmed_type = std::nullopt};
  }

  // local_id|device_id|event_id|customer|customer_local_id|amount_minor|sync_state|cash
  std::string branch_row(std::string_view local_id) {
    // created_at closes the string after cash, so expectations end with the time at which the hub
    // first stored the row.
    const auto row = db.query_row<std::string>(
        "SELECT local_id || '|' || device_id || '|' || event_id || '|' || quote(customer) || '|' || "
        "quote(customer_local_id) || '|' || amount_minor || '|' || sync_state || '|' || cash || '|' || created_at "
        "FROM branch_receipt WHERE local_id = ?1",
        local_id);
    // Unlike receipt_row, a missing row gives a marker text, which lets a test assert presence
    // without a crash.
    return row ? std::get<0>(*row) : "(no row)";
  }

  const CustomerPaymentHandler payments;
  const CreditFacilityHandler facilities;
};

// An answer to the till's own event or one passed on by the hub books the receipt: ERP name,
// synced state, cleared error and both times. The allocation is replaced when the result has a
// payment object, even an empty one, and otherwise keeps its old value. A relayed answer succeeds
// but leaves the local row alone.
TEST_F(AccountKinds, PaymentAnswerBooksTheReceiptAndKeepsOnlyAnObjectAllocation) {
  const struct {
    std::string name;
    AnswerOrigin origin;
    std::optional<std::string> result;
    std::string expected;
  } cases[] = {
      {"payment object", AnswerOrigin::own, R"({"name":"PE-1","payment":{"allocated":[{"k":1}],"advance":0}})",
       "'PE-1'|synced|NULL|2026-03-07T10:00:00.000Z|'2026-03-07T10:00:00.000Z'|'{\"allocated\":[{\"k\":1}],"
       "\"advance\":0}'"},
      {"no result", AnswerOrigin::own, std::nullopt,
       "'PE-1'|synced|NULL|2026-03-07T10:00:00.000Z|'2026-03-07T10:00:00.000Z'|'before'"},
      {"payment not an object", AnswerOrigin::own, R"({"payment":[1,2]})",
       "'PE-1'|synced|NULL|2026-03-07T10:00:00.000Z|'2026-03-07T10:00:00.000Z'|'before'"},
      {"result not an object", AnswerOrigin::own, R"("ok")",
       "'PE-1'|synced|NULL|2026-03-07T10:00:00.000Z|'2026-03-07T10:00:00.000Z'|'before'"},
      {"from the hub", AnswerOrigin::from_hub, R"({"payment":{}})",
       "'PE-1'|synced|NULL|2026-03-07T10:00:00.000Z|'2026-03-07T10:00:00.000Z'|'{}'"},
      {"relayed for a terminal", AnswerOrigin::relayed, R"({"payment":{}})",
       "NULL|error|'offline'|2026-03-07T09:00:00.000Z|NULL|'before'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db.execute("DELETE FROM account_receipt");
    add_receipt("rcpt-1");
    // Starts from a failed receipt with an older time and a known allocation, so an untouched row
    // differs from a booked one in every column that is compared.
    db.execute(
        "UPDATE account_receipt SET sync_state = 'error', sync_error = 'offline', allocation = 'before', "
        "updated_at = '2026-03-07T09:00:00.000Z'");
    AnswerRecord answer;
    answer.erp_name = "PE-1";
    answer.origin = c.origin;
    if (c.result) answer.result = json(*c.result);
    ASSERT_TRUE(payments.apply_answer(db, "rcpt-1", answer, at(10, 0)));
    EXPECT_EQ(receipt_row("rcpt-1"), c.expected);
  }
}

// Both set_sync_state and apply_answer can fill synced_at, and whichever comes first wins. Here
// the state change at 09:05 sets it; the answer at 09:10 and the second marking at 09:15 leave it,
// while updated_at moves on to 09:15. The error at 09:00 sets no synced time.
TEST_F(AccountKinds, PaymentSyncedAtIsSetOnceByEitherWriter) {
  add_receipt("rcpt-1");
  ASSERT_TRUE(payments.set_sync_state(db, "rcpt-1", SyncState::error, "Timed out", at(9, 0)));
  EXPECT_EQ(receipt_row("rcpt-1"), "NULL|error|'Timed out'|2026-03-07T09:00:00.000Z|NULL|NULL");
  ASSERT_TRUE(payments.set_sync_state(db, "rcpt-1", SyncState::synced, std::nullopt, at(9, 5)));
  AnswerRecord answer;
  answer.erp_name = "PE-7";
  ASSERT_TRUE(payments.apply_answer(db, "rcpt-1", answer, at(9, 10)));
  ASSERT_TRUE(payments.set_sync_state(db, "rcpt-1", SyncState::synced, std::nullopt, at(9, 15)));
  EXPECT_EQ(receipt_row("rcpt-1"), "'PE-7'|synced|NULL|2026-03-07T09:15:00.000Z|'2026-03-07T09:05:00.000Z'|NULL");
}

// The mode must be a text, so the number 7 counts as missing. A zero, negative, absent or
// unreadable amount gives one and the same message. No profile is cached here, so these refusals
// do not depend on one.
TEST_F(AccountKinds, TerminalPaymentWithoutModeOrPositiveAmountIsRefused) {
  const struct {
    std::string payload;
    std::string message;
  } cases[] = {
      {R"({"amount":"10"})", "A payment names its mode of payment"},
      {R"({"mode_of_payment":7,"amount":"10"})", "A payment names its mode of payment"},
      {R"({"mode_of_payment":"Cash","amount":0})", "A payment is for more than zero"},
      {R"({"mode_of_payment":"Cash","amount":"-0.001"})", "A payment is for more than zero"},
      {R"({"mode_of_payment":"Cash"})", "A payment is for more than zero"},
      {R"({"mode_of_payment":"Cash","amount":"ten"})", "A payment is for more than zero"},
  };
  for (const auto& c : cases) {
    const auto described = payments.describe_hub_event(db, terminal_event(c.payload));
    ASSERT_FALSE(described) << c.payload;
    EXPECT_EQ(described.error(), CoreError::validation(c.message)) << c.payload;
  }
}

// The payment must follow the customer and invoices it refers to, so it waits for whichever of
// their events was queued last. The choice goes by queue order, not by the order in the payload:
// with inv-2 queued before inv-1, the answer is i1. The number 3 among the invoices is passed over
// without an error.
TEST_F(AccountKinds, TerminalPaymentWaitsForTheLastQueuedOfItsCustomerAndInvoices) {
  const std::string payload =
      R"({"mode_of_payment":"Cash","amount":"12.5","customer_local_id":"cust-1","invoices":["inv-1","inv-2",3]})";
  const struct {
    std::string name;
    std::vector<Seed> seeds;  // in sequence order
    std::optional<std::string> expected;
  } cases[] = {
      {"nothing queued", {}, std::nullopt},
      {"the second invoice last",
       {{.event_id = "c", .aggregate_type = "Customer", .local_id = "cust-1"},
        {.event_id = "i2", .local_id = "inv-2"},
        {.event_id = "i1", .state = "blocked", .local_id = "inv-1"},
        {.event_id = "x", .local_id = "inv-3"}},
       "i1"},
      {"the customer last",
       {{.event_id = "i1", .local_id = "inv-1"},
        {.event_id = "i2", .state = "retry", .local_id = "inv-2"},
        {.event_id = "c", .state = "leased", .aggregate_type = "Customer", .local_id = "cust-1"}},
       "c"},
      {"done events do not count",
       {{.event_id = "i1", .local_id = "inv-1"},
        {.event_id = "c", .state = "done", .aggregate_type = "Customer", .local_id = "cust-1"},
        {.event_id = "i2", .state = "done", .local_id = "inv-2"}},
       "i1"},
      {"an older open event behind a done newest one does not count",
       {{.event_id = "i1-old", .local_id = "inv-1"}, {.event_id = "i1", .state = "done", .local_id = "inv-1"}},
       std::nullopt},
      {"another type under the same id",
       {{.event_id = "p", .aggregate_type = "Customer Payment", .local_id = "cust-1"}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sequence order comes from the order of seeding, so the queue is emptied before the next case
    // is seeded. Pending, retry, leased and blocked events count as open; for one document the
    // newest event decides, and if that is done its older ones are ignored.
    db.execute("DELETE FROM sync_outbox");
    for (const Seed& s : c.seeds) seed(s);
    const auto described = payments.describe_hub_event(db, terminal_event(payload));
    ASSERT_TRUE(described) << described.error().message;
    EXPECT_EQ(described->depends_on_event_id, c.expected);
  }
}

// Without a cached profile the amount is shown as sent, 1234.5, and a missing device name leaves
// the end of the label empty. With the profile it gets symbol, grouping and three decimals.
// Describing therefore works before a profile exists, whereas storing at the hub does not.
TEST_F(AccountKinds, PaymentLabelShowsTheAmountInTheProfilesCurrency) {
  const std::string payload = R"({"mode_of_payment":"Cash","amount":"1234.5"})";
  auto described = payments.describe_hub_event(db, terminal_event(payload, std::nullopt));
  ASSERT_TRUE(described);
  EXPECT_EQ(described->label, "Payment 1234.5 · ");

  cache_profile(R"("currency":{"code":"JOD","symbol":"JD","number_format":"#,###.###"})");
  described = payments.describe_hub_event(db, terminal_event(payload));
  ASSERT_TRUE(described);
  EXPECT_EQ(described->label, "Payment JD 1,234.500 · T2");
}

// Amounts become minor units at the profile's precision of 3: 12.3455 is 12345.5 units and is
// stored as 12346, 7 as 7000 and 0.5 as 500. The cash flag is 1 for a mode whose profile entry has
// the type Cash.
TEST_F(AccountKinds, HubKeepsTerminalPaymentsOnceWithWhetherTheyWereCash) {
  // Starts with one entry so that the last check can show that payments neither add item codes nor
  // clear the list.
  std::vector<std::string> item_codes = {"kept"};
  const auto missing = payments.store_at_hub(db, terminal_event(R"({"amount":"1"})"), "{}", item_codes, at(10, 0));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), CoreError::database("the hub has no POS Profile"));

  cache_profile("", R"([{"mode_of_payment":"Card","type":"Bank"},{"mode_of_payment":"Till Cash","type":"Cash"}])");
  const struct {
    std::string local_id;
    std::string payload;
    std::string expected;
  } cases[] = {
      {"r-cash", R"({"mode_of_payment":"Till Cash","amount":"12.3455","customer":"CUST-1"})",
       "r-cash|dev-2|ev-t1|'CUST-1'|NULL|12346|at_hub|1"},
      {"r-card", R"({"mode_of_payment":"Card","amount":7,"customer_local_id":"cust-9"})",
       "r-card|dev-2|ev-t1|NULL|'cust-9'|7000|at_hub|0"},
      // Without a mode the hub does not guess cash.
      {"r-none", R"({"amount":"0.5"})", "r-none|dev-2|ev-t1|NULL|NULL|500|at_hub|0"},
  };
  for (const auto& c : cases) {
    HubEventContext event = terminal_event(c.payload);
    event.local_id = c.local_id;
    ASSERT_TRUE(payments.store_at_hub(db, event, c.payload, item_codes, at(10, 0)));
    EXPECT_EQ(branch_row(c.local_id), c.expected + "|2026-03-07T10:00:00.000Z");
  }

  // Sent again with other values: the first copy stays.
  HubEventContext again = terminal_event(R"({"mode_of_payment":"Card","amount":"99"})");
  // Same device and receipt id but a new event id, payload and time. The call reports success, so
  // a terminal can send again without an error, and amount, event id and created_at stay as first
  // stored.
  again.local_id = "r-cash";
  again.event_id = "ev-t2";
  ASSERT_TRUE(payments.store_at_hub(db, again, "{}", item_codes, at(11, 0)));
  EXPECT_EQ(branch_row("r-cash"), "r-cash|dev-2|ev-t1|'CUST-1'|NULL|12346|at_hub|1|2026-03-07T10:00:00.000Z");

  const auto bad = payments.store_at_hub(db, terminal_event(R"({"amount":"x"})"), "{}", item_codes, at(11, 0));
  ASSERT_FALSE(bad);
  EXPECT_EQ(item_codes, std::vector<std::string>{"kept"});
}

// The cached precision is raised to 9, yet the amount is scaled with 6 decimals. 1.1234565 becomes
// 1123456.5 units, and the tie goes to the even 1123456; nine decimals would have given
// 1123456500.
TEST_F(AccountKinds, HubPaymentAmountUsesThePrecisionHeldToSix) {
  cache_profile();
  // Edits the stored JSON directly. If the searched text were not found, replace() would change
  // nothing, the precision would stay 3 and the amount would come out as 1123.
  db.execute(
      "UPDATE profile_cache SET bootstrap_json = replace(bootstrap_json, '\"currency_precision\":3', "
      "'\"currency_precision\":9')");
  std::vector<std::string> item_codes;
  ASSERT_TRUE(payments.store_at_hub(db, terminal_event(R"({"amount":"1.1234565"})"), "{}", item_codes, at(10, 0)));
  EXPECT_EQ(branch_row("rcpt-t1"), "rcpt-t1|dev-2|ev-t1|NULL|NULL|1123456|at_hub|0|2026-03-07T10:00:00.000Z");
}

// Storing one payment also clears old rows, including those of other devices. With now at 10:00 on
// 7 March the limit is 10:00 on 5 February: a receipt synced a day before that goes, one synced a
// millisecond after it stays. Rows in error or without a synced time are kept whatever their age,
// so a payment not known to have been sent is not dropped.
TEST_F(AccountKinds, StoringATerminalPaymentPrunesReceiptsSyncedOverThirtyDaysAgo) {
  cache_profile();
  const Instant now = at(10, 0);
  const struct {
    std::string local_id;
    std::string state;
    std::optional<Instant> synced_at;
    bool kept;
  } rows[] = {
      {"synced-31-days", "synced", now - 31 * 24h, false},
      {"synced-30-days-less-a-ms", "synced", now - 30 * 24h + 1ms, true},
      {"synced-29-days", "synced", now - 29 * 24h, true},
      {"error-long-ago", "error", now - 40 * 24h, true},
      {"synced-without-a-time", "synced", std::nullopt, true},
  };
  for (const auto& r : rows) {
    db.execute(
        "INSERT INTO branch_receipt (local_id, device_id, amount_minor, sync_state, created_at, updated_at, "
        "synced_at) VALUES (?1, 'dev-3', 100, ?2, 'c', 'u', ?3)",
        r.local_id, r.state, r.synced_at ? std::optional(format_utc_millis(*r.synced_at)) : std::nullopt);
  }
  std::vector<std::string> item_codes;
  // Uses the same instant the row ages were computed from; a different clock value would shift the
  // one-millisecond case.
  ASSERT_TRUE(payments.store_at_hub(db, terminal_event(R"({"amount":"1"})"), "{}", item_codes, now));
  for (const auto& r : rows) {
    const auto count =
        db.query_row<std::int64_t>("SELECT COUNT(*) FROM branch_receipt WHERE local_id = ?1", r.local_id);
    EXPECT_EQ(std::get<0>(*count), r.kept ? 1 : 0) << r.local_id;
  }
  EXPECT_NE(branch_row("rcpt-t1"), "(no row)");
}

// The event's own local_id is rcpt-t1, so the house account is found from the payload. Changes to
// one account are chained to its newest event, here the blocked f2; f3 comes later but belongs to
// CUST-2. A newest event that is done leaves nothing to wait for.
TEST_F(AccountKinds, FacilityWaitsForTheNewestOpenChangeOfTheSameHouseAccount) {
  const std::string payload = R"({"local_id":"credit-facility:CUST-1","customer":"CUST-1"})";
  const struct {
    std::string name;
    std::vector<Seed> seeds;
    std::optional<std::string> expected;
  } cases[] = {
      {"nothing queued", {}, std::nullopt},
      {"the newest of two",
       {{.event_id = "f1", .aggregate_type = "Customer Credit Facility", .local_id = "credit-facility:CUST-1"},
        {.event_id = "f2",
         .state = "blocked",
         .aggregate_type = "Customer Credit Facility",
         .local_id = "credit-facility:CUST-1"},
        {.event_id = "f3", .aggregate_type = "Customer Credit Facility", .local_id = "credit-facility:CUST-2"}},
       "f2"},
      {"newest done",
       {{.event_id = "f1",
         .state = "done",
         .aggregate_type = "Customer Credit Facility",
         .local_id = "credit-facility:CUST-1"}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db.execute("DELETE FROM sync_outbox");
    for (const Seed& s : c.seeds) seed(s);
    const auto described = facilities.describe_hub_event(db, terminal_event(payload));
    ASSERT_TRUE(described) << described.error().message;
    EXPECT_EQ(*described, (EventDescription{"House Account · CUST-1 · T2", c.expected}));
  }
  // An empty payload is not refused, in contrast to a payment: the label just has empty parts and
  // there is no dependency.
  const auto bare = facilities.describe_hub_event(db, terminal_event("{}", std::nullopt));
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, (EventDescription{"House Account ·  · ", std::nullopt}));
}

}  // namespace
}  // namespace pos::testing
