/*
 * Checks the balance a till shows for a customer on account: the server's cached list of open
 * invoices, corrected by what the server did not know when the list was fetched. The fixture
 * writes rows straight into the tables and HouseAccount merges them, so times before or after the
 * 8:30 fetch decide what counts. Further tests spread a payment over bills, by example and with
 * random input, and build the credit view from stored or fresh figures. The last fixture runs an
 * app against a test server to see what a terminal asks and stores.
 */
#include "pos-core/src/service/house_account.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/src/repo/sales/open_invoice.hpp"
#include "pos-core/tests/app/served_till.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono;
using testing::at;
using Text = std::optional<std::string>;

const Instant kNow = at(9, 0);
// The dividing line of the merge tests: a receipt first sent at 8:00 is already in the server's
// figures, while a sale synced at 8:50 and missing from the list is not.
const std::string kListedAt = format_utc_millis(at(8, 30));
const CustomerKey kCustomer{"c-1", "CUST-1"};

// Without a name the bill is pending at the server: it is on the list, but the merge marks it
// local and counts it beyond the server's total. local_id ties a listed bill to the till's own
// sale, so that the sale is not added a second time.
StoredOpenInvoice server_bill(std::string key, Text name, Text local_id, std::int64_t outstanding) {
  return {.key = std::move(key),
          .name = std::move(name),
          .local_id = std::move(local_id),
          .offline_number = std::nullopt,
          .outlet = std::nullopt,
          .posting_date = "2026-03-06",
          .grand_total_minor = outstanding,
          .outstanding_minor = outstanding};
}

class HouseAccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db.execute(
        "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, "
        "updated_at, credit_enabled) VALUES ('c-1', 'CUST-1', 'Rana', 'rana', 'synced', 'c', 'u', 1)");
  }

  // The server's total is passed apart from the rows. The merge hands it back unchanged in summary
  // and reports its own corrections as a change.
  void cache(std::vector<StoredOpenInvoice> rows, std::int64_t outstanding) {
    OpenBillRows answer{.head = {.fetched_at = kListedAt,
                                 .as_of = "2026-03-07 08:30:00",
                                 .outstanding_minor = outstanding,
                                 .advance_minor = 0,
                                 .more = false},
                        .rows = std::move(rows)};
    ASSERT_TRUE(replace_open_invoice_cache(db, kCustomer, answer));
  }

  // One amount in minor units fills the sale's totals as well as on_account, so nothing of it was
  // paid at the till. The defaults describe a sale that still waits to be sent.
  struct Sale {
    std::string local_id{};
    std::int64_t on_account = 0;
    std::string sync_state = "queued";
    Text erp_name{};
    Text synced_at{};
    bool is_return = false;
    Text against_local_id{};
    Text against_erp{};
  };
  void add(const Sale& sale) {
    // created_at receives the local id, so rows with the same posting date and time can still be
    // told apart by age: s-late is expected before s-new although it is added later.
    db.execute(
        "INSERT INTO sales_invoice (local_id, offline_number, is_return, pos_profile, company, customer, "
        "customer_local_id, customer_name, posting_date, posting_time, currency, currency_precision, total_qty, "
        "total_minor, net_total_minor, total_taxes_minor, grand_total_minor, rounding_adjustment_minor, "
        "rounded_total_minor, paid_amount_minor, change_amount_minor, tax_breakdown_json, cashier, sync_state, "
        "created_at, updated_at, on_account_minor, synced_at, erp_name, return_against_local_id, "
        "return_against_erp) VALUES (?1, 'N-' || ?1, ?2, 'Main', 'Co', 'CUST-1', 'c-1', 'Rana', '2026-03-07', "
        "'08:40:00', 'JOD', 2, '1', ?3, ?3, 0, ?3, 0, ?3, 0, 0, '[]', 'Sam', ?4, ?1, 'u', ?3, ?5, ?6, ?7, ?8)",
        sale.local_id, sale.is_return, sale.on_account, sale.sync_state, sale.synced_at, sale.erp_name,
        sale.against_local_id, sale.against_erp);
  }
  // The mode text is Cash even for the card cases; the cash flag is what the merge goes by.
  // invoices is a JSON array of bill keys, or nothing for a receipt that names no bill. Without
  // first_sent_at the receipt counts as unseen by the server.
  void add_receipt(std::string_view local_id, std::int64_t amount, bool cash, Text invoices = std::nullopt,
                   Text first_sent_at = std::nullopt) {
    db.execute(
        "INSERT INTO account_receipt (local_id, shift_local_id, customer_key, customer_name, mode_of_payment, "
        "amount_minor, currency_precision, created_at, updated_at, cash, first_sent_at, invoices) "
        "VALUES (?1, 's-1', 'CUST-1', 'Rana', 'Cash', ?2, 2, ?1, 'u', ?3, ?4, ?5)",
        local_id, amount, cash, first_sent_at, invoices);
  }

  // A failed merge is reported and replaced by an empty result, so the caller's checks can still
  // run. A test that expects an error has to call house directly.
  CustomerOpenBills bills(bool any_receipt = false, const std::optional<OpenBillRows>& given = std::nullopt) {
    auto merged = house.customer_open_bills(db, kCustomer, 2, given, any_receipt);
    EXPECT_TRUE(merged) << merged.error().message;
    return merged.value_or(CustomerOpenBills{});
  }

  static std::vector<std::pair<std::string, std::int64_t>> owed(const CustomerOpenBills& merged) {
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (const OpenBill& bill : merged.bills) out.emplace_back(bill.bill.key, bill.bill.outstanding_minor);
    return out;
  }

  // Declared before the connection and so destroyed after it: the database is closed before its
  // directory object goes.
  testing::TempDir dir;
  Connection db = testing::open_core_database(dir);
  HouseAccount house;
};

