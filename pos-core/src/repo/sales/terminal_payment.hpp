#pragma once

// Card payments the payment terminal collected, as a sale reads and claims
// them. Runs on the caller's connection inside its transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/bootstrap/payments.hpp"

namespace pos {

enum class TerminalPaymentState : std::uint8_t { pending, approved, declined, cancelled, failed, unknown, dismissed };

// The state's word as stored: "pending", "approved" ...
std::string_view terminal_payment_state_name(TerminalPaymentState state);

// One `terminal_payment` row.
struct TerminalPayment {
  std::string id{};
  std::string terminal{};
  TerminalKind provider = TerminalKind::upi_qr;
  std::string mode_of_payment{};
  std::string currency{};
  std::uint32_t precision = 0;  // the stored precision held to 0..6
  Decimal amount{};             // at `precision`
  std::string bill_reference{};
  TerminalPaymentState state = TerminalPaymentState::pending;
  std::optional<std::string> message{};
  std::optional<std::string> qr_payload{};
  std::optional<std::string> provider_ref{};
  std::optional<std::string> reference{};
  std::optional<std::string> card_last4{};
  std::optional<std::string> card_scheme{};
  bool needs_cashier_confirm = false;
  std::optional<std::string> cashier{};
  std::optional<std::string> used_by_invoice{};
  std::string started_at{};

  bool operator==(const TerminalPayment&) const = default;
};

// None when no row has the id. A provider or state the till does not know is
// the database error "unknown terminal provider {}" / "unknown terminal
// payment state {}".
Result<std::optional<TerminalPayment>> read_terminal_payment(Connection& connection, std::string_view id);

// Ties an approved, unused terminal payment to the invoice, so that it can
// never pay a second sale: "This terminal payment was already used on
// another sale" when no such row changed.
Result<void> claim_terminal_payment(Connection& connection, std::string_view payment_id,
                                    std::string_view invoice_local_id, Instant now);

}  // namespace pos
