// Seeded random sales in one shift, with paid-outs and receipts on account
// between them: every sale's money adds up, and the shift's expected amounts
// match sums the test makes itself from what it entered, in minor units.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/repo/credit/account_receipt.hpp"
#include "pos-core/src/repo/sales/shift_paid_out.hpp"
#include "pos-core/src/service/sale_record.hpp"
#include "pos-core/src/service/shifts.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/decimal_print.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/fake_clock.hpp"
#include "pos-core/tests/support/sale_till.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono;

// The engine's sequence is fixed by the standard but the distributions and the shuffle are not, so
// a seed repeats its sales only with the same standard library.
constexpr std::uint64_t kSeed = 20261227;
constexpr int kSales = 300;
constexpr std::int64_t kOpeningFloat = 10'000;  // 100.00
const Instant kOpened = sys_days{2026y / 12 / 27} + 7h;

// Card is a bank mode, the wallets are neither bank nor cash: only Cash is
// cash-type.
constexpr std::array<std::string_view, 4> kOtherModes = {"Card", "Wallet 1", "Wallet 2", "Wallet 3"};

// Minor units written at two decimals, made here without the till's money helpers.
std::string minor_text(std::int64_t minor) {
  const bool negative = minor < 0;
  std::string digits = std::to_string(negative ? -minor : minor);
  // Pads to three digits so that one is left before the point: 5 becomes 005 and then 0.05, and -7
  // becomes -0.07.
  if (digits.size() <= 2) digits.insert(0, 3 - digits.size(), '0');
  digits.insert(digits.size() - 2, ".");
  return negative ? "-" + digits : digits;
}

