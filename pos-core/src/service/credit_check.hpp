#pragma once

// How much a customer may still buy on the House Account: the back office's
// last balance (just fetched or cached), the limit pulled with the customer,
// and what this till and its branch recorded since; whether the cached balance
// is still exact; and the approvals a sale on account needs. Reads only,
// inside the caller's database job.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/erp/erp_answer.hpp"
#include "pos-core/src/records/staff/sale_helpers.hpp"
#include "pos-core/src/repo/credit/customer.hpp"
#include "pos-core/src/service/approvals.hpp"

namespace pos {

struct CreditPosition {
  std::optional<std::int64_t> limit_minor;      // absent when no limit above zero applies
  std::optional<std::int64_t> available_minor;  // absent without a limit or a known balance; may be below zero
  std::string customer_key;                     // ERPNext name, else local id
  std::optional<std::string> limit;             // the amounts at exactly the precision's decimals
  std::optional<std::string> outstanding;
  std::optional<std::string> available;
  std::optional<std::string> as_of;  // the server's time of the figures
  std::optional<std::string> overdue;
  std::optional<std::string> oldest_unpaid;
  std::optional<std::uint32_t> credit_days;
  bool from_cache = false;             // no fresh answer was given
  bool balance_unknown = false;        // a limit applies but the balance cannot be trusted
  std::optional<bool> credit_enabled;  // none: unknown

  bool operator==(const CreditPosition&) const = default;
};

// The key the credit tables hold the customer under.
std::string credit_customer_key(const CustomerKey& customer);

// The position at `now` from `fresh` when given, else from the cache or the
// customer row. A fresh outstanding or limit beyond minor units is
// "amount out of range"; a fresh overdue that does not fit is dropped.
Result<CreditPosition> credit_position(Connection& connection, const CustomerKey& customer, std::uint32_t precision,
                                       Instant now, const std::optional<CreditStatusRecord>& fresh);

// What the branch's other tills put on the account that the back office may
// not have counted since `cut_off`; none when unknown (a terminal whose hub
// last answered more than 120 seconds from `now`, or never). No device
// profile: 0.
Result<std::optional<std::int64_t>> branch_unsynced_credit(Connection& connection, const CustomerKey& customer,
                                                           std::uint32_t precision, Instant now,
                                                           const std::optional<std::string>& cut_off);

struct RecentCreditActivity {
  bool exact = false;  // the cached outstanding is what the customer owes now
  std::int64_t outstanding_minor = 0;

  bool operator==(const RecentCreditActivity&) const = default;
};

// Exact when the cache was fetched within 300 seconds of `now` and nothing of
// this till's or the branch's on the account is unsent since.
Result<RecentCreditActivity> recent_credit_activity(Connection& connection, const CustomerKey& customer,
                                                    std::uint32_t precision, Instant now);

// "credit {key} {amount}": the key trimmed, the amount without trailing zeros.
std::string credit_approval_subject(std::string_view customer_key, const Decimal& amount);

// The approvals still needed to put `amount_minor` on account, in order
// "credit_over_limit", "credit_sale"; each only when the signed-in user's
// roles do not cover it.
std::vector<ApprovalAction> on_account_approvals_needed(const CreditPosition& position, std::int64_t amount_minor,
                                                        const ApprovalContext& context);

}  // namespace pos
