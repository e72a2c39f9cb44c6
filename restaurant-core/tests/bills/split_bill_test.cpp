/*
 * Checks how a bill's lines are dealt out to parts and how shared lines are priced, then when an
 * order needs a split recorded on a line. Small builders make lines and modifiers, split_bill() or
 * make_part_line() turns them into part lines, and layout() and amount_of() reduce the outcome to
 * ids and prices worked out apart from the code under test. Fixed cases pin down single rules, and
 * a random test compares 400 split bills with their unsplit form. The last tests work on an
 * OrderState instead of a bill.
 */
#include "restaurant-core/src/bills/split_bill.hpp"

#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/canonical.hpp"
#include "pos-core/tests/support/decimal_text.hpp"

namespace restaurant {
namespace {

using pos::testing::dec;

BillLine line(std::string id, std::string_view qty = "1", std::string_view rate = "9.00") {
  BillLine l;
  l.line_id = std::move(id);
  l.item_code = "ITEM";
  l.item_name = "Item";
  l.qty = dec(qty);
  l.rate = dec(rate);
  return l;
}

BillLine seated(std::string id, std::optional<std::int64_t> seat) {
  BillLine l = line(std::move(id));
  l.seat = seat;
  return l;
}

// A whole modifier is counted in Nos and a divisible one has no unit. The quantity is for one unit
// of the parent line.
BillModifier item_modifier(std::string_view qty, std::string_view rate, bool whole) {
  return BillModifier{.item_code = "SODA",
                      .name = "Soda",
                      .uom = whole ? std::optional<std::string>("Nos") : std::nullopt,
                      .qty = dec(qty),
                      .rate = dec(rate),
                      .whole_numbers = whole};
}

const BillPrecision kTwo{2, 2, 2};
const BillPrecision kCents{2, 2, 3};

// Part id -> the line ids on it, in order.
std::vector<std::pair<std::string, std::vector<std::string>>> layout(const BillSplit& split) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const BillPart& part : split.parts) {
    std::vector<std::string> ids;
    for (const PartLine& l : part.lines) ids.push_back(l.line_id);
    out.emplace_back(part.id, std::move(ids));
  }
  return out;
}

using Layout = std::vector<std::pair<std::string, std::vector<std::string>>>;

pos::Decimal money(const pos::Decimal& qty, const pos::Decimal& rate, std::uint32_t places) {
  return qty.mul(rate)->round_dp(places);
}

// What a part line costs on its own: the line and each modifier rounded apart.
pos::Decimal amount_of(const PartLine& l, std::uint32_t places) {
  // Each product is rounded before adding. 3.375 and 0.375 give 3.38 + 0.38 = 3.76, while their
  // sum rounded once would give 3.75.
  pos::Decimal sum = money(l.qty, l.rate, places);
  for (const PartModifier& m : l.modifiers) sum = *sum.add(money(m.qty, m.rate, places));
  return sum;
}

TEST(SplitBill, PartsByMode) {
  const std::vector<BillLine> lines{line("L1"), line("L2"), line("L3"), line("L4")};
  struct Case {
    const char* name;
    SplitRequest split;
    Layout parts;
  };
  // An assignment is a position counted from 0 and held to the range of bills. With two bills, 7
  // comes down to 1 and lands on bill-2, -2 comes up to 0 and lands on bill-1, and the unassigned
  // L1 goes to bill-1 too. Asking for 0 bills still gives one, so no line is lost.
  const Case cases[] = {
      {"none", SplitNone{}, {{"all", {"L1", "L2", "L3", "L4"}}}},
      {"equal", SplitEqual{3}, {{"all", {"L1", "L2", "L3", "L4"}}}},
      {"item of no bills", SplitItem{0, {}, {}}, {{"bill-1", {"L1", "L2", "L3", "L4"}}}},
      {"item assigns held to the bills",
       SplitItem{2, {{"L2", 1}, {"L3", 7}, {"L4", -2}}, {}},
       {{"bill-1", {"L1", "L4"}}, {"bill-2", {"L2", "L3"}}}},
      {"item keeps empty bills",
       SplitItem{3, {{"L1", 1}}, {}},
       {{"bill-1", {"L2", "L3", "L4"}}, {"bill-2", {"L1"}}, {"bill-3", {}}}},
  };
  for (const Case& c : cases) {
    const BillSplit split = split_bill(lines, c.split, kTwo);
    EXPECT_EQ(layout(split), c.parts) << c.name;
    EXPECT_TRUE(split.share_problems.empty()) << c.name;
  }
  // An equal split does not cut the lines up: there is one part, and its first line is just what
  // make_part_line() gives for the whole line.
  const BillSplit equal = split_bill(lines, SplitEqual{2}, kTwo);
  EXPECT_EQ(equal.parts[0].lines[0], make_part_line(lines[0]));
  EXPECT_EQ(equal.parts[0].seat, std::nullopt);
}

