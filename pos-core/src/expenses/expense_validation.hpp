#pragma once

// Checking an expense form against the outlet, and the arithmetic of its
// purchase tax: the tax out of the amounts paid and the split of a sum over
// weights to the minor unit. Validation writes nothing; the first failure
// stops it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/app/seams/expense_host.hpp"
#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/expense_record.hpp"

namespace pos {

struct ValidExpense {
  std::string mode_of_payment;
  std::vector<StoredLine> lines;
  std::vector<StoredExpenseTax> taxes;
  std::optional<std::string> supplier;
  std::optional<std::string> payee_name;
  std::optional<std::string> bill_no;
  std::optional<std::string> bill_date;
  std::optional<std::string> notes;
  std::optional<std::string> photo;  // the picture's bytes
  Decimal net;
  Decimal tax;
  Decimal total;
};

// What the form is checked against besides the database and the host.
struct ExpenseCheck {
  const Bootstrap& profile;
  const ExpenseSettings& settings;
  // The categories of an edited expense's lines, allowed though disabled.
  std::span<const std::string> extra_categories;
  std::optional<std::string_view> excluded_mode;
  std::string_view site_host;  // named when expenses are off
};

Result<ValidExpense> validate_expense_input(Connection& connection, const ExpenseHost& host, const ExpenseCheck& check,
                                            const ExpenseInput& input);

// A typed amount more than zero with at most `precision` decimals, as typed;
// the messages begin with the label.
Result<Decimal> parse_line_amount(std::string_view text, std::string_view label, std::uint32_t precision);

struct ExpenseTax {
  Decimal tax;
  std::vector<StoredExpenseTax> rows;
};

// The tax of an expense paid `total` (tax included), typed or worked out
// from the settings' rates, and its share per tax row.
Result<ExpenseTax> compute_expense_tax(const ExpenseSettings& settings, std::uint32_t precision, const Decimal& total,
                                       bool with_vat, const std::optional<std::string>& typed_tax);

// Shares of `amount` in proportion to the weights (negative ones count as 0)
// at `precision`, adding up to `amount` exactly: the remainder lands on the last.
Result<std::vector<Decimal>> allocate_by_weight(const Decimal& amount, std::span<const Decimal> weights,
                                                std::uint32_t precision);

}  // namespace pos
