#pragma once

// Managers' approvals of guarded actions: the outlet's policy, granting an
// approval (by PIN, or by the signed-in approver without one), redeeming a
// granted one once, checking an approver's role and recording the approvals a
// command used. Grants live in the facade's GrantedApprovals for 600 s.
//
// A guarded command calls `require_approval` (or `redeem_approvals` and then
// decides itself), does its work, then `record_approvals_used` with what it
// redeemed.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/records/staff/approval.hpp"

namespace pos {

class PosApp;
class Session;

// The policy of the cached outlet profile; empty without one.
Result<ApprovalPolicy> load_approval_policy(PosApp& app);

// The check of one guarded action before its work: nothing when the policy
// does not require the action (a given approval then stays granted);
// otherwise the given approval, when it is for the action or one of
// `also_accepted` and for the same subject, redeemed; else
// approval_required_error. The redeemed approvals (at most one).
Result<std::vector<Approval>> require_approval(PosApp& app, ApprovalAction action,
                                               const std::optional<std::string>& subject,
                                               std::span<const ApprovalAction> also_accepted,
                                               const std::optional<Approval>& given);

// Takes the given approvals that match a fresh grant, then keeps those whose
// approver still holds an approver role (the others are used up). A failed
// policy load puts the taken ones back.
Result<std::vector<Approval>> redeem_approvals(PosApp& app, std::span<const Approval> given);

// The granted-approvals store at the clock's time: the given approvals that
// match a fresh grant, taken out; the fresh ones of a list kept again; the
// fresh ones of a list still granted, the store unchanged.
std::vector<Approval> take_granted_approvals(PosApp& app, std::span<const Approval> given);
void return_granted_approvals(PosApp& app, std::span<const Approval> approvals);
std::vector<Approval> outstanding_approvals(PosApp& app, std::span<const Approval> approvals);

// Auth "{} may not approve this" unless the user is an enabled cashier holding
// one of `roles`: named by the full name when it has one, else the user.
Result<void> check_approver_role(PosApp& app, std::string_view user, std::span<const std::string> roles);

// After the guarded work was stored: each used approval (all of them without
// `used`, else those in `used`) written as "approval_used", the others given
// back while fresh. The first failing row's error; rows written stay.
Result<void> record_approvals_used(PosApp& app, Session& session, std::span<const Approval> redeemed,
                                   std::optional<std::span<const Approval>> used);

// Grants an approval of `action` for `subject` (trimmed, at most 500
// characters): with a PIN, the named approver holds an approver role and
// proves the PIN; without one, the cashier signed in by PIN is the approver
// (never the device's own back-office user). Audited "approval_granted" or "approval_refused";
// nothing is granted when the audit row cannot be written.
Result<Approval> grant_approval(PosApp& app, Session& session, ApprovalAction action,
                                std::optional<std::string_view> subject, std::optional<std::string_view> approver,
                                std::optional<std::string_view> pin);

}  // namespace pos