using Owed = std::vector<std::pair<std::string, std::int64_t>>;

TEST_F(HouseAccountTest, ThisTillsUnsentSalesRaiseTheOutstandingOnce) {
  // INV-1 is the till's own sale s-old, whose 600 must not be added again. INV-9 has no
  // back-office name yet, so its 80 goes into the change although it is listed.
  cache({server_bill("INV-1", "INV-1", "s-old", 600), server_bill("INV-9", std::nullopt, "s-pend", 80)}, 680);
  add({.local_id = "s-old",
       .on_account = 600,
       .sync_state = "synced",
       .erp_name = "INV-1",
       .synced_at = format_utc_millis(at(8, 0))});
  // Synced after the list was fetched, yet the list already names it.
  add({.local_id = "s-pend",
       .on_account = 80,
       .sync_state = "synced",
       .erp_name = "INV-9",
       .synced_at = format_utc_millis(at(8, 45))});
  add({.local_id = "s-new", .on_account = 150});
  // Synced twenty minutes after the fetch and not on the list, so it is added under its
  // back-office name. The unsent s-new has no such name and gets a key made of "local:" and its
  // id.
  add({.local_id = "s-late",
       .on_account = 40,
       .sync_state = "synced",
       .erp_name = "INV-2",
       .synced_at = format_utc_millis(at(8, 50))});
  add({.local_id = "s-refused", .on_account = 999, .sync_state = "refused"});

  const CustomerOpenBills merged = bills();
  EXPECT_EQ(owed(merged), (Owed{{"INV-1", 600}, {"INV-9", 80}, {"INV-2", 40}, {"local:s-new", 150}}));
  EXPECT_FALSE(merged.bills[0].local);
  EXPECT_TRUE(merged.bills[1].local);  // pending at the server
  EXPECT_TRUE(merged.bills[2].local);
  // Only the pending row and the two sales are beyond the server's total.
  EXPECT_EQ(merged.outstanding_change_minor, 80 + 150 + 40);
  ASSERT_TRUE(merged.summary);
  EXPECT_EQ(merged.summary->outstanding_minor, 680);
  EXPECT_EQ(merged.advance_change_minor, 0);
}

