#pragma once

// Steps of the sales documents that work on these records: the approval
// actions and the approvers of a sale's credit.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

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
