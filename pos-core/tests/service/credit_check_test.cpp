/*
 * Checks how much credit a customer has left on this till, whether the cached balance can be taken
 * as exact, and which approvals a sale on account needs. The fixture's helpers write customers,
 * cached answers, sales, receipts and other tills' invoices into a fresh database, and the tests
 * then read credit_position or recent_credit_activity at a fixed time. Most outcomes turn on order
 * in time: what was synced before the cached answer was fetched is already in its balance, and
 * what came later must be added. The role in device_profile decides whether the other tills'
 * figures are needed as well.
 */
#include "pos-core/src/service/credit_check.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/outbox_fixture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono;
using testing::at;
using Text = std::optional<std::string>;
using Minor = std::optional<std::int64_t>;

const Instant kNow = at(9, 0);
// One minute before kNow. Test times are set on either side of it to say whether something
// happened before or after the cached answer arrived.
const std::string kFetchedHere = format_utc_millis(kNow - 60s);
// Local id first, then the ERP name; the seeded rows carry one or both of them.
const CustomerKey kCustomer{"c-1", "CUST-1"};

Decimal dec(std::string_view text) { return Decimal::parse(text).value(); }

class CreditCheckTest : public ::testing::Test {
 protected:
  // The switch is an optional integer rather than a bool so that tests can store NULL or an odd
  // number such as 7. An empty limit_updated_at means that no limit was ever pulled.
  void add_customer(std::optional<std::int64_t> credit_enabled = 1, Minor limit = std::nullopt,
                    Text limit_updated_at = std::nullopt) {
    db.execute(
        "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, "
        "updated_at, credit_enabled, credit_limit_minor, credit_limit_updated_at) "
        "VALUES ('c-1', 'CUST-1', 'Rana', 'rana', 'synced', 'c', 'u', ?1, ?2, ?3)",
        credit_enabled, limit, limit_updated_at);
  }
  // The two times differ on purpose: the fixed 08:58 is the as_of shown to the user, while
  // local_fetched_at is the one compared with this till's own records. Calling it again replaces
  // the stored answer, which the limit cases below rely on.
  void add_credit(std::int64_t outstanding, Minor limit, std::string_view local_fetched_at = kFetchedHere) {
    ASSERT_TRUE(store_customer_credit(
        db, "CUST-1",
        {outstanding, limit, "2026-03-07T08:58:00.000Z", std::string(local_fetched_at), 1200, "2026-01-05", 30}));
  }
  // The amount is used for every total and nothing is paid, so the whole document is on account. A
  // return is also given as a positive amount; is_return tells the direction.
  void add_sale(std::string_view local_id, bool is_return, std::int64_t on_account, std::string_view sync_state,
                Text synced_at = std::nullopt) {
    db.execute(
        "INSERT INTO sales_invoice (local_id, offline_number, is_return, pos_profile, company, customer, "
        "customer_local_id, customer_name, posting_date, posting_time, currency, currency_precision, total_qty, "
        "total_minor, net_total_minor, total_taxes_minor, grand_total_minor, rounding_adjustment_minor, "
        "rounded_total_minor, paid_amount_minor, change_amount_minor, tax_breakdown_json, cashier, sync_state, "
        "created_at, updated_at, on_account_minor, synced_at) VALUES (?1, ?1, ?2, 'Main', 'Co', 'CUST-1', 'c-1', "
        "'Rana', '2026-03-07', '08:30:00', 'JOD', 2, '1', ?3, ?3, 0, ?3, 0, ?3, 0, 0, '[]', 'Sam', ?4, 'c', 'u', ?3, "
        "?5)",
        local_id, is_return, on_account, sync_state, synced_at);
  }
  // Each receipt is for 500 minor units. An empty first_sent_at means that it has not been handed
  // on yet.
  void add_receipt(std::string_view local_id, bool cash, Text first_sent_at = std::nullopt) {
    db.execute(
        "INSERT INTO account_receipt (local_id, shift_local_id, customer_key, customer_name, mode_of_payment, "
        "amount_minor, currency_precision, created_at, updated_at, cash, first_sent_at) "
        "VALUES (?1, 's-1', 'CUST-1', 'Rana', 'Card', 500, 2, 'c', 'u', ?2, ?3)",
        local_id, cash, first_sent_at);
  }
  // This is a plain insert of the row with id 1, so a test calls it at most once.
  void set_role(std::string_view role) {
    db.execute(
        "INSERT INTO device_profile (id, device_id, created_at, updated_at, role) VALUES (1, 'HUB-1', 'c', 'u', ?1)",
        role);
  }
  // The total columns are '0' throughout, so an amount that counts can only have come from the
  // payload.
  void add_branch_invoice(std::string_view local_id, std::string_view device, bool is_return, std::string_view payload,
                          std::string_view sync_state = "queued") {
    db.execute(
        "INSERT INTO branch_invoice (local_id, device_id, offline_number, is_return, customer, customer_local_id, "
        "currency, grand_total, rounded_total, posting_date, posting_time, sync_state, payload_json, created_at, "
        "updated_at) VALUES (?1, ?2, ?1, ?3, 'CUST-1', 'c-1', 'JOD', '0', '0', '2026-03-07', '08:30:00', ?4, ?5, "
        "'c', 'u')",
        local_id, device, is_return, sync_state, payload);
  }

