/*
 * Feeds small JSON documents to the readers of pricing rules, cashiers, item groups and units, and
 * compares the records or the exact error wording that come back. A document either goes through
 * parse_json into a value that a reader takes, or goes as raw text through read_json_text, whose
 * failures also carry a line and column. Where a test runs both paths, they must agree. The last
 * test covers the step that rewrites a cashier's pin_hash depending on whether a key is at hand.
 */
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/cashier_record.hpp"
#include "pos-core/src/records/item_group.hpp"
#include "pos-core/src/records/pin_hash.hpp"
#include "pos-core/src/records/pricing_rule.hpp"
#include "pos-core/src/records/uom.hpp"

namespace pos {
namespace {

// Expects well-formed JSON: value() is taken without a check, so a typo in a test literal ends
// that test at this point and not in the reader under test.
JsonValue json(std::string_view text) { return parse_json(text).value(); }

// The bare message of a read that must fail; text() adds the position.
template <class T>
std::string failure(const JsonResult<T>& result) {
  // The placeholder keeps error() from being touched on a successful read, so an unexpected
  // success shows up as an ordinary text mismatch.
  return result ? "(read without failure)" : result.error().message;
}
template <class T>
std::string failure_text(const JsonResult<T>& result) {
  return result ? "(read without failure)" : result.error().text();
}

TEST(PricingRuleRecord, NameAloneReadsAllDefaults) {
  const auto rule = read_pricing_rule_record(json(R"({"name":"PR-1"})"));
  ASSERT_TRUE(rule) << rule.error().text();
  // The expectation is a default-constructed record with only the name set, so the struct's own
  // initial values define what absent members read as. Changing a default there changes both sides
  // of this comparison.
  PricingRuleRecord expected;
  expected.name = "PR-1";
  EXPECT_EQ(*rule, expected);
  EXPECT_EQ(failure(read_pricing_rule_record(json(R"({"title":"x"})"))), "missing field `name`");
  // A null name reads as empty text, while an absent name, as just above, is a failure.
  EXPECT_EQ(read_pricing_rule_record(json(R"({"name":null})"))->name, "");
}

TEST(PricingRuleRecord, FieldsReadLeniently) {
  const struct {
    std::string_view member;
    std::int64_t priority;
  } priorities[] = {
      {R"("7")", 7}, {R"("7.5")", 0}, {R"("x")", 0}, {"true", 1}, {"7.9", 7}, {R"("-3")", -3}, {"null", 0},
  };
  for (const auto& c : priorities) {
    // Doubled braces are fmt's escape for literal ones; the lone pair in the middle is where the
    // member text lands.
    const auto rule = read_pricing_rule_record(json(fmt::format(R"({{"name":"R","priority":{}}})", c.member)));
    ASSERT_TRUE(rule) << c.member;
    EXPECT_EQ(rule->priority, c.priority) << c.member;
  }

  const struct {
    std::string_view member;
    // Unlike priority, a quantity that cannot be read fails the record. Blank text and null count
    // as zero, surrounding spaces are dropped and exponents are accepted, so "1e2" becomes 100.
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
    // Folds success and failure into one string, which lets a single column hold either outcome.
    EXPECT_EQ(rule ? rule->min_qty.to_normalized_string() : rule.error().message, c.min_qty) << c.member;
  }
}

TEST(PricingRuleRecord, ItemRows) {
  const struct {
    std::string_view items;
    std::vector<PricingRuleItemRow> rows;
    // Empty means the read must succeed and rows is compared; otherwise rows is ignored and this
    // message must match.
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
    if (c.error.empty()) {
      ASSERT_TRUE(rule) << c.items << ": " << rule.error().text();
      EXPECT_EQ(rule->items, c.rows) << c.items;
    } else {
      EXPECT_EQ(failure(rule), c.error) << c.items;
    }
  }
}

// This reader has no failure path in its result: what it cannot use is dropped. A list entry may
// be a name or a child row, and from a row the item_group or brand text is taken, not its name or
// uom, so the first case yields Dairy and Drinks. A row with a numeric or blank brand gives
// nothing, even with a name beside it.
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
  // Mixes loose spellings on purpose: an amount as a string, a blank free_item, "yes" for a flag
  // and an unknown member, which is ignored.
  constexpr std::string_view text =
      R"({"name":"PR-9","apply_on":"Transaction","price_or_product_discount":"Price","rate_or_discount":)"
      R"("Discount Amount","discount_amount":"5.00","free_item":" ","disabled":"yes","brands":["Acme"],"extra":{}})";
  const auto from_text = read_json_text(text, read_pricing_rule_record);
  ASSERT_TRUE(from_text) << from_text.error().text();
  EXPECT_EQ(*from_text, read_pricing_rule_record(json(text)).value());
  // to_string keeps the two decimals as received, whereas to_normalized_string in the quantity
  // cases strips trailing zeros.
  EXPECT_EQ(from_text->discount_amount.to_string(), "5.00");
  EXPECT_EQ(from_text->free_item, std::nullopt);
  EXPECT_TRUE(from_text->disabled);
  EXPECT_EQ(failure_text(read_json_text(R"({"name":"R",
"items":"A"})",
                                        read_pricing_rule_record)),
            R"(invalid type: string "A", expected a sequence at line 2 column 11)");
  // Column 22 is the end of the second value, not of the repeated key, which ends at column 18.
  EXPECT_EQ(failure_text(read_json_text(R"({"name":"R","name":"S"})", read_pricing_rule_record)),
            "duplicate field `name` at line 1 column 22");
}

