/*
 * Tests the small value helpers behind reports, prices and name lists. Most tests are tables of
 * cases run through one pure function, with the input printed when a case fails. Two themes recur:
 * money is rounded half to even and only at the end, and names are matched exactly, with upper and
 * lower case kept apart.
 */
#include "restaurant-core/src/records/value_helpers.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"
#include "restaurant-core/src/records/menu/item_sizes.hpp"

namespace restaurant {
namespace {

using pos::Decimal;
using pos::testing::json;

// Builds fixture amounts directly with the parser, so they do not depend on parse_decimal_or_zero,
// which is under test here.
Decimal dec(const char* text) { return Decimal::parse(text).value(); }

TEST(DecimalOrZero, ReadsTrimmedDecimalsAndZeroForAnythingElse) {
  EXPECT_EQ(parse_decimal_or_zero(" 12.50 ").to_string(), "12.50");
  EXPECT_EQ(parse_decimal_or_zero("-0.5").to_string(), "-0.5");
  // A decimal comma and an exponent count as unreadable, and give zero just like empty text; the
  // caller cannot tell them from a real zero.
  for (const char* text : {"abc", "", "1,5", "1e3"}) EXPECT_TRUE(parse_decimal_or_zero(text).is_zero()) << text;
}

// Expected values from python3's decimal: the normalised value's exponent
// against the places, then the value scaled to minor units.
TEST(PriceMinor, TypedPricesAtTwoPlaces) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> minor;
  };
  // Trailing zeros do not count as places: 12.300 is 12.3 and gives 1230. 12.305 needs a third
  // place, so it gives none instead of being rounded. 1e3 is refused for its form, although its
  // value is whole.
  const Case cases[] = {
      {"12.30", 1230}, {"12.305", std::nullopt}, {"12.300", 1230}, {"-1", -100}, {"1e3", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_price_minor(c.text, 2), c.minor) << c.text;
}

// Expected texts from python3's decimal, quantize(ROUND_HALF_EVEN); a zero is
// written without a sign where python keeps "-0.00".
TEST(ReportTotals, RoundEachAmountToEvenAtThePlaces) {
  struct Case {
    const char* amount;
    const char* text;
  };
  // The ties show the rule: 2.345 goes down to 2.34 and 2.335 goes up to 2.34, each to the even
  // digit. Amounts with fewer places are padded, as 1.5 to 1.50.
  const Case cases[] = {
      {"2.345", "2.34"}, {"1.5", "1.50"}, {"-2.355", "-2.36"}, {"12.5", "12.50"},
      {"2.335", "2.34"}, {"0", "0.00"},   {"-0.004", "0.00"},
  };
  for (const Case& c : cases) {
    const SalesDayTotals totals{.gross = dec(c.amount)};
    EXPECT_EQ(format_report_totals(totals, "2026-12-26", 2).gross, c.text) << c.amount;
  }
}

TEST(ReportTotals, NetTotalIsSalesPlusRefundsBeforeRounding) {
  // Refunds are stored as a negative amount, so the net is a sum: 10.005 + -2.001 = 8.004, written
  // as 8.00.
  const SalesDayTotals totals{.bills = 3,
                              .gross = dec("10"),
                              .discounts = dec("0.5"),
                              .service_charge = dec("1"),
                              .tips = dec("0"),
                              .net_sales = dec("9.5"),
                              .tax_total = dec("1.425"),
                              .rounding = dec("-0.005"),
                              .sales_total = dec("10.005"),
                              .refunds_count = 1,
                              .refunds_total = dec("-2.001"),
                              .voids_count = 2,
                              .voids_amount = dec("4")};
  // The tax of 1.425 and the sales of 10.005 are ties that go to the even digit, giving 1.42 and
  // 10.00; the rounding of -0.005 becomes 0.00 without a sign.
  const SalesReportDayRow row = format_report_totals(totals, "2026-12-26", 2);
  EXPECT_EQ(row, (SalesReportDayRow{.date = "2026-12-26",
                                    .bills = 3,
                                    .gross = "10.00",
                                    .discounts = "0.50",
                                    .service_charge = "1.00",
                                    .tips = "0.00",
                                    .net_sales = "9.50",
                                    .tax_total = "1.42",
                                    .rounding = "0.00",
                                    .sales_total = "10.00",
                                    .refunds_count = 1,
                                    .refunds_total = "-2.00",
                                    .net_total = "8.00",
                                    .voids_count = 2,
                                    .voids_amount = "4.00"}));
  // The sum is rounded, not its parts: 0.005 and 0.005 each round to 0.00.
  const SalesDayTotals halves{.sales_total = dec("0.005"), .refunds_total = dec("0.005")};
  // The exact sum 0.010 gives 0.01, where adding the rounded parts would give 0.00.
  EXPECT_EQ(format_report_totals(halves, "d", 2).net_total, "0.01");
}

TEST(FirstServerMessage, TakesTheFirstNonEmptyMessageWithoutTags) {
  struct Case {
    const char* list;
    std::optional<std::string> message;
  };
  // A text entry is first tried as JSON and is taken as a plain message only when that fails. So
  // "[1,2]" and the quoted text, both valid JSON without a message member, are skipped, while
  // "second" is used. An empty message or one that is not a text is passed over too.
  const Case cases[] = {
      {R"(["{\"message\":\"<p>Stock</p>\"}"])", "Stock"},
      {R"(["Not JSON at all"])", "Not JSON at all"},
      {R"([{"message":""},"plain text"])", "plain text"},
      {R"([{"message":"<b>Bold</b> move "}])", "Bold move"},
      {R"(["[1,2]",{"message":5},7,"{\"other\":1}"])", std::nullopt},
      {R"(["\"quoted\"", "second"])", "second"},
      {R"([])", std::nullopt},
  };
  for (const Case& c : cases) {
    const pos::JsonValue list = json(c.list);
    EXPECT_EQ(first_server_message(list.items()), c.message) << c.list;
  }
}

