/*
 * Checks that an equally split bill gathers its payments share by share in one rest_bill row per
 * order, and that the rules for later shares can be decided from the entries stored there. The
 * fixture writes through one database handle and inspects the row through another. The rules on
 * House Account use, earlier payments and provider completion are tested on plain JSON entry
 * lists. The closing random test joins both halves: it divides a total, settles and records the
 * shares in turn, then reads the row back and compares its sums with the total.
 */
#include "restaurant-core/src/bills/bill_progress.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/tests/support/decimal_print.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/bills/bill_quote.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using pos::testing::dec;
using pos::testing::json;

const pos::Instant kNow = sys_days{2026y / 12 / 27} + 3h + 4min + 5s + 678ms;
const std::vector<pos::BootstrapPayment> kMethods = {{"Cash", "Cash", true}, {"Card", "Bank", false}};

// A success becomes a fixed marker text, so one EXPECT_EQ can cover accepted and refused cases
// alike, and error() is read just on a failed result.
std::string error_of(const auto& result) { return result ? "(accepted)" : result.error().message; }

// Columns are compared as stored text, so a sum kept as 10.0 instead of 10.00 fails. Equality
// includes updated_at, which exposes a row rewritten at another time.
struct BillRow {
  std::string request_json, paid_json, paid_amount, payments_json, updated_at;
  bool operator==(const BillRow&) const = default;
};

class BillProgressTest : public ::testing::Test {
 protected:
  std::optional<BillRow> row(std::string_view order) {
    const auto found = connection().query_row<std::string, std::string, std::string, std::string, std::string>(
        "SELECT request_json, paid_json, paid_amount, payments_json, updated_at FROM rest_bill "
        "WHERE order_local_id = ?1",
        order);
    if (!found) return std::nullopt;
    const auto& [request, paid, amount, payments, updated] = *found;
    return BillRow{request, paid, amount, payments, updated};
  }
  pos::Connection& connection() { return connection_; }

  Result<void> record(std::string_view part, std::vector<SettlePayment> payments,
                      std::optional<HouseAccountShare> house_account, std::string_view amount,
                      std::string_view request = R"({"orderLocalId":"o1","split":{"mode":"equal","parts":3}})") {
    return record_equal_share(database_, "o1", part, json(request), payments, house_account, dec(amount), kNow);
  }

  // Declaration order matters: opening the database creates the file that the second connection
  // needs, since SQLITE_OPEN_READWRITE without the create flag fails on a missing file.
  // Destruction runs backwards, so both handles go before the directory object.
  pos::testing::TempDir dir_;
  pos::Database database_{testing::open_restaurant_database(dir_ / "tovira-restaurant.db", kNow)};
  // A second connection to the same file reads what the job committed.
  pos::Connection connection_ = pos::Connection::open(dir_ / "tovira-restaurant.db", SQLITE_OPEN_READWRITE);
};

TEST_F(BillProgressTest, SharesAppendTheirPaymentsAndKeepTheFirstRequest) {
  ASSERT_TRUE(record("part-1", {{"Cash", dec("10.00"), {}}}, std::nullopt, "10.00"));
  EXPECT_EQ(row("o1"),
            (BillRow{R"({"orderLocalId":"o1","split":{"mode":"equal","parts":3}})", R"({"part-1":""})", "10.00",
                     R"([{"mode_of_payment":"Cash","amount":"10.00","reference":null}])", "2026-12-27T03:04:05.678Z"}));

  // The share of 10.00 is made of 4.00 by card and 6.00 on account. Its request says four parts
  // while the stored one says three, so an overwritten request would show.
  ASSERT_TRUE(record("part-2", {{"Card", dec("4.00"), "1234"}}, HouseAccountShare{"C1", dec("6.00")}, "10.00",
                     R"({"orderLocalId":"o1","split":{"mode":"equal","parts":4}})"));
  const auto second = row("o1");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->request_json, R"({"orderLocalId":"o1","split":{"mode":"equal","parts":3}})");
  EXPECT_EQ(second->paid_json, R"({"part-1":"","part-2":""})");
  EXPECT_EQ(second->paid_amount, "20.00");
  EXPECT_EQ(second->payments_json, R"([{"mode_of_payment":"Cash","amount":"10.00","reference":null},)"
                                   R"({"mode_of_payment":"Card","amount":"4.00","reference":"1234"},)"
                                   R"({"on_account":"6.00","customer_local_id":"C1"}])");

  // Paying a share id again is kept as told: one paid entry, its payments and
  // amount once more.
  ASSERT_TRUE(record("part-2", {{"Cash", dec("10.005"), {}}}, std::nullopt, "10.005"));
  const auto again = row("o1");
  EXPECT_EQ(again->paid_json, R"({"part-1":"","part-2":""})");
  // 20.00 + 10.005 gives 30.005, so the running sum is not rounded. The four payments counted
  // below are cash, card, the account entry and this second cash payment.
  EXPECT_EQ(again->paid_amount, "30.005");
  EXPECT_EQ(load_order_bill(connection(), "o1").value()->payments.size(), 4u);
}

