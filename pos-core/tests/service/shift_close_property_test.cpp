/*
 * Builds 24 pseudo-random shifts, closes each on a till of its own, and compares what was stored,
 * queued and returned with sums the test keeps itself. fill_shift writes sales, paid-outs and
 * receipts through the repository functions and records the same amounts in a Model, whose
 * expected() works out what the close should find. One ShiftMaker supplies the random draws of the
 * whole run, so adding or reordering a draw changes the shifts that follow it. The test's own sums
 * stay integers in minor units and become text or decimals only at the edges.
 */
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/repo/credit/account_receipt.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/src/repo/sales/shift_paid_out.hpp"
#include "pos-core/src/service/shift_close.hpp"
#include "pos-core/src/service/shifts.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/registered_till.hpp"
#include "pos-core/tests/support/session_till.hpp"

namespace pos {
namespace {

// The trace prints the seed with the round, so a failing shift comes up again on a rerun. Another
// standard library may turn the same seed into other amounts, because uniform_int_distribution is
// not fixed bit for bit.
constexpr std::uint32_t kSeed = 20261227;
constexpr int kShifts = 24;

// Card and Voucher are bank modes; Cash, the first cash mode, is the shift's
// cash mode and Wallet is cash-type beside it. Gift is no mode of the profile.
constexpr std::array<const char*, 5> kSaleModes = {"Cash", "Card", "Wallet", "Voucher", "Gift"};
constexpr std::array<const char*, 3> kPaidOutModes = {"Cash", "Wallet", "Card"};
constexpr std::array<const char*, 4> kReceiptModes = {"Cash", "Card", "Wallet", "Gift"};

// Doubled braces come out as single ones, and the one plain pair takes the precision. Card stands
// before Cash, so taking the first listed mode as the cash mode would put the opening float in the
// wrong place and fail the test.
std::string profile_text(std::uint32_t precision) {
  return fmt::format(
      R"({{"device":{{"device_id":"DEV-0007"}},"profile":{{"name":"Main Street POS","company":"Tovira Foods",)"
      R"("warehouse":"Stores - TF","selling_price_list":"Standard Selling","currency":"JOD",)"
      R"("currency_precision":{}}},"company":{{"name":"Tovira Foods"}},"payment_methods":[)"
      R"({{"mode_of_payment":"Card","type":"Bank"}},{{"mode_of_payment":"Cash","type":"Cash"}},)"
      R"({{"mode_of_payment":"Wallet","type":"Cash"}},{{"mode_of_payment":"Voucher","type":"Bank"}}]}})",
      precision);
}

// Has to name the same modes that profile_text gives the type Cash; Model relies on this and does
// not read the profile.
bool cash_type(const std::string& mode) { return mode == "Cash" || mode == "Wallet"; }

// Minor units as the document writes them, made here without the till's
// money helpers.
std::string minor_text(std::int64_t minor, std::uint32_t places) {
  const bool negative = minor < 0;
  std::string digits = std::to_string(negative ? -minor : minor);
  if (places > 0) {
    // Leaves at least one digit before the point: 5 at two places becomes "005" and then "0.05",
    // and -5 becomes "-0.05".
    if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
    digits.insert(digits.size() - places, ".");
  }
  return negative ? "-" + digits : digits;
}

Decimal at_precision(std::int64_t minor, std::uint32_t precision) {
  return Decimal::from_minor_units(minor, precision).value();
}

// What the test put into a shift, summed per mode in minor units.
struct Model {
  std::uint32_t precision = 2;
  std::int64_t opening_float = 0;
  // Signed sums: a return subtracts from its mode, so a mode can end below zero.
  std::map<std::string, std::int64_t> collected;
  // Holds receipts in bank modes too; expected() decides which of them count.
  std::map<std::string, std::int64_t> received;
  std::map<std::string, std::int64_t> paid_out;  // live ones

  std::int64_t of(const std::map<std::string, std::int64_t>& sums, const std::string& mode) const {
    const auto it = sums.find(mode);
    return it == sums.end() ? 0 : it->second;
  }
  // The opening float goes to Cash alone, and receipts and paid-outs move only the cash-type
  // modes. With a float of 10000, 5000 collected, 2000 received and 3000 paid out, Cash comes to
  // 14000.
  std::map<std::string, std::int64_t> expected() const {
    // The profile's modes appear even when unused. Gift joins only through a payment or a receipt.
    // The paid-outs need no loop of their own, since kPaidOutModes names profile modes only.
    std::set<std::string> modes = {"Cash", "Card", "Wallet", "Voucher"};
    for (const auto& [mode, amount] : collected) modes.insert(mode);
    for (const auto& [mode, amount] : received) modes.insert(mode);
    std::map<std::string, std::int64_t> out;
    for (const std::string& mode : modes) {
      std::int64_t amount = of(collected, mode);
      if (mode == "Cash") amount += opening_float;
      // A receipt in Card or Gift leaves the amount as it is, yet its mode still gets an entry,
      // because the set above was filled from the receipts too.
      if (cash_type(mode)) amount += of(received, mode) - of(paid_out, mode);
      out[mode] = amount;
    }
    return out;
  }
};

class ShiftMaker {
 public:
  explicit ShiftMaker(std::uint64_t seed) : random_(seed) {}

