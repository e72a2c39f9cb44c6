#pragma once

// Steps of the sales documents that work on these records: the payment rows
// of a recorded sale and the approvers of its credit.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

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

// The names of the actions, in the enumeration's order; an action's text
// wherever a message or a payload names it.
inline constexpr std::array<std::string_view, 12> kApprovalActionNames = {
    "price_change", "discount_over_limit", "line_void",         "bill_clear",
    "return",       "open_return",         "no_sale",           "stock_mode",
    "settings",     "credit_sale",         "credit_over_limit", "credit_facility"};

std::string_view approval_action_name(ApprovalAction action);

// The action a configured name stands for: the name without surrounding
// white space, matched exactly (letter case included); none when unknown.
std::optional<ApprovalAction> approval_action_from_name(std::string_view name);

// A name as a string, or an object whose single key is the name and whose
// value is null; names are exact, letter case included.
JsonResult<ApprovalAction> read_approval_action(const JsonValue& value);

struct UsedApproval {
  ApprovalAction action;
  std::string approver;
};

// The approvers of the credit approvals a sale used, in the order used.
std::vector<std::string> credit_approvers(std::span<const UsedApproval> approvals);

}  // namespace pos
