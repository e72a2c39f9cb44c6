#pragma once

// The tenders of a settlement: reading typed amounts and payment references,
// checking the payment lines against the outlet's payment methods and the
// amount due, the change for cash handed over, the invoice's merged payments
// and the settle command's answer. Pure functions, nothing is written.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/bootstrap/payments.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/inputs/inputs.hpp"
#include "restaurant-core/src/records/printing/print_outcome.hpp"

namespace restaurant {

// One accepted tender. The amount is as typed (greater than zero, never
// rounded); the mode is the payment method's name exactly as given.
struct SettlePayment {
  std::string mode_of_payment;
  pos::Decimal amount;
  std::optional<std::string> reference;

  bool operator==(const SettlePayment&) const = default;
};

struct CheckedPayments {
  std::vector<SettlePayment> payments;  // in input order, not merged
  pos::Decimal payments_total;
  pos::Decimal cash_total;  // the payments whose method has the type "Cash"

  bool operator==(const CheckedPayments&) const = default;
};

// The settle command's answer.
struct SettleResult {
  std::string invoice_local_id;  // "" for an equal share that left the bill open
  std::string receipt_no;        // "" as above
  std::string change;            // at the currency precision
  bool settled = false;
  OrderRecord order;
  std::optional<PrintOutcome> receipt;
};

// The answer as compact JSON text, written straight and never failing: an
// object of "invoiceLocalId", "receiptNo", "change" (strings), "settled" (a
// boolean), "order" (the order record, its keys in byte order at every level)
// and "receipt" (the print outcome, null when none was printed).
std::string settle_result_text(const SettleResult& result);

// The text trimmed and read as a decimal at its written scale; validation
// "{label} is not a valid amount: {reason}" when it does not read.
Result<pos::Decimal> parse_amount(std::string_view text, std::string_view label);

// Trimmed; none when absent or blank. More than 140 characters, or a C0/C1
// control character: validation "A payment reference is at most 140
// characters of text".
Result<std::optional<std::string>> clean_payment_reference(const std::optional<std::string>& text);

// Checks the lines in order and stops at the first refusal. Completing for the
// provider replaces the lines by one of `provider_mode` over the whole amount
// due. Payments plus `house_account` must equal `amount_due` exactly; then no
// payment may change when rounded to `precision` ("The {mode} amount {amount}
// has more decimals than the currency").
Result<CheckedPayments> check_settle_payments(std::span<const PaymentLine> lines,
                                              std::span<const pos::BootstrapPayment> methods,
                                              const std::optional<std::string>& provider_mode,
                                              bool complete_for_provider, const pos::Decimal& amount_due,
                                              const std::optional<pos::Decimal>& house_account,
                                              std::uint32_t precision);

// Cash handed over less the cash payments, at `precision` places. Without cash
// payments, or when `tendered` is absent or blank, nothing was handed over to
// give back: "0" at that precision. The caller passes none for an order
// completed for its provider. Validation "Cash handed over is less than the
// cash payment" when short.
Result<std::string> cash_change(const std::optional<std::string>& tendered, const pos::Decimal& cash_total,
                                std::uint32_t precision);

// The payments an invoice carries: those of the same mode and reference (both
// none, or equal texts) summed at the place of the first; then a change above
// zero added to the first payment whose method has the type "Cash" (none:
// added nowhere). Fails only on an overflowing sum.
Result<std::vector<SettlePayment>> merge_invoice_payments(std::span<const SettlePayment> payments,
                                                          const pos::Decimal& change,
                                                          std::span<const pos::BootstrapPayment> methods);

}  // namespace restaurant
