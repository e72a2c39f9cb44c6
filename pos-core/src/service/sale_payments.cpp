/*
 * Turns the payment rows typed for a sale into checked rows, stored invoice rows and claims on
 * terminal payments. payment_row runs first, once per input row, and records what the row named in
 * a shared SalePaymentNotes, keyed by mode of payment. Once the rows are allocated to the amount
 * due, check_terminal_amounts compares the plan with those notes, and sale_payment_rows merges the
 * two into invoice rows. claim_terminal_payments comes last, because it needs the local id of the
 * invoice.
 */
#include "pos-core/src/service/sale_payments.hpp"

#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/identifiers.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/utf8.hpp"

namespace pos {

namespace {

// Counted in code points, not bytes, so 140 two-byte Arabic letters (280 bytes) still fit.
constexpr std::size_t kMaxReferenceChars = 140;

std::unexpected<CoreError> refuse(std::string message) {
  return std::unexpected(CoreError::validation(std::move(message)));
}

// Strict UTF-8 without control characters; a byte that starts no character
// counts as an invalid one.
bool has_invalid_characters(std::string_view text) {
  // The loop header has no step because next_code_point moves i forward itself.
  for (std::size_t i = 0; i < text.size();) {
    const std::optional<char32_t> code = next_code_point(text, i);
    if (!code || is_control_char(*code)) return true;
  }
  return false;
}

// The terminal payment the row stands for, checked against the row.
Result<TerminalPayment> checked_terminal_payment(Connection& connection, std::string_view id_text,
                                                 const std::string& mode, const Decimal& amount,
                                                 const Bootstrap& bootstrap) {
  TRY_ASSIGN(const std::string id, clean_identifier(id_text, "terminal payment id"));
  TRY_ASSIGN(std::optional<TerminalPayment> found, read_terminal_payment(connection, id));
  if (!found) return refuse("The terminal payment of this sale was not found");
  TerminalPayment& payment = *found;
  if (payment.state != TerminalPaymentState::approved) {
    return refuse(fmt::format("The terminal payment is {}, not approved", terminal_payment_state_name(payment.state)));
  }
  // Refused here with a plain message; the claim itself is made in claim_terminal_payments, after
  // the invoice is inserted.
  if (payment.used_by_invoice) return refuse("This terminal payment was already used on another sale");
  if (payment.mode_of_payment != mode) {
    return refuse(fmt::format("The terminal payment was collected as {}, not {}", payment.mode_of_payment, mode));
  }
  // Currency and amount must both match: a row of 45.00 against a collected 50.00 is refused. The
  // collected amount is shown with the terminal payment's own currency and precision, which may
  // differ from the profile's.
  if (payment.currency != bootstrap.profile.currency || payment.amount != amount) {
    return refuse(
        fmt::format("The terminal collected {}, not {}",
                    format_amount(payment.amount, currency_rules_for(bootstrap, payment.currency, payment.precision)),
                    format_amount(amount, currency_rules(bootstrap))));
  }
  // payment is a reference into found, so without the move the return would copy it.
  return std::move(payment);
}

}  // namespace

Result<PaymentRow> payment_row(Connection& connection, const PaymentInput& input, const Bootstrap& bootstrap,
                               std::uint32_t precision, SalePaymentNotes& notes) {
  const std::string mode(trim(input.mode_of_payment));
  const BootstrapPayment* method = find_payment_method(bootstrap.payment_methods, mode);
  if (method == nullptr) return refuse(fmt::format("Mode of payment \"{}\" is not allowed on this POS Profile", mode));
  TRY_ASSIGN(const Decimal amount, parse_amount_text(input.amount, mode, precision));

  if (input.terminal_payment_id && !is_blank(*input.terminal_payment_id)) {
    // The store keeps one terminal payment to an invoice; a second would only
    // fail at its claim.
    if (!notes.terminal_payments.empty()) return refuse(std::string(kOneTerminalPayment));
    TRY_ASSIGN(TerminalPayment payment,
               checked_terminal_payment(connection, *input.terminal_payment_id, mode, amount, bootstrap));
    // Noted before the reference is read, so the check further down also catches a row that gives
    // both a terminal payment and a reference. Later lookups use the plan's mode of payment, so
    // this key has to match the spelling in the returned row.
    notes.terminal_payments.insert_or_assign(mode, std::move(payment));
  }

  if (input.reference && !is_blank(*input.reference)) {
    const std::string_view reference = trim(*input.reference);
    if (code_point_count(reference) > kMaxReferenceChars) {
      return refuse(fmt::format("{}: the reference is longer than {} characters", mode, kMaxReferenceChars));
    }
    if (has_invalid_characters(reference))
      return refuse(fmt::format("{}: the reference contains invalid characters", mode));
    if (notes.terminal_payments.contains(mode)) {
      return refuse(fmt::format("{}: a terminal payment carries its own reference", mode));
    }
    // A later row of the same mode replaces the reference, so the last one typed is kept.
    notes.references.insert_or_assign(mode, std::string(reference));
  }

  return PaymentRow{.mode_of_payment = method->mode_of_payment, .amount = amount, .is_cash = method->type == "Cash"};
}

Result<void> check_terminal_amounts(const PaymentPlan& plan, const SalePaymentNotes& notes) {
  for (const PaymentApplied& payment : plan.payments) {
    const auto found = notes.terminal_payments.find(payment.mode_of_payment);
    if (found != notes.terminal_payments.end() && payment.applied != found->second.amount) {
      return refuse(
          fmt::format("{} is more than the amount due; start a new terminal payment", payment.mode_of_payment));
    }
  }
  return {};
}

// notes comes by value because references are taken out of it as the rows are built; the caller
// keeps its own for the claim.
std::vector<NewInvoicePayment> sale_payment_rows(const PaymentPlan& plan, const Bootstrap& bootstrap,
                                                 SalePaymentNotes notes) {
  std::vector<NewInvoicePayment> rows;
  rows.reserve(plan.payments.size());
  for (const PaymentApplied& payment : plan.payments) {
    NewInvoicePayment row{
        .mode_of_payment = payment.mode_of_payment, .amount = payment.applied, .tendered = payment.amount};
    if (const BootstrapPayment* method = find_payment_method(bootstrap.payment_methods, payment.mode_of_payment)) {
      row.payment_type = method->type;
    }
    const auto terminal = notes.terminal_payments.find(payment.mode_of_payment);
    if (terminal != notes.terminal_payments.end()) {
      row.reference = terminal->second.reference;
      row.card_last4 = terminal->second.card_last4;
      row.terminal_payment_id = terminal->second.id;
    }
    if (!row.reference) {
      // extract removes the entry, so a second row of the same mode finds none. This also serves a
      // terminal payment that has no reference of its own.
      if (auto typed = notes.references.extract(payment.mode_of_payment)) row.reference = std::move(typed.mapped());
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The loop runs at most once for notes filled by payment_row, which refuses a second terminal
// payment. A failed claim goes back to the caller as an error.
Result<void> claim_terminal_payments(Connection& connection, const SalePaymentNotes& notes,
                                     std::string_view invoice_local_id, Instant now) {
  for (const auto& [mode, payment] : notes.terminal_payments) {
    TRY(claim_terminal_payment(connection, payment.id, invoice_local_id, now));
  }
  return {};
}

}  // namespace pos
