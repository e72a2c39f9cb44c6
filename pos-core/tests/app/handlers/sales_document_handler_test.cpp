/*
 * Runs one handler class through three instances that differ only in their document type string,
 * against a database supplied by the base fixture. Tests put rows into the local tables and the
 * outbox, call the handler or one of the free functions that fill the branch tables, and read the
 * rows back with SQL. The time passed to each call ends up in columns such as updated_at and
 * created_at, so rows can be compared exactly. The local tables (customer, sales_invoice, shift)
 * and the hub's copies (branch_invoice, branch_shift, branch_stock_line) are separate rows that
 * share a local id, and several tests check that a call reaches just the ones it should.
 */
#include "pos-core/src/app/handlers/sales_document_handler.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/canonical.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"
#include "pos-core/tests/support/profile_text.hpp"

namespace pos {
namespace {

using testing::at;
using Text = std::optional<std::string>;
using Minor = std::optional<std::int64_t>;

// The handlers are const and shared by the tests, so whatever changes during a test lives in the
// database and not in these objects.
const SalesDocumentHandler kCustomers{kCustomerDocType};
const SalesDocumentHandler kInvoices{kSalesInvoiceDocType};
const SalesDocumentHandler kShifts{kShiftDocType};

// The result is unwrapped without a check, so the text must be well-formed JSON. Malformed input
// is tested by passing raw text to store_at_hub instead.
JsonValue json(std::string_view text) { return parse_json(text).value(); }

// The defaults describe an answer to the till's own push that brings no totals. Without totals an
// invoice answer has nothing to compare and records no conflict.
AnswerRecord answer_named(std::string erp_name, AnswerOrigin origin = AnswerOrigin::own,
                          std::optional<PushTotals> totals = std::nullopt, Text modified = std::nullopt) {
  AnswerRecord answer;
  answer.erp_name = std::move(erp_name);
  answer.modified = std::move(modified);
  answer.totals = std::move(totals);
  answer.origin = origin;
  return answer;
}

// The row helpers write placeholder timestamps such as 'c' and 'u'. A row that still reads 'u' in
// updated_at after a call was not restamped by it.
class SalesDocumentHandlerTest : public testing::OutboxTest {
 protected:
  // A sale of 10.50 at two places.
  void store_sale(const std::string& local_id, std::string_view sync_state = "queued") {
    // The offline number is derived from the local id, for example "T1-inv-1" for "inv-1", so one
    // test can store several sales with distinct numbers.
    NewSalesInvoice sale = testing::plain_sale(local_id, "T1-" + local_id);
    // Two places turn 10.50 into 1050 minor units, the figure the conflict test expects as the
    // local total.
    sale.currency_precision = 2;
    sale.grand_total = testing::dec("10.50");
    sale.rounded_total = testing::dec("10.50");
    Transaction transaction(db, TransactionKind::immediate);
    // A failed ASSERT here returns from this helper and not from the calling test, and the
    // transaction is then left without its commit.
    ASSERT_TRUE(insert_sales_invoice(db, sale, at(9, 0)));
    transaction.commit();
    // The state is overwritten with plain SQL after the insert, so a test can store any text, even
    // one that is no known sync state.
    db.execute("UPDATE sales_invoice SET sync_state = ?1 WHERE local_id = ?2", sync_state, local_id);
  }

  // An absent erp_name is stored as NULL, which stands for a customer the server has not named
  // yet. The name is bound once and used twice, as given and in lower case.
  void add_customer(const std::string& local_id, Text erp_name, const std::string& name = "Rana") {
    db.execute(
        "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, "
        "updated_at) VALUES (?1, ?2, ?3, lower(?3), 'queued', 'c', 'u')",
        local_id, erp_name, name);
  }

  void add_shift(const std::string& local_id) {
    db.execute(
        "INSERT INTO shift (local_id, shift_number, pos_profile, company, cashier, status, opened_at, currency, "
        "currency_precision, cash_mode, opening_float_minor, sync_state, created_at, updated_at) "
        "VALUES (?1, 'SH-1', 'Main', 'Tovira Foods', 'amal', 'closed', 'o', 'JOD', 3, 'Cash', 0, 'queued', 'c', 'u')",
        local_id);
  }

  // Gives the hub's table a row under a local id that may also exist in sales_invoice, so one call
  // can be checked against both tables.
  void add_branch_invoice(const std::string& local_id) {
    db.execute(
        "INSERT INTO branch_invoice (local_id, device_id, offline_number, currency, grand_total, rounded_total, "
        "posting_date, posting_time, sync_state, payload_json, created_at, updated_at) "
        "VALUES (?1, 'dev-2', 'T2-1', 'JOD', '10.5', '10.5', 'd', 't', 'at_hub', '{}', 'c', 'u')",
        local_id);
  }

  // The parsed profile and the raw JSON handed to the cache come from one string, so the two forms
  // cannot disagree.
  void cache_profile(std::string_view members = "") {
    const std::string text = testing::profile_text(members);
    ASSERT_TRUE(save_profile_cache(db, read_bootstrap_text(text).value(), parse_json(text).value(), at(8, 0)));
  }

  // A table name cannot be bound as an SQL parameter, so it is joined into the statement. Pass
  // literals here.
  std::int64_t count(std::string_view table) {
    return std::get<0>(*db.query_row<std::int64_t>(std::string("SELECT COUNT(*) FROM ") + std::string(table)));
  }

