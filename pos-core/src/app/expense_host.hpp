#pragma once

// The expenses' host: where an application keeps its expenses. The core's
// own host is the default when the product layer registers none.

#include <string_view>

namespace pos {

class ExpenseHost {
 public:
  virtual ~ExpenseHost() = default;

  // The local table of the "POS Expense" documents.
  virtual std::string_view expense_table() const = 0;
};

// The core's tables `pos_expense` and `pos_expense_master`.
class CoreExpenseHost final : public ExpenseHost {
 public:
  std::string_view expense_table() const override { return "pos_expense"; }
};

}  // namespace pos
