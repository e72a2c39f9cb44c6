/*
 * Checks the registry that ties a document kind to its push handler and local table, first as the
 * core builds it and then with a product's kind added through check_registrations. An expense host
 * with its own table name shows that the table of "POS Expense" comes from the host and not from a
 * constant. The remaining checks cover lookup by exact name, the order of the kinds, the
 * operations a kind accepts and the rules for table names.
 */
#include "pos-core/src/app/registry.hpp"

#include <gtest/gtest.h>

#include "pos-core/src/app/handlers/account_document_handlers.hpp"
#include "pos-core/src/app/handlers/expense_document_handler.hpp"
#include "pos-core/src/app/handlers/sales_document_handler.hpp"
#include "pos-core/src/repo/sync/document_kinds.hpp"
#include "pos-core/tests/app/registrations.hpp"
#include "pos-core/tests/app/served_till.hpp"

namespace pos::testing {
namespace {

// The core's host keeping its expenses in another table.
class OwnExpenses final : public ExpenseHost {
 public:
  // Only the table differs from the core's host, so a changed result in a test can be put down to
  // the table name. The name is not checked here, which lets the cases below pass in bad ones.
  explicit OwnExpenses(std::string table = "rest_expense") : table_(std::move(table)) {}
  std::string_view expense_table() const override { return table_; }
  // This method and those below hand the question to core_. A pure virtual method added to
  // ExpenseHost has to be forwarded here as well before the class can be created.
  ExpenseSettings settings_from_profile(const Bootstrap& profile) const override {
    return core_.settings_from_profile(profile);
  }
  Result<std::optional<JsonValue>> master_record(Connection& db, std::string_view entity,
                                                 std::string_view name) const override {
    return core_.master_record(db, entity, name);
  }
  Result<std::vector<JsonValue>> master_records(Connection& db, std::string_view entity) const override {
    return core_.master_records(db, entity);
  }
  Result<void> remove_master(Connection& db, std::string_view entity, std::string_view name) const override {
    return core_.remove_master(db, entity, name);
  }
  Result<void> check_approver(Connection& db, std::string_view user) const override {
    return core_.check_approver(db, user);
  }
  Result<void> store_master(Connection& db, std::string_view entity, const JsonValue& record,
                            Instant now) const override {
    return core_.store_master(db, entity, record, now);
  }
  Result<std::vector<std::string>> approval_roles(Connection& db) const override { return core_.approval_roles(db); }
  Result<std::vector<std::string>> roles_of_user(Connection& db, std::string_view user) const override {
    return core_.roles_of_user(db, user);
  }
  std::chrono::year_month_day business_date(const Bootstrap& profile, Instant at) const override {
    return core_.business_date(profile, at);
  }
  bool requires_day_open(Connection& db) const override { return core_.requires_day_open(db); }
  std::string_view day_open_message() const override { return core_.day_open_message(); }
  std::optional<std::string> excluded_payment_mode(const Bootstrap& profile) const override {
    return core_.excluded_payment_mode(profile);
  }
  bool device_records_expenses(std::string_view type) const override { return core_.device_records_expenses(type); }
  std::string_view device_refusal_message() const override { return core_.device_refusal_message(); }
  std::string_view server_too_old_message() const override { return core_.server_too_old_message(); }
  std::string_view attach_photo_method() const override { return core_.attach_photo_method(); }

