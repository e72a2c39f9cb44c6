/*
 * Checks the reader and writer of a single cart line. The reader accepts an object with named
 * members or an array with values in declaration order, and both must give equal structs. The
 * writer produces the object form, which must read back to the line it came from.
 */
#include "pos-core/src/records/sales/cart_line.hpp"

#include <string_view>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/json_reads.hpp"

namespace pos {
namespace {

using testing::failure_message;
using testing::json;

TEST(CartLineInput, ReadsTheLeastLineInBothForms) {
  const CartLineInput least{.item_code = "TEA", .qty = "2", .uom = "Cup", .discount_percentage = "0"};
  // Batch, rate, notes and parent may be null or absent, and unknown members are ignored. In array
  // form the last two positions may be cut off, so six elements are enough.
  const std::string_view texts[] = {
      R"({"itemCode":"TEA","qty":"2","uom":"Cup","discountPercentage":"0","other":{"x":1}})",
      R"({"batchNo":null,"itemCode":"TEA","qty":"2","uom":"Cup","rate":null,"discountPercentage":"0","notes":null,)"
      R"("parentLineNo":null})",
      R"([null,"TEA","2","Cup",null,"0"])",
      R"([null,"TEA","2","Cup",null,"0",null,null])",
  };
  for (const std::string_view text : texts) {
    const auto line = read_cart_line_input(json(text));
    ASSERT_TRUE(line) << text << ": " << line.error().message;
    EXPECT_EQ(*line, least) << text;
  }
  const auto full = read_cart_line_input(json(R"(["B7","TEA","1.5","Cup","2.250","10","no sugar",1])"));
  ASSERT_TRUE(full) << full.error().message;
  // Positional on both sides, so inserting or reordering a field changes the meaning of the array
  // form as well as this initializer.
  EXPECT_EQ(*full, (CartLineInput{"B7", "TEA", "1.5", "Cup", "2.250", "10", "no sugar", 1}));
}

TEST(CartLineInput, RefusesEachFaultWithTheReadersText) {
  const struct {
    std::string_view text, error;
  } cases[] = {
      {R"([null,"TEA","2","Cup",null])", "invalid length 5, expected struct CartLineInput with 8 elements"},
      {R"([])", "invalid length 1, expected struct CartLineInput with 8 elements"},
      {R"([null,"TEA","2","Cup",null,"0",null,null,0])", "invalid length 9, expected fewer elements in array"},
      {R"({"itemCode":"TEA","qty":"2","uom":"Cup"})", "missing field `discountPercentage`"},
      {R"({"itemCode":"TEA","qty":2,"uom":"Cup","discountPercentage":"0"})",
       "invalid type: integer `2`, expected a string"},
      {R"({"itemCode":"TEA","qty":"2","uom":"Cup","discountPercentage":"0","parentLineNo":-1})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"itemCode":"TEA","itemCode":"TEA"})", "duplicate field `itemCode`"},
      {R"("TEA")", "invalid type: string \"TEA\", expected struct CartLineInput"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_message(read_cart_line_input(json(c.text))), c.error) << c.text;
}

TEST(CartLineInput, WritesDeclarationOrderLeavingOutNotesAndParent) {
  // Absent batch and rate are written as null, but absent notes and parent are left out
  // altogether. Writing those as null too would change the stored text.
  const CartLineInput line{.item_code = "TEA", .qty = "1.5", .uom = "Cup", .discount_percentage = "0"};
  EXPECT_EQ(write_json(cart_line_input_json(line)),
            R"({"batchNo":null,"itemCode":"TEA","qty":"1.5","uom":"Cup","rate":null,"discountPercentage":"0"})");
  const CartLineInput full{"B7", "TEA", "1", "Cup", "2", "0", "hot", 1};
  EXPECT_EQ(write_json(cart_line_input_json(full)),
            R"({"batchNo":"B7","itemCode":"TEA","qty":"1","uom":"Cup","rate":"2","discountPercentage":"0",)"
            R"("notes":"hot","parentLineNo":1})");
  // Guards the pairing of reader and writer with all fields filled, so a field handled by just one
  // of them shows up here.
  EXPECT_EQ(read_cart_line_input(cart_line_input_json(full)).value(), full);
}

}  // namespace
}  // namespace pos
