/*
 * Checks that an approval reads from an object or from a plain array of values, and that each
 * refusal gives its exact message. Tables of JSON text drive the tests of a single approval; the
 * last test covers lists, which stop at the first refused entry and have a size cap.
 */
#include "restaurant-core/src/records/approval.hpp"

#include <cstddef>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"

namespace restaurant {
namespace {

using pos::ApprovalAction;
using pos::testing::failure_message;
using pos::testing::json;

TEST(ApprovalReader, ReadsObjectsAndThePositionalForm) {
  const Approval voided{ApprovalAction::line_void, std::nullopt, "mgr", "2024-05-01T10:30:00.000Z"};
  struct Case {
    const char* json;
    Approval expected;
  };
  // Keys may come in any order, unknown ones such as pin are dropped, and a null or absent subject
  // reads as none. The action is a plain name or an object with that name as its key and null as
  // its value. Arrays give action, subject, approver and time in that order.
  const Case cases[] = {
      {R"({"action":"line_void","approver":"mgr","at":"2024-05-01T10:30:00.000Z"})", voided},
      {R"({"at":"2024-05-01T10:30:00.000Z","subject":null,"approver":"mgr","action":"line_void","pin":"1234"})",
       voided},
      {R"(["line_void",null,"mgr","2024-05-01T10:30:00.000Z"])", voided},
      {R"({"action":{"no_sale":null},"subject":"C-1","approver":"m","at":"t"})",
       {ApprovalAction::no_sale, "C-1", "m", "t"}},
      {R"(["credit_facility","C-2","m","t"])", {ApprovalAction::credit_facility, "C-2", "m", "t"}},
  };
  for (const Case& c : cases) {
    const auto approval = read_approval(json(c.json));
    ASSERT_TRUE(approval) << c.json << ": " << failure_message(approval);
    EXPECT_EQ(*approval, c.expected) << c.json;
  }
}

TEST(ApprovalReader, RefusesWithTheReadersTexts) {
  struct Case {
    const char* json;
    const char* message;
  };
  // For a short array the number is the place of the first required value not found, which can
  // differ from its length. With one value given, the subject at place 1 may be absent, so the
  // approver at place 2 is what is missed and the text says 2. A repeated key is refused, even
  // when both values would read.
  const Case cases[] = {
      {R"(["line_void"])", "invalid length 2, expected struct Approval with 4 elements"},
      {"[]", "invalid length 0, expected struct Approval with 4 elements"},
      {R"(["line_void",null,"m"])", "invalid length 3, expected struct Approval with 4 elements"},
      {R"(["line_void",null,"m","t",1])", "invalid length 5, expected fewer elements in array"},
      {R"({"action":"line_void","approver":"m"})", "missing field `at`"},
      {R"({"approver":"m","at":"t"})", "missing field `action`"},
      {R"({"action":"line_void","approver":"m","approver":"n","at":"t"})", "duplicate field `approver`"},
      {R"({"action":"LINE_VOID","approver":"m","at":"t"})",
       "unknown variant `LINE_VOID`, expected one of `price_change`, `discount_over_limit`, `line_void`, "
       "`bill_clear`, `return`, `open_return`, `no_sale`, `stock_mode`, `settings`, `credit_sale`, "
       "`credit_over_limit`, `credit_facility`"},
      {R"({"action":{"no_sale":true},"approver":"m","at":"t"})", "invalid type: boolean `true`, expected unit"},
      {R"({"action":7,"approver":"m","at":"t"})", "invalid type: integer `7`, expected string or map"},
      {R"({"action":"no_sale","subject":5,"approver":"m","at":"t"})", "invalid type: integer `5`, expected a string"},
      {R"({"action":"no_sale","approver":null,"at":"t"})", "invalid type: null, expected a string"},
      {R"("line_void")", R"(invalid type: string "line_void", expected struct Approval)"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure_message(read_approval(json(c.json))), c.message) << c.json;
}

TEST(ApprovalReader, AListFailsWithItsFirstRefusedApproval) {
  const auto approvals =
      read_approvals(json(R"([["bill_clear",null,"m","t"],{"action":"return","approver":"n","at":"u"}])"));
  ASSERT_TRUE(approvals) << failure_message(approvals);
  EXPECT_EQ(*approvals, (std::vector<Approval>{{ApprovalAction::bill_clear, std::nullopt, "m", "t"},
                                               {ApprovalAction::return_, std::nullopt, "n", "u"}}));
  // The good first entry is not returned as a partial list. The second lacks both approver and at,
  // and the earlier field is named.
  EXPECT_EQ(failure_message(read_approvals(json(R"([["bill_clear",null,"m","t"],{"action":"return"}])"))),
            "missing field `approver`");
  std::string many = "[";
  // The loop runs once more than the cap. Each entry is valid, so the length alone can cause the
  // refusal.
  for (std::size_t i = 0; i <= kMaxApprovals; ++i)
    many += i == 0 ? R"(["no_sale",null,"m","t"])" : R"(,["no_sale",null,"m","t"])";
  many += "]";
  EXPECT_EQ(failure_message(read_approvals(json(many))),
            fmt::format("invalid length {}, expected at most {} elements", kMaxApprovals + 1, kMaxApprovals));
}

}  // namespace
}  // namespace restaurant