TEST(FirstKnownItemGroup, TakesTextsAndObjectNamesTrimmed) {
  std::vector<ItemGroup> groups(2);
  groups[0].name = "Drinks";
  groups[1].name = "Mains";
  struct Case {
    const char* values;
    std::optional<std::string> group;
  };
  // The first value that names a known group wins, so the unknown "Desserts" is passed over. An
  // item_group that is not a text, such as 5, lets the name be tried. A nested array is not
  // searched, and "mains" does not match "Mains".
  const Case cases[] = {
      {R"(["Desserts", " Mains "])", "Mains"},
      {R"([{"item_group":"Desserts","name":"Drinks"},{"name":"Drinks"}])", "Drinks"},
      {R"([{"item_group":5,"name":" Drinks"}])", "Drinks"},
      {R"([1,null,["Mains"],"mains"])", std::nullopt},
  };
  for (const Case& c : cases) {
    const pos::JsonValue values = json(c.values);
    EXPECT_EQ(first_known_item_group(values.items(), groups), c.group) << c.values;
  }
}

TEST(CashModes, OtherCashModesKeepListOrderWithoutTheExcludedOne) {
  // The type decides, not the name: "Petty Cash" counts because its type is "Cash".
  const std::vector<pos::BootstrapPayment> modes = {
      {.mode_of_payment = "Card", .type = "Bank"},
      {.mode_of_payment = "Cash", .type = "Cash"},
      {.mode_of_payment = "Petty Cash", .type = "Cash"},
      {.mode_of_payment = "House Account", .type = "Credit"},
  };
  EXPECT_EQ(other_cash_modes(modes, "Cash"), std::vector<std::string>{"Petty Cash"});
  EXPECT_EQ(other_cash_modes(modes, std::nullopt), (std::vector<std::string>{"Cash", "Petty Cash"}));
}

TEST(NamesInList, KeepsTheFirstListsOrderAndExactMatches) {
  const std::vector<std::string> names = {"b", "A", "c", "a"};
  const std::vector<std::string> known = {"a", "b"};
  // The known list is in the order a, b, but the result follows the first list. "A" is dropped
  // because only "a" is known.
  EXPECT_EQ(names_in_list(names, known), (std::vector<std::string>{"b", "a"}));
}

TEST(NamedRecords, ANameShowsAndSortsByItsRecordElseAsItself) {
  // The second record has an empty label on purpose. A record that exists is used even then, so T2
  // shows as empty text and not as "T2".
  const NamedRecordTable records = {{"T1", {"Window 1", 3}}, {"T2", {"", -1}}};
  struct Case {
    const char* name;
    std::pair<std::int64_t, std::string> key;
  };
  // A name without a record sorts with number 0, so T9 comes after T2 at -1 and before T1 at 3.
  // The text only decides between equal numbers.
  const Case cases[] = {{"T1", {3, "Window 1"}}, {"T2", {-1, ""}}, {"T9", {0, "T9"}}, {"t1", {0, "t1"}}};
  for (const Case& c : cases) {
    EXPECT_EQ(display_sort_key(c.name, records), c.key) << c.name;
    EXPECT_EQ(display_name(c.name, records), c.key.second) << c.name;
  }
}

}  // namespace
}  // namespace restaurant
