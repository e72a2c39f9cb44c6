/*
 * Grants, redeems and audits approvals of guarded actions, with open grants held in the app's
 * granted-approvals store and the policy, cashier roles and audit rows in its database. A grant
 * decides on the approver, writes the audit row and then enters the store. Redeeming takes
 * matching grants out of the store and checks the approver's role again, since it may have changed
 * after the grant. A failure during redeeming that says nothing about the role puts the taken
 * grants back, so a retry can use them. Once the guarded work is stored, record_approvals_used
 * audits what was spent and hands back the rest.
 */
#include "pos-core/src/session/approvals.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/repo/cashier.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "pos-core/src/session/session.hpp"

namespace pos {
namespace {

constexpr std::size_t kMaxSubjectCharacters = 500;
constexpr std::string_view kChooseManager = "Choose a manager and enter the PIN";

// Of approvals taken from the store, those whose approver still holds an
// approving role. One whose approver may no longer approve has left the
// store all the same; a check that could not be made keeps the rest granted.
Result<std::vector<Approval>> keep_approvers_in_role(PosApp& app, const ApprovalPolicy& policy,
                                                     std::vector<Approval> taken) {
  std::vector<Approval> kept;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    const auto checked = check_approver_role(app, taken[i].approver, policy.approver_roles);
    if (checked) {
      kept.push_back(taken[i]);
    } else if (checked.error().kind != CoreErrorKind::auth) {
      // The loop copies into kept and leaves taken whole, so both the approvals passed so far and
      // those from index i on can go back. With A passing, B refused by role and C failing in the
      // database, A and C are returned and B stays used up.
      return_granted_approvals(app, kept);
      return_granted_approvals(app, std::span(taken).subspan(i));
      return std::unexpected(checked.error());
    }
  }
  return kept;
}

Result<std::vector<Approval>> redeem_under_policy(PosApp& app, const ApprovalPolicy& policy,
                                                  std::span<const Approval> given) {
  std::vector<Approval> taken = take_granted_approvals(app, given);
  if (taken.empty()) return taken;
  return keep_approvers_in_role(app, policy, std::move(taken));
}

}  // namespace

Result<ApprovalPolicy> load_approval_policy(PosApp& app) {
  TRY_ASSIGN(const std::optional<Bootstrap> profile,
             app.db_task([](Connection& connection) { return Bootstrap::load_cached(connection); }));
  return approval_policy_from(profile ? &*profile : nullptr);
}

Result<std::vector<Approval>> require_approval(PosApp& app, ApprovalAction action,
                                               const std::optional<std::string>& subject,
                                               std::span<const ApprovalAction> also_accepted,
                                               const std::optional<Approval>& given) {
  TRY_ASSIGN(const ApprovalPolicy policy, load_approval_policy(app));
  if (!policy.needs(action)) return std::vector<Approval>();

  std::vector<Approval> candidates;
  // Subjects are compared as optionals: two missing ones match, while a missing one and an empty
  // string do not. An approval that fails this test is not taken, so it stays granted for the
  // action it was meant for.
  if (given && given->subject == subject &&
      (given->action == action || std::ranges::find(also_accepted, given->action) != also_accepted.end())) {
    candidates.push_back(*given);
  }
  TRY_ASSIGN(std::vector<Approval> redeemed, redeem_under_policy(app, policy, candidates));
  if (redeemed.empty()) return std::unexpected(approval_required_error(action, subject));
  return redeemed;
}

Result<std::vector<Approval>> redeem_approvals(PosApp& app, std::span<const Approval> given) {
  std::vector<Approval> taken = take_granted_approvals(app, given);
  if (taken.empty()) return taken;

  // The grants are already out of the store here, so a plain TRY would lose them; the error path
  // has to give them back first.
  auto policy = load_approval_policy(app);
  if (!policy) {
    return_granted_approvals(app, taken);
    return std::unexpected(std::move(policy.error()));
  }
  return keep_approvers_in_role(app, *policy, std::move(taken));
}

std::vector<Approval> take_granted_approvals(PosApp& app, std::span<const Approval> given) {
  const Instant now = app.clock().now();
  return app.granted_approvals().take(given, now);
}

void return_granted_approvals(PosApp& app, std::span<const Approval> approvals) {
  if (approvals.empty()) return;
  const Instant now = app.clock().now();
  app.granted_approvals().give_back(approvals, now);
}

std::vector<Approval> outstanding_approvals(PosApp& app, std::span<const Approval> approvals) {
  const Instant now = app.clock().now();
  return app.granted_approvals().outstanding(approvals, now);
}

Result<void> check_approver_role(PosApp& app, std::string_view user, std::span<const std::string> roles) {
  TRY_ASSIGN(const std::optional<Cashier> cashier,
             app.db_task([&](Connection& connection) { return cashier_by_user(connection, user); }));
  // An unknown user and a disabled cashier get the same refusal, built without the cashier record,
  // so the message does not tell them apart.
  if (!cashier || !cashier->enabled) return std::unexpected(not_an_approver(nullptr, user));
  if (holds_any_role(cashier->roles, roles)) return {};
  return std::unexpected(not_an_approver(&*cashier, user));
}