 private:
  std::string table_;
  CoreExpenseHost core_;
};

// The cast of a null pointer gives null, so a kind the registry does not know yields false instead
// of a crash.
template <class Handler>
bool served_by(const Registry& registry, std::string_view kind) {
  return dynamic_cast<const Handler*>(registry.find_push_handler(kind)) != nullptr;
}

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
    // The cast gives null for an unknown kind and also for one that is not an OutboxPushHandler;
    // the assertion ends the test before the pointer is used.
    const auto* kind = dynamic_cast<const OutboxPushHandler*>(registry.find_document_kind(each.kind));
    ASSERT_NE(kind, nullptr) << each.kind;
    EXPECT_EQ(kind->local_table(), each.table) << each.kind;
  }
  // The sizes must agree before the loop indexes both lists with the same `i`. The loop then pins
  // the order of the kinds, so a kind added to the core needs a row in `cases` at the matching
  // place.
  ASSERT_EQ(registry.document_kinds.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(registry.document_kinds[i]->document_type(), cases[i].kind);
  }
  EXPECT_TRUE(served_by<SalesDocumentHandler>(registry, "Customer"));
  EXPECT_TRUE(served_by<SalesDocumentHandler>(registry, "Sales Invoice"));
  EXPECT_TRUE(served_by<SalesDocumentHandler>(registry, "Tovira POS Shift"));
  EXPECT_TRUE(served_by<ExpensePushHandler>(registry, "POS Expense"));
  EXPECT_TRUE(served_by<CustomerPaymentHandler>(registry, "Customer Payment"));
  EXPECT_TRUE(served_by<CreditFacilityHandler>(registry, "Customer Credit Facility"));
  // Names are matched with their case: "Customer Payment" was found just above, its lower-case
  // form is not.
  EXPECT_EQ(registry.find_push_handler("customer payment"), nullptr);
  // Built from the core alone, the registry leaves the product's slots empty.
  EXPECT_FALSE(registry.branch);
  EXPECT_TRUE(registry.hub_extensions.empty() && registry.invoice_extenders.empty() &&
              registry.invoice_relays.empty() && !registry.return_rules);
}

TEST(CoreSyncRegistry, OutboxChecksEventsAgainstIt) {
  const Registry registry = core_sync_registry(std::make_shared<CoreExpenseHost>());
  EXPECT_TRUE(check_aggregate_operation(registry, "POS Expense", "amend", "exp-1"));
  EXPECT_TRUE(check_aggregate_operation(registry, "Sales Invoice", "submit", "inv-1"));
  // The kind is known here and only the operation is refused, so the message names both.
  EXPECT_EQ(check_aggregate_operation(registry, "Sales Invoice", "cancel", "inv-1").error(),
            CoreError::validation("Sales Invoice does not accept the operation \"cancel\""));
  // "submit" is accepted for "Sales Invoice", so the refusal comes from the lower-case kind, and
  // the message says nothing of the operation.
  EXPECT_EQ(check_aggregate_operation(registry, "sales invoice", "submit", "inv-1").error(),
            CoreError::validation("Unknown document type \"sales invoice\""));
}

// The sync names every kind's table in its statements, the core's too.
TEST(CheckRegistrations, KindTablesAreCheckedForTheCoreAndTheProduct) {
  // A row without a `refusal` must be accepted. The rows pin both sides of the length limit, 64
  // characters passing and 65 failing, and show that underscores are allowed while hyphens and
  // capitals are not. A product kind with no table at all is valid.
  const struct {
    std::string name;
    std::string expense_table;
    std::optional<std::string> product_table;
    std::optional<std::string> refusal;
  } cases[] = {
      {"rest_order", "rest_expense", "rest_order", std::nullopt},
      {"64 characters", std::string(64, 'e'), std::string(64, 't'), std::nullopt},
      {"no table", "pos_expense", std::nullopt, std::nullopt},
      {"an expense table with a hyphen", "rest-expense", std::nullopt,
       "Aggregate \"POS Expense\" names an invalid table"},
      {"an expense table of 65 characters", std::string(65, 'e'), std::nullopt,
       "Aggregate \"POS Expense\" names an invalid table"},
      {"a product table in upper case", "pos_expense", "Rest_order",
       "Aggregate \"Restaurant Order\" names an invalid table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Extensions extensions;
    // The host's table reaches the check through the core's own "POS Expense" kind, while the next
    // line supplies the product's kind. A row spoils at most one of the two, so the kind named in
    // the refusal tells which table was caught.
    extensions.expense_host = std::make_shared<OwnExpenses>(c.expense_table);
    extensions.document_kinds.push_back(std::make_shared<NamedDocumentKind>("Restaurant Order", c.product_table));
    const auto checked = check_registrations(plain_config().profile, extensions);
    if (c.refusal) {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), CoreError::validation(*c.refusal));
    } else {
      // The streamed message is evaluated only when the assertion fails, so error() is not asked
      // of a successful result.
      ASSERT_TRUE(checked) << checked.error().message;
      // Compares addresses: the registry must hold the very handler that was registered.
      // `extensions` is passed without a move above because it is read again here.
      EXPECT_EQ((*checked)->find_push_handler("Restaurant Order"), extensions.document_kinds[0].get());
      // Six kinds of the core, as listed in the first test, and the one from the product.
      EXPECT_EQ((*checked)->document_kinds.size(), 7u);
    }
  }
}

}  // namespace
}  // namespace pos::testing
