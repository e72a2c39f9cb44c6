#pragma once

// The payment rows of a sale: each row checked against the outlet profile and,
// for a card payment the terminal already took, against that terminal
// payment; the rows applied to the amount due; the rows the invoice stores;
// and the terminal payments claimed for it. Runs inside the sale's
// transaction on its connection.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/pricing/domain.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/src/repo/sales/terminal_payment.hpp"

namespace pos {

inline constexpr std::size_t kMaxSalePayments = 10;

// One payment row as the cashier entered it.
struct PaymentInput {
  std::string mode_of_payment{};  // matched after trimming
  std::string amount{};           // decimal text in the profile currency
  std::optional<std::string> terminal_payment_id{};
  std::optional<std::string> reference{};

  bool operator==(const PaymentInput&) const = default;
};

// A checked row: the mode as the profile spells it.
struct PaymentRow {
  std::string mode_of_payment{};
  Decimal amount{};
  bool is_cash = false;

  bool operator==(const PaymentRow&) const = default;
};

// What the rows of one sale named, by mode of payment: the terminal payments
// used and the references typed.
struct SalePaymentNotes {
  std::map<std::string, TerminalPayment, std::less<>> terminal_payments{};
  std::map<std::string, std::string, std::less<>> references{};
};

inline constexpr std::string_view kOneTerminalPayment = "A sale takes one terminal payment: pay the rest another way";

// Checks one row and notes its terminal payment or reference; a row naming a
// terminal payment after another row did is refused (kOneTerminalPayment).
Result<PaymentRow> payment_row(Connection& connection, const PaymentInput& input, const Bootstrap& bootstrap,
                               std::uint32_t precision, SalePaymentNotes& notes);

// Every allocated mode paid by a terminal payment applies exactly its amount:
// "{} is more than the amount due; start a new terminal payment".
Result<void> check_terminal_amounts(const PaymentPlan& plan, const SalePaymentNotes& notes);

// The invoice's rows, one per allocated row in allocation order; a typed
// reference serves the first row of its mode.
std::vector<NewInvoicePayment> sale_payment_rows(const PaymentPlan& plan, const Bootstrap& bootstrap,
                                                 SalePaymentNotes notes);

// Claims every noted terminal payment for the invoice.
Result<void> claim_terminal_payments(Connection& connection, const SalePaymentNotes& notes,
                                     std::string_view invoice_local_id, Instant now);

}  // namespace pos