TEST_F(HouseAccountTest, WithoutAListOnlyUnbookedSalesCount) {
  // With no list there is no fetch time to compare with. The booked sale s-2 is left out, as
  // nothing here tells whether it is still open, and the queued s-1 stands alone.
  add({.local_id = "s-1", .on_account = 150});
  add({.local_id = "s-2",
       .on_account = 70,
       .sync_state = "synced",
       .erp_name = "INV-2",
       .synced_at = format_utc_millis(at(8, 0))});
  const CustomerOpenBills merged = bills();
  EXPECT_FALSE(merged.summary);
  EXPECT_EQ(owed(merged), (Owed{{"local:s-1", 150}}));
  EXPECT_EQ(merged.outstanding_change_minor, 150);
}

TEST_F(HouseAccountTest, ReturnsLowerListedBillsOnlyUntilSyncedAndLocalOnesAlways) {
  cache({server_bill("INV-1", "INV-1", std::nullopt, 300), server_bill("INV-2", "INV-2", std::nullopt, 100)}, 400);
  add({.local_id = "r-1", .on_account = 50, .is_return = true, .against_erp = "INV-1"});
  add({.local_id = "r-2",
       .on_account = 100,
       .sync_state = "synced",
       .erp_name = "RET-2",
       .is_return = true,
       .against_erp = "INV-2"});
  add({.local_id = "s-1", .on_account = 90});
  // Although synced, this return still lowers its bill, because s-1 itself is not on the server's
  // list: 90 less 30 leaves 60.
  add({.local_id = "r-3",
       .on_account = 30,
       .sync_state = "synced",
       .erp_name = "RET-3",
       .is_return = true,
       .against_local_id = "s-1"});
  add({.local_id = "s-2", .on_account = 20});
  // 25 is returned against 20 owed. The bill disappears, and the extra 5 does not lower another
  // one.
  add({.local_id = "r-4", .on_account = 25, .is_return = true, .against_local_id = "s-2"});

  const CustomerOpenBills merged = bills();
  // The synced return against INV-2 is in the server's 100 already; s-2 is
  // fully returned and gone.
  EXPECT_EQ(owed(merged), (Owed{{"INV-1", 250}, {"INV-2", 100}, {"local:s-1", 60}}));
  // The bills add up to 410 against the server's 400, a change of 10: 50 less through r-1 and 60
  // more through s-1.
  EXPECT_EQ(merged.outstanding_change_minor, 250 + 100 + 60 - 400);
}

TEST_F(HouseAccountTest, UnseenReceiptsPayTheBillsOldestFirstOrAsNamed) {
  // any_receipt decides whether a card receipt counts: it is left out for the screen and taken in
  // when planning a payment. Cash counts without it.
  struct Case {
    std::string name;
    std::int64_t amount;
    bool cash;
    Text invoices;
    bool any_receipt;
    Owed left;
    std::int64_t advance;
  };
  // Unnamed cash of 100 pays the 60 of INV-1 and 40 of INV-2, leaving 30; cash of 200 pays both
  // and leaves an advance of 70. A receipt with names pays just those bills: 100 for INV-2, named
  // twice, pays its 70 once and makes 30 an advance, though INV-1 is still open. Names that are
  // not a JSON array are treated as no names.
  const std::vector<Case> cases = {
      {"cash 100", 100, true, std::nullopt, false, {{"INV-2", 30}}, 0},
      {"cash 200", 200, true, std::nullopt, false, {}, 70},
      {"card on the screen", 100, false, std::nullopt, false, {{"INV-1", 60}, {"INV-2", 70}}, 0},
      {"card when planning", 100, false, std::nullopt, true, {{"INV-2", 30}}, 0},
      {"named twice", 100, true, R"(["INV-2","INV-2"])", false, {{"INV-1", 60}}, 30},
      {"named unknown", 100, true, R"(["INV-7"])", false, {{"INV-1", 60}, {"INV-2", 70}}, 100},
      {"unreadable names", 100, true, R"({"x":1})", false, {{"INV-2", 30}}, 0},
  };
  for (const Case& c : cases) {
    db.execute("DELETE FROM account_receipt");
    cache({server_bill("INV-1", "INV-1", std::nullopt, 60), server_bill("INV-2", "INV-2", std::nullopt, 70)}, 130);
    add_receipt("a-1", c.amount, c.cash, c.invoices);
    // Handed on before the list was fetched: the server counted it.
    add_receipt("a-old", 500, true, std::nullopt, format_utc_millis(at(8, 0)));
    const CustomerOpenBills merged = bills(c.any_receipt);
    EXPECT_EQ(owed(merged), c.left) << c.name;
    EXPECT_EQ(merged.advance_change_minor, c.advance) << c.name;
  }
}

