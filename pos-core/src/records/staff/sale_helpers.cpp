/*
 * Maps approval actions to and from their names and picks out who approved a sale's credit. The
 * mappings use an action's numeric value as its index in the name table, so the enumeration and
 * the table must change together.
 */
#include "pos-core/src/records/staff/sale_helpers.hpp"

#include <algorithm>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/records/payload_enum.hpp"

namespace pos {

std::vector<std::string> credit_approvers(std::span<const UsedApproval> approvals) {
  std::vector<std::string> approvers;
  for (const auto& approval : approvals) {
    if (approval.action == ApprovalAction::credit_sale || approval.action == ApprovalAction::credit_over_limit) {
      // An approver of several credit approvals is listed once for each.
      approvers.push_back(approval.approver);
    }
  }
  return approvers;
}

std::string_view approval_action_name(ApprovalAction action) {
  return kApprovalActionNames[static_cast<std::size_t>(action)];
}

std::optional<ApprovalAction> approval_action_from_name(std::string_view name) {
  const auto found = std::ranges::find(kApprovalActionNames, trim(name));
  // Must be ruled out before the offset is turned into an action, as the end offset names none.
  if (found == kApprovalActionNames.end()) return std::nullopt;
  return static_cast<ApprovalAction>(found - kApprovalActionNames.begin());
}

JsonResult<ApprovalAction> read_approval_action(const JsonValue& value) {
  // Names are read trimmed, then exactly.
  if (value.is_string() && trim(value.as_string()).size() != value.as_string().size()) {
    // Only a padded string is copied; other values go on as they are, so an object's key is not
    // trimmed.
    return read_payload_enum<ApprovalAction>(JsonValue(std::string(trim(value.as_string()))), kApprovalActionNames);
  }
  return read_payload_enum<ApprovalAction>(value, kApprovalActionNames);
}

}  // namespace pos
