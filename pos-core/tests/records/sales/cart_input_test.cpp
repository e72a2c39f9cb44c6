/*
 * Checks that a cart survives the trip from JSON to struct to stored text and back, and that the
 * reader refuses values of the wrong type without coercing them. Reading goes through
 * read_cart_input, writing through cart_input_text, and the two must stay inverse to each other
 * because a stored cart is read back later.
 */
#include "pos-core/src/records/sales/cart_input.hpp"

#include <gtest/gtest.h>

#include "pos-core/src/json/record.hpp"
#include "pos-core/tests/support/json_reads.hpp"

namespace pos {
namespace {

using testing::failure_message;
using testing::json;

// Already in the writer's member order and free of notes and parentLineNo, so the same line can
// stand in both the input and the expected output.
constexpr const char* kLine =
    R"({"batchNo":null,"itemCode":"TEA","qty":"2","uom":"Nos","rate":null,"discountPercentage":"0"})";

TEST(CartInput, ReadsAndWritesBackInFieldOrderWithAbsentValuesAsNull) {
  // Top-level members, and those of the discount, are deliberately out of order, so the comparison
  // below shows that the writer uses its own order and not the input's. Quantities and amounts are
  // kept as text, which is why "5.50" keeps its zero.
  const std::string text =
      std::string(R"({"taxTemplate":"VAT","discount":{"value":"5.50","kind":"amount"},"lines":[)") + kLine +
      R"(,{"batchNo":"B1","itemCode":"CAKE","qty":"1.5","uom":"Kg","rate":"3.25","discountPercentage":"10",)"
      R"("notes":"warm","parentLineNo":1}]})";
  const auto cart = read_cart_input(json(text));
  ASSERT_TRUE(cart) << cart.error().text();
  ASSERT_EQ(cart->lines.size(), 2u);
  EXPECT_EQ(cart->discount, (BillDiscount{DiscountKind::amount, "5.50"}));
  EXPECT_EQ(cart->lines[1].parent_line_no, 1u);
  EXPECT_EQ(cart_input_text(*cart),
            R"({"lines":[{"batchNo":null,"itemCode":"TEA","qty":"2","uom":"Nos","rate":null,"discountPercentage":"0"},)"
            R"({"batchNo":"B1","itemCode":"CAKE","qty":"1.5","uom":"Kg","rate":"3.25","discountPercentage":"10",)"
            R"("notes":"warm","parentLineNo":1}],"discount":{"kind":"amount","value":"5.50"},"taxTemplate":"VAT"})");

  // An absent discount or tax template is written as null and not left out; no lines give an empty
  // list.
  const CartInput bare{.lines = {}, .discount = std::nullopt, .tax_template = std::nullopt};
  EXPECT_EQ(cart_input_text(bare), R"({"lines":[],"discount":null,"taxTemplate":null})");
  // The stored text reads back to the same cart.
  EXPECT_EQ(read_json_text(cart_input_text(*cart), read_cart_input), *cart);
}

TEST(CartInput, RefusesLooseValues) {
  const std::string line = kLine;
  struct Case {
    std::string text;
    const char* message;
  };
  // Absent and null differ for lines: one is a missing field, the other a wrong type. Amounts must
  // be strings, and the discount kind is case-sensitive. The kind may also be written as
  // {"amount":null}; that row fails on its numeric value, which shows that the kind itself was
  // accepted.
  const Case cases[] = {
      {R"({"lines":null})", "invalid type: null, expected a sequence"},
      {R"({"discount":null})", "missing field `lines`"},
      {R"({"lines":[],"lines":[]})", "duplicate field `lines`"},
      {R"({"lines":[{"itemCode":"TEA","qty":2,"uom":"Nos","discountPercentage":"0"}]})",
       "invalid type: integer `2`, expected a string"},
      {R"({"lines":[],"taxTemplate":7})", "invalid type: integer `7`, expected a string"},
      {R"({"lines":[],"discount":{"kind":"Amount","value":"1"}})",
       "unknown variant `Amount`, expected `percentage` or `amount`"},
      {R"({"lines":[],"discount":{"kind":{"amount":null},"value":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"lines":[],"discount":{"kind":5,"value":"1"}})", "invalid type: integer `5`, expected string or map"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure_message(read_cart_input(json(c.text))), c.message) << c.text;
}

TEST(CartInput, AStoredCartThatDoesNotReadSaysWhere) {
  const auto read = read_json_text(R"({"lines":[1]})", read_cart_input);
  ASSERT_FALSE(read);
  // Checks that a position is reported but leaves the exact column open, so this test does not
  // depend on where in the element the reader stops.
  EXPECT_NE(read.error().text().find(" at line 1 column "), std::string::npos) << read.error().text();
}

}  // namespace
}  // namespace pos