TEST(SplitBill, PartsBySeat) {
  const std::vector<BillLine> lines{seated("L1", 3), seated("L2", 1), seated("L3", 3), seated("L4", std::nullopt)};
  const BillSplit split = split_bill(lines, SplitSeat{}, kTwo);
  // Seats come out in ascending order whatever the order of the lines, with the unseated lines
  // last; within a seat the lines keep their order.
  EXPECT_EQ(layout(split), (Layout{{"seat-1", {"L2"}}, {"seat-3", {"L1", "L3"}}, {"shared", {"L4"}}}));
  EXPECT_EQ(split.parts[0].seat, 1);
  EXPECT_EQ(split.parts[1].seat, 3);
  EXPECT_EQ(split.parts[2].seat, std::nullopt);

  const std::vector<BillLine> unseated{line("L1"), line("L2")};
  EXPECT_EQ(layout(split_bill(unseated, SplitSeat{}, kTwo)), (Layout{{"shared", {"L1", "L2"}}}));
  EXPECT_TRUE(split_bill({}, SplitSeat{}, kTwo).parts.empty());
}

TEST(MakePartLine, ModifierQuantitiesScaleWithTheLine) {
  BillLine l = line("L1", "1.5", "4.00");
  l.modifiers = {item_modifier("2", "1.25", true), item_modifier("0.5", "3", false)};
  // Modifier quantities are multiplied by the line's 1.5: 2 becomes 3 and 0.5 becomes 0.75. The
  // last figure is the modifier's position on the line, which ties the part's modifier back to it.
  // An unset share marks a whole line.
  EXPECT_EQ(make_part_line(l), (PartLine{.line_id = "L1",
                                         .modifiers = {{dec("3"), dec("1.25"), 0}, {dec("0.75"), dec("3"), 1}},
                                         .qty = dec("1.5"),
                                         .rate = dec("4.00"),
                                         .share = std::nullopt}));
}

