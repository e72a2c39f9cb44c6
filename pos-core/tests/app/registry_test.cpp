#include "pos-core/src/app/registry.hpp"

#include <gtest/gtest.h>

#include "pos-core/src/repo/document_kinds.hpp"
#include "pos-core/tests/app/registrations.hpp"

namespace pos::testing {
namespace {

class OwnExpenses final : public ExpenseHost {
 public:
  std::string_view expense_table() const override { return "rest_expense"; }
};

TEST(CoreSyncRegistry, KindsKeepTheirTablesAndTheExpenseHostsTable) {
  const Registry registry = core_sync_registry(std::make_shared<OwnExpenses>());
  const struct {
    std::string_view kind;
    std::optional<std::string_view> table;
  } cases[] = {
      {"Customer", "customer"},
      {"Sales Invoice", "sales_invoice"},
      {"Tovira POS Shift", "shift"},
      {"POS Expense", "rest_expense"},
      {"Customer Payment", "account_receipt"},
      {"Customer Credit Facility", std::nullopt},
  };
  for (const auto& each : cases) {
    const auto* kind = dynamic_cast<const OutboxPushHandler*>(registry.find_document_kind(each.kind));
    ASSERT_NE(kind, nullptr) << each.kind;
    EXPECT_EQ(kind->local_table(), each.table) << each.kind;
  }
  EXPECT_FALSE(registry.branch);
  EXPECT_TRUE(registry.hub_extensions.empty() && registry.invoice_extenders.empty() &&
              registry.invoice_relays.empty() && !registry.return_rules);
}

TEST(CoreSyncRegistry, OutboxChecksEventsAgainstIt) {
  const Registry registry = core_sync_registry(std::make_shared<CoreExpenseHost>());
  EXPECT_TRUE(check_aggregate_operation(registry, "POS Expense", "amend", "exp-1"));
  EXPECT_TRUE(check_aggregate_operation(registry, "Sales Invoice", "submit", "inv-1"));
  EXPECT_EQ(check_aggregate_operation(registry, "Sales Invoice", "cancel", "inv-1").error(),
            CoreError::validation("Sales Invoice does not accept the operation \"cancel\""));
  EXPECT_EQ(check_aggregate_operation(registry, "sales invoice", "submit", "inv-1").error(),
            CoreError::validation("Unknown document type \"sales invoice\""));
}

}  // namespace
}  // namespace pos::testing
