/*
 * Reads and writes managers' approvals, judges their age, and turns the outlet's profile into the
 * rules that say which actions need one. The functions share no state: a caller builds the policy,
 * asks it about an action, and raises the refusal error when no approval serves. The freshness
 * check looks at time only, so matching action, subject and approver is up to the caller.
 */
#include "pos-core/src/records/staff/approval.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "pos-core/src/base/rfc3339.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/bootstrap/switches.hpp"
#include "pos-core/src/records/bounded_list.hpp"
#include "pos-core/src/records/json_or_null.hpp"

namespace pos {

JsonResult<Approval> read_approval(const JsonValue& value) {
  Approval out;
  TRY(read_record(value, {.expecting = "struct Approval"}, field("action", out.action, read_approval_action),
                  field("subject", out.subject), field("approver", out.approver), field("at", out.at)));
  return out;
}

JsonResult<std::vector<Approval>> read_approvals(const JsonValue& value) {
  return read_bounded_list(value, kMaxApprovals, read_approval);
}

JsonValue approval_json(const Approval& approval) {
  JsonValue out = JsonValue::object();
  out.set("action", approval_action_name(approval.action));
  out.set("subject", json_or_null(approval.subject));
  out.set("approver", approval.approver);
  out.set("at", approval.at);
  return out;
}

CoreError approval_required_error(ApprovalAction action, const std::optional<std::string>& subject) {
  const std::string_view name = approval_action_name(action);
  // With the subject "C-1" the text is "credit_over_limit@C-1". A subject that is present but
  // empty still adds the "@".
  return CoreError::permission(subject ? fmt::format("{}@{}", name, *subject) : std::string(name));
}

bool approval_is_fresh(const Approval& approval, Instant now) {
  const auto given = parse_rfc3339(approval.at);
  if (!given) return false;
  const auto age = now - given->instant;
  // Ages from 0 up to just under 600 seconds pass; exactly 600 fails. A negative age fails too, so
  // a clock running behind the one that stamped `at` refuses a new approval until it catches up.
  return age >= Instant::duration::zero() && age < std::chrono::seconds(600);
}

bool ApprovalPolicy::needs(ApprovalAction action) const {
  return std::ranges::find(required, action) != required.end();
}

ApprovalPolicy approval_policy_from(const Bootstrap* profile) {
  ApprovalPolicy policy;
  if (profile == nullptr) return policy;

  if (const auto& section = profile->approvals) {
    for (const std::string& role : section->approver_roles) {
      const std::string_view trimmed = trim(role);
      if (!trimmed.empty()) policy.approver_roles.emplace_back(trimmed);
    }
    for (const ApprovalLabel& entry : section->labels) {
      if (!approval_action_from_name(entry.action)) continue;
      ApprovalPolicyLabel label{std::string(trim(entry.action)), std::string(trim(entry.label)),
                                std::string(trim(entry.label_ar))};
      // One of the two texts is enough to keep a label; it is dropped only when both are blank
      // after trimming.
      if (label.label.empty() && label.label_ar.empty()) continue;
      policy.labels.push_back(std::move(label));
    }
    for (const std::string& name : section->required) {
      const auto action = approval_action_from_name(name);
      // Asks the list still being built, so a name given twice is added once; unknown names are
      // skipped.
      if (action && !policy.needs(*action)) policy.required.push_back(*action);
    }
    // Gives the enumeration's order whatever order the profile used, so equal rules also compare
    // equal.
    std::ranges::sort(policy.required);
    policy.max_discount_percent = section->max_discount_percent;
    // A section that is present, even an empty one, ends here and keeps the House Account rule
    // below from applying.
    return policy;
  }

  // An outlet that sets no rules of its own still guards credit beyond a
  // customer's limit once the House Account is on.
  if (house_account_enabled(*profile)) {
    policy.required.push_back(ApprovalAction::credit_over_limit);
    policy.approver_roles.emplace_back(kDefaultCreditApproverRole);
  }
  return policy;
}

}  // namespace pos
