/*
 * Checks how a back office answer about one invoice becomes an outstanding figure with its
 * settlements. Each case is JSON text, parsed and read for the same invoice name, so the text
 * alone decides the result. Objects and short arrays are both accepted, null means not found, and
 * any other shape tried here is an internal error.
 */
#include "restaurant-core/src/service/credit/credit_outstanding.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"

namespace restaurant {
namespace {

pos::Decimal dec(std::string_view text) { return pos::Decimal::parse(text).value(); }

Result<InvoiceOutstanding> answer(std::string_view json) {
  return invoice_outstanding_answer(pos::parse_json(json).value(), "SINV-1");
}

TEST(InvoiceOutstandingTest, ReadsObjectsAndShortArraysAndNoOutstandingIsNoFigure) {
  const pos::InvoiceSettlement cash{.mode_type = "Cash", .from_till = true, .allocated = dec("30")};
  struct Case {
    std::string json;
    InvoiceOutstanding read;
  };
  // Figures may be numbers or strings and compare by value, so 12.500 equals 12.5. The unknown key
  // is ignored, the array may stop after the figure, and a negative figure is kept.
  const std::vector<Case> cases{
      {R"({"outstanding":"12.500","other":1})", {.outstanding = dec("12.5"), .settlements = {}}},
      {R"({"outstanding":50,"settlements":[{"mode_type":"Cash","from_till":true,"allocated":"30"}]})",
       {.outstanding = dec("50"), .settlements = {cash}}},
      {R"([0,[]])", {.outstanding = dec("0"), .settlements = {}}},
      {R"([-5])", {.outstanding = dec("-5"), .settlements = {}}},
      // The back office did not say what is open: no figure, never a bill paid in full.
      {R"([])", {}},
      {R"({})", {}},
      {R"({"settlements":[]})", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(c.json), c.read) << c.json;
}

TEST(InvoiceOutstandingTest, NullIsNotFoundAndWhatDoesNotReadIsASerializationError) {
  EXPECT_EQ(answer("null"),
            std::unexpected(RestaurantError(ErrorCode::not_found, "Invoice SINV-1 not found on server")));
  // parse_json must let the repeated key through, since value() would throw in answer(); the
  // refusal has to come from the reader.
  for (const std::string json : {R"({"outstanding":1,"outstanding":2})", R"([1,[],3])", R"("12")", "12", "true",
                                 R"({"settlements":{}})", R"({"outstanding":"twelve"})",
                                 R"({"settlements":[{"from_till":null}]})", R"({"settlements":[{"mode_type":5}]})"}) {
    const auto read = answer(json);
    ASSERT_FALSE(read) << json;
    EXPECT_EQ(read.error().code, ErrorCode::internal) << json;
    EXPECT_TRUE(read.error().message.starts_with("serialization error: ")) << read.error().message;
  }
}

}  // namespace
}  // namespace restaurant
