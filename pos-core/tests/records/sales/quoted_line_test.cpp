/*
 * Checks how one quoted invoice line is written to JSON and read back, in both of the forms the
 * reader takes: an object by key, and an array of 22 values in field order. kLineText and
 * positional hold the same line as sample_quoted_line, so the three must change together. The
 * cases alter one place of that line and compare either the record read or the exact refusal.
 * Promotions and batches are nested records and take both forms too.
 */
#include "pos-core/src/records/sales/quoted_line.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/sales_views.hpp"

namespace pos {
namespace {

using testing::failure_message;
using testing::json;

// Written by python3's json.dumps(sort_keys=True, separators=(",", ":")).
constexpr std::string_view kLineText =
    R"({"amount":"3.000","batches":[{"batchNo":"B1","expiryDate":null,"nearExpiry":true,"qty":"1.5"}],)"
    R"("billDiscount":"0","conversionFactor":"1","discountPercentage":"0","error":null,"isFreeItem":false,)"
    R"("itemCode":"TEA","itemName":"Tea","itemNameAr":null,"lineNo":3,"netAmount":"2.586","priceListRate":"2.000",)"
    R"("promotions":[{"description":"One free","kind":"free_item","rule":"PR-1","title":"Tea time"},)"
    R"({"description":"10% off","kind":"price","rule":"PR-2","title":"Happy hour"}],"qty":"1.5","rate":"2.000",)"
    R"("stockUnits":"1.5","taxAmount":"0.414","taxCode":"S","taxRate":"16","uom":"Cup","warning":"low stock"})";

// The sample line's object with one key replaced (or removed when value is none).
JsonValue line_with(std::string_view key, std::optional<std::string_view> value) {
  // The value is JSON text, so a bare 1.5 becomes a number and a string needs its own quotes. None
  // removes the key, which is a different case from setting it to null.
  JsonValue line = json(kLineText);
  if (value) {
    line.set(key, json(*value));
  } else {
    line.remove(key);
  }
  return line;
}

// The sample line in field order, with its first `count` values.
JsonValue positional(std::size_t count) {
  // Nested records are arrays here as well. The second promotion gives its kind as {"price":null},
  // which must read the same as the plain string used for the first.
  JsonValue out =
      json(R"([3,"TEA","Tea",null,"S","1.5","Cup","2.000","0","2.000","3.000","16","2.586","0.414","1","1.5","0",null,)"
           R"("low stock",[["PR-1","Tea time","free_item","One free"],["PR-2","Happy hour",{"price":null},"10% off"]],)"
           R"(false,[["B1",null,"1.5",true]]])");
  // Cutting from the end drops the last fields first: 21 loses the batches, and 18 stops just
  // before the "low stock" warning.
  out.items().resize(count);
  return out;
}

TEST(QuotedLine, WritesEveryKeyInByteOrderAndReadsBackEqual) {
  const JsonValue written = quoted_line_json(testing::sample_quoted_line());
  // The text comparison fixes key order and spacing; the record comparison below then shows that
  // nothing was lost.
  EXPECT_EQ(write_json(written), kLineText);
  EXPECT_EQ(read_quoted_line(written).value(), testing::sample_quoted_line());
  EXPECT_EQ(read_quoted_line(positional(22)).value(), testing::sample_quoted_line());
}

TEST(QuotedLine, ReadsOptionalValuesNullOrLeftOutAsAbsent) {
  // Two passes: the first sets the key to null, the second has no value and so removes the key.
  // Both must read as absent and be written as null.
  for (const std::optional<std::string_view> given :
       {std::optional<std::string_view>("null"), std::optional<std::string_view>()}) {
    const auto line = read_quoted_line(line_with("itemNameAr", given));
    ASSERT_TRUE(line) << line.error().message;
    EXPECT_EQ(line->item_name_ar, std::nullopt);
    EXPECT_EQ(quoted_line_json(*line).find("itemNameAr")->is_null(), true);
  }
  // An empty list is accepted, but leaving the key out is refused in the cases below.
  const auto bare = read_quoted_line(line_with("promotions", "[]"));
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->promotions.empty());
  // The unknown key "extra" inside a promotion is ignored, and the kind is given in its object
  // form.
  const auto free = read_quoted_line(line_with("promotions", R"([{"rule":"R","title":"T","kind":{"free_item":null},)"
                                                             R"("description":"D","extra":[1]}])"));
  ASSERT_TRUE(free) << free.error().message;
  EXPECT_EQ(free->promotions.at(0).kind, PromotionKind::free_item);
  // A batch may leave out expiryDate, while nearExpiry is required.
  const auto no_expiry = read_quoted_line(line_with("batches", R"([{"batchNo":"B","qty":"1","nearExpiry":false}])"));
  ASSERT_TRUE(no_expiry) << no_expiry.error().message;
  EXPECT_EQ(no_expiry->batches.at(0).expiry_date, std::nullopt);
}

TEST(QuotedLine, RefusesEachFaultWithTheReadersText) {
  // Quantities must arrive as strings, so a bare 1.5 is refused, and lineNo must fit a u32: -1 and
  // 4294967296, which is 2^32, are both out of range. A variant object must hold exactly one key,
  // with null as its value.
  const struct {
    JsonValue value;
    std::string_view error;
  } cases[] = {
      {line_with("promotions", std::nullopt), "missing field `promotions`"},
      {line_with("isFreeItem", std::nullopt), "missing field `isFreeItem`"},
      {line_with("qty", "1.5"), "invalid type: floating point `1.5`, expected a string"},
      {line_with("lineNo", "-1"), "invalid value: integer `-1`, expected u32"},
      {line_with("lineNo", "4294967296"), "invalid value: integer `4294967296`, expected u32"},
      {line_with("lineNo", "3.5"), "invalid type: floating point `3.5`, expected u32"},
      {line_with("isFreeItem", "0"), "invalid type: integer `0`, expected a boolean"},
      {line_with("itemNameAr", "5"), "invalid type: integer `5`, expected a string"},
      {line_with("promotions", R"([{"rule":"R","title":"T","kind":"Price","description":"D"}])"),
       "unknown variant `Price`, expected `price` or `free_item`"},
      {line_with("promotions",
                 R"([{"rule":"R","title":"T","kind":{"price":null,"free_item":null},"description":"D"}])"),
       "invalid value: map, expected map with a single key"},
      {line_with("promotions", R"([{"rule":"R","title":"T","kind":{"price":1},"description":"D"}])"),
       "invalid type: integer `1`, expected unit"},
      {line_with("promotions", R"([{"rule":"R","title":"T","kind":1,"description":"D"}])"),
       "invalid type: integer `1`, expected string or map"},
      {line_with("promotions", R"([["R","T","price"]])"),
       "invalid length 3, expected struct AppliedPromotion with 4 elements"},
      {line_with("promotions", "{}"), "invalid type: map, expected a sequence"},
      {line_with("batches", R"([{"batchNo":"B","expiryDate":null,"qty":"1"}])"), "missing field `nearExpiry`"},
      {line_with("batches", R"([["B",null,"1"]])"),
       "invalid length 3, expected struct BatchAllocation with 4 elements"},
      {line_with("batches", R"([["B",null,"1",true,0]])"), "invalid length 5, expected fewer elements in array"},
      {positional(21), "invalid length 21, expected struct QuotedLine with 22 elements"},
      // Optional values hold their place in the positional form.
      {positional(18), "invalid length 18, expected struct QuotedLine with 22 elements"},
      {[] {
         JsonValue longer = positional(22);
         // The extra value is null, yet it still counts as a 23rd element and is refused.
         longer.push_back(nullptr);
         return longer;
       }(),
       "invalid length 23, expected fewer elements in array"},
      {json(R"("TEA")"), "invalid type: string \"TEA\", expected struct QuotedLine"},
      {[] {
         JsonValue twice = json(kLineText);
         // Appended straight to the members, since setting the key would replace "Cup" instead of
         // leaving uom there twice.
         twice.members().emplace_back("uom", "Box");
         return twice;
       }(),
       "duplicate field `uom`"},
  };
  // The line under test is added to a failure, as the entries have no names of their own.
  for (const auto& c : cases) EXPECT_EQ(failure_message(read_quoted_line(c.value)), c.error) << write_json(c.value);
}

}  // namespace
}  // namespace pos
