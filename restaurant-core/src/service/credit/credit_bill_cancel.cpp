/*
 * Cancels a whole House Account bill by making one return, split between credit on the account and
 * money refunded. The call checks its input, takes the till's cancel lock, looks for a kept
 * answer, and only then locates the bill, plans the refund and tests the approval. The balance is
 * read before the return is made; the answer is built from the return the core reports, then
 * stored under the caller's reference and printed. Errors before the return leave no return
 * behind; once it exists, a failed store is only logged. Refund and credit always add up to the
 * planned total, unless the credit exceeds it.
 */
#include "restaurant-core/src/service/credit/credit_bill_cancel.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/records/bootstrap/payments.hpp"
#include "pos-core/src/records/staff/approval.hpp"
#include "pos-core/src/records/staff/sale_helpers.hpp"
#include "pos-core/src/service/credit_check.hpp"
#include "pos-core/src/service/return_command.hpp"
#include "pos-core/src/session/approval_subjects.hpp"
#include "restaurant-core/src/records/local_time.hpp"
#include "restaurant-core/src/records/value_helpers.hpp"
#include "restaurant-core/src/service/credit/credit_cancel.hpp"
#include "restaurant-core/src/service/credit/credit_cancel_slip.hpp"
#include "restaurant-core/src/service/credit/credit_cancel_store.hpp"
#include "restaurant-core/src/service/credit/credit_guard.hpp"
#include "restaurant-core/src/service/credit/credit_outstanding.hpp"

