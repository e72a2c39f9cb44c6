#pragma once

// A manager's consent to one guarded action, as the interface hands it back
// with the request it covers; and the rules of the outlet that say which
// actions need one and who may give it.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/staff/sale_helpers.hpp"

namespace pos {

struct Approval {
  ApprovalAction action = ApprovalAction::price_change;
  std::optional<std::string> subject;  // what it was given for, when the action concerns one thing
  std::string approver;                // user name of the manager
  std::string at;                      // UTC timestamp text

  bool operator==(const Approval&) const = default;
};

// Far beyond the approvals one request carries.
inline constexpr std::size_t kMaxApprovals = 1000;

// An object ("action", "approver" and "at" required, "subject" a string or
// null, other keys skipped) or the array [action, subject, approver, at],
// whose subject may run off the end only when nothing follows it.
JsonResult<Approval> read_approval(const JsonValue& value);
// A sequence of at most kMaxApprovals; the first approval refused refuses it.
JsonResult<std::vector<Approval>> read_approvals(const JsonValue& value);

// {"action", "subject" (null when none), "approver", "at"}: the form the
// interface is handed.
JsonValue approval_json(const Approval& approval);

// The refusal of a guarded action without a usable approval: permission
// "{action}@{subject}", or the bare action name without a subject.
CoreError approval_required_error(ApprovalAction action, const std::optional<std::string>& subject);

// Usable at `now`: `at` reads as an RFC 3339 date-time, is not ahead of now
// and less than 600 seconds behind it.
bool approval_is_fresh(const Approval& approval, Instant now);

// The role that approves credit over the limit where the outlet names no
// approvals of its own but has the House Account on.
inline constexpr std::string_view kDefaultCreditApproverRole = "Tovira POS Manager";

// An approval label of the outlet: the action's name and its two texts.
struct ApprovalPolicyLabel {
  std::string action;
  std::string label;
  std::string label_ar;

  bool operator==(const ApprovalPolicyLabel&) const = default;
};

// The approval rules in force, built from the cached outlet profile.
struct ApprovalPolicy {
  std::vector<std::string> approver_roles;  // trimmed, blanks dropped, order and duplicates kept
  std::vector<ApprovalPolicyLabel> labels;  // known actions with a label, trimmed
  std::vector<ApprovalAction> required;     // each once, in the enumeration's order
  std::optional<Decimal> max_discount_percent;

  bool needs(ApprovalAction action) const;
  bool operator==(const ApprovalPolicy&) const = default;
};

// The policy of a profile; none cached: nothing needs approval. A profile
// without an approvals section but with the House Account on requires
// "credit_over_limit", approved by kDefaultCreditApproverRole.
ApprovalPolicy approval_policy_from(const Bootstrap* profile);

}  // namespace pos