TEST_F(BillProgressTest, AnUnreadableStoredSumIsReplacedByTheShare) {
  // The row claims a paid share, but its sum abc is no decimal. Recording starts again from zero,
  // so 7.50 is stored, and the request {} stays although the call passes another.
  connection().execute(
      "INSERT INTO rest_bill (order_local_id, request_json, paid_json, paid_amount, payments_json, updated_at) "
      "VALUES ('o1', '{}', '{\"part-1\":\"\"}', 'abc', '[]', 'x')");
  ASSERT_TRUE(record("part-2", {{"Cash", dec("7.50"), {}}}, std::nullopt, "7.50"));
  EXPECT_EQ(row("o1")->paid_amount, "7.50");
  EXPECT_EQ(row("o1")->request_json, "{}");
}

TEST_F(BillProgressTest, AFailedShareLeavesTheRowAsItWas) {
  // paid_json holds an array where recording expects an object, so reading the row fails before
  // the new share is added. The old updated_at of x would reveal a partial write.
  connection().execute(
      "INSERT INTO rest_bill (order_local_id, request_json, paid_json, paid_amount, payments_json, updated_at) "
      "VALUES ('o1', '{}', '[\"part-1\"]', '5', '[]', 'x')");
  const auto before = row("o1");
  const auto refused = record("part-2", {{"Cash", dec("5"), {}}}, std::nullopt, "5");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ErrorCode::internal);
  EXPECT_TRUE(refused.error().message.starts_with("serialization error: ")) << refused.error().message;
  EXPECT_EQ(row("o1"), before);

  // The row exists, so saving has to update it and meets this trigger. The progress is well formed
  // and goes straight to save_order_bill, past the unreadable paid_json, which leaves the write as
  // the step that fails.
  connection().execute("CREATE TRIGGER refuse_bill BEFORE UPDATE ON rest_bill BEGIN SELECT RAISE(ABORT, 'no'); END");
  const auto failed = save_order_bill(connection(), "o1", BillProgress{json("{}"), {}, "1", {}}, kNow);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, ErrorCode::internal);
  EXPECT_TRUE(failed.error().message.starts_with("database error: ")) << failed.error().message;
  EXPECT_EQ(row("o1"), before);
}

TEST(EqualSplitHouseAccount, SumsOneCustomersSharesAndRefusesASecondCustomer) {
  const auto entries = [](const char* text) { return json(text).items(); };
  EXPECT_EQ(equal_split_house_account(entries(R"([{"mode_of_payment":"Cash","amount":"1"}, 3, "x"])")).value(),
            std::nullopt);
  // 2.50 + 0.25 = 2.75: the blank before 0.25 is accepted. C2's entry has the number 1 instead of
  // a text, so it is skipped and does not count as a second customer.
  EXPECT_EQ(equal_split_house_account(entries(R"([{"on_account":"2.50","customer_local_id":"C1"},)"
                                              R"({"mode_of_payment":"Cash","amount":"1"},)"
                                              R"({"on_account":1,"customer_local_id":"C2"},)"
                                              R"({"on_account":" 0.25","customer_local_id":"C1"}])"))
                .value(),
            (HouseAccountShare{"C1", dec("2.75")}));
  // C2's amount x is unreadable too, but the reported error is the second customer, so the
  // customer is compared before the amount is parsed.
  const auto two = equal_split_house_account(
      entries(R"([{"on_account":"2","customer_local_id":"C1"},{"on_account":"x","customer_local_id":"C2"}])"));
  EXPECT_EQ(error_of(two), "An equal split is one bill: it goes on one customer's House Account only");
  const auto unreadable = equal_split_house_account(entries(R"([{"on_account":"2,5","customer_local_id":"C1"}])"));
  EXPECT_TRUE(error_of(unreadable).starts_with("House Account is not a valid amount: "));
}