  // On failure the error is recorded and an empty position returned, so the test runs on and
  // reports its other mismatches too.
  CreditPosition position(const std::optional<CreditStatusRecord>& fresh = std::nullopt, Instant now = kNow) {
    auto result = credit_position(db, kCustomer, 2, now, fresh);
    EXPECT_TRUE(result) << result.error().message;
    return result.value_or(CreditPosition{});
  }

  CoreError position_error() {
    auto result = credit_position(db, kCustomer, 2, kNow, std::nullopt);
    EXPECT_FALSE(result);
    return result ? CoreError::database("no error") : result.error();
  }

  // The directory must come before the connection that is opened inside it, and so it also
  // outlives that connection.
  testing::TempDir dir;
  Connection db = testing::open_core_database(dir);
};

TEST_F(CreditCheckTest, WithoutAnswerOrLimitTheBalanceIsKnownAndTheSwitchComesFromTheRow) {
  // Any stored number other than 0 switches credit on. NULL and a missing row both leave the
  // switch unknown, which is not the same as off.
  const struct {
    std::optional<std::int64_t> stored;
    bool has_row;
    std::optional<bool> enabled;
  } cases[] = {
      {1, true, true}, {7, true, true}, {0, true, false}, {std::nullopt, true, std::nullopt}, {1, false, std::nullopt}};
  // The last case leaves the customer table empty, so the check after the loop can add its own
  // row.
  for (const auto& c : cases) {
    db.execute("DELETE FROM customer");
    if (c.has_row) add_customer(c.stored);
    const CreditPosition p = position();
    EXPECT_EQ(p.limit_minor, std::nullopt);
    EXPECT_EQ(p.available_minor, std::nullopt);
    EXPECT_FALSE(p.balance_unknown);
    EXPECT_TRUE(p.from_cache);
    EXPECT_EQ(p.outstanding, std::nullopt);
    EXPECT_EQ(p.customer_key, "CUST-1");
    EXPECT_EQ(p.credit_enabled, c.enabled) << c.stored.value_or(-1) << " row " << c.has_row;
  }

  // A pulled limit without any balance: the limit shows, what is left cannot.
  add_customer(1, 50000);
  const CreditPosition p = position();
  EXPECT_EQ(p.limit, "500.00");
  EXPECT_EQ(p.available_minor, std::nullopt);
  EXPECT_TRUE(p.balance_unknown);
}

// Worked through in minor units: limit 100000, less 40000 outstanding, less the queued sale of
// 15000, leaves 45000. The return was synced two minutes ago, before the answer was fetched, so
// counting it again would wrongly free 5000. The refused sale takes up no credit.
TEST_F(CreditCheckTest, CachedAnswerLessWhatThisTillRecordedSince) {
  add_customer();
  add_credit(40000, 100000);
  add_sale("s-1", false, 15000, "queued");
  add_sale("r-1", true, 5000, "synced", format_utc_millis(kNow - 120s));  // counted by the back office already
  add_sale("s-2", false, 9900, "refused");

  const CreditPosition p = position();
  EXPECT_EQ(p.limit_minor, 100000);
  EXPECT_EQ(p.available_minor, 45000);
  EXPECT_EQ(p.limit, "1000.00");
  EXPECT_EQ(p.outstanding, "400.00");
  EXPECT_EQ(p.available, "450.00");
  EXPECT_EQ(p.overdue, "12.00");
  EXPECT_EQ(p.as_of, "2026-03-07T08:58:00.000Z");
  EXPECT_EQ(p.oldest_unpaid, "2026-01-05");
  EXPECT_EQ(p.credit_days, 30u);
  EXPECT_TRUE(p.from_cache);
  EXPECT_FALSE(p.balance_unknown);

  // Going over the limit is shown, not hidden.
  add_sale("s-3", false, 60000, "pending");
  // The pending 60000 come off the 45000 left, which gives -15000.
  EXPECT_EQ(position().available, "-150.00");
}

