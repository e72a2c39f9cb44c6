/*
 * Works out how much a customer may still buy on account and which approvals a sale on account
 * needs. credit_position picks one set of figures (a fresh answer, else the cached one, else just
 * the pulled limit), then takes the outstanding balance, local activity and the branch's unsynced
 * credit off the limit. If one of these is unknown, the available amount stays unset, and
 * on_account_approvals_needed treats that as over the limit. Amounts are integers in minor units,
 * so the calls for one customer must share the same precision.
 */
#include "pos-core/src/service/credit_check.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/core.h>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/repo/credit/credit_activity.hpp"
#include "pos-core/src/repo/credit/facility.hpp"
#include "pos-core/src/repo/device.hpp"

namespace pos {

namespace {

// A hub's answer kept by a terminal counts this long either side of now.
constexpr std::chrono::seconds kBranchAnswerWindow{120};
// A cached balance fetched this long ago or more may be out of date.
constexpr std::chrono::seconds kExactBalanceWindow{300};

// Whether `stored` is a time within `window` of `now`, before or after, in
// whole seconds rounded toward zero. An unreadable time is not.
bool within(std::string_view stored, Instant now, std::chrono::seconds window) {
  // Rounding toward zero widens the window by just under a second: with 120 seconds, a time 120.9
  // seconds away still counts and one 121 seconds away does not. Times ahead of now are allowed
  // for, as the stored time may come from another clock.
  const auto at = parse_utc_millis(stored);
  if (!at) return false;
  const auto apart = std::chrono::duration_cast<std::chrono::seconds>(now - *at);
  return apart <= window && apart >= -window;
}

// A limit of 0 or less counts as no limit, so it leads to no over-limit approval.
std::optional<std::int64_t> positive(std::optional<std::int64_t> limit) {
  return limit && *limit > 0 ? limit : std::nullopt;
}

// While a House Account change made here waits for the back office, the limit
// it set applies too: the smaller of two limits, else whichever is set.
std::optional<std::int64_t> pending_limit(std::optional<std::int64_t> pulled, std::optional<std::int64_t> known) {
  // The known limit has already been through positive() in credit_position, so only the pulled one
  // is filtered here. Pulled 500 and known 300 give 300; pulled 0 and known 300 also give 300.
  pulled = positive(pulled);
  if (pulled && known) return std::min(*pulled, *known);
  return pulled ? pulled : known;
}

Result<std::int64_t> available_amount(std::int64_t limit, std::int64_t local, std::int64_t outstanding,
                                      std::int64_t branch) {
  // Overflow is reported as an error because a wrapped sum could show credit that is not there. A
  // limit of 100000 with 20000 local, 50000 outstanding and 10000 branch leaves 20000. The result
  // may be negative when more than the limit is used.
  std::int64_t used = 0;
  std::int64_t available = 0;
  if (__builtin_add_overflow(local, outstanding, &used) || __builtin_add_overflow(used, branch, &used) ||
      __builtin_sub_overflow(limit, used, &available)) {
    return std::unexpected(CoreError::validation("amount out of range"));
  }
  return available;
}

// The local id is tried first and the back-office name second. None means that no customer row was
// found, which is different from a row with credit switched off.
Result<std::optional<bool>> customer_credit_enabled(Connection& connection, const CustomerKey& customer) {
  if (!customer.local_id.empty()) {
    TRY_ASSIGN(const auto row, customer_by_local_id(connection, customer.local_id));
    if (row) return row->credit_enabled;
  }
  if (customer.erp_name) {
    TRY_ASSIGN(const auto row, customer_by_erp_name(connection, *customer.erp_name));
    if (row) return row->credit_enabled;
  }
  return std::nullopt;
}

// The figures of one source before the local and branch activity is added.
struct CreditFigures {
  std::optional<std::int64_t> limit_minor;
  std::optional<std::int64_t> outstanding_minor;
  std::optional<std::string> as_of;
  // Start point handed to the local and branch activity queries, so that they match the moment the
  // balance was received.
  std::optional<std::string> cut_off;
  std::optional<std::int64_t> overdue_minor;
  std::optional<std::string> oldest_unpaid;
  std::optional<std::uint32_t> credit_days;
};

Result<CreditFigures> fresh_figures(const CreditStatusRecord& fresh, std::uint32_t precision, Instant now) {
  CreditFigures figures;
  // An unreadable limit or outstanding amount fails the whole position, since the available amount
  // depends on both. An unreadable overdue amount is only left out, as nothing is calculated from
  // it.
  if (fresh.credit_limit) {
    TRY_ASSIGN(figures.limit_minor, to_minor_units(*fresh.credit_limit, precision));
  }
  TRY_ASSIGN(figures.outstanding_minor, to_minor_units(fresh.outstanding, precision));
  // In the stored form, as the cache will hold it: without a readable time
  // the answer's arrival.
  const auto answered = parse_stored_time(fresh.as_of);
  figures.as_of = format_utc_millis(answered.value_or(now));
  // Taken from this device's clock and not from the answer's own time, so it can be compared with
  // activity recorded here.
  figures.cut_off = format_utc_millis(now);
  if (fresh.overdue) {
    if (const auto overdue = to_minor_units(*fresh.overdue, precision)) figures.overdue_minor = *overdue;
  }
  figures.oldest_unpaid = fresh.oldest_unpaid;
  figures.credit_days = fresh.credit_days;
  return figures;
}

CreditFigures cached_figures(const CustomerCredit& cached, const CreditLimit& pulled) {
  // A limit pulled with the customer after the answer arrived is the newer one.
  const bool cache_newer = cached.local_fetched_at >= pulled.updated_at;
  // Only the limit can come from the pulled customer; the balance and the rest stay with the
  // cached answer. When both times are equal the cached limit is used, even if it is empty.
  return {.limit_minor = cache_newer ? cached.limit_minor : pulled.limit_minor,
          .outstanding_minor = cached.outstanding_minor,
          .as_of = cached.fetched_at,
          .cut_off = cached.local_fetched_at,
          .overdue_minor = cached.overdue_minor,
          .oldest_unpaid = cached.oldest_unpaid,
          .credit_days = cached.credit_days};
}

}  // namespace

std::string credit_customer_key(const CustomerKey& customer) {
  return customer.erp_name && !customer.erp_name->empty() ? *customer.erp_name : customer.local_id;
}

// Reads in a fixed order: figures, then limit, then usage. Usage is only looked up when there is a
// limit to measure it against, so a customer without one gets no available amount and no
// unknown-balance mark.
Result<CreditPosition> credit_position(Connection& connection, const CustomerKey& customer, std::uint32_t precision,
                                       Instant now, const std::optional<CreditStatusRecord>& fresh) {
  TRY_ASSIGN(const auto cached, load_customer_credit(connection, customer));
  TRY_ASSIGN(const CreditLimit pulled, customer_credit_limit(connection, customer.local_id));

  CreditFigures figures;
  if (fresh) {
    TRY_ASSIGN(figures, fresh_figures(*fresh, precision, now));
  } else if (cached) {
    figures = cached_figures(*cached, pulled);
  } else {
    // No answer was ever kept, so the outstanding amount is unset. If the pulled limit is
    // positive, the balance is then marked unknown.
    figures.limit_minor = pulled.limit_minor;
  }

  std::optional<std::int64_t> limit = positive(figures.limit_minor);
  TRY_ASSIGN(const bool switch_on_pending, facility_change_pending(connection, customer.erp_name, now));
  // Applied after the figures are chosen, so a pending change can tighten the limit of a fresh
  // answer too.
  if (switch_on_pending) limit = pending_limit(pulled.limit_minor, limit);

  CreditPosition position;
  position.customer_key = credit_customer_key(customer);
  position.limit_minor = limit;
  if (limit && !figures.outstanding_minor) {
    position.balance_unknown = true;
  } else if (limit) {
    TRY_ASSIGN(const std::int64_t local, on_account_total(connection, customer, figures.cut_off));
    TRY_ASSIGN(const auto branch, branch_unsynced_credit(connection, customer, precision, now, figures.cut_off));
    if (branch) {
      TRY_ASSIGN(position.available_minor, available_amount(*limit, local, *figures.outstanding_minor, *branch));
    } else {
      // The branch part could not be established. Counting it as 0 would overstate the credit
      // left.
      position.balance_unknown = true;
    }
  }

  // A waiting change counts as switched on already, without looking at the stored customer row.
  if (switch_on_pending) {
    position.credit_enabled = true;
  } else {
    TRY_ASSIGN(position.credit_enabled, customer_credit_enabled(connection, customer));
  }

  position.limit = minor_to_amount_text(position.limit_minor, precision);
  position.outstanding = minor_to_amount_text(figures.outstanding_minor, precision);
  position.available = minor_to_amount_text(position.available_minor, precision);
  position.as_of = figures.as_of;
  position.overdue = minor_to_amount_text(figures.overdue_minor, precision);
  position.oldest_unpaid = figures.oldest_unpaid;
  position.credit_days = figures.credit_days;
  position.from_cache = !fresh;
  return position;
}

Result<std::optional<std::int64_t>> branch_unsynced_credit(Connection& connection, const CustomerKey& customer,
                                                           std::uint32_t precision, Instant now,
                                                           const std::optional<std::string>& cut_off) {
  TRY_ASSIGN(const auto profile, load_device_profile(connection));
  // A device without a profile belongs to no branch, so there is nothing to add: a known 0, not an
  // unknown amount.
  if (!profile) return std::optional<std::int64_t>(0);
  if (profile->role == DeviceRole::terminal) {
    TRY_ASSIGN(const auto row, branch_credit_row(connection, credit_customer_key(customer)));
    // A missing or old hub answer gives none, which callers must treat as unknown. The cut-off is
    // not applied on a terminal, because the hub's figure is used as it was kept.
    if (!row || !within(row->fetched_at, now, kBranchAnswerWindow)) return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(row->unsynced_minor);
  }
  // Every role other than terminal computes the amount from its own database and passes its own
  // device id along.
  TRY_ASSIGN(const std::int64_t usage,
             branch_credit_usage(connection, profile->device_id, customer, precision, cut_off));
  return std::optional<std::int64_t>(usage);
}

Result<RecentCreditActivity> recent_credit_activity(Connection& connection, const CustomerKey& customer,
                                                    std::uint32_t precision, Instant now) {
  TRY_ASSIGN(const auto cached, load_customer_credit(connection, customer));
  // With no cached balance the default activity is returned, as there is no starting time to count
  // from.
  if (!cached) return RecentCreditActivity{};
  RecentCreditActivity activity{.exact = false, .outstanding_minor = cached->outstanding_minor};
  if (!within(cached->local_fetched_at, now, kExactBalanceWindow)) return activity;

  TRY_ASSIGN(const AccountActivityCounts counts,
             account_activity_since(connection, customer, cached->local_fetched_at));
  TRY_ASSIGN(const auto branch, branch_unsynced_credit(connection, customer, precision, now, cached->local_fetched_at));
  // An unknown branch amount is an empty optional and never equals 0, so it also keeps the balance
  // from being called exact.
  activity.exact = counts.sales == 0 && counts.receipts == 0 && branch == std::optional<std::int64_t>(0);
  return activity;
}

// The subject is plain text, so equal requests must produce equal text. Trimming the key and
// normalizing the amount make 250.50 and 250.5 both end in "250.5".
std::string credit_approval_subject(std::string_view customer_key, const Decimal& amount) {
  return fmt::format("credit {} {}", trim(customer_key), amount.to_normalized_string());
}

std::vector<ApprovalAction> on_account_approvals_needed(const CreditPosition& position, std::int64_t amount_minor,
                                                        const ApprovalContext& context) {
  std::vector<ApprovalAction> needed;
  if (amount_minor <= 0) return needed;
  // Spending exactly what is left is allowed: with 20000 available, 20000 passes and 20001 is
  // over. A limit without a known available amount counts as over.
  const bool over_limit =
      position.limit_minor && (!position.available_minor || *position.available_minor < amount_minor);
  if (over_limit && needs_approval(context, ApprovalAction::credit_over_limit, {})) {
    needed.push_back(ApprovalAction::credit_over_limit);
  }
  // Asked for regardless of the limit, so one sale can need both approvals, with the over-limit
  // one listed first.
  if (needs_approval(context, ApprovalAction::credit_sale, {})) needed.push_back(ApprovalAction::credit_sale);
  return needed;
}

}  // namespace pos