TEST(EarlierSharePayments, ReadsPaymentEntriesInStoredOrder) {
  // Three payments are expected out of six entries. The account entry, the empty array and the
  // entry with mode 5 are dropped; a missing amount reads as 0 and a reference that is a number
  // reads as none.
  const auto entries = json(R"([{"mode_of_payment":"Cash","amount":"10.00","reference":null},)"
                            R"({"on_account":"6.00","customer_local_id":"C1"},)"
                            R"({"mode_of_payment":"Card","amount":"4","reference":"77"},)"
                            R"({"mode_of_payment":"Card","reference":12}, [], {"mode_of_payment":5}])");
  EXPECT_EQ(earlier_share_payments(entries.items()).value(),
            (std::vector<SettlePayment>{{"Cash", dec("10.00"), {}}, {"Card", dec("4"), "77"}, {"Card", dec("0"), {}}}));
  const auto unreadable = earlier_share_payments(json(R"([{"mode_of_payment":"Card","amount":"4,00"}])").items());
  EXPECT_TRUE(error_of(unreadable).starts_with("Card is not a valid amount: "));
}

TEST(EqualShareRules, OneHouseAccountAndOneWayOfFinishing) {
  const std::string one = "An equal split is one bill: it goes on one customer's House Account only";
  EXPECT_TRUE(check_one_house_account(std::nullopt, "C2"));
  EXPECT_TRUE(check_one_house_account(HouseAccountShare{"C1", dec("1")}, "C1"));
  EXPECT_EQ(error_of(check_one_house_account(HouseAccountShare{"C1", dec("1")}, "C2")), one);

  const std::string both =
      "An order is completed for its provider or paid, not both: finish it the way its first part went";
  // complete says whether the order is now being finished for the provider, whose payment mode
  // here is Carrier. A Carrier entry alone blocks paying; a Cash or account entry alone blocks
  // completing; an empty list allows both. In the two mixed lists the outcome agrees with the last
  // entry: Cash then Carrier may complete, Carrier then account may not.
  const struct {
    const char* entries;
    bool complete;
    bool passes;
  } cases[] = {
      {"[]", true, true},
      {"[]", false, true},
      {R"([{"mode_of_payment":"Cash","amount":"1"}])", false, true},
      {R"([{"mode_of_payment":"Cash","amount":"1"}])", true, false},
      {R"([{"mode_of_payment":"Cash"},{"mode_of_payment":"Carrier","amount":"1"}])", true, true},
      {R"([{"mode_of_payment":"Carrier","amount":"1"}])", false, false},
      {R"([{"on_account":"1","customer_local_id":"C1"}])", false, true},
      {R"([{"on_account":"1","customer_local_id":"C1"}])", true, false},
      {R"([{"mode_of_payment":"Carrier"},{"on_account":"1","customer_local_id":"C1"}])", true, false},
  };
  for (const auto& c : cases) {
    const auto checked = check_provider_or_paid(json(c.entries).items(), "Carrier", c.complete);
    EXPECT_EQ(error_of(checked), c.passes ? "(accepted)" : both) << c.entries << c.complete;
  }
  // Without a provider mode to match, even a Carrier entry does not let the order be completed.
  EXPECT_EQ(error_of(check_provider_or_paid(json(R"([{"mode_of_payment":"Carrier"}])").items(), std::nullopt, true)),
            both);
}

// One share as the settle flow takes it: the tenders checked, and only what
// passes recorded.
Result<CheckedPayments> settle_share(pos::Database& database, std::string_view order, std::string_view part,
                                     const std::vector<PaymentLine>& lines,
                                     const std::optional<HouseAccountShare>& house_account, const pos::Decimal& due,
                                     std::uint32_t precision) {
  const auto on_account = house_account ? std::optional(house_account->amount) : std::nullopt;
  // The amount on account is handed over so that the tenders need cover just the rest of due. A
  // failed check returns from here, before the recording call, so a refused tender cannot change
  // the row.
  TRY_ASSIGN(auto checked, check_settle_payments(lines, kMethods, std::nullopt, false, due, on_account, precision));
  TRY(record_equal_share(database, order, part, json(R"({"split":{"mode":"equal"}})"), checked.payments, house_account,
                         due, kNow));
  return checked;
}