namespace restaurant {

namespace {

constexpr std::size_t kMaxCancelText = 140;
constexpr std::string_view kSettledNeedsServer =
    "Refunding the settled part needs the server: connect, or credit it to the House Account";

const pos::Decimal kZero;

RestaurantError invalid(std::string_view text) { return RestaurantError(ErrorCode::validation, text); }

// The text trimmed; none when blank or longer than 140 characters.
std::optional<std::string> bounded_text(std::string_view text) {
  const std::string_view trimmed = pos::trim(text);
  // Counts code points, not bytes, so 140 accented or non-Latin letters still fit.
  if (trimmed.empty() || pos::code_point_count(trimmed) > kMaxCancelText) return std::nullopt;
  return std::string(trimmed);
}

pos::Decimal min_of(const pos::Decimal& a, const pos::Decimal& b) { return b < a ? b : a; }

// The server's word on what is still owed, needed before the settled part
// goes back in money; the cash rule checked against it. The outstanding as
// answered, for the return to be capped by.
Result<pos::Decimal> check_settled_refund(const RestaurantService& service, const pos::OriginalInvoice& bill,
                                          const RefundPlan& plan, bool cash_refund) {
  // A bill without an ERP name cannot be asked about at the server, so its settled part is not
  // refunded on a guess.
  if (!bill.erp_name) return std::unexpected(RestaurantError(ErrorCode::needs_connection, kSettledNeedsServer));
  TRY_ASSIGN(const std::optional<InvoiceOutstanding> answer, fetch_invoice_outstanding(service, *bill.erp_name));
  // An answer that leaves the outstanding out says nothing of what is owed.
  if (!answer || !answer->outstanding) {
    return std::unexpected(RestaurantError(ErrorCode::needs_connection, kSettledNeedsServer));
  }
  // An overpaid bill can answer below zero. Taken as it is, it would push the refund above the
  // bill's total.
  const pos::Decimal owed = answer->outstanding->is_negative() ? kZero : *answer->outstanding;
  // The account keeps the smallest of what the server says is owed, what the plan holds open and
  // the total. With a total of 100, 40 open in the plan and 30 owed at the server, 30 is kept and
  // 70 refunded: a payment the till had not seen raises the refund.
  const pos::Decimal kept = min_of(min_of(owed, plan.open_on_account), plan.total);
  TRY_ASSIGN(const pos::Decimal refund, from_core(pos::amount_in_range(plan.total.sub(kept))));
  // Other modes skip this: only a cash refund depends on how the bill was settled.
  if (cash_refund) {
    TRY_ASSIGN(const pos::Decimal cash, cash_settled_at_tills(answer->settlements));
    if (!cash_refund_allowed(refund, plan.paid_at_sale, cash)) {
      return std::unexpected(RestaurantError(ErrorCode::cash_not_allowed,
                                             "Cash goes back only for a part settled in cash at a till: refund it in "
                                             "another mode, or credit it to the House Account"));
    }
  }
  // The figure goes back unclamped, unlike the one used for the cash check above.
  return *answer->outstanding;
}

// Finds the first approval that is both for a return and for this very bill. An approval without a
// subject never matches, so one given for another bill or in general does not count. The pointer
// is into the caller's list and lives no longer than that list.
const pos::Approval* granted_approval(const std::vector<pos::Approval>& approvals, std::string_view subject) {
  for (const pos::Approval& approval : approvals) {
    if (approval.action == pos::ApprovalAction::return_ && approval.subject && *approval.subject == subject) {
      return &approval;
    }
  }
  return nullptr;
}

Result<void> check_return_approval_setting(const pos::Bootstrap& profile) {
  // Refuses when the profile's policy asks no approval for a return, because the cancel depends on
  // that approval being required.
  if (!pos::approval_policy_from(&profile).needs(pos::ApprovalAction::return_)) {
    return std::unexpected(invalid(
        "This till's server does not ask for a manager's approval of a cancel: update the server, then sync the till"));
  }
  return {};
}

RestaurantError return_error(const pos::CoreError& error) {
  // A permission refusal from the core is reported as a missing approval, so the screen can ask
  // for a manager instead of showing a plain failure.
  if (error.kind == pos::CoreErrorKind::permission) return RestaurantError(ErrorCode::approval_required, error.message);
  return approval_or_core_error(error);
}

}  // namespace

Result<std::optional<AccountBalance>> current_account_balance(pos::Connection& connection,
                                                              const std::optional<std::string>& customer_local_id,
                                                              const std::optional<std::string>& customer_key,
                                                              const pos::Bootstrap& profile, pos::Instant now) {
  std::optional<pos::CustomerRow> customer;
  // A local id decides alone: when it finds nobody, the key is not tried. The key, used only
  // without a local id, may be either kind of name, hence the two lookups.
  if (customer_local_id) {
    TRY_ASSIGN(customer, from_core(pos::customer_by_local_id(connection, *customer_local_id)));
  } else if (customer_key) {
    TRY_ASSIGN(customer, from_core(pos::customer_by_erp_name(connection, *customer_key)));
    if (!customer) {
      TRY_ASSIGN(customer, from_core(pos::customer_by_local_id(connection, *customer_key)));
    }
  }
  if (!customer) return std::nullopt;
  const pos::CustomerKey key{customer->local_id, customer->erp_name};
  const std::uint32_t precision = pos::held_currency_precision(profile.profile.currency_precision);
  TRY_ASSIGN(const pos::RecentCreditActivity activity,
             from_core(pos::recent_credit_activity(connection, key, precision, now)));
  // An inexact sum gives no balance at all, so the slip and the screen show none rather than a
  // doubtful one.
  if (!activity.exact) return std::nullopt;
  AccountBalance out{.balance_minor = activity.outstanding_minor};
  TRY_ASSIGN(const std::optional<pos::CustomerCredit> cached, from_core(pos::load_customer_credit(connection, key)));
  // Only the time comes from the cached row; the balance itself is the activity's sum. Without a
  // cached row the balance is still returned, with no time.
  if (cached) out.as_of = format_local_time(pos::parse_utc_millis(cached->fetched_at), &profile);
  return out;
}

Result<CancelView> cancel_credit_bill(const RestaurantService& service, const CancelInput& input) {
  TRY_ASSIGN(pos::Bootstrap guard_profile, credit_profile(service));
  TRY_ASSIGN(const std::optional<std::string> acting_user, service.acting_user());
  const std::optional<std::string> reference = bounded_text(input.client_ref);
  if (!reference) return std::unexpected(invalid("The cancel is missing its reference"));
  const std::optional<std::string> key = bounded_text(input.bill_key);
  if (!key) return std::unexpected(invalid("The bill is missing"));

  // Taken before the kept answer is looked up and held to the end. Two calls with one reference
  // would otherwise both find nothing and each make a return; with the lock, the second finds the
  // first one's answer.
  const std::lock_guard lock(service.credit_cancel_lock());
  pos::PosApp& app = service.app();
  TRY_ASSIGN(
      const std::optional<KeptAnswer> kept_answer,
      job_result(app.db_task([&](pos::Connection& connection) { return find_kept_cancel(connection, *reference); })));
  if (kept_answer) {
    // A reference names one Confirm tap: used for another bill, it answers
    // nothing of that bill's cancel.
    if (kept_answer->bill_key != *key)
      return std::unexpected(invalid("This reference was already used for another bill"));
    return kept_answer->view;
  }

  // The guard's profile is moved away here; from this point the profile to use is the one in
  // located.
  TRY_ASSIGN(const LocatedBill located, locate_cancel_bill(service, std::move(guard_profile), input.bill_key));
  const std::string_view reason_text = pos::trim(input.reason);
  // Blank and too long are tested apart, not through bounded_text, because each has its own
  // message.
  if (reason_text.empty()) {
    return std::unexpected(RestaurantError(ErrorCode::reason_required, "Give a reason for the cancel"));
  }
  if (pos::code_point_count(reason_text) > kMaxCancelText) {
    return std::unexpected(RestaurantError(ErrorCode::reason_required, "Keep the reason to 140 characters"));
  }
  const std::string reason(reason_text);
  if (!located.bill) {
    return std::unexpected(RestaurantError(ErrorCode::needs_connection,
                                           "This bill is of another till: connect to the server to cancel it"));
  }
  // These are references into located, which must stay unchanged and alive to the end of the call.
  const pos::OriginalInvoice& bill = *located.bill;
  const pos::Bootstrap& profile = located.profile;
  const std::uint32_t places = pos::held_currency_precision(profile.profile.currency_precision);
  TRY_ASSIGN(RefundPlan plan, plan_cancel_refund(service, located, input.refund_mode, reason));
  // A plan without a mode gives an empty name, which is looked up like any other. The mode has to
  // be found even if the whole bill ends up credited to the account.
  const std::string mode = plan.refund_mode.value_or("");
  const pos::BootstrapPayment* method = pos::find_payment_method(profile.payment_methods, mode);
  if (method == nullptr) {
    return std::unexpected(invalid(fmt::format("Mode of payment \"{}\" is not allowed on this POS Profile", mode)));
  }
  const bool cash_refund = method->type == "Cash";
  // Read once, so the choice of path, the kept view and the log agree even if the connection
  // changes meanwhile.
  const bool offline = !app.sync_status().is_server_online();
  // Set when the server's outstanding was read: the return is capped by it.
  std::optional<pos::Decimal> server_outstanding;
  if (!offline && input.refund_settled) {
    TRY_ASSIGN(server_outstanding, check_settled_refund(service, bill, plan, cash_refund));
  }

  // The subject must be built the same way as when the approval was asked for, or granted_approval
  // will not find it.
  const std::string subject = pos::invoice_subject(!bill.from_server, bill.local_id, cancel_server_name(bill));
  const pos::Approval* approval = granted_approval(input.approvals, subject);
  if (approval == nullptr) {
    return std::unexpected(
        RestaurantError(ErrorCode::approval_required,
                        fmt::format("{}@{}", pos::approval_action_name(pos::ApprovalAction::return_), subject)));
  }
  TRY(check_return_approval_setting(profile));
  const pos::Instant now = service.clock().now();
  // Read before the return is made. Later the credited amount is subtracted from this balance, and
  // a balance read afterwards could already contain the return and count it twice.
  TRY_ASSIGN(const std::optional<AccountBalance> balance, job_result(app.db_task([&](pos::Connection& connection) {
               return current_account_balance(connection, bill.customer_local_id,
                                              located.open_row ? located.open_row->customer_key : std::nullopt, profile,
                                              now);
             })));

  TRY_ASSIGN(const std::shared_ptr<pos::Session> session, core_session(service));
  // Three paths. With the server's outstanding in hand, the return is made against that cap.
  // Online without a settled refund, the credit is set to the open part, at most the total: 40
  // open of 100 gives a credit of 40. Offline, the planned request goes in as it stands.
  pos::Result<pos::InvoiceView> made = [&]() -> pos::Result<pos::InvoiceView> {
    if (server_outstanding) return pos::return_on_account(app, *session, plan.request, *approval, server_outstanding);
    if (!offline) plan.request.credit_to_account = min_of(plan.open_on_account, plan.total).to_fixed_string(places);
    return pos::create_return(app, *session, plan.request, *approval, false);
  }();
  if (!made) return std::unexpected(return_error(made.error()));

  // Taken from the return actually made, not from the plan, as the core may have credited another
  // amount. The sign is dropped so that credited is a positive figure below.
  const pos::Decimal credited = parse_decimal_or_zero(made->on_account).abs();
  TRY_ASSIGN(pos::Decimal refunded, from_core(pos::amount_in_range(plan.total.sub(credited))));
  // A credit above the planned total would make this negative; it then counts as no refund and no
  // mode is shown.
  if (refunded.is_negative()) refunded = kZero;
  const bool refunds = !refunded.is_zero();
  KeptCancel kept;
  // An alias into kept: what is written to view is also what keep_cancel stores.
  CancelView& view = kept.view;
  view.return_local_id = made->summary.local_id;
  view.credited_to_account = credited.to_fixed_string(places);
  view.refunded = refunded.to_fixed_string(places);
  if (refunds) view.refund_mode = mode;
  view.offline = offline;
  // An approval that names nobody falls back to the acting user, and to an empty name when there
  // is none.
  if (!pos::is_blank(approval->approver)) {
    view.approver = approval->approver;
  } else {
    view.approver = acting_user.value_or("");
  }
  view.reason = reason;
  if (balance) {
    // With two decimal places, 25000 minor units are 250.00; a credit of 40 leaves 210.00. Only
    // the credited part lowers the balance, not the refund. Without a balance both fields stay
    // unset.
    TRY_ASSIGN(const pos::Decimal before,
               from_core(pos::amount_in_range(pos::Decimal::from_minor_units(balance->balance_minor, places))));
    TRY_ASSIGN(const pos::Decimal after, from_core(pos::amount_in_range(before.sub(credited))));
    view.new_outstanding = after.to_fixed_string(places);
    view.as_of = balance->as_of;
  }
  // A fresh reading, since the return may have taken a while; the slip's date and the stored time
  // share it.
  const pos::Instant at = service.clock().now();
  kept.slip = SlipInfo{.bill = cancelled_credit_bill(located, plan.total),
                       .customer = bill.customer_name,
                       .date = format_local_time(at, &profile).value_or("")};

  const auto stored = job_result(app.db_task([&](pos::Connection& connection) {
    return keep_cancel(connection, *reference, located.bill_key, kept, pos::format_utc_millis(at));
  }));
  if (!stored) {
    // The return stands: failing now would invite a second one.
    pos::log_warn("House Account cancel not kept", {{"bill", view.return_local_id}, {"error", stored.error().message}});
  }
  pos::log_info("House Account bill cancelled", {{"bill", view.return_local_id},
                                                 {"credited", view.credited_to_account},
                                                 {"refunded", view.refunded},
                                                 {"offline", offline ? "true" : "false"}});
  // Printing comes after keeping, so the view handed to keep_cancel did not yet hold this result,
  // and a printer problem cannot stop the answer from being stored.
  view.print = print_cancel_slip(service, kept, false);
  return view;
}

}  // namespace restaurant