TEST_F(CreditCheckTest, TheNewerOfCachedAndPulledLimitApplies) {
  // The pulled limit's time is compared with the moment the cached answer reached this till, one
  // minute before kNow. In the last case the newer pulled limit is zero, so it removes the cached
  // 80000 instead of falling back to it.
  const struct {
    Minor cached, pulled;
    Text pulled_at;
    Minor limit;
  } cases[] = {
      {80000, 50000, format_utc_millis(kNow - 10s), 50000},   // pulled after the answer arrived
      {80000, 50000, format_utc_millis(kNow - 600s), 80000},  // pulled before it
      {80000, 50000, std::nullopt, 80000},                    // never pulled
      {0, 50000, std::nullopt, std::nullopt},                 // a limit of zero is none
      {80000, 0, format_utc_millis(kNow - 10s), std::nullopt},
  };
  for (const auto& c : cases) {
    db.execute("DELETE FROM customer");
    add_customer(1, c.pulled, c.pulled_at);
    add_credit(0, c.cached);
    const CreditPosition p = position();
    EXPECT_EQ(p.limit_minor, c.limit) << c.pulled_at.value_or("never");
    // Nothing is outstanding, so what is available equals the limit, and without a limit there is
    // no available figure either.
    EXPECT_EQ(p.available_minor, c.limit);
  }
}

TEST_F(CreditCheckTest, FreshAnswerReplacesCacheAndPulledLimit) {
  // The pulled limit carries the latest possible time, so it would win against a cached answer;
  // the fresh answer must still override it.
  add_customer(1, 90000, format_utc_millis(kNow));
  add_credit(10000, 50000);
  add_sale("s-1", false, 2500, "queued");
  CreditStatusRecord fresh{.credit_limit = dec("300"),
                           .outstanding = dec("120.004"),
                           .as_of = "2026-03-07T08:59:59.000Z",
                           .credit_enabled = true,
                           .overdue = dec("99999999999999999999"),
                           .oldest_unpaid = std::nullopt,
                           .credit_days = 15};
  const CreditPosition p = position(fresh);
  EXPECT_EQ(p.limit_minor, 30000);
  // 300.00 less 120.00 less the queued 25.00. The outstanding 120.004 is first rounded to the
  // currency's two places.
  EXPECT_EQ(p.available, "155.00");
  EXPECT_EQ(p.outstanding, "120.00");
  EXPECT_EQ(p.overdue, std::nullopt);  // beyond minor units: dropped
  EXPECT_EQ(p.oldest_unpaid, std::nullopt);
  EXPECT_EQ(p.credit_days, 15u);
  EXPECT_EQ(p.as_of, "2026-03-07T08:59:59.000Z");
  EXPECT_FALSE(p.from_cache);

  fresh.credit_limit.reset();  // no limit in the answer: the pulled one is not used
  fresh.as_of.reset();
  const CreditPosition unlimited = position(fresh);
  EXPECT_EQ(unlimited.limit_minor, std::nullopt);
  // An answer without its own time is dated with the current time.
  EXPECT_EQ(unlimited.as_of, format_utc_millis(kNow));

  // The available figure is derived from the outstanding amount, so one that does not fit into
  // minor units refuses the whole position, whereas an overdue amount of that size was merely
  // dropped.
  fresh.outstanding = dec("99999999999999999999");
  const auto refused = credit_position(db, kCustomer, 2, kNow, fresh);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreErrorKind::validation);
  EXPECT_EQ(refused.error().message, "amount out of range");
}