TEST_F(BillProgressTest, RandomEqualSplitsAddUpToTheirTotalShareByShare) {
  std::mt19937_64 random(20261227);
  const auto uniform = [&](std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(random);
  };
  for (int split = 0; split < 120; ++split) {
    const auto precision = static_cast<std::uint32_t>(uniform(0, 3));
    const auto parts = static_cast<std::uint32_t>(uniform(2, 20));
    // The total has at least one minor unit per part, so no share is zero. uniform(1, left) below
    // depends on that, since its upper bound must not be less than 1.
    const pos::Decimal total = *pos::Decimal::from_minor_units(uniform(parts, 5'000'000), precision);
    const pos::Decimal minor = *pos::Decimal::from_minor_units(1, precision);
    // At precision 2 minor is 0.01 and sub_minor is 0.005, half of it and one decimal too fine for
    // the currency.
    const pos::Decimal sub_minor = *pos::Decimal::from_minor_units(5, precision + 1);
    const std::string order = fmt::format("o{}", split);
    const std::string context = fmt::format("total {} in {} at {}", total.to_string(), parts, precision);
    const auto shares = equal_amounts(total, parts, precision);
    ASSERT_EQ(shares.size(), parts) << context;

    pos::Decimal on_account;
    for (std::uint32_t i = 0; i < parts; ++i) {
      const std::string part = fmt::format("part-{}", i + 1);
      const pos::Decimal& due = shares[i];
      ASSERT_EQ(due.round_dp(precision), due) << context;
      // Before the first share this is nullopt, so the comparison after the two refusals also
      // proves that they create no row.
      const auto before = row(order);

      // Tenders a minor unit off, or with a decimal too many, are refused.
      const auto off = settle_share(database_, order, part, {{"Cash", due.add(minor)->to_string(), {}}}, std::nullopt,
                                    due, precision);
      EXPECT_TRUE(error_of(off).starts_with("Payments ")) << context;
      // For a due of 10.00 the tenders are 9.995 and 0.005. They add up exactly, so the sum rule
      // cannot refuse them and the decimals rule has to; the Card line comes first and is the one
      // named.
      const std::string fine = due.sub(sub_minor)->to_string();
      const auto too_fine =
          settle_share(database_, order, part, {{"Card", fine, {}}, {"Cash", sub_minor.to_string(), {}}}, std::nullopt,
                       due, precision);
      EXPECT_EQ(error_of(too_fine), fmt::format("The Card amount {} has more decimals than the currency", fine))
          << context;
      EXPECT_EQ(row(order), before) << context;

      // The share itself: up to three tenders, part of it perhaps on account.
      std::int64_t left = *pos::to_minor_units(due, precision);
      std::optional<HouseAccountShare> house_account;
      // About one share in four puts an amount on account. It may be the whole share; then left is
      // 0, no tender is drawn and an empty list is settled. C1 is used throughout, as a second
      // customer would be refused on reading back.
      if (uniform(0, 3) == 0) {
        const std::int64_t put = uniform(1, left);
        house_account = HouseAccountShare{"C1", *pos::Decimal::from_minor_units(put, precision)};
        on_account = *on_account.add(house_account->amount);
        left -= put;
      }
      std::vector<PaymentLine> lines;
      while (left > 0) {
        // The third tender takes whatever is left, which ends the loop after three at the latest:
        // 100 may go as 40, 25 and 35.
        const std::int64_t amount = lines.size() == 2 ? left : uniform(1, left);
        lines.push_back({uniform(0, 1) ? "Cash" : "Card",
                         pos::Decimal::from_minor_units(amount, precision)->to_string(), std::nullopt});
        left -= amount;
      }
      const auto paid = settle_share(database_, order, part, lines, house_account, due, precision);
      ASSERT_TRUE(paid) << paid.error().message << " " << context;
      // Cash handed over beyond the cash payments comes back; without cash
      // nothing does.
      const pos::Decimal extra = *pos::Decimal::from_minor_units(uniform(0, 500), precision);
      const auto change = cash_change(paid->cash_total.add(extra)->to_string(), paid->cash_total, precision);
      EXPECT_EQ(change.value(), (paid->cash_total.is_zero() ? pos::Decimal() : extra).to_fixed_string(precision))
          << context;
    }

    const auto stored = load_order_bill(connection(), order);
    ASSERT_TRUE(stored && *stored) << context;
    const BillProgress& progress = **stored;
    EXPECT_EQ(dec(progress.paid_amount), total) << context;
    EXPECT_EQ(progress.paid.size(), parts) << context;
    for (const auto& [part, invoice] : progress.paid) EXPECT_EQ(invoice, "") << part;
    // Tenders and the account amount are read by separate functions that skip each other's
    // entries, so their sums together must give back the whole total.
    const auto earlier = earlier_share_payments(progress.payments);
    ASSERT_TRUE(earlier) << context;
    pos::Decimal sum;
    for (const SettlePayment& payment : *earlier) {
      EXPECT_EQ(payment.amount.round_dp(precision), payment.amount) << context;
      sum = *sum.add(payment.amount);
    }
    const auto house_account = equal_split_house_account(progress.payments);
    ASSERT_TRUE(house_account) << context;
    if (house_account.value()) {
      EXPECT_EQ((*house_account)->amount, on_account) << context;
      EXPECT_EQ((*house_account)->amount.round_dp(precision), (*house_account)->amount) << context;
      sum = *sum.add((*house_account)->amount);
    } else {
      EXPECT_TRUE(on_account.is_zero()) << context;
    }
    EXPECT_EQ(sum, total) << context;
  }
}

}  // namespace
}  // namespace restaurant
