// What a House Account bill cancel puts back on the account and refunds:
// invariants over seeded random bills, and generated cases checked against
// make_credit_cancel_vectors.py beside this file (Python's decimal module).

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <test_paths.hpp>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/service/returns.hpp"
#include "pos-core/tests/support/decimal_print.hpp"
#include "restaurant-core/src/service/credit/credit_cancel.hpp"
#include "restaurant-core/src/service/credit/credit_cancel_quote.hpp"

namespace restaurant {
namespace {

pos::Decimal dec(std::string_view text) { return pos::Decimal::parse(text).value(); }

// Amounts are drawn as whole minor units and only become decimals here, so money(12500, 3) is
// 12.500 and no binary fraction enters the expected values.
pos::Decimal money(std::int64_t minor, std::uint32_t places) {
  return pos::Decimal::from_minor_units(minor, places).value();
}

pos::Decimal sum(const pos::Decimal& a, const pos::Decimal& b) { return a.add(b).value(); }

pos::Decimal least(const pos::Decimal& a, const pos::Decimal& b) { return b < a ? b : a; }

// A default-constructed Decimal counts as zero; the running cash sum further down starts from one
// in the same way.
const pos::Decimal kZero;

// One random cancel: a bill with its House Account part and earlier returns,
// the return's total, the server's outstanding (absent or negative at times,
// with places past the currency's at times) and its settlements.
struct RandomCancel {
  // Decimal places of the currency, 0 to 3. The integer amounts below are minor units at this
  // number of places.
  std::uint32_t places = 0;
  std::int64_t total = 0, house = 0, returned = 0, return_total = 0, pending = 0;
  // Unset stands for a server answer that gives no outstanding, which is a different case from an
  // outstanding of zero.
  std::optional<pos::Decimal> outstanding;
  std::vector<pos::InvoiceSettlement> settlements;
};

// All draws come from one generator, so their order is part of each case: a draw added, removed or
// moved changes this bill and the later ones. The ranges keep 1 <= house <= total and 1 <=
// return_total <= total.
RandomCancel random_cancel(std::mt19937_64& rng) {
  // Both ends are included, so upto(3) == 0 holds about one time in four. The distribution needs a
  // high of at least 0, which is why total starts at 1 before total - 1 is used as a bound.
  const auto upto = [&](std::int64_t high) { return std::uniform_int_distribution<std::int64_t>(0, high)(rng); };
  RandomCancel c;
  c.places = static_cast<std::uint32_t>(upto(3));
  c.total = 1 + upto(5'000'000);
  c.house = upto(3) == 0 ? c.total : 1 + upto(c.total - 1);
  // About one bill in five has returned at least its whole account part, by up to 99 minor units
  // more, which leaves nothing open. Of the others a third have no earlier return, and the rest
  // lie anywhere from 0 to house.
  c.returned = upto(4) == 0 ? c.house + upto(99) : upto(2) == 0 ? 0 : upto(c.house);
  c.return_total = upto(2) == 0 ? c.total : 1 + upto(c.total - 1);
  c.pending = upto(2) == 0 ? 0 : upto(c.house);
  if (upto(4) != 0) {
    // Up to two places beyond the currency's. With places 2, extra 1 and house 1000 (10.00), scale
    // is 10 and value runs to 20000 at three places, which is 20.000 or twice the account part.
    const std::uint32_t extra = static_cast<std::uint32_t>(upto(2));
    std::int64_t scale = 1;
    for (std::uint32_t i = 0; i < extra; ++i) scale *= 10;
    const std::int64_t value = upto(5) == 0 ? -upto(9999) : upto(2 * c.house * scale);
    c.outstanding = money(value, c.places + extra);
  }
  for (std::int64_t n = upto(3); n > 0; --n) {
    // Members in a braced list are evaluated left to right, so the mode is drawn before the till
    // flag and the sequence stays defined.
    pos::InvoiceSettlement s{.mode_type = upto(1) == 0 ? "Cash" : "Bank", .from_till = upto(1) == 0};
    // About one settlement in ten has no allocated amount. Allocations are drawn apart from the
    // outstanding, so their sum need not agree with what was settled.
    if (upto(9) != 0) s.allocated = money(upto(c.house), c.places);
    c.settlements.push_back(s);
  }
  return c;
}

// The bill takes its total as text and its other two amounts as minor units; all three have to be
// at the same places. The return's total is not part of the bill and goes to quote_figures
// separately.
CancelFigures figures_of(const RandomCancel& c) {
  pos::OriginalInvoice bill;
  bill.total = pos::format_minor(c.total, c.places);
  bill.on_account_minor = c.house;
  bill.already_credited_minor = c.returned;
  return cancel_figures(bill, c.places).value();
}

// The fixed seed repeats the same cases on each run with the same standard library, and the label
// names the one that failed. The checks are rules that hold for whatever was drawn; exact figures
// are left to the vector test below.
TEST(CreditCancelFigures, HoldForSeededRandomBills) {
  std::mt19937_64 rng(20240307);
  for (int i = 0; i < 3000; ++i) {
    const RandomCancel c = random_cancel(rng);
    const std::string label = fmt::format("case {} at {} places", i, c.places);
    const pos::Decimal total = money(c.return_total, c.places);
    const CancelFigures figures = figures_of(c);
    // Floored at zero because earlier returns may exceed the account part: house 500 with 520
    // returned leaves 0 open, not -20.
    const pos::Decimal open = money(std::max<std::int64_t>(c.house - c.returned, 0), c.places);
    EXPECT_EQ(figures.open_on_account, open) << label;
    const InvoiceOutstanding answer{.outstanding = c.outstanding, .settlements = c.settlements};

    // The third argument is the offline flag. The server's answer is passed all the same, to show
    // that it has no effect: the whole return goes to the account, even beyond what is open there.
    const CancelQuoteFigures offline = quote_figures(total, figures, true, answer).value();
    EXPECT_EQ(offline.credit_to_account, total) << label;
    EXPECT_TRUE(offline.refund.is_zero()) << label;
    EXPECT_EQ(offline.settled, std::nullopt) << label;

    // Online, the account takes no more than is open on it or than the return is worth, and the
    // refund makes up the exact rest, so no minor unit is lost or gained.
    const CancelQuoteFigures online = quote_figures(total, figures, false, answer).value();
    EXPECT_EQ(sum(online.credit_to_account, online.refund), total) << label;
    EXPECT_LE(online.credit_to_account, least(open, total)) << label;
    EXPECT_FALSE(online.credit_to_account.is_negative() || online.refund.is_negative()) << label;
    if (!c.outstanding) {
      EXPECT_EQ(online.settled, std::nullopt) << label;
    }
    if (online.settled) {
      const CancelSettledPart& part = *online.settled;
      // A settled part is strictly positive when present; a settled amount of nothing is reported
      // as no part at all.
      EXPECT_TRUE(kZero < part.settled) << label;
      EXPECT_EQ(sum(part.refund.credit_to_account, part.refund.refund), total) << label;
      EXPECT_LE(part.refund.credit_to_account, least(open, total)) << label;
      EXPECT_FALSE(part.refund.credit_to_account.is_negative()) << label;
      pos::Decimal cash;
      for (const pos::InvoiceSettlement& s : c.settlements) {
        // Only money taken at a till, in the mode "Cash" and with a known amount can be handed
        // back as cash. A bank settlement or one without an amount adds nothing.
        if (s.from_till && s.mode_type == "Cash" && s.allocated) cash = sum(cash, *s.allocated);
      }
      // Checked in both directions, with equality allowed: a refund of 50 against 20 paid at the
      // sale and 30 in till cash may be paid in cash, while 50.01 may not.
      EXPECT_EQ(part.refund.cash_allowed, part.refund.refund <= sum(figures.paid_at_sale, cash)) << label;
    }

    if (c.outstanding) {
      // The cap works in minor units, with pending as the amount in returns the server's
      // outstanding does not reflect yet.
      const pos::PendingAccountReturns pending{
          .on_account = true, .house = c.house, .returned = c.returned, .total = c.return_total, .pending = c.pending};
      const std::int64_t outstanding = pos::to_minor_units(*c.outstanding, c.places).value();
      const std::int64_t cap = pos::capped_account_credit(pending, outstanding);
      // These are bounds only: a cap that was too low would still pass here. The vector test
      // compares the exact amount.
      EXPECT_GE(cap, 0) << label;
      EXPECT_LE(cap, c.return_total) << label;
      EXPECT_LE(cap, std::max<std::int64_t>(c.house - c.returned, 0)) << label;
      EXPECT_LE(cap, std::max<std::int64_t>(outstanding - c.pending, 0)) << label;
    }
  }
}

// A missing key is recorded as a failure and the caller goes on with a null value. An ASSERT
// cannot be used, since it returns void from the function, and the null is static so that the
// returned reference stays valid.
const pos::JsonValue& at(const pos::JsonValue& value, std::string_view key) {
  static const pos::JsonValue kNull;
  const pos::JsonValue* found = value.find(key);
  EXPECT_TRUE(found) << "missing " << key;
  return found ? *found : kNull;
}

std::int64_t integer(const pos::JsonValue& value) { return value.as_int64().value(); }

// Each vector carries the bill, the return and the server's answer together with the figures
// expected from them. They pass through the same calls as the random bills, but are compared for
// exact amounts.
TEST(CreditCancelFigures, MatchAnIndependentComputation) {
  const auto path = std::filesystem::path(TOVIRA_TESTS_DIR) / "service" / "credit" / "credit_cancel_vectors.json";
  std::ifstream file(path);
  ASSERT_TRUE(file) << path;
  std::stringstream text;
  text << file.rdbuf();
  const auto vectors = pos::parse_json(text.str());
  ASSERT_TRUE(vectors) << vectors.error().text();
  const auto& cases = at(*vectors, "cases").items();
  // Without a minimum, a file with an empty list of cases would pass, because the loop would check
  // nothing.
  ASSERT_GE(cases.size(), 400u);

  std::size_t index = 0;
  for (const pos::JsonValue& c : cases) {
    const std::string label = fmt::format("vector {}", index++);
    const auto places = static_cast<std::uint32_t>(integer(at(c, "p")));
    pos::OriginalInvoice bill;
    bill.total = at(c, "total").as_string();
    bill.on_account_minor = integer(at(c, "house"));
    bill.already_credited_minor = integer(at(c, "returned"));
    const CancelFigures figures = cancel_figures(bill, places).value();
    const pos::Decimal total = dec(at(c, "returnTotal").as_string());
    InvoiceOutstanding answer;
    if (!at(c, "outstanding").is_null()) answer.outstanding = dec(at(c, "outstanding").as_string());
    for (const pos::JsonValue& s : at(c, "settlements").items()) {
      // The settlement is an array read by position: mode, till flag, allocated amount. std::tie
      // binds references, so the names refer to the parsed values without copying them.
      const auto& [mode, till, allocated] = std::tie(s.items()[0], s.items()[1], s.items()[2]);
      answer.settlements.push_back(
          {.mode_type = mode.is_null() ? std::nullopt : std::optional(mode.as_string()),
           .from_till = till.as_bool(),
           .allocated = allocated.is_null() ? std::nullopt : std::optional(dec(allocated.as_string()))});
    }
    const pos::JsonValue& expect = at(c, "expect");
    // Amounts are compared as text at the currency's places, so 80 at three places must read
    // "80.000" in the vectors too.
    const auto fixed = [&](const pos::Decimal& value) { return value.to_fixed_string(places); };

    const CancelQuoteFigures offline = quote_figures(total, figures, true, answer).value();
    EXPECT_EQ(fixed(offline.credit_to_account), at(expect, "offline").items()[0].as_string()) << label;
    EXPECT_EQ(fixed(offline.refund), at(expect, "offline").items()[1].as_string()) << label;
    const CancelQuoteFigures online = quote_figures(total, figures, false, answer).value();
    EXPECT_EQ(fixed(online.credit_to_account), at(expect, "online").items()[0].as_string()) << label;
    EXPECT_EQ(fixed(online.refund), at(expect, "online").items()[1].as_string()) << label;
    const pos::JsonValue& settled = at(expect, "settled");
    // Has to be an ASSERT: the lines after it read the members of settled, which a null does not
    // have. A mismatch ends the whole test, not only this vector.
    ASSERT_EQ(online.settled.has_value(), !settled.is_null()) << label;
    if (online.settled) {
      EXPECT_EQ(fixed(online.settled->settled), settled.items()[0].as_string()) << label;
      EXPECT_EQ(fixed(online.settled->refund.credit_to_account), settled.items()[1].as_string()) << label;
      EXPECT_EQ(fixed(online.settled->refund.refund), settled.items()[2].as_string()) << label;
      EXPECT_EQ(online.settled->refund.cash_allowed, settled.items()[3].as_bool()) << label;
    }

    const pos::JsonValue& cap = at(expect, "cap");
    ASSERT_EQ(answer.outstanding.has_value(), !cap.is_null()) << label;
    if (answer.outstanding) {
      const pos::PendingAccountReturns pending{.on_account = true,
                                               .house = *bill.on_account_minor,
                                               .returned = bill.already_credited_minor,
                                               .total = pos::to_minor_units(total, places).value(),
                                               .pending = integer(at(c, "pending"))};
      // An overpaid bill counts as nothing owed, so a negative outstanding becomes zero before it
      // is turned into minor units.
      const pos::Decimal owed = answer.outstanding->is_negative() ? kZero : *answer.outstanding;
      const std::int64_t capped = pos::capped_account_credit(pending, pos::to_minor_units(owed, places).value());
      EXPECT_EQ(pos::format_minor(capped, places), cap.as_string()) << label;
    }
  }
}

}  // namespace
}  // namespace restaurant