TEST_F(HouseAccountTest, AHubListsItsTerminalsBillsOnAccountOnce) {
  db.execute(
      "INSERT INTO device_profile (id, device_id, created_at, updated_at, role) VALUES (1, 'HUB-1', 'c', 'u', 'hub')");
  // Writes a bill as a hub holds it for a terminal. The amount owed has no column here and is read
  // from the payload: on_account for a sale, credit_offset for a return.
  const auto branch = [&](std::string_view local_id, bool is_return, std::string_view grand_total,
                          std::string_view payload, Text against = std::nullopt, std::string_view device = "T-1") {
    db.execute(
        "INSERT INTO branch_invoice (local_id, device_id, offline_number, is_return, return_against_local_id, "
        "customer, customer_local_id, currency, grand_total, rounded_total, posting_date, posting_time, sync_state, "
        "payload_json, created_at, updated_at) VALUES (?1, ?2, 'T-' || ?1, ?3, ?4, 'CUST-1', 'c-1', 'JOD', ?5, ?5, "
        "'2026-03-07', '08:30:00', 'queued', ?6, ?1, 'u')",
        local_id, device, is_return, against, grand_total, payload);
  };
  cache({server_bill("INV-1", "INV-1", "b-1", 500)}, 500);
  branch("b-1", false, "5", R"({"on_account":"5"})");  // already on the server's list
  // 8.5 on account less the 2.5 of return r-1 leaves 6.00, the 600 expected below, while the grand
  // total stays at 12.
  branch("b-2", false, "12", R"({"on_account":"8.5","pos_profile":"Patio"})");
  // An unreadable amount falls back to the bill's total of 3 with a warning, so the debt is still
  // shown.
  branch("b-3", false, "3", R"({"on_account":"lots"})");
  branch("b-4", false, "9", R"({"grand_total":"9"})");                      // nothing on account
  branch("b-5", false, "4", R"({"on_account":4})", std::nullopt, "HUB-1");  // the hub's own till
  branch("r-1", true, "2", R"({"credit_offset":"2.5"})", "b-2");

  const testing::LogCapture log;
  const CustomerOpenBills merged = bills();
  EXPECT_EQ(owed(merged), (Owed{{"INV-1", 500}, {"local:b-2", 600}, {"local:b-3", 300}}));
  EXPECT_EQ(merged.bills[1].bill.outlet, Text("Patio"));
  EXPECT_EQ(merged.bills[1].bill.grand_total_minor, 1200);
  EXPECT_EQ(merged.outstanding_change_minor, 900);
  EXPECT_THAT(log.lines(), ::testing::Contains(::testing::HasSubstr(
                               "branch bill b-3 has an unreadable on_account lots; listed at its total")));

  // A payload that is not JSON fails the whole merge, unlike the single unreadable amount above,
  // so no partial balance is returned.
  branch("b-6", false, "1", "not json");
  EXPECT_EQ(house.customer_open_bills(db, kCustomer, 2, std::nullopt, false).error().kind, CoreErrorKind::database);
}

TEST_F(HouseAccountTest, GivenRowsReplaceTheCachedOnes) {
  cache({server_bill("INV-1", "INV-1", std::nullopt, 60)}, 60);
  // The fetch time equals that of the cache, so a newer time cannot be the reason these rows are
  // preferred.
  const OpenBillRows fresh{.head = {.fetched_at = kListedAt, .as_of = std::nullopt, .outstanding_minor = 10},
                           .rows = {server_bill("INV-5", "INV-5", std::nullopt, 10)}};
  const CustomerOpenBills merged = bills(false, fresh);
  EXPECT_EQ(owed(merged), (Owed{{"INV-5", 10}}));
  EXPECT_EQ(merged.summary, fresh.head);
}