TEST(SplitBill, SharesAndTheirProblems) {
  BillLine nos = line("L2", "3");
  nos.whole_numbers = true;
  nos.uom = "Nos";
  BillLine recorded = line("L3", "1", "10.00");
  recorded.share_qtys = {dec("0.3"), dec("0.7")};
  const std::vector<BillLine> lines{line("L1"), nos, recorded};
  struct Case {
    const char* name;
    ShareMap shares;
    Layout parts;
    std::map<std::string, std::string> problems;
  };
  // Unlike an assignment, a share position outside the bills is refused rather than held to the
  // range. A list of one position asks for no sharing and is passed over without a problem. In
  // longer lists repeats count once: {1, 0, 0} shares between two bills, while {1, 1} leaves one
  // and is bad_parts. A refused line stays whole on its bill.
  const Case cases[] = {
      {"one position is ignored", {{"L1", {1}}}, {{"bill-1", {"L1", "L2", "L3"}}, {"bill-2", {}}}, {}},
      {"an unknown line is ignored", {{"L9", {0, 1}}}, {{"bill-1", {"L1", "L2", "L3"}}, {"bill-2", {}}}, {}},
      {"a repeated position",
       {{"L1", {1, 1}}},
       {{"bill-1", {"L1", "L2", "L3"}}, {"bill-2", {}}},
       {{"L1", "bad_parts"}}},
      {"a position past the bills",
       {{"L1", {0, 5}}},
       {{"bill-1", {"L1", "L2", "L3"}}, {"bill-2", {}}},
       {{"L1", "bad_parts"}}},
      {"a whole unit that does not divide",
       {{"L2", {0, 1}}},
       {{"bill-1", {"L1", "L2", "L3"}}, {"bill-2", {}}},
       {{"L2", "whole_uom"}}},
      {"shares move the line, in key order",
       {{"L3", {1, 0}}, {"L1", {1, 0, 0}}},
       {{"bill-1", {"L2", "L1", "L3"}}, {"bill-2", {"L1", "L3"}}},
       {}},
  };
  for (const Case& c : cases) {
    const BillSplit split = split_bill(lines, SplitItem{2, {}, c.shares}, kTwo);
    EXPECT_EQ(layout(split), c.parts) << c.name;
    EXPECT_EQ(split.share_problems, c.problems) << c.name;
  }

  // Whole lines come first on a bill and shares after them, so bill-1 reads L2, L1, L3 and bill-2
  // reads L1, L3; the indexes below depend on that. The pair is the share's number, counted from
  // 1, and the number of shares.
  const BillSplit split = split_bill(lines, SplitItem{2, {}, {{"L1", {0, 1}}, {"L3", {0, 1}}}}, kTwo);
  EXPECT_EQ(split.parts[0].lines[1], (PartLine{"L1", {}, dec("0.50"), dec("9.00"), std::pair{1u, 2u}}));
  EXPECT_EQ(split.parts[1].lines[0], (PartLine{"L1", {}, dec("0.50"), dec("9.00"), std::pair{2u, 2u}}));
  // The shares the order recorded are kept; the amount is shared equally.
  EXPECT_EQ(split.parts[0].lines[2].qty, dec("0.3"));
  EXPECT_EQ(split.parts[1].lines[1].qty, dec("0.7"));
  // At the line's rate of 10.00 these quantities would cost 3.00 and 7.00, so each share needs a
  // rate of its own. At two places 16.67 fits the first (0.3 x 16.67 = 5.001) and 7.14 the second
  // (0.7 x 7.14 = 4.998).
  EXPECT_EQ(money(split.parts[0].lines[2].qty, split.parts[0].lines[2].rate, 2), dec("5.00"));
  EXPECT_EQ(money(split.parts[1].lines[1].qty, split.parts[1].lines[1].rate, 2), dec("5.00"));
}

TEST(SplitBill, AThirdOfTenAtThreeQuantityPlaces) {
  const std::vector<BillLine> lines{line("L1", "1", "10.00")};
  const BillSplit split = split_bill(lines, SplitItem{3, {}, {{"L1", {0, 1, 2}}}}, kCents);
  ASSERT_TRUE(split.share_problems.empty());
  std::vector<std::pair<std::string, std::string>> got;
  for (const BillPart& part : split.parts) {
    ASSERT_EQ(part.lines.size(), 1u);
    got.emplace_back(part.lines[0].qty.to_string(), money(part.lines[0].qty, part.lines[0].rate, 2).to_string());
  }
  // The last share takes what rounding leaves over, 1 - 0.333 - 0.333 = 0.334, so the prices 3.33
  // + 3.33 + 3.34 come back to 10.00.
  EXPECT_EQ(
      got, (std::vector<std::pair<std::string, std::string>>{{"0.333", "3.33"}, {"0.333", "3.33"}, {"0.334", "3.34"}}));
}

TEST(SplitBill, SeatSharesCountPartsInSplitOrder) {
  const std::vector<BillLine> lines{seated("L1", 2), seated("L2", 5), seated("L3", std::nullopt)};
  // Positions count the parts as they are built, not the seat numbers: 0 is seat-2, 1 is seat-5
  // and 2 is shared. L3 is therefore divided between seat-2 and shared.
  const BillSplit split = split_bill(lines, SplitSeat{{{"L3", {0, 2}}}}, kTwo);
  EXPECT_EQ(layout(split), (Layout{{"seat-2", {"L1", "L3"}}, {"seat-5", {"L2"}}, {"shared", {"L3"}}}));
}

