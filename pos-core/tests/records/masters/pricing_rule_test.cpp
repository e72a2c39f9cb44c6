/*
 * Covers the pricing rule reader and the helper that pulls names out of its lists. Most cases put
 * one member into a minimal rule, so a result can be traced to that member alone. Strictness
 * differs by field: a bad priority becomes 0, while a bad quantity or item row refuses the whole
 * rule. The last test reads the same rule from text and from a parsed value and expects equal
 * records, with positions in the errors of the text form.
 */
#include "pos-core/src/records/masters/pricing_rule.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/record.hpp"
#include "pos-core/tests/support/json_reads.hpp"

namespace pos {
namespace {

using testing::failure_message;
using testing::failure_text;
using testing::json;

TEST(PricingRuleRecord, NameAloneReadsAllDefaults) {
  const auto rule = read_pricing_rule_record(json(R"({"name":"PR-1"})"));
  ASSERT_TRUE(rule) << rule.error().text();
  // Comparing with a default-built record covers every field that takes part in its equality, so a
  // reader default that drifts from the struct's default fails here.
  PricingRuleRecord expected;
  expected.name = "PR-1";
  EXPECT_EQ(*rule, expected);
  EXPECT_EQ(failure_message(read_pricing_rule_record(json(R"({"title":"x"})"))), "missing field `name`");
  // Null satisfies the required name and reads as empty text; only a missing member is refused.
  EXPECT_EQ(read_pricing_rule_record(json(R"({"name":null})"))->name, "");
}

// The number 7.9 is cut to 7, but the text "7.5" is no whole number and gives 0. True counts as 1,
// and negative priorities such as "-3" are kept.
TEST(PricingRuleRecord, FieldsReadLeniently) {
  const struct {
    std::string_view member;
    std::int64_t priority;
  } priorities[] = {
      {R"("7")", 7}, {R"("7.5")", 0}, {R"("x")", 0}, {"true", 1}, {"7.9", 7}, {R"("-3")", -3}, {"null", 0},
  };
  for (const auto& c : priorities) {
    const auto rule = read_pricing_rule_record(json(fmt::format(R"({{"name":"R","priority":{}}})", c.member)));
    ASSERT_TRUE(rule) << c.member;
    EXPECT_EQ(rule->priority, c.priority) << c.member;
  }

  // Empty text and null mean zero, but "abc" and [1] are errors. Were they read as 0 too, a
  // mistyped minimum would let the rule apply from any quantity.
  const struct {
    std::string_view member;
    std::string min_qty;  // normalised, or the failure
  } quantities[] = {
      {R"("")", "0"},
      {"null", "0"},
      {R"("1e2")", "100"},
      {"2.50", "2.5"},
      {R"(" 3 ")", "3"},
      {R"("abc")", R"(invalid decimal: "abc")"},
      {"[1]", "invalid decimal: [1]"},
  };
  for (const auto& c : quantities) {
    const auto rule = read_pricing_rule_record(json(fmt::format(R"({{"name":"R","min_qty":{}}})", c.member)));
    // One column serves both outcomes: it holds the quantity when the rule reads and the message
    // when it does not.
    EXPECT_EQ(rule ? rule->min_qty.to_normalized_string() : rule.error().message, c.min_qty) << c.member;
  }
}

// A row may lack its item_code, which then reads as empty text, and spaces in " B " are kept. One
// wrong element is enough to refuse the list: in the case [{"item_code":"A"},5] the good first row
// is not returned.
TEST(PricingRuleRecord, ItemRows) {
  const struct {
    std::string_view items;
    std::vector<PricingRuleItemRow> rows;
    std::string_view error;
  } cases[] = {
      {"null", {}, ""},
      {R"([{"item_code":"A"}])", {{"A", std::nullopt}}, ""},
      {R"([{"item_code":" B ","uom":"Box"},{"uom":"Nos"}])", {{" B ", "Box"}, {"", "Nos"}}, ""},
      {R"("A")", {}, R"(invalid type: string "A", expected a sequence)"},
      {R"({"item_code":"A"})", {}, "invalid type: map, expected a sequence"},
      {R"([{"item_code":"A"},5])", {}, "invalid type: integer `5`, expected struct PricingRuleItemRow"},
      {R"([null])", {}, "invalid type: null, expected struct PricingRuleItemRow"},
  };
  for (const auto& c : cases) {
    const auto rule = read_pricing_rule_record(json(fmt::format(R"({{"name":"R","items":{}}})", c.items)));
    // An empty error text marks a case that must read.
    if (c.error.empty()) {
      ASSERT_TRUE(rule) << c.items << ": " << rule.error().text();
      EXPECT_EQ(rule->items, c.rows) << c.items;
    } else {
      EXPECT_EQ(failure_message(rule), c.error) << c.items;
    }
  }
}

// Plain texts are trimmed and blank ones skipped. From an object the helper takes item_group or
// brand and passes over keys such as name, uom and zeta, so the first list gives "Dairy" and
// "Drinks" but not "row-1". When brand is the number 1, name does not step in and the element
// yields nothing. A value that is not an array gives an empty list, never an error.
TEST(PricingRuleRecord, NameLists) {
  const struct {
    std::string_view list;
    std::vector<std::string> names;
  } cases[] = {
      {R"([" Dairy ",{"name":"row-1","item_group":"Drinks","uom":"Nos"},3,""])", {"Dairy", "Drinks"}},
      {R"("Dairy")", {}},
      {R"({"item_group":"Dairy"})", {}},
      {R"([{"zeta":"Z","brand":" Acme "}])", {"Acme"}},
      {R"([{"brand":1,"name":"x"},{"brand":" "},null,true,["B"]])", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(pricing_rule_name_list(json(c.list)), c.names) << c.list;
}

TEST(PricingRuleRecord, TextFormMatchesValueForm) {
  constexpr std::string_view text =
      R"({"name":"PR-9","apply_on":"Transaction","price_or_product_discount":"Price","rate_or_discount":)"
      R"("Discount Amount","discount_amount":"5.00","free_item":" ","disabled":"yes","brands":["Acme"],"extra":{}})";
  const auto from_text = read_json_text(text, read_pricing_rule_record);
  ASSERT_TRUE(from_text) << from_text.error().text();
  // Two routes to one record: from the text directly, and through a parsed value. Equality keeps
  // them from drifting apart.
  EXPECT_EQ(*from_text, read_pricing_rule_record(json(text)).value());
  EXPECT_EQ(from_text->discount_amount.to_string(), "5.00");
  EXPECT_EQ(from_text->free_item, std::nullopt);
  EXPECT_TRUE(from_text->disabled);
  EXPECT_EQ(failure_text(read_json_text(R"({"name":"R",
"items":"A"})",
                                        read_pricing_rule_record)),
            R"(invalid type: string "A", expected a sequence at line 2 column 11)");
  // The position is the end of the second value, not the start of the repeated key: "S" with its
  // quotes fills columns 20 to 22.
  EXPECT_EQ(failure_text(read_json_text(R"({"name":"R","name":"S"})", read_pricing_rule_record)),
            "duplicate field `name` at line 1 column 22");
}

}  // namespace
}  // namespace pos