  // Both ends are included, so between(0, 3) == 0 holds about one time in four.
  std::int64_t between(std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(random_);
  }
  template <std::size_t N>
  std::string pick(const std::array<const char*, N>& modes) {
    return modes[static_cast<std::size_t>(between(0, N - 1))];
  }
  // Lets std::ranges::shuffle draw from the same engine, which makes the order of the counts
  // repeatable as well.
  std::mt19937_64& random() { return random_; }

 private:
  std::mt19937_64 random_;
};

// Sales and returns over several modes, some refused by the back office,
// paid-outs (some cancelled) and receipts on account, stored in the open shift.
void fill_shift(Connection& db, const std::string& shift_id, ShiftMaker& maker, Model& model) {
  const std::uint32_t p = model.precision;
  const std::int64_t invoices = maker.between(0, 10);
  for (std::int64_t n = 0; n < invoices; ++n) {
    NewSalesInvoice invoice = testing::plain_sale(fmt::format("inv-{}", n), fmt::format("T1-{:04}", n));
    invoice.is_return = maker.between(0, 3) == 0;
    invoice.currency_precision = static_cast<std::int32_t>(p);
    invoice.shift_local_id = shift_id;
    invoice.items.clear();
    invoice.payments.clear();
    const bool refused = maker.between(0, 7) == 0;
    std::int64_t total = 0;
    // The same mode can be drawn twice for one invoice. It then has two payment rows in that mode,
    // and the close has to add both.
    for (std::int64_t k = maker.between(1, 3); k > 0; --k) {
      const std::string mode = maker.pick(kSaleModes);
      const std::int64_t amount = maker.between(1, 50'000) * (invoice.is_return ? -1 : 1);
      total += amount;
      // A refused invoice never enters the model, so a Gift payment seen only on refused invoices
      // adds no expected mode.
      if (!refused) model.collected[mode] += amount;
      invoice.payments.push_back(NewInvoicePayment{.mode_of_payment = mode,
                                                   .payment_type = mode,
                                                   .amount = at_precision(amount, p),
                                                   .tendered = at_precision(amount, p)});
    }
    invoice.total = invoice.net_total = invoice.grand_total = invoice.rounded_total = invoice.paid_amount =
        at_precision(total, p);
    invoice.change_amount = Decimal::from_int(0);
    Transaction transaction(db, TransactionKind::immediate);
    // On failure ASSERT_TRUE leaves only this function, which is why the caller asks
    // HasFatalFailure before it goes on.
    ASSERT_TRUE(insert_sales_invoice(db, invoice, testing::at(9, 1) + std::chrono::minutes(n)));
    transaction.commit();
    // Marked after an ordinary insert, so the refused invoice keeps its payment rows and the close
    // must leave them out by the invoice's state.
    if (refused) db.execute("UPDATE sales_invoice SET sync_state = 'refused' WHERE local_id = ?1", invoice.local_id);
  }
  for (std::int64_t n = maker.between(0, 4); n > 0; --n) {
    const std::string mode = maker.pick(kPaidOutModes);
    const std::int64_t amount = maker.between(1, 20'000);
    const std::string id = fmt::format("po-{}", n);
    ASSERT_TRUE(insert_paid_out(db,
                                {.local_id = id,
                                 .shift_local_id = shift_id,
                                 .mode_of_payment = mode,
                                 .amount = at_precision(amount, p),
                                 .currency_precision = p},
                                testing::at(10, 0) + std::chrono::minutes(n)));
    // About one paid-out in three is cancelled. Its row stays in the table, and only the flag
    // keeps it out of the sums.
    if (maker.between(0, 2) == 0) {
      db.execute("UPDATE shift_paid_out SET cancelled = 1 WHERE local_id = ?1", id);
    } else {
      model.paid_out[mode] += amount;
    }
  }
  for (std::int64_t n = maker.between(0, 3); n > 0; --n) {
    const std::string mode = maker.pick(kReceiptModes);
    const std::int64_t amount = maker.between(1, 30'000);
    model.received[mode] += amount;
    AccountReceipt receipt;
    receipt.local_id = fmt::format("rc-{}", n);
    receipt.shift_local_id = shift_id;
    receipt.customer_key = "CUST-1";
    receipt.customer_name = "Rana";
    receipt.mode_of_payment = mode;
    receipt.amount_minor = amount;
    receipt.currency_precision = p;
    receipt.created_at = fmt::format("2026-03-07T11:{:02}:00.000Z", n);
    ASSERT_TRUE(insert_account_receipt(db, receipt, testing::at(11, 0)));
  }
}

TEST(CloseShiftProperty, StoresTheIndependentlySummedExpectedAndCountedMinusExpected) {
  ShiftMaker maker(kSeed);
  constexpr std::array<std::uint32_t, 3> kPrecisions = {0, 2, 3};
  for (int round = 0; round < kShifts; ++round) {
    SCOPED_TRACE(fmt::format("shift {} of seed {}", round, kSeed));
    Model model;
    model.precision = kPrecisions[static_cast<std::size_t>(maker.between(0, 2))];
    model.opening_float = maker.between(0, 100'000);
    testing::SessionTill till;
    {
      Connection db = till.look();
      testing::register_till(db, profile_text(model.precision), testing::at(8, 0));
    }
    till.open();
    // The float goes in as text, as the counts do later, so reading it at the shift's precision is
    // tested too.
    const ShiftSummaryView opened = open_shift(*till.app, minor_text(model.opening_float, model.precision)).value();
    {
      Connection db = till.look();
      fill_shift(db, opened.local_id, maker, model);
    }
    if (::testing::Test::HasFatalFailure()) return;

    // Every mode counted off by a little, the cash mode never below zero; a
    // mode other than cash with nothing expected is sometimes left uncounted.
    const std::map<std::string, std::int64_t> expected = model.expected();
    std::map<std::string, std::int64_t> counted;
    std::vector<CountedAmount> counts;
    for (const auto& [mode, amount] : expected) {
      // A skipped mode is not sent to the close, but a row with a count of 0 is still wanted for
      // it. The last draw happens only when the first two conditions hold.
      if (mode != "Cash" && amount == 0 && maker.between(0, 1) == 0) {
        counted[mode] = 0;
        continue;
      }
      std::int64_t count = amount + maker.between(-3'000, 3'000);
      // With 1000 expected and a draw of -3000 the count would be -2000; it is held at 0, a
      // difference of -1000. The other modes may be counted below zero.
      if (mode == "Cash") count = std::max<std::int64_t>(count, 0);
      counted[mode] = count;
      // About one count in four has spaces around its mode, which the close must trim before
      // matching.
      counts.push_back({.mode_of_payment = maker.between(0, 3) == 0 ? " " + mode + " " : mode,
                        .amount = minor_text(count, model.precision)});
    }
    std::ranges::shuffle(counts, maker.random());

    const auto closed = close_shift(*till.app, counts, std::nullopt, std::nullopt);
    ASSERT_TRUE(closed) << closed.error().message;

    Connection db = till.look();
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> stored;
    // Needs no filter by shift, because this round's database holds one shift. Comparing whole
    // maps makes a missing or an extra row fail as well.
    for (const auto& [mode, expected_minor, counted_minor] : db.query<std::string, std::int64_t, std::int64_t>(
             "SELECT mode_of_payment, expected_minor, counted_minor FROM shift_payment")) {
      stored[mode] = {expected_minor, counted_minor};
    }
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> wanted;
    for (const auto& [mode, amount] : expected) wanted[mode] = {amount, counted.at(mode)};
    EXPECT_EQ(stored, wanted);

    // The document lists the cash mode and every mode with something in it;
    // its difference is counted minus expected at the shift's precision.
    const JsonValue document =
        parse_json(std::get<0>(*db.query_row<std::string>("SELECT payload_json FROM sync_outbox "
                                                          "WHERE aggregate_type = 'Tovira POS Shift'")))
            .value();
    std::map<std::string, std::string> differences;
    for (const JsonValue& payment : document.member_or_null("payments").items()) {
      differences[payment.member_or_null("mode_of_payment").as_string()] =
          payment.member_or_null("difference").as_string();
    }
    std::map<std::string, std::string> wanted_differences;
    for (const auto& [mode, amount] : expected) {
      const std::int64_t count = counted.at(mode);
      // Nothing expected and nothing counted is not enough to leave a mode out. Wallet with 500
      // collected, 500 paid out and a count of 0 is still listed for its paid-out, while a
      // paid-out in Card does not bring Card in.
      if (mode == "Cash" || amount != 0 || count != 0 || (cash_type(mode) && model.of(model.paid_out, mode) != 0) ||
          model.of(model.received, mode) != 0) {
        // A shortage is negative: 900 counted against 1000 expected is "-1.00" at two places.
        wanted_differences[mode] = minor_text(count - amount, model.precision);
      }
    }
    EXPECT_EQ(differences, wanted_differences);

    std::map<std::string, std::string> summary_differences;
    // The returned summary also keeps the modes that the document leaves out, with a zero
    // difference.
    for (const ShiftAmount& entry : closed->difference.value()) {
      summary_differences[entry.mode_of_payment] = entry.amount;
    }
    std::map<std::string, std::string> all_differences;
    for (const auto& [mode, amount] : expected) {
      all_differences[mode] = minor_text(counted.at(mode) - amount, model.precision);
    }
    EXPECT_EQ(summary_differences, all_differences);
  }
}

}  // namespace
}  // namespace pos