TEST(PlanAllocation, SpreadsOverTheNamedBillsElseOldestFirst) {
  // B owes nothing. When no bills are named it is passed over silently; when it is named it is
  // reported in skipped.
  const std::vector<std::pair<std::string, std::int64_t>> open = {{"A", 60}, {"B", 0}, {"C", 70}};
  using Named = std::optional<std::vector<std::string>>;
  // A planned row holds the key, the amount paid and the amount left: 100 pays the 60 of A and 40
  // of C, which leaves 30 on C.
  const PlannedAllocation oldest = plan_allocation(100, open, std::nullopt);
  EXPECT_EQ(oldest.rows, (std::vector<PlannedRow>{{"A", 60, 0}, {"C", 40, 30}}));
  EXPECT_EQ(oldest.advance_minor, 0);
  // C is paid once. The other 30 becomes an advance and does not go to A, which was not named, and
  // the repeated X is reported once.
  const PlannedAllocation named = plan_allocation(100, open, Named({"C", "X", "C", "X", "B"}));
  EXPECT_EQ(named.rows, (std::vector<PlannedRow>{{"C", 70, 0}}));
  EXPECT_EQ(named.skipped, (std::vector<std::string>{"X", "B"}));
  EXPECT_EQ(named.advance_minor, 30);
  // A negative amount gives an empty plan, not a negative advance.
  EXPECT_EQ(plan_allocation(-5, open, std::nullopt), PlannedAllocation{});
  EXPECT_EQ(plan_allocation(5, {}, Named({"A"})).advance_minor, 5);
}

// Random bills, named keys (some no bill has, some repeated) and amounts:
// the amount is spent whole, greedily, over the named bills in the named
// order (the list's order when none are named), and only the rest is advance.
TEST(PlanAllocation, SpendsTheAmountGreedilyInTheChosenOrder) {
  // The fixed seed lets a failing round be repeated with the same standard library.
  std::mt19937_64 random(0x5eed);
  for (int round = 0; round < 500; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    std::vector<std::pair<std::string, std::int64_t>> bills;
    const int bill_count = std::uniform_int_distribution<int>(0, 6)(random);
    for (int b = 0; b < bill_count; ++b) {
      // Bills owe at least 1, so the model below needs no rule for zero bills.
      bills.emplace_back(fmt::format("B{}", b), std::uniform_int_distribution<std::int64_t>(1, 1000)(random));
    }
    std::optional<std::vector<std::string>> named;
    // About half the rounds name bills. A count of 0 gives a list that is present but empty, which
    // must behave like no list.
    if (random() % 2 == 0) {
      named.emplace();
      const int named_count = std::uniform_int_distribution<int>(0, 5)(random);
      for (int n = 0; n < named_count; ++n) {
        // Keys run up to B8 while the bills stop at B5, so unknown names turn up, and independent
        // draws give repeats.
        named->push_back(fmt::format("B{}", std::uniform_int_distribution<int>(0, 8)(random)));
      }
    }
    // Six bills of at most 1000 can be open, so this range covers amounts that run short as well
    // as ones that leave an advance. Negative amounts must spend nothing.
    const std::int64_t amount = std::uniform_int_distribution<std::int64_t>(-50, 4000)(random);

    // The bills in the order they are paid, and the named keys no bill has.
    std::vector<std::pair<std::string, std::int64_t>> order;
    std::vector<std::string> skipped;
    if (named && !named->empty()) {
      for (const std::string& key : *named) {
        const auto bill = std::ranges::find(bills, key, &std::pair<std::string, std::int64_t>::first);
        // Searches the bills already chosen, so the first mention fixes a bill's place and later
        // ones are dropped.
        const bool seen = std::ranges::find(order, key, &std::pair<std::string, std::int64_t>::first) != order.end();
        if (bill == bills.end()) {
          if (std::ranges::find(skipped, key) == skipped.end()) skipped.push_back(key);
        } else if (!seen) {
          order.push_back(*bill);
        }
      }
    } else {
      order = bills;
    }

    const PlannedAllocation plan = plan_allocation(amount, bills, named);
    EXPECT_EQ(plan.skipped, skipped);
    ASSERT_LE(plan.rows.size(), order.size());
    std::int64_t spent = 0;
    for (std::size_t r = 0; r < plan.rows.size(); ++r) {
      const PlannedRow& row = plan.rows[r];
      EXPECT_EQ(row.key, order[r].first);
      // A bill the money did not reach must be absent from the plan, not listed with zero.
      EXPECT_GT(row.allocated_minor, 0);
      EXPECT_LE(row.allocated_minor, order[r].second);
      EXPECT_EQ(row.left_minor, order[r].second - row.allocated_minor);
      // Only the last bill paid may be left with something outstanding.
      if (r + 1 < plan.rows.size()) {
        EXPECT_EQ(row.left_minor, 0);
      }
      spent += row.allocated_minor;
    }
    EXPECT_EQ(spent + plan.advance_minor, std::max<std::int64_t>(amount, 0));
    EXPECT_GE(plan.advance_minor, 0);
    // An advance is left only once every chosen bill is paid in full.
    if (plan.advance_minor > 0) {
      EXPECT_EQ(plan.rows.size(), order.size());
      if (!plan.rows.empty()) {
        EXPECT_EQ(plan.rows.back().left_minor, 0);
      }
    }
    // A bill is left unpaid only when the amount ran out before it.
    if (plan.rows.size() < order.size()) {
      EXPECT_EQ(plan.advance_minor, 0);
    }
  }
}