  // The event's own local id is fixed at "doc-1". Stored copies take their id from the payload
  // instead, as the shift test shows with "sh-7", while the device columns and the event id come
  // from this context.
  HubEventContext terminal_event(std::string_view payload, Text device_short = "T2") {
    return HubEventContext{.event_id = "ev-t1",
                           .operation = "submit",
                           .local_id = "doc-1",
                           .payload = json(payload),
                           .device_id = "dev-2",
                           .device_name = "Till 2",
                           .device_short = std::move(device_short),
                           .confirmed_type = std::nullopt};
  }
};

TEST_F(SalesDocumentHandlerTest, KindsNameTheirTablesAndTheSubmitOperation) {
  EXPECT_EQ(kCustomers.local_table(), "customer");
  EXPECT_EQ(kInvoices.local_table(), "sales_invoice");
  EXPECT_EQ(kShifts.local_table(), "shift");
  // The shift table is the fallback of the table choice: a type string the handler does not know
  // still constructs and maps to "shift".
  EXPECT_EQ(SalesDocumentHandler("Anything Else").local_table(), "shift");
  EXPECT_EQ(std::vector<std::string_view>(kInvoices.operations().begin(), kInvoices.operations().end()),
            std::vector<std::string_view>{"submit"});
  EXPECT_EQ(kShifts.document_type(), "Tovira POS Shift");
}

// Two local rows can turn out to be the same server customer. The answered row takes the server
// name, and the row that held it loses the name and is disabled, so that one local row carries it
// afterwards.
TEST_F(SalesDocumentHandlerTest, CustomerAnswerTakesTheNameFromAnotherLocalCustomer) {
  add_customer("c-old", "CUST-0001");
  add_customer("c-new", std::nullopt);
  // Both rows start with an error, so the test can tell that the answer clears it on the answered
  // row and leaves it on the other, whose sync_state and updated_at stay as they were too.
  db.execute("UPDATE customer SET sync_error = 'timeout'");

  ASSERT_TRUE(kCustomers.apply_answer(db, "c-new", answer_named("CUST-0001"), at(12, 0)));

  using Row = std::tuple<std::string, Text, std::int64_t, std::string, Text, std::string>;
  EXPECT_EQ((db.query<std::string, Text, std::int64_t, std::string, Text, std::string>(
                "SELECT local_id, erp_name, disabled, sync_state, sync_error, updated_at FROM customer "
                "ORDER BY local_id")),
            (std::vector<Row>{Row("c-new", "CUST-0001", 0, "synced", std::nullopt, "2026-03-07T12:00:00.000Z"),
                              Row("c-old", std::nullopt, 1, "queued", "timeout", "u")}));
}

TEST_F(SalesDocumentHandlerTest, ShiftAnswerRecordsTheServerName) {
  add_shift("sh-1");
  // Besides the name, the answer moves the state from 'queued' to 'synced' and replaces the
  // placeholder updated_at with the time of the call.
  ASSERT_TRUE(kShifts.apply_answer(db, "sh-1", answer_named("POS-CLO-0007"), at(12, 0)));
  EXPECT_EQ(
      (db.query_row<Text, std::string, Text, std::string>(
          "SELECT erp_name, sync_state, sync_error, updated_at FROM shift")),
      std::make_tuple(Text("POS-CLO-0007"), std::string("synced"), Text(), std::string("2026-03-07T12:00:00.000Z")));
}

TEST_F(SalesDocumentHandlerTest, InvoiceTotalsFromTheServerRecordAConflictOnlyWhenTheGrandTotalDiffers) {
  struct Case {
    const char* server_grand;
    const char* server_rounded;
    Minor stored_grand;
    Minor stored_rounded;
    Text server_json;  // none: no conflict
  };
  // The stored sale is 1050 for both totals. Server amounts are rounded half to even at two
  // places: 10.545 is 1054.5 minor units and becomes 1054, while 10.555 is 1055.5 and becomes
  // 1056. A rounded total of 1100 without a grand total is stored but raises no conflict, because
  // the grand total alone decides.
  const Case cases[] = {
      {"10.50", nullptr, 1050, std::nullopt, std::nullopt},
      {"10.55", nullptr, 1055, std::nullopt, R"({"grand_total_minor":1055,"rounded_total_minor":null})"},
      {"10.545", "10.555", 1054, 1056, R"({"grand_total_minor":1054,"rounded_total_minor":1056})"},
      {nullptr, "11", std::nullopt, 1100, std::nullopt},
      {nullptr, nullptr, std::nullopt, std::nullopt, std::nullopt},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string local_id = "inv-" + std::to_string(++n);
    SCOPED_TRACE(local_id);
    store_sale(local_id);
    AnswerRecord answer =
        answer_named("ACC-SINV-" + std::to_string(n), AnswerOrigin::own, std::nullopt, "2026-03-07 12:00:01.5");
    // With neither amount given, totals stays unset, which covers an answer without totals. With
    // one amount given, the other stays empty inside the struct and must reach its column as NULL.
    if (c.server_grand || c.server_rounded) {
      answer.totals = PushTotals{};
      if (c.server_grand) answer.totals->grand_total = testing::dec(c.server_grand);
      if (c.server_rounded) answer.totals->rounded_total = testing::dec(c.server_rounded);
    }
    // The case number goes into the time, so detected_at can match only if it comes from this very
    // call.
    ASSERT_TRUE(kInvoices.apply_answer(db, local_id, answer, at(12, 0, n)));

    // These columns are written whether or not a conflict is found: a differing total does not
    // keep the invoice from becoming synced. The server's modified text is stored exactly as it
    // came.
    EXPECT_EQ((db.query_row<Text, Minor, Minor, Text, std::string>(
                  "SELECT erp_name, server_grand_total_minor, server_rounded_total_minor, server_modified, sync_state "
                  "FROM sales_invoice WHERE local_id = ?1",
                  local_id)),
              std::make_tuple(Text(answer.erp_name), c.stored_grand, c.stored_rounded, answer.modified,
                              std::string("synced")));
    const auto conflict = db.query_row<std::string, std::string, Text, std::string, std::string, std::string,
                                       std::string>(
        "SELECT conflict_id, doctype, erp_name, conflict_type, local_json, server_json, detected_at FROM sync_conflict "
        "WHERE local_id = ?1",
        local_id);
    if (!c.server_json) {
      EXPECT_FALSE(conflict);
      continue;
    }
    ASSERT_TRUE(conflict);
    const auto& [conflict_id, doctype, erp_name, type, local_json, server_json, detected_at] = *conflict;
    // The id is generated, so only its form is checked: 36 characters with '7' at index 14, where
    // the text form of a UUID holds its version digit.
    EXPECT_EQ(conflict_id.size(), 36u);
    EXPECT_EQ(conflict_id[14], '7') << conflict_id;
    // Both totals go into the two JSON texts although the grand total alone triggers the row. A
    // rounded total the server did not send appears as null and not as zero.
    EXPECT_EQ(std::make_tuple(doctype, erp_name, type, local_json, server_json, detected_at),
              std::make_tuple(std::string("Sales Invoice"), Text(answer.erp_name), std::string("total_difference"),
                              std::string(R"({"grand_total_minor":1050,"rounded_total_minor":1050})"), *c.server_json,
                              format_utc_millis(at(12, 0, n))));
  }
}

TEST_F(SalesDocumentHandlerTest, InvoiceAnswerDependsOnWhoGaveItAndWhatTheTillHolds) {
  struct Case {
    const char* name;
    AnswerOrigin origin;
    const char* stored_state;  // nullptr: the till does not hold the invoice
    std::optional<CoreError> error;
    Text erp_name_after;
  };
  // A missing invoice is an error only for the till's own push, since what was pushed must exist
  // here. Word from the hub about an unknown invoice is accepted and ignored, and for a known one
  // it counts only while the invoice is not yet synced. A relayed answer changes nothing, even
  // when a queued invoice has the same local id.
  const Case cases[] = {
      {"own answer, invoice missing", AnswerOrigin::own, nullptr, CoreError::database("pushed invoice missing locally"),
       std::nullopt},
      {"hub's word, invoice missing", AnswerOrigin::from_hub, nullptr, std::nullopt, std::nullopt},
      {"hub's word, already synced", AnswerOrigin::from_hub, "synced", std::nullopt, "ACC-SINV-OLD"},
      {"hub's word, still queued", AnswerOrigin::from_hub, "queued", std::nullopt, "ACC-SINV-NEW"},
      {"relayed for a terminal", AnswerOrigin::relayed, "queued", std::nullopt, "ACC-SINV-OLD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Dependent rows go before their invoices, an order that also holds where foreign keys are
    // enforced. sync_conflict is left alone on purpose: its rows add up over the cases and are
    // counted after the loop.
    db.execute_batch(
        "DELETE FROM sales_invoice_payment; DELETE FROM sales_invoice_item; DELETE FROM sales_invoice_tax; "
        "DELETE FROM sales_invoice");
    if (c.stored_state) {
      store_sale("inv-1", c.stored_state);
      // The old name is a marker: if it survives the call, the answer was not applied.
      db.execute("UPDATE sales_invoice SET erp_name = 'ACC-SINV-OLD'");
    }
    // 99 differs from the stored 10.50, so an answer that is applied must leave a conflict row,
    // and an ignored one must not.
    const AnswerRecord answer = answer_named("ACC-SINV-NEW", c.origin, PushTotals{.grand_total = testing::dec("99")});
    const Result<void> applied = kInvoices.apply_answer(db, "inv-1", answer, at(12, 0));
    if (c.error) {
      ASSERT_FALSE(applied);
      EXPECT_EQ(applied.error(), *c.error);
    } else {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on a success.
      EXPECT_TRUE(applied) << applied.error().message;
    }
    if (c.stored_state) {
      EXPECT_EQ(std::get<0>(*db.query_row<Text>("SELECT erp_name FROM sales_invoice")), c.erp_name_after);
    }
  }
  // Only the one applied answer found a different total.
  EXPECT_EQ(count("sync_conflict"), 1);
}

// A relayed answer reports success yet writes nothing, although rows with these local ids exist.
// The name, the state and everything else must stay as queued.
TEST_F(SalesDocumentHandlerTest, RelayedAnswersLeaveCustomersAndShiftsAlone) {
  add_customer("c-1", std::nullopt);
  add_shift("sh-1");
  const AnswerRecord relayed = answer_named("X-1", AnswerOrigin::relayed);
  ASSERT_TRUE(kCustomers.apply_answer(db, "c-1", relayed, at(12, 0)));
  ASSERT_TRUE(kShifts.apply_answer(db, "sh-1", relayed, at(12, 0)));
  EXPECT_EQ((db.query_row<Text, std::string>("SELECT erp_name, sync_state FROM customer")),
            std::make_tuple(Text(), std::string("queued")));
  EXPECT_EQ((db.query_row<Text, std::string>("SELECT erp_name, sync_state FROM shift")),
            std::make_tuple(Text(), std::string("queued")));
}

TEST_F(SalesDocumentHandlerTest, ServerTotalBeyondMinorUnitsFailsBeforeAnythingIsWritten) {
  store_sale("inv-1");
  // At two places this amount needs 10^22 minor units, while a signed 64-bit integer ends near 9.2
  // * 10^18. Only the rounded total is given, so the range check has to cover that one as well as
  // the grand total.
  const AnswerRecord answer =
      answer_named("ACC-SINV-1", AnswerOrigin::own, PushTotals{.rounded_total = testing::dec("100000000000000000000")});
  const Result<void> applied = kInvoices.apply_answer(db, "inv-1", answer, at(12, 0));
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error(), CoreError::validation("amount out of range"));
  // The amounts must be converted before the first update. If the name were written first, a
  // failed conversion would leave an invoice that looks answered although the call returned an
  // error.
  EXPECT_EQ((db.query_row<Text, std::string>("SELECT erp_name, sync_state FROM sales_invoice")),
            std::make_tuple(Text(), std::string("queued")));
}

// The same local id is used in four tables, so a handler that wrote to the wrong one would
// overwrite a row that is expected to hold other values.
TEST_F(SalesDocumentHandlerTest, SyncStateReachesTheKindsTableAndTheHubsCopyOfAnInvoice) {
  add_customer("doc-1", std::nullopt);
  add_shift("doc-1");
  store_sale("doc-1");
  add_branch_invoice("doc-1");
  using Row = std::tuple<std::string, Text, std::string>;
  const auto row = [&](std::string_view table) {
    // The row is dereferenced without a check or a WHERE clause, which works because each table
    // holds exactly one row in this test.
    return *db.query_row<std::string, Text, std::string>(
        std::string("SELECT sync_state, sync_error, updated_at FROM ") + std::string(table));
  };
  const auto synced_at = [&] { return std::get<0>(*db.query_row<Text>("SELECT synced_at FROM sales_invoice")); };

  ASSERT_TRUE(kCustomers.set_sync_state(db, "doc-1", SyncState::error, "No such group", at(10, 0)));
  ASSERT_TRUE(kShifts.set_sync_state(db, "doc-1", SyncState::blocked, "Closed twice", at(10, 1)));
  ASSERT_TRUE(kInvoices.set_sync_state(db, "doc-1", SyncState::error, "timeout", at(10, 2)));
  EXPECT_EQ(row("customer"), Row("error", "No such group", "2026-03-07T10:00:00.000Z"));
  EXPECT_EQ(row("shift"), Row("blocked", "Closed twice", "2026-03-07T10:01:00.000Z"));
  EXPECT_EQ(row("sales_invoice"), Row("error", "timeout", "2026-03-07T10:02:00.000Z"));
  EXPECT_EQ(row("branch_invoice"), Row("error", "timeout", "2026-03-07T10:02:00.000Z"));
  // An error moves updated_at but leaves synced_at empty.
  EXPECT_EQ(synced_at(), std::nullopt);

  // synced_at keeps the time of the first success: it is set at 11:00, the repeat at 11:30 does
  // not move it, and the later refusal does not clear it. updated_at and the state follow the
  // latest call.
  ASSERT_TRUE(kInvoices.set_sync_state(db, "doc-1", SyncState::synced, std::nullopt, at(11, 0)));
  ASSERT_TRUE(kInvoices.set_sync_state(db, "doc-1", SyncState::synced, std::nullopt, at(11, 30)));
  ASSERT_TRUE(kInvoices.set_sync_state(db, "doc-1", SyncState::refused, "Cancelled", at(12, 0)));
  EXPECT_EQ(row("sales_invoice"), Row("refused", "Cancelled", "2026-03-07T12:00:00.000Z"));
  EXPECT_EQ(row("branch_invoice"), Row("refused", "Cancelled", "2026-03-07T12:00:00.000Z"));
  EXPECT_EQ(synced_at(), "2026-03-07T11:00:00.000Z");
}

// An event can name one dependency, so the order of the checks matters: the returned sale, then
// the new customer, then the House Account change. The states retry, pending, blocked and leased
// count as undelivered here, and done as delivered.
TEST_F(SalesDocumentHandlerTest, TerminalInvoiceWaitsForTheFirstUndeliveredEventItNeeds) {
  struct Case {
    const char* name;
    const char* invoice_state;   // of the returned sale's event
    const char* customer_state;  // of the new customer's event
    const char* facility_state;  // of the House Account change's event
    const char* payload;
    Text depends_on;
  };
  // Each member leads to one lookup: return_against_local_id to the sale's event,
  // customer_local_id to the customer's event, and customer to the House Account change.
  constexpr const char* kReturn =
      R"({"return_against_local_id":"inv-0","customer_local_id":"c-9","customer":"CUST-9"})";
  // In the second case the sale's newest event is done, so the search moves on to the customer,
  // whose event is blocked, and stops there. In the last case the number 7 and the null are
  // treated as if the members were missing, so the pending events are not even found.
  const Case cases[] = {
      {"the returned sale first", "retry", "pending", "pending", kReturn, "ev-inv"},
      {"a delivered sale does not count", "done", "blocked", "pending", kReturn, "ev-cust"},
      {"then the House Account change", "done", "done", "leased", kReturn, "ev-fac"},
      {"nothing left to wait for", "done", "done", "done", kReturn, std::nullopt},
      {"absent members are skipped", "pending", "pending", "pending", R"({"customer":"CUST-9"})", "ev-fac"},
      {"non-text members are absent", "pending", "pending", "pending",
       R"({"return_against_local_id":7,"customer_local_id":null})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db.execute("DELETE FROM sync_outbox");
    // An older event of the sale is undone, but only the newest one counts.
    seed({.event_id = "ev-inv-old", .state = "pending", .aggregate_type = "Sales Invoice", .local_id = "inv-0"});
    seed({.event_id = "ev-inv", .state = c.invoice_state, .aggregate_type = "Sales Invoice", .local_id = "inv-0"});
    seed({.event_id = "ev-cust", .state = c.customer_state, .aggregate_type = "Customer", .local_id = "c-9"});
    // This key is built from the customer's server name and not from the local id "c-9", so the
    // change can be found when the payload carries only "customer".
    seed({.event_id = "ev-fac",
          .state = c.facility_state,
          .aggregate_type = "Customer Credit Facility",
          .local_id = "credit-facility:CUST-9"});
    const auto described = kInvoices.describe_hub_event(db, terminal_event(c.payload));
    ASSERT_TRUE(described) << described.error().message;
    EXPECT_EQ(described->depends_on_event_id, c.depends_on);
  }
}

TEST_F(SalesDocumentHandlerTest, LabelsOfTerminalEvents) {
  struct Case {
    const char* name;
    const SalesDocumentHandler* kind;
    const char* profile;  // nullptr: no profile cached
    const char* payload;
    Text device_short;
    const char* label;
  };
  constexpr const char* kSymbol = R"("currency":{"code":"JOD","symbol":"JD","number_format":"#,###.###"})";
  // Missing text leaves its place empty but keeps the separators. With a profile, amounts get its
  // currency mark, grouping and decimals: 1234.5 becomes "JD 1,234.500", and without a symbol the
  // currency code stands in, as in "JOD -3.250". Without a profile the amount appears with no
  // currency at all. A shift's label puts the number first and omits the device.
  const Case cases[] = {
      {"customer", &kCustomers, nullptr, R"({"customer_name":"Rana Haddad"})", "T2", "Customer · Rana Haddad · T2"},
      {"customer without name or code", &kCustomers, nullptr, R"({"customer_name":5})", std::nullopt, "Customer ·  · "},
      {"sale, profile with symbol", &kInvoices, kSymbol,
       R"({"offline_number":"T2-41","client_totals":{"rounded_total":"1234.5"}})", "T2", "Sale · T2-41 · JD 1,234.500"},
      {"return, profile without symbol", &kInvoices, "",
       R"({"is_return":true,"offline_number":"T2-42","client_totals":{"rounded_total":"-3.25"}})", "T2",
       "Return · T2-42 · JOD -3.250"},
      {"sale, no profile", &kInvoices, nullptr,
       R"({"is_return":false,"offline_number":"T2-43","client_totals":{"rounded_total":"7.50"}})", "T2",
       "Sale · T2-43 · 7.50"},
      {"shift", &kShifts, nullptr, R"({"shift_number":"SH-T2-0007"})", "T2", "SH-T2-0007 · Shift"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A profile left over from an earlier case would change the amount in the "no profile" case,
    // which runs after two cases that cache one.
    db.execute("DELETE FROM profile_cache");
    if (c.profile) cache_profile(c.profile);
    const auto described = c.kind->describe_hub_event(db, terminal_event(c.payload, c.device_short));
    ASSERT_TRUE(described) << described.error().message;
    EXPECT_EQ(*described, (EventDescription{.label = c.label, .depends_on_event_id = std::nullopt}));
  }
}

TEST_F(SalesDocumentHandlerTest, HubKeepsTheFirstCopyOfATerminalsShift) {
  // The event carries an empty payload while the document text is passed separately. Shift fields
  // that show up in the row must therefore come from the text argument, and the device fields from
  // the event.
  const auto store = [&](std::string_view payload) {
    std::vector<std::string> item_codes;
    return kShifts.store_at_hub(db, terminal_event("{}"), payload, item_codes, at(12, 0));
  };
  ASSERT_TRUE(store(R"({"local_id":"sh-7","shift_number":"SH-T2-7","cashier":"amal","opened_at":"o"})"));
  // A repeated local id is a success without effect. The row keeps number "SH-T2-7" and an empty
  // closed_at, although the second copy brings a new number and a closing time.
  ASSERT_TRUE(store(R"({"local_id":"sh-7","shift_number":"SH-T2-8","closed_at":"c"})"));

  EXPECT_EQ(
      (db.query<std::string, std::string, Text, std::string, Text, Text, Text, std::string, std::string, std::string>(
          "SELECT local_id, device_id, device_short, shift_number, cashier, opened_at, "
          "closed_at, sync_state, payload_json, created_at FROM branch_shift")),
      (std::vector<std::tuple<std::string, std::string, Text, std::string, Text, Text, Text, std::string, std::string,
                              std::string>>{
          {"sh-7", "dev-2", "T2", "SH-T2-7", "amal", "o", std::nullopt, "at_hub",
           R"({"local_id":"sh-7","shift_number":"SH-T2-7","cashier":"amal","opened_at":"o"})",
           "2026-03-07T12:00:00.000Z"}}));

  // Text that cannot be parsed comes back as an error of the database kind with a fixed prefix,
  // and nothing is stored.
  const Result<void> unreadable = store("{\"local_id\":");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind, CoreErrorKind::database);
  EXPECT_TRUE(unreadable.error().message.starts_with("serialization error: ")) << unreadable.error().message;
  EXPECT_EQ(store(R"({"shift_number":"SH-T2-9"})").error(), CoreError::database("shift payload without local_id"));
  std::vector<std::string> item_codes;
  // The customer handler returns success without reading the text, since "not json" would fail a
  // parse. The sum of 1 below is the shift stored earlier.
  ASSERT_TRUE(kCustomers.store_at_hub(db, terminal_event("{}"), "not json", item_codes, at(12, 0)));
  EXPECT_EQ(count("branch_shift") + count("branch_invoice"), 1) << "a customer is not kept at the hub";
}

TEST_F(SalesDocumentHandlerTest, HubKeepsTheFirstCopyOfATerminalsInvoiceWithItsStockLines) {
  const std::string first = R"({"local_id":"inv-t","offline_number":"T2-9","currency":"JOD","cashier":"amal",)"
                            R"("customer":"CUST-9","customer_local_id":"c-9","customer_name":"Rana",)"
                            R"("shift_local_id":"sh-7","posting_date":"2026-03-07","posting_time":"12:00:00",)"
                            R"("return_against_local_id":"inv-0","return_against":"ACC-SINV-3","is_return":"1",)"
                            R"("client_totals":{"grand_total":"-10.500","rounded_total":"-10.50"},"items":[)"
                            R"({"item_code":"TEA","qty":"-2","conversion_factor":"6","line_no":3,"batch_no":" L-1 "},)"
                            R"({"item_code":"BUN","qty":"-1","line_no":-1},{"qty":"1"},)"
                            R"({"item_code":"TEA","qty":"-0.5","line_no":"7"}]})";
  // The list is the caller's accumulator: what it holds stays in front, and new codes are added
  // once each. The payload's TEA, BUN, TEA adds BUN and TEA in sorted order.
  std::vector<std::string> item_codes = {"ZZZ"};
  ASSERT_TRUE(kInvoices.store_at_hub(db, terminal_event("{}"), first, item_codes, at(12, 0)));
  EXPECT_EQ(item_codes, (std::vector<std::string>{"ZZZ", "BUN", "TEA"}));

  // The second copy is not stored, so the row and its stock lines stay those of the first. Its
  // item code JAM is reported to the caller all the same.
  const std::string second = R"({"local_id":"inv-t","offline_number":"T2-10","items":[{"item_code":"JAM","qty":"1"}]})";
  ASSERT_TRUE(kInvoices.store_at_hub(db, terminal_event("{}"), second, item_codes, at(13, 0)));
  EXPECT_EQ(item_codes, (std::vector<std::string>{"ZZZ", "BUN", "TEA", "JAM"}));

  // Amounts lose trailing zeros in the columns, so "-10.500" reads "-10.5", and the text "1"
  // counts as a true is_return. Columns joined with || must all be filled, because a single NULL
  // would turn the whole text into NULL.
  EXPECT_EQ(
      (db.query_row<std::string, std::string, Text, Text, std::string, std::int64_t, Text, Text, Text, Text, Text, Text,
                    Text, std::string, std::string, std::string>(
          "SELECT local_id, device_id, device_short, event_id, offline_number, is_return, "
          "return_against_local_id, return_against_erp, customer, customer_local_id, customer_name, cashier, "
          "shift_local_id, currency, grand_total || '|' || rounded_total, "
          "posting_date || '|' || posting_time || '|' || sync_state || '|' || created_at || '|' || updated_at "
          "FROM branch_invoice")),
      std::make_tuple(std::string("inv-t"), std::string("dev-2"), Text("T2"), Text("ev-t1"), std::string("T2-9"),
                      std::int64_t{1}, Text("inv-0"), Text("ACC-SINV-3"), Text("CUST-9"), Text("c-9"), Text("Rana"),
                      Text("amal"), Text("sh-7"), std::string("JOD"), std::string("-10.5|-10.5"),
                      std::string("2026-03-07|12:00:00|at_hub|2026-03-07T12:00:00.000Z|2026-03-07T12:00:00.000Z")));
  // payload_json keeps the received text character for character, including the amounts that the
  // columns hold in shortened form.
  EXPECT_EQ(std::get<0>(*db.query_row<std::string>("SELECT payload_json FROM branch_invoice")), first);
  using Line = std::tuple<std::int64_t, std::string, Text, std::string, Text>;
  EXPECT_EQ(
      (db.query<std::int64_t, std::string, Text, std::string, Text>(
          "SELECT line_no, item_code, warehouse, stock_qty, batch_no FROM branch_stock_line "
          "WHERE invoice_local_id = 'inv-t' ORDER BY line_no")),
      (std::vector<Line>{Line(2, "BUN", std::nullopt, "-1", std::nullopt), Line(3, "TEA", std::nullopt, "-12", "L-1"),
                         Line(4, "TEA", std::nullopt, "-0.5", std::nullopt)}));
}

TEST_F(SalesDocumentHandlerTest, BranchInvoiceReadsItsPayloadLeniently) {
  struct Case {
    const char* payload_rest;
    std::int64_t is_return;
    const char* totals;  // grand|rounded
  };
  // A return is recognised from true, a non-zero number, "1" or "true"; "yes", 0, false and null
  // are not returns. A missing rounded total takes the grand total, so 4.25 alone gives 4.25|4.25,
  // but a missing grand total stays 0 even when a rounded one exists. Amounts may be JSON numbers
  // or text, and a client_totals that is not an object counts as absent.
  const Case cases[] = {
      {R"("is_return":true)", 1, "0|0"},
      {R"("is_return":2,"client_totals":{"grand_total":"4.25"})", 1, "4.25|4.25"},
      {R"("is_return":0,"client_totals":{"rounded_total":"5"})", 0, "0|5"},
      {R"("is_return":"true","client_totals":{"grand_total":3.10,"rounded_total":"3.00"})", 1, "3.1|3"},
      {R"("is_return":"yes")", 0, "0|0"},
      {R"("is_return":false)", 0, "0|0"},
      {R"("is_return":null,"client_totals":"1.00")", 0, "0|0"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload_rest);
    // Each case needs its own local id, because a second copy under the same id would leave the
    // first row in place.
    const std::string local_id = "inv-" + std::to_string(++n);
    const JsonValue payload = json(R"({"local_id":")" + local_id + R"(","offline_number":"T2-)" + std::to_string(n) +
                                   "\"," + c.payload_rest + "}");
    ASSERT_TRUE(store_branch_invoice(db, terminal_event("{}"), payload, {.state = SyncState::queued}, at(12, 0)));
    // A missing currency or posting date is stored as an empty text and not as NULL, and the state
    // is the one passed in the options.
    EXPECT_EQ((db.query_row<std::int64_t, std::string, std::string, std::string, std::string>(
                  "SELECT is_return, grand_total || '|' || rounded_total, sync_state, currency, posting_date "
                  "FROM branch_invoice WHERE local_id = ?1",
                  local_id)),
              std::make_tuple(c.is_return, std::string(c.totals), std::string("queued"), std::string(), std::string()));
  }
  EXPECT_EQ(count("branch_stock_line"), 0);

  // The local id and the offline number are the two members that cannot be left out. A number made
  // up of blanks counts as missing.
  const BranchInvoiceOptions options{};
  EXPECT_EQ(
      store_branch_invoice(db, terminal_event("{}"), json(R"({"offline_number":"T2-1"})"), options, at(12, 0)).error(),
      CoreError::database("invoice payload without local_id"));
  EXPECT_EQ(store_branch_invoice(db, terminal_event("{}"), json(R"({"local_id":"x","offline_number":" "})"), options,
                                 at(12, 0))
                .error(),
            CoreError::database("invoice payload without offline_number"));
}

TEST_F(SalesDocumentHandlerTest, BranchInvoiceResolvesTheCustomerOnlyWhenAsked) {
  // This customer has a row with a server name. "c-new" has no customer row and is known only from
  // two outbox events, of which the later one must supply the name.
  add_customer("c-known", "CUST-0042", "Rana Haddad");
  seed({.event_id = "ev-c1", .aggregate_type = "Customer", .local_id = "c-new"});
  seed({.event_id = "ev-c2", .aggregate_type = "Customer", .local_id = "c-new"});
  db.execute(R"(UPDATE sync_outbox SET payload_json = '{"customer_name":"Old Sami"}' WHERE event_id = 'ev-c1')");
  db.execute(R"(UPDATE sync_outbox SET payload_json = '{"customer_name":"Sami"}' WHERE event_id = 'ev-c2')");

  struct Case {
    const char* customer_members;
    bool resolve;
    Text customer;
    Text customer_name;
  };
  // Values in the payload win over looked-up ones. For "c-new" the event yields the name "Sami"
  // but no server name, and an id that leads nowhere still stores the invoice with both columns
  // NULL. The lookup goes by local id, so "CUST-0042" alone does not bring the name of the
  // customer row.
  const Case cases[] = {
      {R"("customer_local_id":"c-known")", true, "CUST-0042", "Rana Haddad"},
      {R"("customer_local_id":"c-known")", false, std::nullopt, std::nullopt},
      {R"("customer_local_id":"c-known","customer":"CUST-1","customer_name":"R.")", true, "CUST-1", "R."},
      {R"("customer_local_id":"c-new")", true, std::nullopt, "Sami"},
      {R"("customer_local_id":"c-none")", true, std::nullopt, std::nullopt},
      {R"("customer":"CUST-0042")", true, "CUST-0042", std::nullopt},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.customer_members);
    const std::string local_id = "inv-" + std::to_string(++n);
    const JsonValue payload = json(R"({"local_id":")" + local_id + R"(","offline_number":"T2-)" + std::to_string(n) +
                                   "\"," + c.customer_members + "}");
    ASSERT_TRUE(store_branch_invoice(db, terminal_event("{}"), payload, {.resolve_customer = c.resolve}, at(12, 0)));
    EXPECT_EQ(
        (db.query_row<Text, Text>("SELECT customer, customer_name FROM branch_invoice WHERE local_id = ?1", local_id)),
        std::make_tuple(c.customer, c.customer_name));
  }
}