TEST(SplitBill, MoreThanTwentyPartsIsBadParts) {
  std::vector<std::int64_t> positions;
  for (std::int64_t p = 0; p < 21; ++p) positions.push_back(p);
  BillLine l = line("L1", "21");
  // The recorded shares, 21 of 1 each, add up to the line's quantity and each position has a bill,
  // which leaves the number of shares as the reason for refusal.
  l.share_qtys.assign(21, dec("1"));
  const BillSplit split = split_bill(std::vector<BillLine>{l}, SplitItem{21, {}, {{"L1", positions}}}, kTwo);
  EXPECT_EQ(split.share_problems, (std::map<std::string, std::string>{{"L1", "bad_parts"}}));
  EXPECT_EQ(split.parts[0].lines.size(), 1u);
}

TEST(SplitBill, AModifierThatCannotBeSharedIsPricedInTheLineShares) {
  // 1.5 at 2.25 with a whole-unit modifier of 0.25 a unit: the whole bill
  // rounds 3.375 to 3.38 and 0.375 to 0.38; the shares must come to 3.76 too.
  BillLine l = line("L1", "1.5", "2.25");
  // One modifier unit for each of the line's 1.5 makes 1.5, which two bills cannot take in whole
  // units. The shares therefore list no modifier and carry its price in their rate: half of 3.76
  // is 1.88, which a rate of 2.51 reaches, as 0.750 x 2.51 = 1.8825.
  l.modifiers = {item_modifier("1", "0.25", true)};
  const std::vector<BillLine> lines{l};
  const BillSplit split = split_bill(lines, SplitItem{2, {}, {{"L1", {0, 1}}}}, kCents);
  ASSERT_TRUE(split.share_problems.empty());
  pos::Decimal shared;
  for (const BillPart& part : split.parts) {
    ASSERT_EQ(part.lines.size(), 1u);
    EXPECT_TRUE(part.lines[0].modifiers.empty());
    EXPECT_EQ(part.lines[0].qty, dec("0.750"));
    shared = *shared.add(amount_of(part.lines[0], 2));
  }
  const pos::Decimal whole = amount_of(split_bill(lines, SplitNone{}, kCents).parts[0].lines[0], 2);
  EXPECT_EQ(whole.to_string(), "3.76");
  EXPECT_EQ(shared, whole);
}

TEST(SplitBill, AModifierThatCanBeSharedGoesWithEachShare) {
  BillLine l = line("L1", "2", "5.00");
  // For two units of the line the modifiers come to 2 and 1.0, so each bill can take 1 and 0.5 of
  // them. A share then costs 5.00 + 3.00 + 0.55 = 8.55, and two make 17.10.
  l.modifiers = {item_modifier("1", "3.00", true), item_modifier("0.5", "1.10", false)};
  const BillSplit split = split_bill(std::vector<BillLine>{l}, SplitItem{2, {}, {{"L1", {0, 1}}}}, kCents);
  ASSERT_TRUE(split.share_problems.empty());
  for (const BillPart& part : split.parts) {
    const PartLine& share = part.lines.at(0);
    EXPECT_EQ(share.rate, dec("5.00"));
    ASSERT_EQ(share.modifiers.size(), 2u);
    EXPECT_EQ(share.modifiers[0], (PartModifier{dec("1"), dec("3.00"), 0}));
    EXPECT_EQ(share.modifiers[1].qty, dec("0.500"));
    EXPECT_EQ(share.modifiers[1].index, 1u);
  }
  EXPECT_EQ(amount_of(split.parts[0].lines[0], 2).add(amount_of(split.parts[1].lines[0], 2))->to_string(), "17.10");
}

