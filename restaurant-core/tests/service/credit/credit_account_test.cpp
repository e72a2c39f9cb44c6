/*
 * Seeds a till's database with customers, sales and orders, calls the credit functions on it and
 * compares the JSON or errors that come back. The fixtures build on each other: the base holds the
 * till, one child adds a synced customer and lists bills straight from a hand-made open list, the
 * other saves orders and asks which customer may carry them. One test runs a fake back office
 * behind the app's link to check what the till asks for; the others set no link. Rows must be in
 * place before the call under test, since the results are read from them.
 */
#include "restaurant-core/src/service/credit/credit_account.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/fake_back_office.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/service/credit/credit_bills.hpp"
#include "restaurant-core/tests/support/credit_till.hpp"

namespace restaurant {
namespace {

using Text = std::optional<std::string>;

// The defaults make a queued sale of customer c-1 without a back-office name, so a test spells out
// just what matters to it. Amounts are minor units: at two decimals, 3000 is 30.00. Designated
// initializers must follow the order of these fields, so moving one breaks the calls that name
// several.
struct Sale {
  std::string local_id;
  std::string customer_local_id = "c-1";
  // The back-office id may be missing while customer_local_id is set. Such a row still belongs to
  // the customer: s-returned below has no CUST-1 here and is listed for CUST-1 through c-1.
  Text customer = std::nullopt;
  std::int64_t on_account = 0;
  std::string posting_date = "2026-03-07";
  std::string pos_profile = "Main Street POS";
  Text erp_name = std::nullopt;
  bool is_return = false;
  // On a return, the local_id of the sale it gives back; this link is what makes the original
  // count as cancelled.
  Text against_local_id = std::nullopt;
  std::string sync_state = "queued";
  std::string created_at = "2026-03-07T08:40:00.000Z";
};

// The one amount, ?7, fills the totals as well as on_account_minor, and the paid amount is 0, so
// the whole sale is owed. The offline number is made from the local id: s-1 becomes N-s-1, which
// the expected JSON relies on.
void add_sale(testing::CreditTill& till, const Sale& sale) {
  till.disk.on_database([&](pos::Connection& db) {
    // The numbered placeholders follow the argument list after the SQL, not the column order. A
    // new argument in the middle shifts the numbers after it.
    db.execute(
        "INSERT INTO sales_invoice (local_id, offline_number, is_return, pos_profile, company, customer, "
        "customer_local_id, customer_name, posting_date, posting_time, currency, currency_precision, total_qty, "
        "total_minor, net_total_minor, total_taxes_minor, grand_total_minor, rounding_adjustment_minor, "
        "rounded_total_minor, paid_amount_minor, change_amount_minor, tax_breakdown_json, cashier, sync_state, "
        "created_at, updated_at, on_account_minor, erp_name, return_against_local_id) "
        "VALUES (?1, 'N-' || ?1, ?2, ?3, 'Co', ?4, ?5, 'Rana', ?6, '08:40:00', 'SAR', 2, '1', ?7, ?7, 0, ?7, 0, "
        "?7, 0, 0, '[]', 'sami', ?8, ?9, 'u', ?7, ?10, ?11)",
        sale.local_id, sale.is_return, sale.pos_profile, sale.customer, sale.customer_local_id, sale.posting_date,
        sale.on_account, sale.sync_state, sale.created_at, sale.erp_name, sale.against_local_id);
  });
}

std::string json_of(const pos::JsonValue& value) { return pos::write_json(value); }

class CreditAccountTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so rows and profiles set in one test
  // don't reach the next.
  testing::CreditTill till;
};

TEST_F(CreditAccountTest, BillLimitsAreHeldToOneToAThousand) {
  // No limit and a limit of 0 are different: the first gives the default of 200, the second is
  // raised to the lowest allowed, 1.
  EXPECT_EQ(account_bill_limit(std::nullopt), 200u);
  EXPECT_EQ(account_bill_limit(0), 1u);
  EXPECT_EQ(account_bill_limit(5000), 1000u);
  EXPECT_EQ(account_bill_limit(37), 37u);
}

TEST_F(CreditAccountTest, ACustomerUnknownToTheBackOfficeOwesItsSalesOnAccount) {
  // Without a back-office id there are no server figures to wait for, so the account is worked out
  // from the till's own rows.
  till.add({"c-1", std::nullopt, "Rana", std::nullopt, true});
  // The limit is in minor units: 10000 is 100.00. The two sales make 30.00 + 20.00 = 50.00
  // outstanding, which leaves 100.00 - 50.00 = 50.00 available.
  till.disk.on_database(
      [](pos::Connection& db) { db.execute("UPDATE customer SET credit_limit_minor = 10000 WHERE local_id = 'c-1'"); });
  add_sale(till, {.local_id = "s-1", .on_account = 3000});
  add_sale(till, {.local_id = "s-2", .on_account = 2000});
  // The key is the local id here, as this customer has no other.
  const auto account = credit_account(till.service(), "c-1", std::nullopt);
  ASSERT_TRUE(account) << account.error().message;
  const pos::JsonValue& credit = account->member_or_null("credit");
  EXPECT_EQ(json_of(credit.member_or_null("outstanding")), R"("50.00")");
  EXPECT_EQ(json_of(credit.member_or_null("available")), R"("50.00")");
  EXPECT_EQ(json_of(credit.member_or_null("limit")), R"("100.00")");
  EXPECT_EQ(json_of(account->member_or_null("settleTicks")), "false");
}

TEST_F(CreditAccountTest, ASyncedCustomerWithUnknownFiguresKeepsThemNullAndLeavesOutWhatItLacks) {
  till.add({"c-1", "CUST-1", "Rana", std::nullopt, true});
  add_sale(till, {.local_id = "s-1", .customer = "CUST-1", .on_account = 3000});
  // The spaces around the key are trimmed, since the answer carries plain CUST-1. The limit of 0
  // is held to 1, so the one queued sale still shows.
  const auto account = credit_account(till.service(), " CUST-1 ", 0);
  ASSERT_TRUE(account) << account.error().message;
  const std::string credit = json_of(account->member_or_null("credit"));
  // Unknown figures are null and not zero, even with a 30.00 sale on the till: a zero would read
  // as nothing owed. The expected text stops at the offline key, so its value is not part of this
  // check.
  EXPECT_THAT(credit, ::testing::StartsWith(
                          R"({"customerKey":"CUST-1","limit":null,"outstanding":null,"available":null,"asOf":null,)"
                          R"("offline":)"));
  // These members are dropped when there is no value, unlike the figures above, which stay as
  // null. A reader of the JSON has to cope with both forms.
  EXPECT_THAT(credit, ::testing::Not(::testing::HasSubstr("overdue")));
  EXPECT_THAT(credit, ::testing::Not(::testing::HasSubstr("creditDays")));
  EXPECT_THAT(credit, ::testing::Not(::testing::HasSubstr("oldestUnpaid")));
  const std::string bills = json_of(account->member_or_null("bills"));
  EXPECT_THAT(bills, ::testing::StartsWith(R"({"customerKey":"CUST-1","outstanding":)")) << bills;
  // A sale with no back-office name is keyed by "local:" and its local id, and is marked pending.
  EXPECT_THAT(bills, ::testing::HasSubstr(R"("key":"local:s-1","name":null,"localId":"s-1","offlineNumber":"N-s-1")"))
      << bills;
  EXPECT_THAT(bills, ::testing::HasSubstr(R"("pending":true)")) << bills;
}

// The back office on 127.0.0.1 answers the figures and the open bills; the
// till asks for as many bills as the held limit allows.
TEST_F(CreditAccountTest, TheBackOfficeAnswersFiguresAndBillsUpToTheHeldLimit) {
  // Both arguments are bare JSON members without braces, so a stray brace here would spoil the
  // profile.
  till.use_profile(R"("restaurant_credit":true,"credit_settle_invoices":true)", R"("enabled":true)");
  till.add({"c-1", "CUST-1", "Rana", std::nullopt, true});
  // The till holds this sale under the same SINV-1 and s-1 that the server list names, which sets
  // up the check that it is not listed twice.
  add_sale(till,
           {.local_id = "s-1", .customer = "CUST-1", .on_account = 6000, .erp_name = "SINV-1", .sync_state = "synced"});
  pos::testing::FakeBackOffice office(till.disk.dir.path());
  office.set_credit_status("CUST-1", *pos::parse_json(R"({"credit_limit":"100.00","outstanding":"60.00",)"
                                                      R"("as_of":"2026-03-07 09:00:00","credit_enabled":true})"));
  // The second invoice has 0.00 outstanding and must not show up as an open bill. The first
  // carries both the name and the local id of the till's own row.
  office.set_open_invoices(
      "CUST-1",
      *pos::parse_json(R"({"customer":"CUST-1","outstanding":"60.00","advance":"0","as_of":"2026-03-07 09:00:00",)"
                       R"("invoices":[{"name":"SINV-1","local_id":"s-1","offline_number":"N-s-1",)"
                       R"("outlet":"Main Street POS","posting_date":"2026-03-07","grand_total":"60.00",)"
                       R"("outstanding":"60.00"},{"name":"SINV-0","posting_date":"2026-03-01",)"
                       R"("grand_total":"5.00","outstanding":"0.00"}]})"));
  // The client has to trust the fake office's own certificate authority, or the TLS handshake
  // fails and no figures arrive.
  const pos::ErpConnector connector(pos::MethodPrefixes{}, pos::TlsConfig{.ca_file = office.ca_file()});
  auto client = connector.connect(office.base_url(), "till-key", "till-secret");
  ASSERT_TRUE(client) << client.error().message;
  till.app().set_erp_link(std::move(*client));

  // Pairs the limit a caller gives with the limit that must reach the server after it is held to
  // the range.
  const struct {
    std::optional<std::uint32_t> limit;
    std::int64_t asked;
  } cases[] = {{0, 1}, {5000, 1000}, {std::nullopt, 200}};
  for (const auto& c : cases) {
    const auto account = credit_account(till.service(), "CUST-1", c.limit);
    ASSERT_TRUE(account) << account.error().message;
    // Reads the last recorded call, so the check also needs the request for open bills to be the
    // final one credit_account makes.
    const pos::testing::BackOfficeCall asked = office.calls().back();
    EXPECT_EQ(asked.method, "credit.get_open_invoices");
    EXPECT_EQ(asked.params.member_or_null("customer").as_string(), "CUST-1");
    EXPECT_EQ(asked.params.member_or_null("limit").as_int64(), c.asked);
  }
  const auto account = credit_account(till.service(), "CUST-1", std::nullopt);
  ASSERT_TRUE(account) << account.error().message;
  const pos::JsonValue& credit = account->member_or_null("credit");
  EXPECT_EQ(json_of(credit.member_or_null("limit")), R"("100.00")");
  EXPECT_EQ(json_of(credit.member_or_null("outstanding")), R"("60.00")");
  // 100.00 limit less 60.00 outstanding, both as the server gave them.
  EXPECT_EQ(json_of(credit.member_or_null("available")), R"("40.00")");
  EXPECT_EQ(json_of(credit.member_or_null("offline")), "false");
  // The answered sale is listed once, under its back-office name.
  const std::string bills = json_of(account->member_or_null("bills"));
  // The opening bracket in this text pins SINV-1 as the first entry, and the closing bracket in
  // the next pins the last entry as not pending. The two checks after them rule out a second
  // listing of the sale and the paid invoice.
  EXPECT_THAT(bills, ::testing::HasSubstr(R"("bills":[{"key":"SINV-1","name":"SINV-1","localId":"s-1",)")) << bills;
  EXPECT_THAT(bills, ::testing::HasSubstr(R"("pending":false}])")) << bills;
  EXPECT_THAT(bills, ::testing::Not(::testing::HasSubstr("local:s-1"))) << bills;
  EXPECT_THAT(bills, ::testing::Not(::testing::HasSubstr("SINV-0"))) << bills;  // paid: not open
  EXPECT_EQ(json_of(account->member_or_null("settleTicks")), "true");
}

TEST_F(CreditAccountTest, TheSettleFeatureTicksBills) {
  till.use_profile(R"("restaurant_credit":true,"credit_settle_invoices":true)", R"("enabled":true)");
  till.add({"c-1", "CUST-1", "Rana", std::nullopt, true});
  // No server link is set in this test, so settleTicks follows from the profile alone.
  const auto account = credit_account(till.service(), "CUST-1", std::nullopt);
  ASSERT_TRUE(account) << account.error().message;
  EXPECT_EQ(json_of(account->member_or_null("settleTicks")), "true");
  // The new profile takes the place of the first one and switches credit off. The account is then
  // refused as a whole, with credit_off, and not answered without ticks.
  till.use_profile(R"("restaurant_credit":true)", R"("enabled":false)");
  EXPECT_EQ(credit_account(till.service(), "CUST-1", std::nullopt).error().code, ErrorCode::credit_off);
}

// Bills

class CreditBillsTest : public CreditAccountTest {
 protected:
  CreditBillsTest() { till.add({"c-1", "CUST-1", "Rana", std::nullopt, true}); }

