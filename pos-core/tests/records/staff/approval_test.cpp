/*
 * Checks how staff approvals are read from JSON, written back, aged against a clock and required
 * by a policy built from the cached profile. Input starts as JSON text, and the readers hand back
 * either a value or a refusal, whose message is compared word for word. Most tests walk a table
 * that sets an input beside its expected result and print the input when a row fails. The tests
 * share no changing state, so they can run in any order.
 */
#include "pos-core/src/records/staff/approval.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/profile_text.hpp"

namespace pos {
namespace {

using pos::ApprovalAction;
using pos::testing::failure_message;
using pos::testing::json;

// Object members may come in any order, unknown ones such as `pin` are skipped, and a `subject`
// that is absent or null reads as none. The array form depends on position: action, subject,
// approver, at. An action may also be a map of its name to null, so {"no_sale":null} reads like
// "no_sale". The reader takes "t" as a time, so a value it accepted may still fail the freshness
// check.
TEST(ApprovalReader, ReadsObjectsAndThePositionalForm) {
  const Approval voided{ApprovalAction::line_void, std::nullopt, "mgr", "2024-05-01T10:30:00.000Z"};
  struct Case {
    const char* json;
    Approval expected;
  };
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
    // Stops the test here, because the next line dereferences the result and a refusal holds no
    // approval.
    ASSERT_TRUE(approval) << c.json << ": " << failure_message(approval);
    EXPECT_EQ(*approval, c.expected) << c.json;
  }
}

TEST(ApprovalReader, RefusesWithTheReadersTexts) {
  struct Case {
    const char* json;
    const char* message;
  };
  // For a short array the number is the index of the first required element that is missing, not
  // the element count: ["line_void"] gives 2, because index 1 is the subject, which may be left
  // out. An array that is too long reports its real length with another text. Action names are
  // matched with case, so LINE_VOID is unknown.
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

// One list may mix both forms of an approval. A single bad element refuses the whole list, and the
// message is that element's own, without its index.
TEST(ApprovalReader, AListFailsWithItsFirstRefusedApproval) {
  const auto approvals =
      read_approvals(json(R"([["bill_clear",null,"m","t"],{"action":"return","approver":"n","at":"u"}])"));
  ASSERT_TRUE(approvals) << failure_message(approvals);
  EXPECT_EQ(*approvals, (std::vector<Approval>{{ApprovalAction::bill_clear, std::nullopt, "m", "t"},
                                               {ApprovalAction::return_, std::nullopt, "n", "u"}}));
  EXPECT_EQ(failure_message(read_approvals(json(R"([["bill_clear",null,"m","t"],{"action":"return"}])"))),
            "missing field `approver`");
  std::string many = "[";
  // The `<=` makes one element more than the limit. Only the first goes in without a leading
  // comma, so the text stays valid JSON and the length is the one reason to refuse it.
  for (std::size_t i = 0; i <= kMaxApprovals; ++i)
    many += i == 0 ? R"(["no_sale",null,"m","t"])" : R"(,["no_sale",null,"m","t"])";
  many += "]";
  EXPECT_EQ(failure_message(read_approvals(json(many))),
            fmt::format("invalid length {}, expected at most {} elements", kMaxApprovals + 1, kMaxApprovals));
}

// A missing subject is written as null rather than left out, and `return_` is written as "return",
// the name the reader expects.
TEST(Approval, JsonFormAndRequiredError) {
  const Approval given{ApprovalAction::price_change, "ITEM-1", "mona", "2026-12-21T09:00:00.000Z"};
  EXPECT_EQ(write_json(approval_json(given)),
            R"({"action":"price_change","subject":"ITEM-1","approver":"mona","at":"2026-12-21T09:00:00.000Z"})");
  EXPECT_EQ(write_json(approval_json({ApprovalAction::return_, std::nullopt, "mona", "t"})),
            R"({"action":"return","subject":null,"approver":"mona","at":"t"})");
  // What the interface sends back reads as the same approval.
  EXPECT_EQ(read_approval(approval_json(given)).value(), given);

  // The error text is the action, followed by "@" and the subject if there is one. Without a
  // subject the "@" goes too.
  EXPECT_EQ(approval_required_error(ApprovalAction::price_change, "ITEM-1"),
            CoreError::permission("price_change@ITEM-1"));
  EXPECT_EQ(approval_required_error(ApprovalAction::no_sale, std::nullopt), CoreError::permission("no_sale"));
}

TEST(Approval, FreshForLessThanTenMinutesAfterItWasGiven) {
  using namespace std::chrono;
  // A fixed noon in UTC keeps the ages below exact, whatever the machine's clock says.
  const Instant now = sys_days{2026y / 12 / 21} + 12h;
  // The window includes age zero and excludes 600 s, and a time even 1 ms ahead of now is refused.
  // Offsets are applied: 14:55 at +03:00 is 11:55 UTC, five minutes old. The same 11:55 without an
  // offset does not count as fresh, nor does an empty text.
  const std::pair<const char*, bool> cases[] = {
      {"2026-12-21T12:00:00.000Z", true},  {"2026-12-21T11:50:00.100Z", true},  // 599.9 s old
      {"2026-12-21T11:50:00.000Z", false},                                      // 600 s old
      {"2026-12-21T12:00:00.001Z", false},                                      // ahead of now
      {"2026-12-21T14:55:00+03:00", true}, {"2026-12-21T11:55:00", false},     {"", false},
  };
  for (const auto& [at, fresh] : cases) {
    EXPECT_EQ(approval_is_fresh({ApprovalAction::no_sale, std::nullopt, "m", at}, now), fresh) << at;
  }
}

TEST(ApprovalPolicy, BuiltFromTheProfilesApprovalsSection) {
  using A = ApprovalAction;
  const std::string credit_on = R"("credit":{"enabled":true})";
  struct Case {
    std::optional<std::string> members;  // none: no profile cached
    ApprovalPolicy expected;
  };
  // An `approvals` section, even an empty one, switches off the default that credit alone brings.
  // In the last row texts are trimmed and blank roles dropped, but a repeated role stays twice.
  // Required actions come out once each, and "Return" and "refund" are dropped because they name
  // no known action. A label needs a known action and at least one text that is not blank, in
  // either language.
  const Case cases[] = {
      {std::nullopt, {}},
      {"", {}},
      // The House Account guards credit over the limit when the outlet sets no rules.
      {credit_on,
       {.approver_roles = {"Tovira POS Manager"},
        .labels = {},
        .required = {A::credit_over_limit},
        .max_discount_percent = std::nullopt}},
      {credit_on + R"(,"approvals":{})", {}},
      {credit_on + R"(,"approvals":{"required":["credit_sale"]})",
       {.approver_roles = {}, .labels = {}, .required = {A::credit_sale}, .max_discount_percent = std::nullopt}},
      {R"("approvals":{"approver_roles":[" Store Manager ",""," ","Store Manager","Owner"],)"
       R"("required":["credit_sale"," price_change","Return","refund","price_change","no_sale "],)"
       R"("max_discount_percent":"12.50",)"
       R"("labels":[{"action":" no_sale ","label":" Open drawer ","label_ar":""},)"
       R"({"action":"refund","label":"Refund"},{"action":"settings","label":" ","label_ar":" "},)"
       R"({"action":"settings","label_ar":"إعدادات"}]})",
       {.approver_roles = {"Store Manager", "Store Manager", "Owner"},
        .labels = {{"no_sale", "Open drawer", ""}, {"settings", "", "إعدادات"}},
        .required = {A::price_change, A::no_sale, A::credit_sale},
        .max_discount_percent = pos::testing::dec("12.50")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members.value_or("(no profile)"));
    // Without a profile there is nothing to parse, so the builder gets a null pointer and must
    // return the empty policy.
    if (!c.members) {
      EXPECT_EQ(approval_policy_from(nullptr), c.expected);
      continue;
    }
    const auto profile = read_bootstrap_text(pos::testing::profile_text(*c.members));
    ASSERT_TRUE(profile) << failure_message(profile);
    const ApprovalPolicy policy = approval_policy_from(&*profile);
    EXPECT_EQ(policy, c.expected);
    for (const A action : c.expected.required) EXPECT_TRUE(policy.needs(action));
  }
  // Requiring one credit action must not bring in another.
  ApprovalPolicy credit_only;
  credit_only.required = {A::credit_sale};
  EXPECT_FALSE(credit_only.needs(A::credit_over_limit));
}

}  // namespace
}  // namespace pos