TEST(CashierRecord, Reads) {
  const struct {
    std::string_view text;
    // Absent means enabled, but a null that is present means disabled, so the two must not be
    // merged into one default.
    bool enabled;
    // Entries that are not strings are dropped, and a bare string is not treated as a list of one
    // role.
    std::vector<std::string> roles;
  } cases[] = {
      {R"({"name":"u"})", true, {}},
      {R"({"name":"u","enabled":null})", false, {}},
      {R"({"name":"u","enabled":"no"})", false, {}},
      {R"({"name":"u","enabled":0})", false, {}},
      {R"({"name":"u","enabled":"1"})", true, {}},
      {R"({"name":"u","roles":["Cashier",5,null]})", true, {"Cashier"}},
      {R"({"name":"u","roles":"Cashier"})", true, {}},
  };
  for (const auto& c : cases) {
    const auto value = read_cashier_record(json(c.text));
    const auto text = read_json_text(c.text, read_cashier_record);
    ASSERT_TRUE(value && text) << c.text;
    EXPECT_EQ(*value, *text) << c.text;
    EXPECT_EQ(value->enabled, c.enabled) << c.text;
    EXPECT_EQ(value->roles, c.roles) << c.text;
  }
  // A blank pin_hash reads as no hash at all, while modified stays plain text.
  const auto full = read_cashier_record(
      json(R"({"name":"ali@x","full_name":"Ali","pin_hash":" ","modified":"2026-01-02 10:00:00"})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->full_name, "Ali");
  EXPECT_EQ(full->pin_hash, std::nullopt);
  EXPECT_EQ(full->modified, "2026-01-02 10:00:00");
  EXPECT_EQ(failure(read_cashier_record(json(R"({"full_name":"Ali"})"))), "missing field `name`");
}

TEST(ItemGroupAndUomRecords, Read) {
  // Tree positions may arrive as strings, and an absent one reads as 0.
  const auto group = read_item_group_record(json(R"({"name":"Drinks","lft":"12","item_group_name_ar":"مشروبات"})"));
  ASSERT_TRUE(group);
  EXPECT_EQ(group->lft, 12);
  EXPECT_EQ(group->rgt, 0);
  EXPECT_EQ(group->parent_item_group, std::nullopt);
  EXPECT_EQ(group->item_group_name_ar, "مشروبات");
  EXPECT_EQ(failure(read_item_group_record(json(R"({"lft":1})"))), "missing field `name`");
  EXPECT_EQ(failure_text(read_json_text(R"("Drinks")", read_item_group_record)),
            R"(invalid type: string "Drinks", expected struct ItemGroupRecord at line 1 column 8)");

  const auto box = read_json_text(R"({"name":"Box","must_be_whole_number":1,"modified":null})", read_uom_record);
  ASSERT_TRUE(box);
  EXPECT_EQ(*box, (UomRecord{"Box", true, std::nullopt}));
  // Flag words are case-sensitive: upper-case TRUE reads as false, although the number 1 above
  // reads as true.
  EXPECT_FALSE(read_uom_record(json(R"({"name":"Kg","must_be_whole_number":"TRUE"})"))->must_be_whole_number);
  EXPECT_EQ(failure(read_uom_record(json("{}"))), "missing field `name`");
}

// Covers the forms pin_hash can take: an already sealed hash passes through trimmed with or
// without a key, a plain hash is sealed when there is a key and becomes null when there is none,
// and anything else becomes null. An object without the member gains it as null, and a document
// that is not an object is returned unchanged.
TEST(CashierPinFromRecord, GivesTheTillsFormOfTheHash) {
  const PinKey key(std::vector<unsigned char>(32, 0x11));
  const std::string plain =
      "pbkdf2_sha256$120000$WlpaWlpaWlpaWlpaWlpaWg==$p6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6c=";
  // Same layout as the plain hash but with a shorter digest; even with a key it must end as null
  // and not be sealed.
  const std::string short_digest = "pbkdf2_sha256$120000$WlpaWlpaWlpaWlpaWlpaWg==$AQEBAQEBAQEBAQEBAQEBAQ==";
  const std::string sealed =
      "tovira_pin1$0a1b2c3d$120000$WlpaWlpaWlpaWlpaWlpaWg==$p6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6c=";
  // Computed with the same key and not written out, so the expected text follows the sealing
  // function.
  const std::string resealed = pin_seal_digest(plain, key).value();
  const struct {
    std::string in;
    // Null stands for having no key. The pointer refers to the local key above, which outlives the
    // table.
    const PinKey* key;
    std::string out;
  } cases[] = {
      {R"({"name":"u"})", nullptr, R"({"name":"u","pin_hash":null})"},
      {R"({"name":"u"})", &key, R"({"name":"u","pin_hash":null})"},
      {R"({"name":"u","pin_hash":" )" + sealed + R"( "})", nullptr, R"({"name":"u","pin_hash":")" + sealed + R"("})"},
      {R"({"name":"u","pin_hash":" )" + sealed + R"( "})", &key, R"({"name":"u","pin_hash":")" + sealed + R"("})"},
      {R"({"name":"u","pin_hash":")" + plain + R"("})", nullptr, R"({"name":"u","pin_hash":null})"},
      {R"({"name":"u","pin_hash":" )" + plain + R"( "})", &key, R"({"name":"u","pin_hash":")" + resealed + R"("})"},
      {R"({"name":"u","pin_hash":")" + short_digest + R"("})", &key, R"({"name":"u","pin_hash":null})"},
      {R"({"pin_hash":"tovira_pin1$zz","name":"u"})", &key, R"({"pin_hash":null,"name":"u"})"},
      {R"({"name":"u","pin_hash":5})", &key, R"({"name":"u","pin_hash":null})"},
      {R"(["u"])", &key, R"(["u"])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cashier_pin_from_record(json(c.in), c.key), json(c.out)) << c.in << (c.key ? " with key" : "");
  }
}

}  // namespace
}  // namespace pos
