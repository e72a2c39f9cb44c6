/*
 * Tests dividing a bill into equal amounts and finding what one part of a quoted bill owes or
 * whether it is still unpaid. A BillQuote carries its parts and, for an equal split, a list of
 * amount texts. When that list is present, ids of the form part-N index it and the quoted parts
 * are not consulted; otherwise a part is found by its exact id.
 */
#include "restaurant-core/src/bills/bill_quote.hpp"

#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "restaurant-core/src/records/bills/bill_request.hpp"

namespace restaurant {
namespace {

using pos::testing::dec;

std::vector<std::string> texts(const std::vector<pos::Decimal>& amounts) {
  std::vector<std::string> out;
  for (const auto& amount : amounts) out.push_back(amount.to_string());
  return out;
}

QuotedPart part(std::string id, std::string due, std::size_t lines = 1) {
  QuotedPart quoted;
  quoted.part.id = std::move(id);
  quoted.due = std::move(due);
  quoted.part.lines.resize(lines);
  return quoted;
}

// Reference values computed independently with Python's decimal module.
TEST(EqualAmounts, MatchReferenceValues) {
  struct Case {
    const char* total;
    std::uint32_t parts;
    std::uint32_t places;
    std::vector<std::string> amounts;
  };
  // Shares are cut, not rounded, to the given places and the last takes the remainder: 100.00 / 3
  // is cut to 33.33, and 100.00 - 2 x 33.33 leaves 33.34. Cutting goes towards zero, so -10.00
  // gives -3.33 first and -3.34 last.
  const Case cases[] = {
      {"100.00", 3, 2, {"33.33", "33.33", "33.34"}},
      {"10", 3, 0, {"3", "3", "4"}},
      {"0.05", 4, 2, {"0.01", "0.01", "0.01", "0.02"}},
      {"-10.00", 3, 2, {"-3.33", "-3.33", "-3.34"}},
      {"1.234", 7, 3, {"0.176", "0.176", "0.176", "0.176", "0.176", "0.176", "0.178"}},
      {"99.99", 1, 2, {"49.99", "50.00"}},  // at least two parts
      {"99.99", 0, 2, {"49.99", "50.00"}},
      {"33.335", 2, 3, {"16.667", "16.668"}},
      {"1000000.000001",
       6,
       6,
       {"166666.666666", "166666.666666", "166666.666666", "166666.666666", "166666.666666", "166666.666671"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(texts(equal_amounts(dec(c.total), c.parts, c.places)), c.amounts) << c.total << " / " << c.parts;
  }
}

TEST(EqualAmounts, AddUpToTheTotalForRandomBills) {
  std::mt19937_64 random(21);
  for (int round = 0; round < 2000; ++round) {
    const auto places = static_cast<std::uint32_t>(random() % 4);
    // 0 and 1 can be drawn too, which is why at least two amounts are expected. A total may be
    // smaller than the part count, so leading shares can be zero, still with the full scale.
    const auto parts = static_cast<std::uint32_t>(random() % 21);
    const pos::Decimal total =
        *pos::Decimal::from_minor_units(static_cast<std::int64_t>(random() % 10'000'000), places);
    const auto amounts = equal_amounts(total, parts, places);
    ASSERT_EQ(amounts.size(), std::max<std::uint32_t>(parts, 2));
    pos::Decimal sum;
    for (const auto& amount : amounts) {
      EXPECT_EQ(amount.scale(), places);
      EXPECT_FALSE(amount.is_negative());
      EXPECT_LE(amount, amounts.back());
      sum = *sum.add(amount);
    }
    EXPECT_EQ(sum, total) << total.to_string() << " / " << parts;
  }
}

TEST(PartDue, EqualPartsByNumber) {
  const BillQuote quote{{part("all", "100.00")}, std::vector<std::string>{"33.33", "33.33", "33.34"}};
  // N starts at 1 and must be written plainly: signs, blanks and a leading zero are refused. The
  // longest id holds 2^64 + 1, which would wrap to 1 in 64 bits and pass for part-1.
  const std::pair<const char*, std::optional<const char*>> cases[] = {
      {"part-1", "33.33"},       {"part-3", "33.34"},       {"part-+2", std::nullopt},
      {"part-02", std::nullopt}, {"part-4", std::nullopt},  {"part-0", std::nullopt},
      {"part-", std::nullopt},   {"part-+", std::nullopt},  {"part--1", std::nullopt},
      {"part-x", std::nullopt},  {"part- 1", std::nullopt}, {"part-1 ", std::nullopt},
      {"Part-1", std::nullopt},  {"all", std::nullopt},     {"part-18446744073709551617", std::nullopt},
  };
  for (const auto& [id, due] : cases) {
    const auto found = part_due(quote, id);
    ASSERT_EQ(found.has_value(), due.has_value()) << id;
    if (due) {
      EXPECT_EQ(found->to_string(), *due) << id;
    }
  }
  // An unreadable amount still belongs to an existing part, so the answer is zero and not nullopt,
  // which stands for an unknown id.
  const BillQuote unreadable{{}, std::vector<std::string>{"x", "5"}};
  EXPECT_EQ(part_due(unreadable, "part-1"), dec("0"));
}

TEST(PartDue, OtherSplitsByExactId) {
  const BillQuote quote{{part("bill-1", "12.50"), part("bill-2", ""), part("bill-2", "9.00")}, std::nullopt};
  EXPECT_EQ(part_due(quote, "bill-1")->to_string(), "12.50");
  EXPECT_EQ(part_due(quote, "bill-2"), dec("0"));  // the first of that id, its due text empty
  EXPECT_EQ(part_due(quote, "Bill-1"), std::nullopt);
  EXPECT_EQ(part_due(quote, "part-1"), std::nullopt);
}

TEST(UnpaidParts, SkipPaidAndEmptyParts) {
  const BillQuote quote{{part("bill-1", "5"), part("bill-2", "6"), part("bill-3", "0", 0)}, std::nullopt};
  const PaidParts paid{{"bill-1", "inv-1"}};
  EXPECT_EQ(unpaid_part_ids(quote, paid), std::vector<std::string>{"bill-2"});
  const auto parts = unpaid_parts_with_lines(quote, paid);
  ASSERT_EQ(parts.size(), 1u);
  // The result points into quote.parts, so the quote has to outlive it. bill-3 is left out for
  // having no lines.
  EXPECT_EQ(parts[0], &quote.parts[1]);
  EXPECT_TRUE(unpaid_parts_with_lines(quote, {{"bill-1", "a"}, {"bill-2", "b"}}).empty());
}

TEST(UnpaidParts, EqualSplitByNumber) {
  const BillQuote quote{{part("all", "40")}, std::vector<std::string>{"10", "10", "10", "10"}};
  EXPECT_EQ(unpaid_part_ids(quote, {{"part-1", "a"}, {"part-3", "b"}, {"all", "c"}}),
            (std::vector<std::string>{"part-2", "part-4"}));
  // An amounts list that is present but empty still means an equal split: nothing is unpaid, and
  // the part called all is not used instead.
  EXPECT_TRUE(unpaid_part_ids(BillQuote{{part("all", "0")}, std::vector<std::string>{}}, {}).empty());
}

TEST(ReservationPartId, EqualPartsAreReservedAsOne) {
  const auto stored = [](std::string_view text) { return is_equal_split(*pos::parse_json(text)); };
  // Shares of an equal split map to the one id equal, so two of them meet in the same reservation;
  // a split by seat keeps the part's own id.
  EXPECT_EQ(reservation_part_id(stored(R"({"split":{"mode":"equal","parts":3}})"), "part-2"), "equal");
  EXPECT_EQ(reservation_part_id(stored(R"({"split":{"mode":"seat"}})"), "seat-3"), "seat-3");
  EXPECT_EQ(reservation_part_id(stored(R"([{"split":{"mode":"equal"}}])"), "all"), "all");
}

}  // namespace
}  // namespace restaurant
