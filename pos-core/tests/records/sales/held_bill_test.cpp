/*
 * Checks reading a held bill, cart included, and writing it for an answer. The reader is strict
 * about types, and the writer puts keys in alphabetical order at each level, unlike the stored
 * cart text, which follows declaration order. The tests start from one sample bill and vary it.
 */
#include "pos-core/src/records/sales/held_bill.hpp"

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/json_reads.hpp"

namespace pos {
namespace {

using testing::failure_message;
using testing::json;

// Leaves out tillName and the cart's discount and taxTemplate, so one sample also covers optional
// members that are absent.
constexpr const char* kBill =
    R"({"localId":"hb-1","label":"Table 4","customerLocalId":null,"customerName":"","cart":{"lines":[)"
    R"({"batchNo":null,"itemCode":"TEA","qty":"1","uom":"Nos","rate":null,"discountPercentage":"0"}]},)"
    R"("lineCount":1,"total":"3.50","heldAt":"2026-03-01T10:00:00.000Z"})";

TEST(HeldBill, ReadsAndAnswersWithKeysInOrder) {
  const auto bill = read_held_bill(json(kBill));
  ASSERT_TRUE(bill) << bill.error().text();
  EXPECT_EQ(bill->customer_local_id, std::nullopt);
  EXPECT_EQ(bill->till_name, std::nullopt);
  EXPECT_EQ(bill->cart.discount, std::nullopt);
  // Members absent from the input come back as explicit nulls: tillName, discount and taxTemplate.
  // The line's notes and parentLineNo stay left out.
  EXPECT_EQ(write_json(held_bill_json(*bill)),
            R"({"cart":{"discount":null,"lines":[{"batchNo":null,"discountPercentage":"0","itemCode":"TEA","qty":"1",)"
            R"("rate":null,"uom":"Nos"}],"taxTemplate":null},"customerLocalId":null,"customerName":"","heldAt":)"
            R"("2026-03-01T10:00:00.000Z","label":"Table 4","lineCount":1,"localId":"hb-1","tillName":null,)"
            R"("total":"3.50"})");

  // A copy with another id and a till name, so the list check can tell the entries apart and see
  // that the second stays second.
  HeldBill second = *bill;
  second.local_id = "hb-2";
  second.till_name = "Till 2";
  const HeldBill both[] = {*bill, second};
  const JsonValue list = held_bills_json(both);
  ASSERT_EQ(list.items().size(), 2u);
  EXPECT_EQ(*list.items()[1].find("tillName"), JsonValue("Till 2"));
}

TEST(HeldBill, RefusesLooseValues) {
  const std::string bill = kBill;
  // Swaps the first match in a fresh copy, leaving the sample untouched for the next case. The
  // searched text must occur in the sample: otherwise find gives npos and replace throws
  // std::out_of_range.
  const auto with = [&](std::string_view from, std::string_view to) {
    std::string text = bill;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    std::string text;
    const char* message;
  };
  // A count must be a whole JSON number, so 1.0 is refused even though its value is 1.
  // customerName may be empty, as in the sample, but not absent. The last row alters a line inside
  // the cart, showing that the strict rules reach nested values.
  const Case cases[] = {
      {with(R"("lineCount":1)", R"("lineCount":-1)"), "invalid value: integer `-1`, expected u32"},
      {with(R"("lineCount":1)", R"("lineCount":1.0)"), "invalid type: floating point `1.0`, expected u32"},
      {with(R"("total":"3.50")", R"("total":3.5)"), "invalid type: floating point `3.5`, expected a string"},
      {with(R"("customerName":"",)", ""), "missing field `customerName`"},
      {with(R"("label":"Table 4")", R"("label":"A","label":"B")"), "duplicate field `label`"},
      {with(R"("qty":"1")", R"("qty":1)"), "invalid type: integer `1`, expected a string"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure_message(read_held_bill(json(c.text))), c.message) << c.text;
}

}  // namespace
}  // namespace pos