// Random bills: whatever is shared, each share is priced exactly, the shares
// make up their line, and the parts together cost what the unsplit bill costs.
TEST(SplitBill, RandomBillsAddUpToTheUnsplitBill) {
  // The fixed seed builds the same bills on each run, so a round named in a failure can be found
  // again. The remainder in pick() keeps that true with any standard library; a standard
  // distribution may give other numbers elsewhere.
  std::mt19937_64 random(2104);
  const auto pick = [&](std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(hi - lo + 1));
  };
  const auto at = [](std::int64_t minor, std::int64_t places) {
    return *pos::Decimal::from_minor_units(minor, static_cast<std::uint32_t>(places));
  };
  int shared_lines = 0;
  int refused_lines = 0;
  for (int round = 0; round < 400; ++round) {
    const BillPrecision precision{static_cast<std::uint32_t>(pick(0, 3)), static_cast<std::uint32_t>(pick(0, 4)),
                                  static_cast<std::uint32_t>(pick(0, 3))};
    const std::int64_t bills = pick(2, 20);
    std::vector<BillLine> lines;
    SplitItem item{static_cast<std::uint32_t>(bills), {}, {}};
    const std::int64_t count = pick(1, 10);
    for (std::int64_t i = 0; i < count; ++i) {
      BillLine l = line(fmt::format("L{}", i));
      l.whole_numbers = pick(0, 4) == 0;
      l.qty = l.whole_numbers ? pos::Decimal::from_int(pick(1, 8)) : at(pick(1, 5000), precision.quantity_decimals);
      l.rate = at(pick(0, 500000), precision.rate_decimals);
      if (pick(0, 2) == 0) {  // a simple modifier folded into the rate
        // The product can have one place more than the rate allows, as in 1.25 x 0.3 = 0.375. A
        // share's rate must still come out at the rate's own places, which is checked below.
        l.rate = *l.rate.add(*at(pick(0, 400), precision.rate_decimals).mul(at(pick(1, 4), 1)));
      }
      for (std::int64_t m = pick(0, 2); m > 0; --m) {
        const bool whole = pick(0, 1) == 0;
        l.modifiers.push_back(BillModifier{.item_code = "M",
                                           .name = "M",
                                           .uom = std::nullopt,
                                           .qty = whole ? pos::Decimal::from_int(pick(1, 3)) : at(pick(1, 20), 1),
                                           .rate = at(pick(0, 20000), precision.rate_decimals),
                                           .whole_numbers = whole});
      }
      if (pick(0, 3) == 0) l.seat = pick(1, 6);
      if (pick(0, 1) == 0) item.assign[l.line_id] = pick(-2, bills + 2);
      if (pick(0, 1) == 0) {
        std::vector<std::int64_t> positions;
        // Valid positions are 0 to bills - 1, so -1 and bills are there to be refused.
        for (std::int64_t p = pick(1, 6); p > 0; --p) positions.push_back(pick(-1, bills));
        item.shares[l.line_id] = positions;
      }
      lines.push_back(std::move(l));
    }
    // About a quarter of the rounds use the same shares in a seat split. Six seats and shared make
    // seven parts at most, so more positions fall outside.
    const SplitRequest split = pick(0, 3) == 0 ? SplitRequest(SplitSeat{item.shares}) : SplitRequest(item);
    const BillSplit whole = split_bill(lines, SplitNone{}, precision);
    const BillSplit parts = split_bill(lines, split, precision);
    const std::uint32_t places = precision.money_decimals;

    std::map<std::string, pos::Decimal> unsplit;
    for (const PartLine& l : whole.parts[0].lines) unsplit[l.line_id] = amount_of(l, places);
    std::map<std::string, pos::Decimal> split_amount, split_qty;
    std::map<std::string, std::set<std::uint32_t>> share_numbers;
    for (const BillPart& part : parts.parts) {
      for (const PartLine& l : part.lines) {
        split_amount[l.line_id] = *split_amount[l.line_id].add(amount_of(l, places));
        split_qty[l.line_id] = *split_qty[l.line_id].add(l.qty);
        // A line that is not shared may keep a rate with more places than the precision, so the
        // checks below apply to shares alone.
        if (!l.share) continue;
        EXPECT_TRUE(share_numbers[l.line_id].insert(l.share->first).second);
        EXPECT_LE(l.qty.scale(), precision.quantity_decimals);
        EXPECT_EQ(l.rate.scale(), precision.rate_decimals);
        EXPECT_FALSE(l.qty.is_negative() || l.qty.is_zero() || l.rate.is_negative());
        for (const PartModifier& m : l.modifiers) EXPECT_FALSE(m.qty.is_negative() || m.rate.is_negative());
      }
    }
    for (const BillLine& l : lines) {
      SCOPED_TRACE(fmt::format("round {} line {}", round, l.line_id));
      // Comparing line by line is stricter than comparing totals, where one line's extra cent
      // could hide another's missing one.
      EXPECT_EQ(split_amount[l.line_id], unsplit[l.line_id]);
      EXPECT_EQ(split_qty[l.line_id], l.qty);
      const bool is_shared = !share_numbers[l.line_id].empty();
      if (is_shared) {
        ++shared_lines;
        EXPECT_FALSE(parts.share_problems.contains(l.line_id));
        // The numbers are distinct and sorted, so a largest one equal to their count means none is
        // skipped: 1, 2, 3 passes and 1, 3 does not.
        EXPECT_EQ(*share_numbers[l.line_id].rbegin(), share_numbers[l.line_id].size());
      }
      if (parts.share_problems.contains(l.line_id)) ++refused_lines;
    }
  }
  // The bills exercise both outcomes.
  EXPECT_GT(shared_lines, 100);
  // Without such floors the checks inside the loop could pass by hardly ever running.
  EXPECT_GT(refused_lines, 20);
}