TEST_F(HouseAccountTest, TheCreditViewShowsAKnownOrUnknownBalance) {
  ASSERT_TRUE(store_customer_credit(db, "CUST-1",
                                    {40000, 100000, "2026-03-07T08:58:00.000Z", format_utc_millis(kNow - 60s),
                                     std::nullopt, std::nullopt, std::nullopt}));
  // An unsent sale of 150.00. The view keeps outstanding at the server's 400.00 but takes both off
  // the limit: 1000 - 400 - 150 = 450.
  add({.local_id = "s-1", .on_account = 15000});

  const auto known = house.credit_status_view(db, kCustomer, 2, kNow, std::nullopt);
  ASSERT_TRUE(known) << known.error().message;
  EXPECT_EQ(known->find("customer_key")->as_string(), "CUST-1");
  EXPECT_EQ(known->find("limit")->as_string(), "1000.00");
  EXPECT_EQ(known->find("outstanding")->as_string(), "400.00");
  EXPECT_EQ(known->find("available")->as_string(), "450.00");
  EXPECT_EQ(known->find("available_minor")->as_int64(), 45000);
  EXPECT_TRUE(known->find("from_cache")->as_bool());
  EXPECT_FALSE(known->find("balance_unknown")->as_bool());
  EXPECT_TRUE(known->find("overdue")->is_null());
  EXPECT_TRUE(known->find("credit_enabled")->as_bool());

  // A terminal whose branch master never answered cannot know the branch's part.
  db.execute(
      "INSERT INTO device_profile (id, device_id, created_at, updated_at, role) VALUES (1, 'T-1', 'c', 'u', "
      "'terminal')");
  // Available is null here because a figure without the branch's unsent sales could be too high.
  // The limit does not depend on them and is still shown.
  const auto unknown = house.credit_status_view(db, kCustomer, 2, kNow, std::nullopt);
  ASSERT_TRUE(unknown) << unknown.error().message;
  EXPECT_TRUE(unknown->find("balance_unknown")->as_bool());
  EXPECT_TRUE(unknown->find("available")->is_null());
  EXPECT_TRUE(unknown->find("available_minor")->is_null());
  EXPECT_EQ(unknown->find("limit_minor")->as_int64(), 100000);

  // The switch shown is the customer row's, whatever a fresh answer says.
  CreditStatusRecord fresh;
  fresh.outstanding = Decimal::parse("1").value();
  fresh.credit_enabled = false;
  const auto answered = house.credit_status_view(db, kCustomer, 2, kNow, fresh);
  ASSERT_TRUE(answered) << answered.error().message;
  EXPECT_FALSE(answered->find("from_cache")->as_bool());
  EXPECT_TRUE(answered->find("credit_enabled")->as_bool());
  // The fresh answer has no limit, and the view shows null instead of filling in the stored
  // 1000.00.
  EXPECT_TRUE(answered->find("limit")->is_null());
}

