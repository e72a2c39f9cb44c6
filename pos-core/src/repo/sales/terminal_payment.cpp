/*
 * Reads stored terminal payments back as typed records and ties an approved one to a sale. A read
 * takes the whole row, then turns its provider and state words into enum values and its minor
 * units into a decimal; a word it does not know fails the read. A claim does not read first: it is
 * one conditional UPDATE whose row count is the answer.
 */
#include "pos-core/src/repo/sales/terminal_payment.hpp"

#include <array>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"

namespace pos {

namespace {

// Indexed by the enum's numeric value, so the order must match TerminalPaymentState and a new
// state needs its word at the same position.
constexpr std::array<std::string_view, 7> kStateNames = {"pending", "approved", "declined", "cancelled",
                                                         "failed",  "unknown",  "dismissed"};

using Text = std::optional<std::string>;

// The index of the matching word becomes the enum value: "declined" is found at index 2 and gives
// TerminalPaymentState::declined. The match is exact, including case.
Result<TerminalPaymentState> read_state(const std::string& text) {
  for (std::size_t i = 0; i < kStateNames.size(); ++i) {
    if (kStateNames[i] == text) return static_cast<TerminalPaymentState>(i);
  }
  return std::unexpected(CoreError::database(fmt::format("unknown terminal payment state {}", text)));
}

}  // namespace

std::string_view terminal_payment_state_name(TerminalPaymentState state) {
  return kStateNames[static_cast<std::size_t>(state)];
}

Result<std::optional<TerminalPayment>> read_terminal_payment(Connection& connection, std::string_view id) {
  // The type list, the selected columns and the structured binding below pair up by position, so a
  // new column must go in at the same place in all three.
  TRY_ASSIGN(auto row, sqlite_guarded([&] {
               return connection.query_row<std::string, std::string, std::string, std::string, std::string,
                                           std::int64_t, std::int64_t, std::string, std::string, Text, Text, Text, Text,
                                           Text, Text, std::int64_t, Text, Text, std::string>(
                   "SELECT id, terminal, provider, mode_of_payment, currency, precision, amount_minor, "
                   "bill_reference, state, message, qr_payload, provider_ref, reference, card_last4, card_scheme, "
                   "needs_cashier_confirm, cashier, used_by_invoice, started_at FROM terminal_payment WHERE id = ?1",
                   id);
             }));
  if (!row) return std::optional<TerminalPayment>();
  auto& [id_, terminal, provider, mode, currency, precision, amount_minor, bill_reference, state, message, qr_payload,
         provider_ref, reference, card_last4, card_scheme, needs_confirm, cashier, used_by_invoice, started_at] = *row;
  const std::optional<TerminalKind> kind = normalize_terminal_kind(provider);
  if (!kind) return std::unexpected(CoreError::database(fmt::format("unknown terminal provider {}", provider)));
  TRY_ASSIGN(const TerminalPaymentState read, read_state(state));
  // The amount is scaled by the held precision, the same one the record carries: 12345 minor units
  // at 2 places read as 123.45.
  const std::uint32_t places = held_currency_precision(precision);
  // Any 64-bit count of minor units fits the decimal at 0..6 places.
  const Decimal amount = Decimal::from_minor_units(amount_minor, places).value_or(Decimal());
  return TerminalPayment{.id = std::move(id_),
                         .terminal = std::move(terminal),
                         .provider = *kind,
                         .mode_of_payment = std::move(mode),
                         .currency = std::move(currency),
                         .precision = places,
                         .amount = amount,
                         .bill_reference = std::move(bill_reference),
                         .state = read,
                         .message = std::move(message),
                         .qr_payload = std::move(qr_payload),
                         .provider_ref = std::move(provider_ref),
                         .reference = std::move(reference),
                         .card_last4 = std::move(card_last4),
                         .card_scheme = std::move(card_scheme),
                         .needs_cashier_confirm = needs_confirm != 0,
                         .cashier = std::move(cashier),
                         .used_by_invoice = std::move(used_by_invoice),
                         .started_at = std::move(started_at)};
}

Result<void> claim_terminal_payment(Connection& connection, std::string_view payment_id,
                                    std::string_view invoice_local_id, Instant now) {
  const std::string at = format_utc_millis(now);
  // The conditions sit in the UPDATE itself, so test and claim are one step: a second claim finds
  // used_by_invoice set and changes no row.
  TRY_ASSIGN(const std::int64_t changed, sqlite_guarded([&] {
               return connection.execute(
                   "UPDATE terminal_payment SET used_by_invoice = ?2, updated_at = ?3 "
                   "WHERE id = ?1 AND state = 'approved' AND used_by_invoice IS NULL",
                   payment_id, invoice_local_id, at);
             }));
  // An unknown id, a payment that is not approved and a repeated claim for the same invoice all
  // end here with this one message.
  if (changed != 1) {
    return std::unexpected(CoreError::validation("This terminal payment was already used on another sale"));
  }
  return {};
}

}  // namespace pos
