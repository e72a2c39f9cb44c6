/*
 * Exercises the customer and credit queries on a core database opened for each test: reading a
 * customer, its group, limit and stored credit status, and adding up what stands on account. The
 * fixture's helpers insert rows with plain SQL, then the tests call the repository functions on
 * the same connection. Rows can be stored under a customer's local id (c-1) or its ERPNext name
 * (CUST-1), so many cases store under one key and ask with both or with the local id alone. The
 * times being compared are UTC text of one fixed format, which sorts in time order.
 */
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "pos-core/src/repo/credit/customer.hpp"
#include "pos-core/tests/support/core_database.hpp"

namespace pos {
namespace {

using namespace std::chrono;
using Text = std::optional<std::string>;

const Instant kNow = sys_days{2026y / 12 / 21} + 9h;

class CustomerCreditTest : public ::testing::Test {
 protected:
  // Names no group, limit or credit switch, so a test starts from a customer that holds no credit
  // values until it writes them.
  void add_customer(std::string_view local_id, Text erp_name) {
    db.execute(
        "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, "
        "updated_at) VALUES (?1, ?2, 'Rana', 'rana', 'synced', 'c', '2024-05-01T08:00:00.000Z')",
        local_id, erp_name);
  }
  // The key may be either id of the customer. fetched_at is the same in each row, so only
  // local_fetched_at can make one row later than another.
  void add_credit(std::string_view key, std::int64_t outstanding, std::string_view local_fetched_at,
                  std::optional<std::int64_t> credit_days = std::nullopt) {
    db.execute(
        "INSERT INTO customer_credit (customer_key, outstanding_minor, limit_minor, fetched_at, local_fetched_at, "
        "credit_days) VALUES (?1, ?2, 90000, '2024-05-01 12:00:00', ?3, ?4)",
        key, outstanding, local_fetched_at, credit_days);
  }
  // A document of customer c-1 (CUST-1), stored under its ERPNext name or, without one, its local id.
  void add_invoice(std::string_view local_id, bool is_return, std::int64_t on_account, std::string_view sync_state,
                   Text synced_at = std::nullopt, bool by_erp_name = true) {
    // ?4 fills the totals as well as on_account_minor while paid_amount_minor is 0, so the whole
    // amount is owed. A return is stored with a positive amount too; is_return alone says that it
    // lowers the debt. Exactly one of customer and customer_local_id is set, depending on
    // by_erp_name.
    db.execute(
        "INSERT INTO sales_invoice (local_id, offline_number, is_return, pos_profile, company, customer, "
        "customer_local_id, customer_name, posting_date, posting_time, currency, currency_precision, total_qty, "
        "total_minor, net_total_minor, total_taxes_minor, grand_total_minor, rounding_adjustment_minor, "
        "rounded_total_minor, paid_amount_minor, change_amount_minor, tax_breakdown_json, cashier, sync_state, "
        "created_at, updated_at, on_account_minor, synced_at) VALUES (?1, ?1, ?2, 'Main', 'Co', "
        "CASE WHEN ?3 THEN 'CUST-1' END, CASE WHEN NOT ?3 THEN 'c-1' END, 'Rana', '2024-05-01', '10:00:00', 'JOD', "
        "2, '1', ?4, ?4, 0, ?4, 0, ?4, 0, 0, '[]', 'Sam', ?5, 'c', 'u', ?4, ?6)",
        local_id, is_return, by_erp_name, on_account, sync_state, synced_at);
  }
  void add_receipt(std::string_view local_id, std::string_view customer_key, std::int64_t amount, bool cash,
                   Text first_sent_at = std::nullopt) {
    // mode_of_payment is 'Cash' even when the cash flag is false, so the cases with a false flag
    // show that the total goes by the flag and not by the mode's name.
    db.execute(
        "INSERT INTO account_receipt (local_id, shift_local_id, customer_key, customer_name, mode_of_payment, "
        "amount_minor, currency_precision, created_at, updated_at, cash, first_sent_at) "
        "VALUES (?1, 's-1', ?2, 'Rana', 'Cash', ?3, 2, 'c', 'u', ?4, ?5)",
        local_id, customer_key, amount, cash, first_sent_at);
  }
  // A failed query is reported with its message and then yields -1, a total that none of the cases
  // expects.
  std::int64_t on_account(Text since, Text erp_name = "CUST-1") {
    const auto total = on_account_total(db, {"c-1", erp_name}, since);
    EXPECT_TRUE(total) << total.error().message;
    return total.value_or(-1);
  }