Result<void> record_approvals_used(PosApp& app, Session& session, std::span<const Approval> redeemed,
                                   std::optional<std::span<const Approval>> used) {
  std::vector<Approval> spent;
  std::vector<Approval> unused;
  for (const Approval& approval : redeemed) {
    // No used list means that everything redeemed was spent; an empty list means that nothing was.
    const bool is_used = !used || std::ranges::find(*used, approval) != used->end();
    (is_used ? spent : unused).push_back(approval);
  }
  // Given back before the steps that can fail, so a failing audit row does not cost the caller its
  // unused approvals.
  return_granted_approvals(app, unused);
  if (spent.empty()) return {};

  // Who did the guarded work; when nobody can be named, each approver stands
  // for their own approval.
  std::optional<std::string> actor;
  // A failed session check or name lookup is not an error here: the guarded work is already
  // stored, so the rows are still written, with the approver as actor.
  if (auto signed_in = session.require_unlocked(app, false)) {
    if (auto acting = session.acting_user_name(app, std::move(*signed_in))) actor = std::move(*acting);
  }

  const Instant now = app.clock().now();
  return app.db_task([&](Connection& connection) -> Result<void> {
    for (const Approval& approval : spent) {
      JsonValue detail = JsonValue::object();
      detail.set("action", approval_action_name(approval.action));
      detail.set("subject", json_or_null(approval.subject));
      detail.set("approver", approval.approver);
      detail.set("given_at", approval.at);
      TRY(audit_store_control(connection, "approval_used", std::move(detail), actor ? *actor : approval.approver, now));
    }
    return {};
  });
}

Result<Approval> grant_approval(PosApp& app, Session& session, ApprovalAction action,
                                std::optional<std::string_view> subject_text,
                                std::optional<std::string_view> approver_text,
                                std::optional<std::string_view> pin_text) {
  std::optional<std::string> subject = trimmed_or_none(subject_text);
  const std::optional<std::string> named = trimmed_or_none(approver_text);
  // The PIN is not trimmed: an empty one counts as none, while one made of spaces is still treated
  // as a PIN.
  const std::optional<std::string_view> pin =
      pin_text && !pin_text->empty() ? pin_text : std::optional<std::string_view>();

  if (subject && code_point_count(*subject) > kMaxSubjectCharacters) {
    return std::unexpected(CoreError::validation("The approval's subject is too long"));
  }
  // Errors from these two calls, like the length check above, return without an audit row; from
  // the decision below on, a refusal is recorded first.
  TRY_ASSIGN(std::optional<std::string> signed_in, session.require_unlocked(app, true));
  TRY_ASSIGN(const std::optional<std::string> at_till, session.acting_user_name(app, signed_in));

  // The approving user, or why there is none.
  const Result<std::string> decided = [&]() -> Result<std::string> {
    // TRY returns from the lambda, not from grant_approval, so a policy that cannot be loaded is
    // audited as a refusal too.
    TRY_ASSIGN(const ApprovalPolicy policy, load_approval_policy(app));
    if (pin) {
      if (!named) return std::unexpected(CoreError::validation(std::string(kChooseManager)));
      // The role first, so a cashier who may not approve never reaches the
      // PIN counters.
      TRY(check_approver_role(app, *named, policy.approver_roles));
      TRY_ASSIGN(const StaffEntry approver, session.verify_approver_pin(app, *named, *pin, policy.approver_roles));
      return approver.user;
    }
    // Only a cashier who proved a PIN to sign in approves without one; the
    // device's own back-office user never does.
    if (!signed_in || (named && *named != *signed_in)) {
      return std::unexpected(CoreError::validation(std::string(kChooseManager)));
    }
    TRY(check_approver_role(app, *signed_in, policy.approver_roles));
    return *signed_in;
  }();

  const Instant now = app.clock().now();
  JsonValue detail = JsonValue::object();
  detail.set("action", approval_action_name(action));
  detail.set("subject", json_or_null(subject));
  std::string actor;
  if (decided) {
    actor = *decided;
    detail.set("approver", actor);
    // True means approved without a PIN; a signed-in approver who still typed their own PIN is
    // recorded with false.
    detail.set("self", !pin.has_value());
  } else {
    actor = named ? *named : at_till.value_or("");
    detail.set("user", actor);
    detail.set("error", kind_name(decided.error().kind));
  }
  detail.set("at_till", json_or_null(at_till));
  const std::string_view event = decided ? "approval_granted" : "approval_refused";
  TRY(app.db_task(
      [&](Connection& connection) { return audit_store_control(connection, event, std::move(detail), actor, now); }));
  // The refusal goes out after its row is written; when that write fails, the caller gets the
  // audit error in its place.
  if (!decided) return std::unexpected(decided.error());

  // One clock reading dates the audit row, the approval and its entry in the store, so the three
  // agree. The subject can be moved now because the audit detail was built from it earlier.
  Approval approval{action, std::move(subject), *decided, format_utc_millis(now)};
  app.granted_approvals().grant(approval, now);
  return approval;
}

}  // namespace pos