OrderState order_with(std::vector<Line> lines) {
  OrderState order;
  order.local_id = "o1";
  order.lines = std::move(lines);
  return order;
}

Line order_line(std::string id, std::uint32_t share_count = 0) {
  Line l;
  l.line_id = std::move(id);
  l.share_count = share_count;
  return l;
}

TEST(SplitLineOp, OnlyWhatTheOrderDoesNotRecordYet) {
  Line paid = order_line("L3", 2);
  paid.paid_shares = {{1, "inv-1"}};
  const OrderState order = order_with({order_line("L1", 2), order_line("L2"), paid});
  const std::vector<std::int64_t> two{0, 1};
  // An op is due only when the line is on the order, has no paid share, and is asked for at least
  // two distinct positions, in a number other than the recorded one. L1 already records 2, L3 has
  // a paid share, and {2, 0, 2} counts as two.
  EXPECT_EQ(split_line_op(order, "L1", two), std::nullopt);
  EXPECT_EQ(split_line_op(order, "L3", std::vector<std::int64_t>{0, 1, 2}), std::nullopt);
  EXPECT_EQ(split_line_op(order, "L9", two), std::nullopt);
  EXPECT_EQ(split_line_op(order, "L2", std::vector<std::int64_t>{1, 1}), std::nullopt);
  const auto op = split_line_op(order, "L2", std::vector<std::int64_t>{2, 0, 2});
  ASSERT_TRUE(op);
  EXPECT_EQ(pos::canonical_json(*op), R"({"line_id":"L2","op":"split","shares":2})");
  // Positions are not checked against the parts here.
  EXPECT_TRUE(split_line_op(order, "L1", std::vector<std::int64_t>{-4, 0, 99}));

  // The map is written backwards, yet the ops come out in key order, and the partly paid L3 yields
  // none.
  const auto ops = split_line_ops({{"L3", {0, 1, 2}}, {"L2", {0, 1, 2}}, {"L1", {0, 1, 2}}}, order);
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(pos::canonical_json(ops[0]), R"({"line_id":"L1","op":"split","shares":3})");
  EXPECT_EQ(pos::canonical_json(ops[1]), R"({"line_id":"L2","op":"split","shares":3})");
}

}  // namespace
}  // namespace restaurant