  // Calls the list function below the service, with the outlet and cut-off date fixed, so a test
  // varies just the server's open list and the number of decimals.
  Result<std::vector<CreditBill>> list(const pos::OpenBillsView& open, std::uint32_t precision = 2) {
    // Starts as an error because the result is set inside the callback: if that did not run, the
    // caller's check fails with "not run".
    Result<std::vector<CreditBill>> out = std::unexpected(RestaurantError(ErrorCode::internal, "not run"));
    till.disk.on_database([&](pos::Connection& db) {
      out = list_credit_bills(db, "Main Street POS", "CUST-1", open, "2026-03-01", precision);
    });
    return out;
  }
};

// The total of 80.00 and the outstanding 45.00 differ on purpose for the checks: the expected
// onAccount of 45.00 shows that the total is not used for it.
pos::OpenBillEntry server_bill(std::string key, Text name, Text local_id, Text outlet) {
  return {.key = std::move(key),
          .posting_date = "2026-03-06",
          .name = std::move(name),
          .local_id = std::move(local_id),
          .offline_number = std::nullopt,
          .outlet = std::move(outlet),
          .grand_total = "80.00",
          .outstanding = "45.00"};
}

TEST_F(CreditBillsTest, ServerBillsMergeWithTheTillsOwnRows) {
  // Matches the server's SINV-1 by name. The merged entry takes its number and local id from this
  // row but its posting date, 2026-03-06, from the server.
  add_sale(till, {.local_id = "s-known", .customer = "CUST-1", .on_account = 4500, .erp_name = "SINV-1"});
  add_sale(till, {.local_id = "s-returned", .on_account = 1500, .created_at = "2026-03-07T09:00:00.000Z"});
  // The return is not listed itself. It turns s-returned into a cancelled bill with 0.00
  // outstanding that can't be cancelled again.
  add_sale(till, {.local_id = "r-1", .is_return = true, .against_local_id = "s-returned"});
  // Another outlet's sale is listed but not cancellable here. It was created an hour after
  // s-returned and comes before it: the till's own rows follow the server's bills, newest first.
  add_sale(till, {.local_id = "s-other",
                  .on_account = 700,
                  .pos_profile = "Airport POS",
                  .created_at = "2026-03-07T10:00:00.000Z"});
  // Posted one day before the cut-off of 2026-03-01, so it is left out. The sale after it is left
  // out as nothing of it went on account.
  add_sale(till, {.local_id = "s-old", .on_account = 900, .posting_date = "2026-02-28"});
  add_sale(till, {.local_id = "s-cash", .on_account = 0});

  pos::OpenBillsView open{.customer_key = "CUST-1",
                          .bills = {server_bill("SINV-1", "SINV-1", std::nullopt, std::nullopt),
                                    server_bill("SINV-9", "SINV-9", std::nullopt, "Airport POS"),
                                    server_bill("local:x", std::nullopt, "x", std::nullopt)},
                          .outstanding = "135.00",
                          .advance = "0.00",
                          .as_of = "2026-03-07 08:00:00"};
  // An offline list may be out of date, so a bill missing from it is not taken as paid: s-other
  // gets a null outstanding. The cancelled s-returned stays at 0.00 either way.
  open.offline = true;
  const auto offline = list(open);
  ASSERT_TRUE(offline) << offline.error().message;
  pos::JsonValue written = pos::JsonValue::array();
  for (const CreditBill& bill : *offline) written.push_back(credit_bill_json(bill));
  EXPECT_EQ(pos::write_json(written),
            R"([{"key":"SINV-1","localId":"s-known","name":"SINV-1","number":"N-s-known","postingDate":"2026-03-06",)"
            R"("total":"80.00","onAccount":"45.00","outstanding":"45.00","cancellable":true,"cancelled":false},)"
            R"({"key":"SINV-9","localId":null,"name":"SINV-9","number":"SINV-9","postingDate":"2026-03-06",)"
            R"("total":"80.00","onAccount":"45.00","outstanding":"45.00","cancellable":false,"cancelled":false},)"
            R"({"key":"local:x","localId":"x","name":null,"number":"local:x","postingDate":"2026-03-06",)"
            R"("total":"80.00","onAccount":"45.00","outstanding":"45.00","cancellable":true,"cancelled":false},)"
            R"({"key":"local:s-other","localId":"s-other","name":null,"number":"N-s-other",)"
            R"("postingDate":"2026-03-07","total":"7.00","onAccount":"7.00","outstanding":null,"cancellable":false,)"
            R"("cancelled":false},)"
            R"({"key":"local:s-returned","localId":"s-returned","name":null,"number":"N-s-returned",)"
            R"("postingDate":"2026-03-07","total":"15.00","onAccount":"15.00","outstanding":"0.00",)"
            R"("cancellable":false,"cancelled":true}])");

  // A complete fresh list: what it does not hold is paid.
  open.offline = false;
  // Index 3 is s-other, the first row after the three server bills. With three decimals its 700
  // minor units read 0.700, and its absence from a complete list makes it 0.000.
  const auto fresh = list(open, 3);
  ASSERT_TRUE(fresh);
  ASSERT_EQ(fresh->size(), 5u);
  EXPECT_EQ((*fresh)[3].outstanding, "0.000");
  EXPECT_EQ((*fresh)[3].on_account, "0.700");
  // With more bills on the server than in this list, absence proves nothing again, so the
  // outstanding goes back to unknown.
  open.more = true;
  EXPECT_EQ(list(open)->at(3).outstanding, std::nullopt);
}

TEST_F(CreditBillsTest, AReturnedBillTheServerStillListsIsCancelled) {
  add_sale(till, {.local_id = "s-1", .customer = "CUST-1", .on_account = 4500, .erp_name = "SINV-1"});
  add_sale(till, {.local_id = "r-1", .is_return = true, .against_local_id = "s-1"});
  const pos::OpenBillsView open{.customer_key = "CUST-1",
                                .bills = {server_bill("SINV-1", "SINV-1", "s-1", "Main Street POS")},
                                .outstanding = std::nullopt,
                                .advance = std::nullopt,
                                .as_of = std::nullopt};
  // The till's own return wins over the 45.00 the server still reports. The precision of 9 is held
  // to six decimals, hence 0.000000.
  const auto bills = list(open, 9);
  ASSERT_TRUE(bills);
  ASSERT_EQ(bills->size(), 1u);
  EXPECT_EQ(bills->front().outstanding, "0.000000");
  EXPECT_TRUE(bills->front().cancelled);
  EXPECT_FALSE(bills->front().cancellable);
}

TEST_F(CreditBillsTest, AServerBillIsMatchedByLocalIdBeforeItsName) {
  add_sale(till, {.local_id = "s-b",
                  .customer = "CUST-1",
                  .on_account = 100,
                  .erp_name = "SINV-B",
                  .created_at = "2026-03-07T10:00:00.000Z"});
  add_sale(till, {.local_id = "s-a", .customer = "CUST-1", .on_account = 200});
  // The bill names SINV-B, which is the row s-b, but carries the local id s-a. Matching by local
  // id takes the 2.00 of s-a; by name it would be the 1.00 of s-b.
  const pos::OpenBillsView open{.customer_key = "CUST-1",
                                .bills = {server_bill("SINV-B", "SINV-B", "s-a", std::nullopt)},
                                .outstanding = std::nullopt,
                                .advance = std::nullopt,
                                .as_of = std::nullopt};
  const auto bills = list(open);
  ASSERT_TRUE(bills);
  ASSERT_EQ(bills->size(), 2u);
  EXPECT_EQ(bills->front().on_account, "2.00");
  // The row s-b was not used up by the match, so it is listed on its own. Its key is its
  // back-office name, as it has one.
  EXPECT_EQ(bills->back().key, "SINV-B");
  EXPECT_EQ(bills->back().local_id, "s-b");
}

TEST_F(CreditBillsTest, AnUnknownCustomerIsNotFoundAndTheCutOffIsThirtyDaysBack) {
  EXPECT_EQ(credit_bills(till.service(), "CUST-404").error(),
            RestaurantError(ErrorCode::not_found, "Customer not found"));
  EXPECT_EQ(credit_bills_cut_off("2026-03-31"), "2026-03-01");
  // February 2024 has 29 days, so 30 days before 1 March is 31 January. Text that is not a date
  // gives an empty cut-off and no error.
  EXPECT_EQ(credit_bills_cut_off("2024-03-01"), "2024-01-31");
  EXPECT_EQ(credit_bills_cut_off("today"), "");
  // A known customer with no sales added still gets an answer, unlike the unknown one above.
  const auto bills = credit_bills(till.service(), "CUST-1");
  ASSERT_TRUE(bills) << bills.error().message;
  // Several fields are left unset on purpose of the comparison: they must come back from the JSON
  // equal to what they were, not just the filled ones.
  const CreditBill round_trip{.key = "k", .local_id = "l", .number = "n", .outstanding = "1.00", .cancellable = true};
  EXPECT_EQ(read_credit_bill(credit_bill_json(round_trip)), round_trip);
}

// The customer a bill would go on

class BillCreditCustomerTest : public CreditAccountTest {
 protected:
  void order_for(std::string_view local_id, Text customer) {
    till.disk.on_database([&](pos::Connection& db) {
      OrderState state;
      state.local_id = std::string(local_id);
      state.status = "open";
      state.source = "pos";
      state.order_type = "dine_in";
      state.customer = customer;
      // Throws because a fatal GoogleTest assertion inside the lambda would leave just the lambda,
      // and the test would go on without its order.
      if (!save_order_state(db, state, pos::Instant{})) throw std::runtime_error("order not saved");
    });
  }
  // Folds the answer to a local id or nothing. A failed lookup is reported here, since it would
  // otherwise look the same as the cases that expect no customer.
  Text answered(std::string_view order) {
    const auto found = bill_credit_customer(till.service(), order);
    EXPECT_TRUE(found) << found.error().message;
    return found && *found ? Text((*found)->local_id) : std::nullopt;
  }
};

TEST_F(BillCreditCustomerTest, OnlyACustomerWhoMayCarryTheBillIsAnswered) {
  till.add({"c-on", "CUST-ON", "Rana", std::nullopt, true});
  till.add({"c-off", "CUST-OFF", "Sara", std::nullopt, false});
  // The last value, set for this customer alone, keeps it from carrying a bill in both runs,
  // although its credit flag is on.
  till.add({"c-gone", "CUST-GONE", "Huda", std::nullopt, true, true});
  // Its local id equals the back-office id of c-on. The order for CUST-ON must still give c-on, so
  // the back-office id has to be tried before the local one.
  till.add({"CUST-ON", "CUST-X", "Named like an id", std::nullopt, true});
  till.add({"c-walk", "Walk-in", "Walk-in", std::nullopt, true});
  // Each order has two expected answers: one before the profile asks for the customer flag and one
  // after.
  const struct {
    const char* order;
    Text customer;
    Text flag_off;
    Text flag_on;
  } cases[] = {
      {"o-none", std::nullopt, std::nullopt, std::nullopt},
      {"o-blank", "  ", std::nullopt, std::nullopt},
      {"o-on", " CUST-ON ", "c-on", "c-on"},
      {"o-off", "CUST-OFF", "c-off", std::nullopt},
      {"o-local", "c-off", "c-off", std::nullopt},
      {"o-gone", "CUST-GONE", std::nullopt, std::nullopt},
      {"o-walk", "Walk-in", std::nullopt, std::nullopt},
      {"o-unknown", "CUST-404", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) order_for(c.order, c.customer);
  // Padded order ids must find the same orders. Without customer_flag in the profile, c-off may
  // carry a bill despite its flag being off.
  for (const auto& c : cases) EXPECT_EQ(answered(std::string(" ") + c.order + " "), c.flag_off) << c.order;
  // From here the customer's own flag counts, so c-off drops out whether the order names it by
  // back-office id or by local id.
  till.use_profile(testing::kAllCreditFeatures, R"("enabled":true,"customer_flag":1)");
  for (const auto& c : cases) EXPECT_EQ(answered(c.order), c.flag_on) << c.order;
}

TEST_F(BillCreditCustomerTest, ABlankOrMissingBillFails) {
  EXPECT_EQ(bill_credit_customer(till.service(), " \t ").error(),
            RestaurantError(ErrorCode::validation, "The bill is missing"));
  // The message holds the trimmed id, so trimming comes before the lookup.
  EXPECT_EQ(bill_credit_customer(till.service(), " o-9 ").error(),
            RestaurantError(ErrorCode::not_found, "Order o-9 not found"));
}

}  // namespace
}  // namespace restaurant