TEST_F(SalesDocumentHandlerTest, HubCopiesItsOwnSaleUnderTheCanonicalText) {
  // The canonical text has its object keys sorted at every level, as the expected payload_json
  // shows. Amounts inside it stay as written, "5.00", while the rounded_total column holds "5".
  const std::string payload = canonical_json(
      json(R"({"offline_number":"H-1","local_id":"inv-h","customer":null,)"
           R"("client_totals":{"rounded_total":"5.00","grand_total":"4.98"},"items":[{"qty":"1","item_code":"A"}]})"));
  DeviceProfile device;
  device.device_id = "dev-hub";
  device.device_short = "H";
  // For these roles the call succeeds and does nothing, so a caller need not check the role first.
  for (const DeviceRole role : {DeviceRole::standalone, DeviceRole::terminal}) {
    device.role = role;
    ASSERT_TRUE(sale_hub_copy(db, device, "ev-1", "Rana", payload, at(12, 0)));
  }
  EXPECT_EQ(count("branch_invoice"), 0);

  device.role = DeviceRole::hub;
  // The payload's customer is null and it carries no name, so "Rana" in the row comes from the
  // argument. The copy starts as queued, unlike a terminal's invoice, which store_at_hub files as
  // at_hub.
  ASSERT_TRUE(sale_hub_copy(db, device, "ev-1", "Rana", payload, at(12, 0)));
  EXPECT_EQ((db.query_row<std::string, Text, Text, Text, std::string, std::string, std::string>(
                "SELECT device_id, device_short, event_id, customer_name, sync_state, rounded_total, payload_json "
                "FROM branch_invoice WHERE local_id = 'inv-h'")),
            std::make_tuple(std::string("dev-hub"), Text("H"), Text("ev-1"), Text("Rana"), std::string("queued"),
                            std::string("5"),
                            std::string(R"({"client_totals":{"grand_total":"4.98","rounded_total":"5.00"},)"
                                        R"("customer":null,"items":[{"item_code":"A","qty":"1"}],)"
                                        R"("local_id":"inv-h","offline_number":"H-1"})")));
  // The payload has an item, yet the hub's own sale gets no stock line, in contrast to an invoice
  // that arrives through store_at_hub.
  EXPECT_EQ(count("branch_stock_line"), 0);

  EXPECT_EQ(sale_hub_copy(db, device, std::nullopt, std::nullopt, R"({"local_id":"inv-x"})", at(12, 0)).error(),
            CoreError::database("invoice payload without offline_number"));
}

