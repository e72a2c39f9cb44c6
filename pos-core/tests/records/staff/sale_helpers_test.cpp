/*
 * Checks two helpers for approvals: one picks the approvers of credit out of the approvals used,
 * the other reads an action from JSON. Refusals are compared by their whole message, so the
 * wording and the order of the listed names matter.
 */
#include "pos-core/src/records/staff/sale_helpers.hpp"

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"

namespace pos {
namespace {

TEST(CreditApprovers, OnlyCreditApprovalsInOrder) {
  // Both credit_over_limit and credit_sale count as credit, so mona's two entries drop out, and
  // sami before ali shows that the order of use is kept.
  const std::vector<UsedApproval> used = {{ApprovalAction::discount_over_limit, "mona"},
                                          {ApprovalAction::credit_over_limit, "sami"},
                                          {ApprovalAction::line_void, "mona"},
                                          {ApprovalAction::credit_sale, "ali"}};
  EXPECT_EQ(credit_approvers(used), (std::vector<std::string>{"sami", "ali"}));
  EXPECT_TRUE(credit_approvers({}).empty());
}

TEST(ApprovalActions, ReadFromTheirNamesInEitherForm) {
  for (std::size_t i = 0; i < kApprovalActionNames.size(); ++i) {
    // Takes the table index as the enum value, so the enumerators must follow the order of the
    // names.
    const auto action = static_cast<ApprovalAction>(i);
    const std::string name(approval_action_name(action));
    EXPECT_EQ(read_approval_action(JsonValue(name)), action) << name;
    EXPECT_EQ(read_approval_action(testing::json("{\"" + name + "\":null}")), action) << name;
    // Blanks around a name are ignored, but its case is not: "No_Sale" is refused below.
    EXPECT_EQ(read_approval_action(JsonValue(" " + name + "\t")), action) << name;
  }
  // The enumerator ends in an underscore because return is a keyword; its text has none.
  EXPECT_EQ(approval_action_name(ApprovalAction::return_), "return");
  EXPECT_EQ(approval_action_name(ApprovalAction::credit_facility), "credit_facility");
  const struct {
    const char* json;
    const char* message;
  } refused[] = {
      {R"("No_Sale")",
       "unknown variant `No_Sale`, expected one of `price_change`, `discount_over_limit`, `line_void`, `bill_clear`, "
       "`return`, `open_return`, `no_sale`, `stock_mode`, `settings`, `credit_sale`, `credit_over_limit`, "
       "`credit_facility`"},
      {R"({"no_sale":{}})", "invalid type: map, expected unit"},
      {R"({"no_sale":null,"return":null})", "invalid value: map, expected map with a single key"},
      {"[]", "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(testing::failure_message(read_approval_action(testing::json(c.json))), c.message) << c.json;
  }
}

}  // namespace
}  // namespace pos