TEST_F(CreditCheckTest, TerminalTrustsItsHubsAnswerForTwoMinutes) {
  set_role("terminal");
  add_customer();
  add_credit(40000, 100000);
  // With a usable hub figure, 100000 less 40000 less the hub's 3000 leaves 57000. The window of
  // 120 seconds includes both ends and also reaches forward, for a time slightly ahead of this
  // till's clock. A time that cannot be read counts like a missing row.
  const struct {
    Text fetched_at;
    Minor available;
  } cases[] = {
      {format_utc_millis(kNow - 121s), std::nullopt},
      {format_utc_millis(kNow - 120s), 57000},
      {format_utc_millis(kNow + 120s), 57000},
      {format_utc_millis(kNow + 121s), std::nullopt},
      {"yesterday", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    db.execute("DELETE FROM branch_credit");
    if (c.fetched_at) {
      db.execute("INSERT INTO branch_credit (customer_key, unsynced_minor, fetched_at) VALUES ('CUST-1', 3000, ?1)",
                 *c.fetched_at);
    }
    const CreditPosition p = position();
    EXPECT_EQ(p.available_minor, c.available) << c.fetched_at.value_or("no row");
    // An old or missing hub figure makes the balance unknown rather than being taken as zero.
    EXPECT_EQ(p.balance_unknown, !c.available);
  }
}

TEST_F(CreditCheckTest, HubCountsTheOtherTillsOfTheBranch) {
  set_role("hub");
  add_customer();
  add_credit(0, 100000);
  add_branch_invoice("b-1", "T-2", false, R"({"on_account":"30.00"})");
  add_branch_invoice("b-2", "T-3", true, R"({"credit_offset":"10.00"})");
  add_branch_invoice("b-3", "hub-1", false, R"({"on_account":"70.00"})");  // the hub's own sale, counted locally
  add_branch_invoice("b-4", "T-2", false, R"({"on_account":"70.00"})", "refused");
  add_branch_invoice("b-5", "T-2", false, R"({"on_account":"not a number"})");
  db.execute(
      "INSERT INTO branch_receipt (local_id, device_id, customer, customer_local_id, amount_minor, sync_state, "
      "created_at, updated_at, cash) VALUES ('p-1', 'T-2', 'CUST-1', 'c-1', 500, 'at_hub', 'c', 'u', 1)");
  // The sale adds 3000, the return's credit offset takes off 1000 and the receipt 500, which
  // leaves 1500. The refused invoice and the amount that is no number add nothing. The hub's own
  // invoice is skipped although its device id is written in other letter case than in the profile.
  EXPECT_EQ(branch_unsynced_credit(db, kCustomer, 2, kNow, kFetchedHere).value(), 1500);
  EXPECT_EQ(position().available_minor, 98500);

  // A payload that does not parse fails the whole calculation, unlike a readable payload with a
  // bad amount, which was passed over above.
  add_branch_invoice("b-6", "T-2", false, "{broken");
  const auto broken = position_error();
  EXPECT_EQ(broken.kind, CoreErrorKind::database);
  EXPECT_TRUE(broken.message.starts_with("serialization error: ")) << broken.message;
}

TEST_F(CreditCheckTest, PendingSwitchOnTakesTheSmallerLimitAndEnablesCredit) {
  const struct {
    Minor cached;
    Minor limit;
  } cases[] = {{80000, 50000}, {std::nullopt, 50000}, {30000, 30000}};
  // The customer and the queued event are cleared for each case because both are inserted anew;
  // the cached answer is simply replaced.
  for (const auto& c : cases) {
    db.execute("DELETE FROM customer");
    db.execute("DELETE FROM sync_outbox");
    // The stored switch is off, so credit can only come out enabled because of the queued event.
    add_customer(0, 50000, "");
    add_credit(0, c.cached);
    testing::seed_event(
        db, {.event_id = "e-1", .aggregate_type = "Customer Credit Facility", .local_id = "credit-facility:CUST-1"});
    const CreditPosition p = position();
    EXPECT_EQ(p.limit_minor, c.limit) << c.cached.value_or(-1);
    EXPECT_EQ(p.credit_enabled, true);
  }
}

TEST_F(CreditCheckTest, CachedBalanceIsExactOnlyWhenFreshAndNothingIsUnsent) {
  add_customer();
  // The fallback balance of -1 equals none of the expected ones.
  const auto exact = [&](Instant now) {
    const auto result = recent_credit_activity(db, kCustomer, 2, now);
    EXPECT_TRUE(result) << result.error().message;
    return result.value_or(RecentCreditActivity{true, -1});
  };
  EXPECT_EQ(exact(kNow), (RecentCreditActivity{false, 0}));  // nothing cached

  add_credit(40000, 100000, format_utc_millis(kNow - 10s));
  EXPECT_EQ(exact(kNow), (RecentCreditActivity{true, 40000}));
  // The answer was fetched 10 seconds before kNow, so 300 seconds of age still count as fresh and
  // 301 do not.
  EXPECT_FALSE(exact(kNow + 291s).exact);  // 301 seconds after the fetch
  EXPECT_TRUE(exact(kNow + 290s).exact);

  // Both this receipt and the next sale left the till 20 seconds ago, before the fetch 10 seconds
  // ago, so the cached balance already includes them.
  add_receipt("p-1", false, format_utc_millis(kNow - 20s));  // handed on before the fetch
  add_sale("s-1", false, 1000, "synced", format_utc_millis(kNow - 20s));
  EXPECT_TRUE(exact(kNow).exact);
  add_receipt("p-2", false);  // a card payment not pushed yet
  EXPECT_EQ(exact(kNow), (RecentCreditActivity{false, 40000}));
  // This marks the card payment as sent, so the queued sale below is the sole reason for the next
  // refusal.
  db.execute("UPDATE account_receipt SET first_sent_at = ?1", format_utc_millis(kNow - 20s));
  add_sale("s-2", false, 1000, "queued");
  EXPECT_FALSE(exact(kNow).exact);
  // With the unsent sale gone, the result below depends on the terminal role alone.
  db.execute("DELETE FROM sales_invoice WHERE local_id = 's-2'");

  set_role("terminal");  // a terminal without its hub's figures cannot tell
  EXPECT_FALSE(exact(kNow).exact);
  db.execute("INSERT INTO branch_credit (customer_key, unsynced_minor, fetched_at) VALUES ('CUST-1', 0, ?1)",
             format_utc_millis(kNow));
  EXPECT_TRUE(exact(kNow).exact);

  // A fetch time that cannot be read makes the balance inexact; it is not reported as an error.
  db.execute("UPDATE customer_credit SET local_fetched_at = 'soon'");
  EXPECT_FALSE(exact(kNow).exact);
}

TEST_F(CreditCheckTest, ApprovalsOfASaleOnAccount) {
  ApprovalContext context;
  context.policy.required = {ApprovalAction::credit_sale, ApprovalAction::credit_over_limit};
  const auto over = ApprovalAction::credit_over_limit;
  const auto sale = ApprovalAction::credit_sale;
  const struct {
    Minor limit, available;
    std::int64_t amount;
    std::vector<ApprovalAction> needed;
  } cases[] = {
      {100000, 8000, 10000, {over, sale}},
      {100000, 12000, 10000, {sale}},
      {100000, 10000, 10000, {sale}},
      {100000, std::nullopt, 10000, {over, sale}},
      {std::nullopt, std::nullopt, 10000, {sale}},
      {100000, -500, 0, {}},
  };
  for (const auto& c : cases) {
    CreditPosition p;
    p.limit_minor = c.limit;
    p.available_minor = c.available;
    EXPECT_EQ(on_account_approvals_needed(p, c.amount, context), c.needed) << c.available.value_or(-1);
  }

  context.policy.required = {ApprovalAction::credit_over_limit};  // credit sales are the cashier's own call
  CreditPosition p;
  p.limit_minor = 100000;
  p.available_minor = 0;
  EXPECT_EQ(on_account_approvals_needed(p, 1, context), std::vector<ApprovalAction>{over});
  // An approval is asked for only if the policy requires it, so an empty policy lets the same
  // over-limit amount pass.
  context.policy.required.clear();
  EXPECT_TRUE(on_account_approvals_needed(p, 1, context).empty());
}

// Equal amounts must give the same text however they were written, since an approval is matched by
// its subject. Zeros are cut only after the decimal point: "100.00" becomes "100", not "1".
TEST(CreditApprovalSubject, KeyTrimmedAmountWithoutTrailingZeros) {
  EXPECT_EQ(credit_approval_subject(" CUST-1 ", dec("12.50")), "credit CUST-1 12.5");
  EXPECT_EQ(credit_approval_subject("c-1", dec("100.00")), "credit c-1 100");
}

TEST_F(CreditCheckTest, DatabaseFailuresAreReported) {
  add_customer();
  // A missing table must surface as an error in both calls and must not look like a customer
  // without a cached answer, which would give a position with no limit.
  db.execute("DROP TABLE customer_credit");
  const CoreError error = position_error();
  EXPECT_EQ(error.kind, CoreErrorKind::database);
  EXPECT_TRUE(error.message.starts_with("database error: ")) << error.message;
  EXPECT_FALSE(recent_credit_activity(db, kCustomer, 2, kNow));
}

}  // namespace
}  // namespace pos
