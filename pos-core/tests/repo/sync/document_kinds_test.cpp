/*
 * Checks the gate that a document type, operation and local id must pass, against a small registry
 * made for the test. Each case gives one combination and either no refusal or the exact validation
 * message expected. The registry accepts "amend" for one type only, which shows that operations
 * are looked up per type.
 */
#include "pos-core/src/repo/sync/document_kinds.hpp"

#include <string>

#include <gtest/gtest.h>

#include "pos-core/tests/support/outbox_fixture.hpp"

namespace pos {
namespace {

TEST(CheckAggregateOperation, NeedsARegisteredTypeAnAcceptedOperationAndAValidLocalId) {
  const testing::TestKinds kinds{{
      {"Sales Invoice", {"submit", "cancel"}},
      {"POS Expense", {"submit", "amend", "cancel"}},
  }};
  struct Case {
    const char* type;
    const char* operation;
    std::string local_id;
    const char* refusal;  // null when accepted
  };
  // Types and operations must match exactly, so a changed capital or a trailing space is refused.
  // The local id is more forgiving about spaces around it, as "  exp-1 " passes, but an underscore
  // or a length of 65 is not allowed.
  const Case cases[] = {
      {"Sales Invoice", "submit", "inv-1", nullptr},
      {"POS Expense", "amend", "  exp-1 ", nullptr},
      {"Sales invoice", "submit", "inv-1", "Unknown document type \"Sales invoice\""},
      {"Sales Invoice ", "submit", "inv-1", "Unknown document type \"Sales Invoice \""},
      {"Tovira Order", "create", "ord-1", "Unknown document type \"Tovira Order\""},
      {"Sales Invoice", "Submit", "inv-1", "Sales Invoice does not accept the operation \"Submit\""},
      {"Sales Invoice", "amend", "inv-1", "Sales Invoice does not accept the operation \"amend\""},
      {"Sales Invoice", "submit", "inv_1", "Invalid local id"},
      {"Sales Invoice", "submit", std::string(65, 'a'), "Invalid local id"},
      // The type is checked first, then the operation, then the id.
      {"Customer", "Submit", "", "Unknown document type \"Customer\""},
      {"Sales Invoice", "void", "", "Sales Invoice does not accept the operation \"void\""},
  };
  for (const auto& c : cases) {
    const auto checked = check_aggregate_operation(kinds, c.type, c.operation, c.local_id);
    // A null refusal marks the accepted cases. The others must give a validation error with
    // precisely this text.
    if (c.refusal == nullptr) {
      EXPECT_TRUE(checked) << c.type << " " << c.operation;
    } else {
      EXPECT_EQ(checked.error(), CoreError::validation(c.refusal)) << c.type << " " << c.operation;
    }
  }
}

}  // namespace
}  // namespace pos