  Connection db = testing::core_connection(kNow);
};

TEST_F(CustomerCreditTest, CustomersAreReadByEitherIdExactly) {
  add_customer("c-1", "CUST-1");
  db.execute(
      "UPDATE customer SET mobile_no = '0790', credit_enabled = 2, modified_server = '2024-01-01', "
      "location = 'Abdoun', disabled = 3");
  // Stored flags other than 0 and 1 read as true: credit_enabled is 2 and disabled is 3 in the
  // row.
  const CustomerRow expected{"c-1", "CUST-1",          "Rana", "0790",       std::nullopt, std::nullopt,
                             true,  SyncState::synced, true,   "2024-01-01", "Abdoun"};
  EXPECT_EQ(customer_by_local_id(db, "c-1").value(), expected);
  EXPECT_EQ(customer_by_erp_name(db, "CUST-1").value(), expected);
  // No match is a successful read of an empty optional, not an error. The given id is not trimmed,
  // and the local id lookup does not fall back to the ERPNext name.
  EXPECT_EQ(customer_by_erp_name(db, "CUST-9").value(), std::nullopt);
  EXPECT_EQ(customer_by_erp_name(db, " CUST-1").value(), std::nullopt);
  EXPECT_EQ(customer_by_local_id(db, "CUST-1").value(), std::nullopt);

  db.execute("UPDATE customer SET sync_state = 'bogus', credit_enabled = NULL, disabled = 0");
  const auto lenient = customer_by_erp_name(db, "CUST-1").value().value();
  // A state text that is not known reads as queued instead of failing the whole row.
  EXPECT_EQ(lenient.sync_state, SyncState::queued);
  // NULL and 0 stay apart: NULL means no value is held, while 0 below reads as an explicit false.
  EXPECT_EQ(lenient.credit_enabled, std::nullopt);
  EXPECT_FALSE(lenient.disabled);
  db.execute("UPDATE customer SET credit_enabled = 0");
  EXPECT_EQ(customer_by_local_id(db, "c-1").value()->credit_enabled, false);
}

TEST_F(CustomerCreditTest, GroupIsAbsentWhenBlank) {
  add_customer("c-1", "CUST-1");
  // Whether a group is blank is judged without its spaces, but a group that is not blank comes
  // back exactly as stored, so " VIP " keeps both spaces.
  const struct {
    Text stored, read;
  } cases[] = {{std::nullopt, std::nullopt}, {"", std::nullopt}, {"   ", std::nullopt}, {" VIP ", " VIP "}};
  for (const auto& c : cases) {
    db.execute("UPDATE customer SET customer_group = ?1", c.stored);
    EXPECT_EQ(customer_group_of(db, "c-1").value(), c.read) << c.stored.value_or("NULL");
  }
  EXPECT_EQ(customer_group_of(db, "c-9").value(), std::nullopt);
}

TEST_F(CustomerCreditTest, LimitAndSwitchWrites) {
  add_customer("c-1", "CUST-1");
  // A customer without a limit and a customer that does not exist give the same answer, no amount
  // and an empty stamp, so a caller cannot tell them apart here.
  EXPECT_EQ(customer_credit_limit(db, "c-1").value(), (CreditLimit{std::nullopt, ""}));
  EXPECT_EQ(customer_credit_limit(db, "c-9").value(), (CreditLimit{std::nullopt, ""}));

  ASSERT_TRUE(set_credit_limit(db, "c-1", 50000, kNow));
  EXPECT_EQ(customer_credit_limit(db, "c-1").value(), (CreditLimit{50000, "2026-12-21T09:00:00.000Z"}));
  // One hour after kNow gives the 10:00 stamp that the row's updated_at must show below.
  ASSERT_TRUE(enable_customer_credit(db, "c-1", kNow + 1h));
  EXPECT_EQ(customer_by_local_id(db, "c-1").value()->credit_enabled, true);
  EXPECT_EQ(db.query_row<std::string>("SELECT updated_at FROM customer").value(),
            std::tuple<std::string>("2026-12-21T10:00:00.000Z"));

  // The limit leaves the row's stamp; a missing customer is no error.
  ASSERT_TRUE(set_credit_limit(db, "c-1", 0, kNow + 2h));
  // The limit was written with a time of 11:00, so a write that touched updated_at would show
  // 11:00 here instead of 10:00.
  EXPECT_EQ(db.query_row<std::string>("SELECT updated_at FROM customer").value(),
            std::tuple<std::string>("2026-12-21T10:00:00.000Z"));
  EXPECT_TRUE(set_credit_limit(db, "c-9", 1, kNow));
  EXPECT_TRUE(enable_customer_credit(db, "c-9", kNow));
  // changes() speaks for the latest write alone, which is the switch for c-9; it matched no row.
  EXPECT_EQ(db.changes(), 0);
}

TEST_F(CustomerCreditTest, CreditStatusIsTheLaterOfBothKeys) {
  // The row under the local id owes 100 and the one under the ERPNext name 200, so the amount read
  // tells which row was chosen. On equal times the local id's row wins. Without an ERPNext name
  // the second row is not considered, even when it is the later one or the only one.
  const struct {
    Text local_fetched, erp_fetched;
    Text erp_name;
    std::optional<std::int64_t> outstanding;
  } cases[] = {
      {"2024-05-01T10:00:00.000Z", "2024-05-01T09:00:00.000Z", "CUST-1", 100},
      {"2024-05-01T09:00:00.000Z", "2024-05-01T10:00:00.000Z", "CUST-1", 200},
      {"2024-05-01T10:00:00.000Z", "2024-05-01T10:00:00.000Z", "CUST-1", 100},
      {"2024-05-01T09:00:00.000Z", "2024-05-01T10:00:00.000Z", std::nullopt, 100},
      {std::nullopt, "2024-05-01T10:00:00.000Z", "CUST-1", 200},
      {std::nullopt, "2024-05-01T10:00:00.000Z", std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, "CUST-1", std::nullopt},
  };
  for (const auto& c : cases) {
    db.execute("DELETE FROM customer_credit");
    if (c.local_fetched) add_credit("c-1", 100, *c.local_fetched);
    if (c.erp_fetched) add_credit("CUST-1", 200, *c.erp_fetched);
    const auto credit = load_customer_credit(db, {"c-1", c.erp_name}).value();
    EXPECT_EQ(credit ? std::optional(credit->outstanding_minor) : std::nullopt, c.outstanding)
        << c.local_fetched.value_or("-") << " " << c.erp_fetched.value_or("-") << " " << c.erp_name.value_or("-");
  }
}

TEST_F(CustomerCreditTest, CreditStatusKeepsEveryColumn) {
  // 4294967295 is the largest unsigned 32-bit value, so this is the upper edge of what credit_days
  // can hold.
  add_credit("c-1", 100, "2024-05-01T10:00:00.000Z", 4294967295);
  db.execute("UPDATE customer_credit SET overdue_minor = 40, oldest_unpaid = '2024-03-01'");
  EXPECT_EQ(
      load_customer_credit(db, {"c-1", std::nullopt}).value(),
      (CustomerCredit{100, 90000, "2024-05-01 12:00:00", "2024-05-01T10:00:00.000Z", 40, "2024-03-01", 4294967295u}));

  // The values just outside the unsigned 32-bit range, one below 0 and one above the maximum, fail
  // the read as a database error; they are neither wrapped nor dropped.
  for (const std::int64_t days : {std::int64_t{-1}, std::int64_t{4294967296}}) {
    db.execute("UPDATE customer_credit SET credit_days = ?1", days);
    const auto read = load_customer_credit(db, {"c-1", std::nullopt});
    ASSERT_FALSE(read) << days;
    EXPECT_EQ(read.error().kind, CoreErrorKind::database);
    EXPECT_TRUE(read.error().message.starts_with("database error: ")) << read.error().message;
  }
}

TEST_F(CustomerCreditTest, OnAccountTotalCountsWhatTheBalanceMayLack) {
  add_customer("c-1", "CUST-1");
  // The sale adds 5000, the return takes off 2000 and the cash receipt 1000, which leaves 2000.
  // The refused sale (700) and the card receipt (400) do not count, and the cash sale has nothing
  // on account. The return is stored under the local id and the sale under the ERPNext name, so
  // both keys must be searched.
  add_invoice("sale", false, 5000, "queued");
  add_invoice("return", true, 2000, "queued", std::nullopt, false);
  add_invoice("refused", false, 700, "refused");
  add_invoice("cash sale", false, 0, "queued");
  add_receipt("cash", "c-1", 1000, true);
  add_receipt("card", "CUST-1", 400, false);
  EXPECT_EQ(on_account("2024-05-01T10:00:00.000Z"), 2000);
  EXPECT_EQ(on_account(std::nullopt), 2000);

  // A synced sale counts only if it was synced after the balance was fetched; at the same instant
  // it is taken as included. When it drops out, 2000 - 5000 leaves -3000. Without a balance time a
  // synced sale does not count at all, whereas queued ones did above.
  const struct {
    std::string_view sale_synced_at;
    Text since;
    std::int64_t total;
  } cases[] = {
      {"2024-05-01T09:00:00.000Z", "2024-05-01T10:00:00.000Z", -3000},
      {"2024-05-01T11:00:00.000Z", "2024-05-01T10:00:00.000Z", 2000},
      {"2024-05-01T10:00:00.000Z", "2024-05-01T10:00:00.000Z", -3000},
      {"2024-05-01T11:00:00.000Z", std::nullopt, -3000},
  };
  for (const auto& c : cases) {
    db.execute("UPDATE sales_invoice SET sync_state = 'synced', synced_at = ?1 WHERE local_id = 'sale'",
               c.sale_synced_at);
    EXPECT_EQ(on_account(c.since), c.total) << c.sale_synced_at << " " << c.since.value_or("-");
  }

  // Without its ERPNext name only what is stored under the local id counts.
  db.execute("UPDATE sales_invoice SET sync_state = 'queued' WHERE local_id = 'sale'");
  // The sale is queued again but stored under CUST-1, so it is not found; the return and the cash
  // receipt under c-1 give -2000 - 1000.
  EXPECT_EQ(on_account(std::nullopt, std::nullopt), -3000);
}

TEST_F(CustomerCreditTest, CashReceiptsCountUntilSentBeforeTheBalance) {
  add_customer("c-1", "CUST-1");
  // A receipt lowers the debt, hence -1000. Not yet sent, it counts under either key and with or
  // without a balance time. Once sent, it counts only if that happened after the balance was
  // fetched, and without a balance time it no longer counts. A receipt not marked as cash, or one
  // of another customer, gives 0.
  const struct {
    std::string_view key;
    bool cash;
    Text first_sent_at, since;
    std::int64_t total;
  } cases[] = {
      {"c-1", true, std::nullopt, "2024-05-01T10:00:00.000Z", -1000},
      {"CUST-1", true, std::nullopt, std::nullopt, -1000},
      {"c-1", true, "2024-05-01T11:00:00.000Z", "2024-05-01T10:00:00.000Z", -1000},
      {"c-1", true, "2024-05-01T09:00:00.000Z", "2024-05-01T10:00:00.000Z", 0},
      {"c-1", true, "2024-05-01T11:00:00.000Z", std::nullopt, 0},
      {"c-1", false, std::nullopt, std::nullopt, 0},
      {"CUST-2", true, std::nullopt, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    // Each case must see its own receipt alone; the id "r" is also used again.
    db.execute("DELETE FROM account_receipt");
    add_receipt("r", c.key, 1000, c.cash, c.first_sent_at);
    EXPECT_EQ(on_account(c.since), c.total) << c.key << " " << c.cash << " " << c.first_sent_at.value_or("-");
  }
}

TEST_F(CustomerCreditTest, SqliteFailuresAreDatabaseErrors) {
  // The invoice table stays, so the first check also shows that one unreadable table fails the
  // whole total instead of giving a partial sum.
  db.execute_batch("DROP TABLE account_receipt; DROP TABLE customer_credit");
  EXPECT_EQ(on_account_total(db, {"c-1", std::nullopt}, std::nullopt).error(),
            CoreError::database("database error: no such table: account_receipt"));
  EXPECT_EQ(load_customer_credit(db, {"c-1", std::nullopt}).error(),
            CoreError::database("database error: no such table: customer_credit"));
}

}  // namespace
}  // namespace pos