// A till whose upstream is the test server, made a terminal once built, so
// that the server answers as its branch master; three decimals.
class BranchCreditRefresh : public ::testing::Test, public testing::ServedTill {
 protected:
  // Fills the database before SetUp builds the app on it. EXPECT is used because GoogleTest's
  // ASSERT macros cannot be used in a constructor.
  BranchCreditRefresh() {
    register_with_server();
    store_credential("k3y:s3cret");
    Connection db = testing::open_core_database(dir);
    db.execute(
        "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, "
        "updated_at) VALUES ('c-1', 'CUST-1', 'Rana', 'rana', 'synced', 'c', 'u')");
    const std::string text = testing::profile_text("");
    EXPECT_TRUE(save_profile_cache(db, read_bootstrap_text(text).value(), parse_json(text).value(), at(8, 40)));
  }

  void as_terminal() {
    ASSERT_TRUE(app->db_task([](Connection& c) -> Result<void> {
      c.execute("UPDATE device_profile SET role = 'terminal'");
      return {};
    }));
  }
  void master_says(std::string_view message) {
    server.on(testing::method_path("hub.credit_unsynced"),
              testing::ScriptedReply::json(200, fmt::format(R"({{"message":{}}})", message)));
  }
  // Reads the table without a filter, so an unexpected extra row fails the comparison too.
  std::vector<std::tuple<std::string, std::int64_t>> stored() const {
    return app
        ->db_task([](Connection& c) -> Result<std::vector<std::tuple<std::string, std::int64_t>>> {
          return c.query<std::string, std::int64_t>("SELECT customer_key, unsynced_minor FROM branch_credit");
        })
        .value();
  }

  void SetUp() override { app = built(); }

  // A member of the derived class is destroyed before the base, so this hold on the app is
  // released while the test server still exists.
  std::shared_ptr<PosApp> app;
};

TEST_F(BranchCreditRefresh, OnlyATerminalAsksAndKeepsTheMastersText) {
  // The reply is ready from the start, so the empty request list shows that a till which is not a
  // terminal does not ask. The call still returns true.
  master_says(R"({"unsynced":"1.2345"})");
  EXPECT_EQ(fetch_unsynced_credit(*app, " c-1 "), Result<bool>(true));
  EXPECT_TRUE(server.requests().empty());

  as_terminal();
  EXPECT_EQ(fetch_unsynced_credit(*app, " c-1 "), Result<bool>(true));
  ASSERT_EQ(server.requests().size(), 1u);
  const JsonValue sent = parse_json(server.requests()[0].body).value();
  EXPECT_EQ(sent.find("erp_name")->as_string(), "CUST-1");
  EXPECT_EQ(sent.find("customer_local_id")->as_string(), "c-1");
  EXPECT_TRUE(sent.find("since_secs_ago")->is_null());
  // 1.2345 at three decimals is 1234.5 minor units and is kept as 1234. The row is filed under the
  // back-office name, though the call gave a local id with spaces around it.
  EXPECT_EQ(stored(), (std::vector<std::tuple<std::string, std::int64_t>>{{"CUST-1", 1234}}));

  EXPECT_EQ(fetch_unsynced_credit(*app, "c-9").error(), CoreError::not_found("Customer not found"));
}

TEST_F(BranchCreditRefresh, AnAnswerWithoutATextAmountStoresNothing) {
  as_terminal();
  // A JSON number is refused although it could be read as an amount, because the amount must come
  // as text. A missing member and unreadable text end in the same error.
  for (const std::string_view message : {R"({"unsynced":12.5})", R"({})", R"({"unsynced":"lots"})"}) {
    master_says(message);
    EXPECT_EQ(fetch_unsynced_credit(*app, "c-1").error(), CoreError::server("unexpected master response")) << message;
  }
  // Checked after the three replies, as a row stored by an earlier one would still be there.
  EXPECT_TRUE(stored().empty());
}

}  // namespace
}  // namespace pos