// What a payment row must come out as.
struct ExpectedRow {
  std::string mode;
  // The part of the tender that covers the amount due. What is tendered beyond it goes back as
  // change, so the two differ only on a cash row.
  std::int64_t applied = 0;
  std::int64_t tendered = 0;
  // Lets whole vectors of rows be compared at once, order included.
  bool operator==(const ExpectedRow&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so a mismatch prints as mode and
// applied/tendered, such as Cash 500/1000, and not as raw bytes.
void PrintTo(const ExpectedRow& row, std::ostream* out) {
  *out << row.mode << " " << row.applied << "/" << row.tendered;
}

// The one source of chance in the test. The draws share a single engine, so adding or removing one
// changes the sales that come after it.
class Maker {
 public:
  explicit Maker(std::uint64_t seed) : random_(seed) {}
  // Both ends are included, and low must not exceed high; callers whose upper end is computed have
  // to see to that.
  std::int64_t between(std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(random_);
  }
  bool one_in(std::int64_t n) { return between(1, n) == 1; }
  // Hands out the engine itself, not a copy, so that shuffles advance the same sequence as the
  // other draws.
  std::mt19937_64& random() { return random_; }

 private:
  std::mt19937_64 random_;
};

CartLineInput line(std::string_view item, std::string qty, std::string_view uom = "") {
  CartLineInput out;
  out.item_code = std::string(item);
  out.qty = std::move(qty);
  out.uom = std::string(uom);
  return out;
}

// One to four of the catalogue's items with ample stock, each at most once:
// tea by the piece or the box, mint (a cup free per three), rice by the
// kilo, cups and cake by the slice.
CartInput random_cart(Maker& maker) {
  // All five lines are drawn even though some are dropped below. The rice fraction is 25, 50 or 75
  // hundredths, so its quantity runs from 0.25 to 4.75 and can't be zero.
  std::vector<CartLineInput> choices = {
      maker.one_in(5) ? line("TEA", "1", "Box") : line("TEA", std::to_string(maker.between(1, 8))),
      line("MINT", std::to_string(maker.between(1, 5))),
      line("RICE", fmt::format("{}.{:02}", maker.between(0, 4), 25 * maker.between(1, 3)), "Kg"),
      line("CUP", std::to_string(maker.between(1, 3))),
      line("CAKE", std::to_string(maker.between(1, 4)), "Slice"),
  };
  // Shuffling before the cut makes both the choice of items and their order random. At least one
  // of the five is dropped.
  std::ranges::shuffle(choices, maker.random());
  choices.resize(static_cast<std::size_t>(maker.between(1, 4)));
  CartInput cart;
  cart.lines = std::move(choices);
  return cart;
}

// The money of one stored sale, from its columns and from its payload.
struct StoredSale {
  std::int64_t rounded = 0;
  std::int64_t paid = 0;
  std::int64_t change = 0;
  std::int64_t on_account = 0;
  std::int64_t loyalty = 0;
  std::vector<ExpectedRow> rows;
};

StoredSale stored_sale(Connection& db, const std::string& local_id) {
  StoredSale out;
  // The variables are filled by position, so they must stay in the order of the selected columns.
  // The row is dereferenced unchecked, so local_id must name a stored sale.
  std::tie(out.rounded, out.paid, out.change, out.on_account, out.loyalty) =
      *db.query_row<std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t>(
          "SELECT rounded_total_minor, paid_amount_minor, change_amount_minor, on_account_minor, "
          "loyalty_amount_minor FROM sales_invoice WHERE local_id = ?1",
          local_id);
  // Ordered by idx because the caller compares the rows with the payments in the order they were
  // entered.
  for (auto& [mode, applied, tendered] : db.query<std::string, std::int64_t, std::int64_t>(
           "SELECT mode_of_payment, amount_minor, tendered_minor FROM sales_invoice_payment "
           "WHERE invoice_local_id = ?1 ORDER BY idx",
           local_id)) {
    out.rows.push_back({std::move(mode), applied, tendered});
  }
  return out;
}

// Every amount the payload carries is the text of the stored minor units.
void expect_payload_matches(Connection& db, const std::string& local_id, const StoredSale& sale) {
  const auto [text] = *db.query_row<std::string>(
      "SELECT payload_json FROM sync_outbox WHERE aggregate_type = 'Sales Invoice' AND aggregate_local_id = ?1",
      local_id);
  const JsonValue payload = parse_json(text).value();
  // Turns a missing or non-string value into a marker text, so it shows up as a mismatch and not a
  // crash. The same marker stands for fields that are expected to be absent.
  const auto text_at = [](const JsonValue* value) {
    return value != nullptr && value->is_string() ? value->as_string() : std::string("(none)");
  };

  const JsonValue& totals = *payload.find("client_totals");
  const auto [net, taxes, grand, adjustment] = *db.query_row<std::int64_t, std::int64_t, std::int64_t, std::int64_t>(
      "SELECT net_total_minor, total_taxes_minor, grand_total_minor, rounding_adjustment_minor FROM sales_invoice "
      "WHERE local_id = ?1",
      local_id);
  EXPECT_EQ(text_at(totals.find("net_total")), minor_text(net));
  EXPECT_EQ(text_at(totals.find("total_taxes")), minor_text(taxes));
  EXPECT_EQ(text_at(totals.find("grand_total")), minor_text(grand));
  EXPECT_EQ(text_at(totals.find("rounding_adjustment")), minor_text(adjustment));
  EXPECT_EQ(text_at(totals.find("rounded_total")), minor_text(sale.rounded));
  EXPECT_EQ(text_at(totals.find("paid_amount")), minor_text(sale.paid));
  // A sale with nothing on account must leave the field out, not carry it as 0.00.
  EXPECT_EQ(text_at(payload.find("on_account")), sale.on_account > 0 ? minor_text(sale.on_account) : "(none)");
  const JsonValue* loyalty = payload.find("loyalty");
  EXPECT_EQ(loyalty != nullptr ? text_at(loyalty->find("amount")) : "(none)",
            sale.loyalty > 0 ? minor_text(sale.loyalty) : "(none)");

  // The payload lists the rows that cover something.
  std::vector<std::pair<std::string, std::string>> rows;
  for (const ExpectedRow& row : sale.rows) {
    // A cash row of 0/2000, handed over beside payments that already cover the sale, is stored but
    // must not be listed.
    if (row.applied != 0) rows.emplace_back(row.mode, minor_text(row.applied));
  }
  std::vector<std::pair<std::string, std::string>> listed;
  for (const JsonValue& row : payload.find("payments")->items()) {
    listed.emplace_back(text_at(row.find("mode_of_payment")), text_at(row.find("amount")));
  }
  EXPECT_EQ(listed, rows);

  std::vector<std::string> stored_lines;
  // Line number, rate and amount go into one text per line, so a single comparison covers the
  // values, the order and the number of lines.
  for (const auto& [line_no, rate, amount] : db.query<std::int64_t, std::int64_t, std::int64_t>(
           "SELECT line_no, rate_minor, amount_minor FROM sales_invoice_item WHERE invoice_local_id = ?1 "
           "ORDER BY line_no",
           local_id)) {
    stored_lines.push_back(fmt::format("{} {} {}", line_no, minor_text(rate), minor_text(amount)));
  }
  std::vector<std::string> payload_lines;
  for (const JsonValue& item : payload.find("items")->items()) {
    // A line number that is no integer becomes -1 and so fails the comparison.
    payload_lines.push_back(fmt::format("{} {} {}", item.find("line_no")->as_int64().value_or(-1),
                                        text_at(item.find("rate")), text_at(item.find("amount"))));
  }
  EXPECT_EQ(payload_lines, stored_lines);
}

// Each round prices a random cart, splits its total into loyalty, account, other modes and cash,
// records the sale and compares the stored result with that split. The test's own sums grow
// alongside and are held against the shift's expected amounts at the end.
TEST(SaleRecordProperty, EverySaleAddsUpAndTheShiftExpectsWhatWasTaken) {
  testing::TempDir dir;
  Connection db = testing::open_core_database(dir / "till.db", kOpened);
  testing::seed_sale_till(db);
  const Bootstrap bootstrap = testing::cache_sale_profile(db, {.taxes = testing::kSaleCatalogueTaxes}, kOpened);
  const ShiftRow shift =
      testing::open_sale_shift(db, bootstrap, "amal", Decimal::from_minor_units(kOpeningFloat, 2).value(), kOpened);
  testing::FakeClock clock{kOpened, std::nullopt};
  Maker maker(kSeed);

  // What the test took in, per mode, in minor units.
  std::map<std::string, std::int64_t, std::less<>> collected;
  // Kept apart from collected because these movements belong to no sale. The card sums serve only
  // to show that such movements took place.
  std::int64_t cash_received = 0;
  std::int64_t cash_paid_out = 0;
  std::int64_t card_received = 0;
  std::int64_t card_paid_out = 0;
  int on_account_sales = 0;
  int loyalty_sales = 0;
  int change_sales = 0;

  for (int n = 0; n < kSales; ++n) {
    SCOPED_TRACE(fmt::format("sale {} of seed {}", n, kSeed));
    // 300 steps of at most 90 seconds are 7.5 hours, so from 07:00 the clock gets no further than
    // 14:30 and the date given to price_cart stays right.
    clock.advance(seconds(maker.between(20, 90)));
    SaleRequest request;
    request.acting_user = "amal";
    request.input.cart = random_cart(maker);

    // The total the cart prices at, to make the payments from.
    std::int64_t total = 0;
    {
      ApprovalContext approvals;
      // The payments have to fit the total, so the cart is priced once before the sale. Two kinds
      // of failure are checked: the call itself, and an error reported inside a priced cart.
      const auto priced = price_cart(db, bootstrap, request.input.cart, "2026-12-27", {}, approvals);
      ASSERT_TRUE(priced && !priced->first_error) << (priced ? *priced->first_error : priced.error().message);
      total = to_minor_units(priced->taxes.rounded_total, 2).value();
    }

    std::int64_t loyalty = 0;
    std::int64_t on_account = 0;
    if (maker.one_in(3)) {
      request.input.customer = "cust-1";
      // With a total of at least 2, half of it is at least 1 and the range below isn't empty.
      // Taking at most half also leaves something to pay: a total of 3500 allows up to 1750, and a
      // large one stops at 5000.
      if (total >= 2 && maker.one_in(3)) {
        loyalty = maker.between(1, std::min<std::int64_t>(total / 2, 5000));  // a point is worth 0.01
        // Points and minor units are the same number here: 250 points are worth 2.50.
        request.input.loyalty = LoyaltyRedemption{loyalty, minor_text(loyalty)};
        // The balance and the redeemable maximum lie far above the 5000 points a sale can use, and
        // the snapshot is dated now, so neither limits nor age should get in the way.
        request.loyalty_snapshot = LoyaltySnapshot{.local_id_key = "cust-1",
                                                   .erp_name_key = "ACME",
                                                   .loyalty_program = "Gold",
                                                   .points_available = 1'000'000,
                                                   .value_per_point = testing::dec("0.01"),
                                                   .max_redeemable = testing::dec("1000"),
                                                   .fetched_at = clock.now()};
        ++loyalty_sales;
      }
      if (maker.one_in(2)) {
        // One time in four the account takes all that loyalty left, which makes the amount due
        // zero.
        on_account = maker.one_in(4) ? total - loyalty : maker.between(1, total - loyalty);
        request.input.on_account = minor_text(on_account);
        ++on_account_sales;
      }
    }
    const std::int64_t due = total - loyalty - on_account;

    // Some of the amount due in other modes, the rest (and perhaps more) in cash.
    std::vector<ExpectedRow> expected;
    std::int64_t left = due;
    std::vector<std::string_view> modes(kOtherModes.begin(), kOtherModes.end());
    std::ranges::shuffle(modes, maker.random());
    // k counts down, so each pass picks a different place in the shuffled list and no mode comes
    // twice. Place 0 is not used, but the shuffle can put any of the four modes there. The loop
    // also ends once nothing is left to pay.
    for (std::int64_t k = maker.between(0, 3); k > 0 && left > 0; --k) {
      const std::int64_t amount = maker.one_in(3) ? left : maker.between(1, left);
      // Applied and tendered are equal because these modes can't give change.
      expected.push_back({std::string(modes[static_cast<std::size_t>(k)]), amount, amount});
      left -= amount;
    }
    std::int64_t change = 0;
    // Cash is needed when something is left, and is sometimes added when nothing is, to get a row
    // that is all change.
    if (left > 0 || maker.one_in(5)) {
      change = maker.one_in(2) ? 0 : maker.between(1, 5'000);
      // With nothing left and no change the row would tender zero, so it gets 20.00 and becomes
      // Cash 0/2000.
      if (left == 0 && change == 0) change = 2'000;
      const std::int64_t tendered = left + change;
      // Any position from the front to past the last row, so cash is not tied to one place among
      // the payments.
      const auto at = expected.begin() + maker.between(0, static_cast<std::int64_t>(expected.size()));
      expected.insert(at, {"Cash", left, tendered});
      if (change > 0) ++change_sales;
    }
    for (const ExpectedRow& row : expected) {
      request.input.payments.push_back({.mode_of_payment = row.mode, .amount = minor_text(row.tendered)});
      // Counts what was applied, not what was tendered, since change leaves the drawer again.
      collected[row.mode] += row.applied;
    }

    const auto sale = record_sale(db, clock, request);
    ASSERT_TRUE(sale) << sale.error().message;
    const std::string& local_id = sale->invoice.summary.local_id;
    const StoredSale stored = stored_sale(db, local_id);

    std::int64_t applied = 0;
    std::int64_t tendered = 0;
    std::int64_t cash_tendered = 0;
    for (const ExpectedRow& row : stored.rows) {
      applied += row.applied;
      tendered += row.tendered;
      if (row.mode == "Cash") cash_tendered += row.tendered;
    }
    EXPECT_EQ(stored.rounded, total);
    // With a total of 3500, 500 in loyalty and 1000 on account, 2000 is due. Card 1500/1500 and
    // Cash 500/1000 then apply 2000 and tender 2500, so paid is 2000 and change is 500.
    EXPECT_EQ(applied + stored.on_account + stored.loyalty, stored.rounded);
    EXPECT_EQ(stored.paid, due);
    EXPECT_EQ(stored.change, tendered - stored.paid);
    EXPECT_EQ(stored.change, change);
    if (stored.change > 0) {
      // Change can only come out of cash, so the cash handed over must be at least as much.
      EXPECT_GE(cash_tendered, stored.change);
    }
    EXPECT_EQ(stored.on_account, on_account);
    EXPECT_EQ(stored.loyalty, loyalty);
    EXPECT_EQ(stored.rows, expected);
    expect_payload_matches(db, local_id, stored);
    // Stops at the first sale that fails, so that its message isn't buried under those of later
    // rounds.
    if (::testing::Test::HasFailure()) return;

    // Now and then money leaves the drawer for an expense, or a customer pays
    // into their account.
    if (maker.one_in(15)) {
      const bool cash = !maker.one_in(4);
      const std::int64_t amount = maker.between(1, 3'000);
      const std::string id = fmt::format("po-{}", n);
      // An immediate transaction takes SQLite's write lock at the start and not at the first
      // write.
      Transaction transaction(db, TransactionKind::immediate);
      ASSERT_TRUE(insert_paid_out(db,
                                  {.local_id = id,
                                   .shift_local_id = shift.local_id,
                                   .mode_of_payment = cash ? "Cash" : "Card",
                                   .amount = Decimal::from_minor_units(amount, 2).value(),
                                   .currency_precision = 2},
                                  clock.now()));
      transaction.commit();
      // A cancelled paid-out must not lower the expected amount, so it is left out of the test's
      // sums.
      if (maker.one_in(3)) {
        db.execute("UPDATE shift_paid_out SET cancelled = 1 WHERE local_id = ?1", id);
      } else {
        (cash ? cash_paid_out : card_paid_out) += amount;
      }
    }
    if (maker.one_in(20)) {
      const bool cash = !maker.one_in(3);
      AccountReceipt receipt;
      receipt.local_id = fmt::format("rc-{}", n);
      receipt.shift_local_id = shift.local_id;
      receipt.customer_key = "ACME";
      receipt.customer_name = "Acme";
      receipt.mode_of_payment = cash ? "Cash" : "Card";
      receipt.amount_minor = maker.between(1, 20'000);
      receipt.currency_precision = 2;
      // Set from the same draw as the mode, so the flag and the mode agree.
      receipt.cash = cash;
      receipt.created_at = "2026-12-27T10:00:00.000Z";
      Transaction transaction(db, TransactionKind::immediate);
      ASSERT_TRUE(insert_account_receipt(db, receipt, clock.now()));
      transaction.commit();
      (cash ? cash_received : card_received) += receipt.amount_minor;
    }
  }
  // The seed reaches every kind of sale.
  EXPECT_GT(on_account_sales, 10);
  EXPECT_GT(loyalty_sales, 10);
  EXPECT_GT(change_sales, 10);
  EXPECT_GT(cash_paid_out + card_paid_out, 0);
  EXPECT_GT(cash_received + card_received, 0);

  // Receipts and paid-outs move only the cash-type mode's expectation.
  std::map<std::string, std::int64_t, std::less<>> want;
  // Modes start at zero because the shift is expected to list each of the profile's modes, used or
  // not.
  for (const BootstrapPayment& method : bootstrap.payment_methods) want[method.mode_of_payment] = 0;
  for (const auto& [mode, amount] : collected) want[mode] += amount;
  // The opening float counts as cash too: 10000 with 2500 received and 700 paid out adds 11800 to
  // the cash taken in sales.
  want["Cash"] += kOpeningFloat + cash_received - cash_paid_out;

  const ShiftTotals totals = shift_totals(db, shift.local_id).value();
  const PerModeAmounts expected = expected_by_mode(shift, totals, &bootstrap).value();
  std::map<std::string, std::int64_t, std::less<>> got;
  for (const auto& [mode, amount] : expected.entries()) got[mode] = to_minor_units(amount, 2).value();
  // Comparing the whole maps also catches a mode that is missing or one too many.
  EXPECT_EQ(got, want);
  // Receipts and paid-outs must not be counted as sales.
  EXPECT_EQ(totals.sales_count, kSales);
}

}  // namespace
}  // namespace pos
