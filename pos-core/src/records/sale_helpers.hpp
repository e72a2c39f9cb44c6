#pragma once

// Steps of the sales documents that work on these records: the one pricing
// rule that applies to a whole cart, the payment rows of a recorded sale and
// the approvers of its credit.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/promotions.hpp"
#include "pos-core/src/records/pricing_rule.hpp"

namespace pos {

struct PercentOff {
  Decimal percentage;  // at most 100

  bool operator==(const PercentOff&) const = default;
};

struct AmountOff {
  Decimal amount;

  bool operator==(const AmountOff&) const = default;
};

struct FreeItem {
  std::string item_code;
  std::optional<std::string> uom;
  Decimal qty;   // above 0
  Decimal rate;  // not below 0

  bool operator==(const FreeItem&) const = default;
};

struct TransactionPromotion {
  std::string rule_name;
  std::string description;
  std::variant<PercentOff, AmountOff, FreeItem> benefit;

  bool operator==(const TransactionPromotion&) const = default;
};

// Among the "Transaction" rules that apply to the cart and whose limits it
// meets: the highest priority when it is at least 1, then the largest benefit
// for the cart, then the first name. None when no rule qualifies.
std::optional<TransactionPromotion> choose_transaction_rule(std::span<const StoredPricingRule> rules,
                                                            const CartContext& cart);

struct SalePayment {
  std::int64_t idx = 0;
  std::string mode_of_payment;
  std::int64_t amount_minor = 0;
  std::int64_t tendered_minor = 0;
};

// A payment method of the outlet profile.
struct ProfilePaymentMethod {
  std::string mode_of_payment;
  std::string type;
};

// A card payment made on the payment terminal during the sale.
struct TerminalPayment {
  std::string id;
  std::optional<std::string> card_last4;
  std::optional<std::string> reference;
};

// One `sales_invoice_payment` row, without the invoice's id.
struct SalePaymentRow {
  std::int64_t idx = 0;
  std::string mode_of_payment;
  std::string payment_type;  // empty when the profile has no such method
  std::int64_t amount_minor = 0;
  std::int64_t tendered_minor = 0;
  std::optional<std::string> reference;
  std::optional<std::string> card_last4;
  std::optional<std::string> terminal_payment_id;

  bool operator==(const SalePaymentRow&) const = default;
};

// Terminal payments and entered references are keyed by mode of payment;
// each serves the first payment of its mode only.
std::vector<SalePaymentRow> sale_payment_rows(std::span<const SalePayment> payments,
                                              std::span<const ProfilePaymentMethod> methods,
                                              std::map<std::string, TerminalPayment> terminal_payments,
                                              std::map<std::string, std::string> entered_references);

// The guarded actions a manager's approval covers.
enum class ApprovalAction : std::uint8_t {
  price_change,
  discount_over_limit,
  line_void,
  bill_clear,
  return_,
  open_return,
  no_sale,
  stock_mode,
  settings,
  credit_sale,
  credit_over_limit,
  credit_facility,
};

struct UsedApproval {
  ApprovalAction action;
  std::string approver;
};

// The approvers of the credit approvals a sale used, in the order used.
std::vector<std::string> credit_approvers(std::span<const UsedApproval> approvals);

}  // namespace pos
