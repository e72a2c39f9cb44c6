/*
 * Exercises the cache of a customer's open bills, which is a summary row plus one row per bill. A
 * customer can be filed under a local id or, once it has one, a back-office name, so both ids
 * matter for writing and reading. A write replaces the earlier copy as a whole or leaves it alone,
 * and a read picks the newest summary among the ids given. Bills are checked through SQL,
 * summaries mostly through load_open_invoice_head.
 */
#include "pos-core/src/repo/sales/open_invoice.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos::testing {
namespace {

using namespace std::chrono;
using Text = std::optional<std::string>;
using CachedBill = std::tuple<std::string, std::string, Text, std::string>;

const Instant kNow = sys_days{2026y / 3 / 7} + 9h;
// The local id comes first and the back-office name second; without the second, rows are filed
// under c-1.
const CustomerKey kRana{"c-1", "CUST-1"};

// Builds an answer whose amounts are fixed, so tests tell copies apart by fetch time and bill keys
// alone. An empty key list gives just the summary.
OpenBillRows answer_at(std::string fetched_at, std::vector<std::string> keys) {
  OpenBillRows answer;
  answer.head = {.fetched_at = std::move(fetched_at),
                 .as_of = "2026-03-07 08:55:00",
                 .outstanding_minor = 1500,
                 .advance_minor = 0,
                 .more = false};
  for (auto& key : keys) {
    // The reference is used only until the next emplace_back, which may move the rows.
    StoredOpenInvoice& bill = answer.rows.emplace_back();
    bill.key = key;
    bill.name = key;
    bill.posting_date = "2026-03-01";
    bill.grand_total_minor = 1000;
    bill.outstanding_minor = 750;
  }
  return answer;
}

class OpenInvoiceCache : public ::testing::Test {
 protected:
  // Sorting by rowid shows the order of insertion, so the tests can see that the bills keep the
  // order of the answer.
  std::vector<CachedBill> cached_bills() {
    return db.query<std::string, std::string, Text, std::string>(
        "SELECT customer_key, key, name, fetched_at FROM customer_open_invoice ORDER BY rowid");
  }

  // Declared before the connection so that it outlives it.
  TempDir dir;
  Connection db = open_core_database(dir / "pos.db", kNow);
};

TEST_F(OpenInvoiceCache, AWriteReplacesWhatWasKeptUnderEitherId) {
  // An earlier answer kept under the local id, before the customer had a name.
  ASSERT_TRUE(replace_open_invoice_cache(db, {"c-1", std::nullopt}, answer_at("2026-03-06T10:00:00.000Z", {"OLD"})));
  ASSERT_TRUE(replace_open_invoice_cache(db, {"c-2", std::nullopt}, answer_at("2026-03-06T10:00:00.000Z", {"X"})));

  ASSERT_TRUE(replace_open_invoice_cache(db, kRana, answer_at("2026-03-07T09:00:00.000Z", {"B", "A"})));

  // The c-1 row is gone although the new copy is filed under CUST-1, and the other customer's is
  // untouched. B stays ahead of A as in the answer.
  EXPECT_EQ(cached_bills(), (std::vector<CachedBill>{{"c-2", "X", "X", "2026-03-06T10:00:00.000Z"},
                                                     {"CUST-1", "B", "B", "2026-03-07T09:00:00.000Z"},
                                                     {"CUST-1", "A", "A", "2026-03-07T09:00:00.000Z"}}));
  EXPECT_EQ(load_open_invoice_head(db, kRana).value(), answer_at("2026-03-07T09:00:00.000Z", {}).head);
  // One summary for c-2 and one for CUST-1; a leftover under c-1 would make it 3.
  EXPECT_EQ(std::get<0>(*db.query_row<std::int64_t>("SELECT COUNT(*) FROM customer_open_invoice_head")), 2);
}

TEST_F(OpenInvoiceCache, AFailedWriteKeepsTheLastGoodCopy) {
  ASSERT_TRUE(replace_open_invoice_cache(db, kRana, answer_at("2026-03-06T10:00:00.000Z", {"A", "B"})));
  const auto kept = cached_bills();
  // The failure comes after the old rows were deleted.
  db.execute_batch(
      "CREATE TRIGGER refuse_bad BEFORE INSERT ON customer_open_invoice WHEN new.key = 'BAD' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");

  // C is accepted before BAD is refused, so the rollback has to remove C as well as bring back A
  // and B.
  const auto written = replace_open_invoice_cache(db, kRana, answer_at("2026-03-07T09:00:00.000Z", {"C", "BAD"}));

  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, CoreErrorKind::database);
  EXPECT_EQ(cached_bills(), kept);
  EXPECT_EQ(load_open_invoice_head(db, kRana).value()->fetched_at, "2026-03-06T10:00:00.000Z");
  // A transaction left open here would swallow later writes on this connection.
  EXPECT_FALSE(db.in_transaction());
}

TEST_F(OpenInvoiceCache, TheNewestSummaryUnderEitherIdIsRead) {
  struct Case {
    std::string local_fetched_at;
    std::string named_fetched_at;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"2026-03-06T10:00:00.000Z", "2026-03-07T09:00:00.000Z", "CUST-1"},
      {"2026-03-07T09:00:00.000Z", "2026-03-06T10:00:00.000Z", "c-1"},
      {"2026-03-07T09:00:00.000Z", "2026-03-07T09:00:00.000Z", "c-1"},
  };
  for (const auto& c : cases) {
    db.execute("DELETE FROM customer_open_invoice_head");
    // Rows go in by SQL because replace_open_invoice_cache would remove the one under the other
    // id. The key is also stored as as_of, which tells below which row was read. On equal times
    // the local id wins.
    for (const auto& [key, fetched_at] : {std::pair{"c-1", c.local_fetched_at}, {"CUST-1", c.named_fetched_at}}) {
      db.execute(
          "INSERT INTO customer_open_invoice_head (customer_key, outstanding_minor, advance_minor, more, as_of, "
          "fetched_at) VALUES (?1, 0, 0, 0, ?1, ?2)",
          key, fetched_at);
    }
    const auto head = load_open_invoice_head(db, kRana).value();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->as_of, c.expected) << c.local_fetched_at << " " << c.named_fetched_at;
  }
  EXPECT_EQ(load_open_invoice_head(db, {"c-9", std::nullopt}).value(), std::nullopt);
  // Without a name only the local id's summary counts.
  EXPECT_EQ(load_open_invoice_head(db, {"c-1", std::nullopt}).value()->as_of, "c-1");
}

}  // namespace
}  // namespace pos::testing