TEST_F(SalesDocumentHandlerTest, BecomingTheHubCopiesEarlierSalesFromTheirEvents) {
  // Four situations: a synced sale, one whose state text is unknown, one that already has a copy,
  // and one that gets no outbox event and therefore no copy.
  store_sale("synced", "synced");
  store_sale("odd", "sent somewhere");
  store_sale("copied");
  store_sale("eventless");
  // These values live on the sale row and not in the event's payload. The copy has to take them
  // from here.
  db.execute(
      "UPDATE sales_invoice SET erp_name = 'ACC-1', fawtara_status = 'Accepted', "
      "synced_at = '2026-03-07T09:30:00.000Z', customer_name = 'Rana' WHERE local_id = 'synced'");
  for (const char* local_id : {"synced", "odd", "copied"}) {
    seed({.event_id = std::string("ev-") + local_id, .local_id = local_id});
    db.execute("UPDATE sync_outbox SET payload_json = ?1 WHERE event_id = ?2",
               fmt::format(R"({{"local_id":"{}","offline_number":"T1-{}"}})", local_id, local_id),
               std::string("ev-") + local_id);
  }
  // A later amendment of the synced sale: its copy is not stored twice.
  seed({.event_id = "ev-synced-2", .local_id = "synced"});
  db.execute(R"(UPDATE sync_outbox SET payload_json = '{"local_id":"synced","offline_number":"other"}' )"
             "WHERE event_id = 'ev-synced-2'");
  // The existing copy has no event id and no device_short, so any refresh by the call would show
  // up in the expected text.
  db.execute(
      "INSERT INTO branch_invoice (local_id, device_id, offline_number, currency, grand_total, rounded_total, "
      "posting_date, posting_time, sync_state, payload_json, created_at, updated_at) VALUES ('copied', 'dev-hub', "
      "'T1-copied', 'JOD', '1', '1', 'd', 't', 'at_hub', '{}', 'c', 'u')");
  DeviceProfile device;
  device.device_id = "dev-hub";
  device.device_short = "H";
  device.role = DeviceRole::hub;
  ASSERT_TRUE(copy_own_sales_to_branch(db, device, at(12, 0)));
  // quote() turns NULL into the word NULL. Without it one NULL would make the joined text of that
  // sale NULL, and group_concat would drop the sale silently. The unknown state comes out as
  // queued, and the synced sale keeps its first event and number.
  EXPECT_EQ(std::get<0>(*db.query_row<std::string>(
                "SELECT group_concat(local_id || '|' || offline_number || '|' || quote(event_id) || '|' || "
                "quote(customer_name) || '|' || sync_state || '|' || quote(erp_name) || '|' || "
                "quote(fawtara_status) || '|' || quote(synced_at) || '|' || quote(device_short), ' ') "
                "FROM (SELECT * FROM branch_invoice ORDER BY local_id)")),
            "copied|T1-copied|NULL|NULL|at_hub|NULL|NULL|NULL|NULL "
            "odd|T1-odd|'ev-odd'|'Walk-in Customer'|queued|NULL|NULL|NULL|'H' "
            "synced|T1-synced|'ev-synced'|'Rana'|synced|'ACC-1'|'Accepted'|'2026-03-07T09:30:00.000Z'|'H'");

  // With the copies gone, the sales are read from their events again. One payload without an
  // offline number is enough to make the whole call fail.
  db.execute("DELETE FROM branch_invoice");
  db.execute("UPDATE sync_outbox SET payload_json = '{\"local_id\":\"odd\"}' WHERE event_id = 'ev-odd'");
  EXPECT_EQ(copy_own_sales_to_branch(db, device, at(12, 0)).error(),
            CoreError::database("invoice payload without offline_number"));
}

TEST_F(SalesDocumentHandlerTest, RefusedDocumentsCannotBeDismissed) {
  const testing::TestKinds kinds({});
  WriteContext context{.connection = db, .registry = kinds, .now = at(12, 0)};
  DismissedChange change;
  change.event_id = "ev-1";
  // The change says "Sales Invoice" for all three handlers, so a message that names the customer
  // or shift type must get it from the handler and not from the change.
  change.aggregate_type = "Sales Invoice";
  change.operation = "submit";
  change.aggregate_local_id = "inv-1";
  for (const SalesDocumentHandler* kind : {&kCustomers, &kInvoices, &kShifts}) {
    const auto dismissed = kind->on_dismiss(context, change);
    ASSERT_FALSE(dismissed);
    EXPECT_EQ(dismissed.error(),
              CoreError::validation(fmt::format("A refused {} cannot be dismissed; fix it in tovira erp and retry it",
                                                kind->document_type())));
  }
  // The loop builds its expected text from document_type(). This literal pins the finished
  // sentence for one kind.
  EXPECT_EQ(kInvoices.on_dismiss(context, change).error().message,
            "A refused Sales Invoice cannot be dismissed; fix it in tovira erp and retry it");
}

}  // namespace
}  // namespace pos
