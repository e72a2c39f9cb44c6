/*
 * Runs JSON payloads through the functions that classify an order event and pull order ids out of
 * it, and compares the answers with tables written by hand. Each row is parsed once and handed to
 * two functions, so one payload pins down a pair of answers. Rows share no state and can be
 * reordered or extended freely.
 */
#include "restaurant-core/src/engine/rules/event_classes.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"

namespace restaurant {
namespace {

// Throws on malformed text, which GoogleTest reports as a failed test, so a typing slip in a table
// cannot pass for a classification result.
pos::JsonValue json(std::string_view text) {
  auto parsed = pos::parse_json(text);
  if (!parsed) throw std::runtime_error(parsed.error().message);
  return std::move(*parsed);
}

TEST(EventClasses, ChargesAndWholeBill) {
  // The two answers are independent: voiding l1 and l2 changes charges but not the whole bill, a
  // close does the reverse, and a merging transfer does both.
  struct Case {
    const char* operation;
    const char* payload;
    bool changes_charges;
    bool whole_bill;
  };
  // A void touches the whole bill unless line_ids is a list with entries. Op names match by exact
  // case, and malformed ops entries are passed over: in ["add",{"op":7},{"op":"remove"}] the last
  // entry alone makes the charges change. A header op counts when order_type is present, even as
  // null.
  const Case cases[] = {
      {"void", R"({"line_ids":["l1","l2"]})", true, false},
      {"void", R"({"line_ids":[]})", true, true},
      {"void", R"({"line_ids":"l1"})", true, true},
      {"void", "{}", true, true},
      {"void", "[1]", true, true},
      {"update", R"({"ops":[{"op":"header","order_type":null}]})", true, false},
      {"update", R"({"ops":[{"op":"header","table":"T4"}]})", false, false},
      {"update", R"({"ops":[{"op":"Price"}]})", false, false},
      {"update", R"({"ops":[{"op":"bill"}]})", false, true},
      {"update", R"({"ops":[{"op":"Bill"}]})", false, false},
      {"update", R"({"ops":[{"op":"note"},{"op":"qty"}]})", true, false},
      {"update", R"({"ops":[{"op":"add"}]})", true, false},
      {"update", R"({"ops":[{"op":"modifiers"}]})", true, false},
      {"update", R"({"ops":[{"op":"split"}]})", true, false},
      {"update", R"({"ops":[{"op":"price"}]})", true, false},
      {"update", R"({"ops":["add",{"op":7},{"op":"remove"}]})", true, false},
      {"update", R"({"ops":["add",{"op":["price"]}]})", false, false},
      {"update", R"({"ops":{"op":"add"}})", false, false},
      {"update", R"([{"op":"add"}])", false, false},
      {"update", R"({"ops":[{"op":"remove"},{"op":"bill"}]})", true, true},
      {"transfer", R"({"merge_into":"   "})", false, false},
      {"transfer", R"({"merge_into":7})", false, false},
      {"transfer", R"({"table":"T2"})", false, false},
      {"transfer", R"({"merge_into":" ord-2 "})", true, true},
      {"create", R"({"ops":[{"op":"add"}],"merge_into":"ord-2"})", false, false},
      {"fire", R"({"ops":[{"op":"add"}]})", false, false},
      {"close", "null", false, true},
      {"close", R"({"ops":[{"op":"price"}]})", false, true},
      {"Void", "{}", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.operation << " " << c.payload);
    const auto payload = json(c.payload);
    EXPECT_EQ(event_changes_charges(c.operation, payload), c.changes_charges);
    EXPECT_EQ(event_touches_whole_bill(c.operation, payload), c.whole_bill);
  }
}

TEST(EventClasses, MergeTargetAndOrderIds) {
  // Ids come back in the order of these keys, not of the payload, so writing merge_into first
  // still gives ord-1, ord-2. Blank and non-string values add no id.
  constexpr std::string_view kKeys[] = {"local_id", "merge_into"};
  struct Case {
    const char* payload;
    std::optional<std::string> merge_into;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {R"({"local_id":"ord-1","merge_into":"ord-2"})", "ord-2", {"ord-1", "ord-2"}},
      {R"({"merge_into":"ord-2","local_id":"ord-1"})", "ord-2", {"ord-1", "ord-2"}},
      {R"({"local_id":"  ","merge_into":"\u00a0ord-2\t"})", "ord-2", {"ord-2"}},
      {R"({"local_id":"ord-1","merge_into":null})", std::nullopt, {"ord-1"}},
      {R"({"local_id":5,"merge_into":""})", std::nullopt, {}},
      {R"(["ord-1"])", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    const auto payload = json(c.payload);
    EXPECT_EQ(op_merge_into(payload), c.merge_into);
    EXPECT_EQ(event_order_ids(payload, kKeys), c.ids);
  }
}

}  // namespace
}  // namespace restaurant
