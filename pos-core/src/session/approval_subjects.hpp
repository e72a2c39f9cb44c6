#pragma once

// What a guarded change needs before it is made (allowed, a manager's approval,
// or a refusal), the subject texts approvals of returns and House Account
// credit are bound to, the checks on requested credit terms, and the small
// choices of owner and printed texts that documents share. No database work.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/app/context.hpp"
#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/int128.hpp"
#include "pos-core/src/records/staff/approval.hpp"
#include "pos-core/src/records/staff/sale_helpers.hpp"
#include "pos-core/src/repo/device.hpp"

namespace pos {

// A change to a sale as the sales code asks about it. Amounts are integers at
// six decimal places; a percentage discount is the percentage over a base of
// 100 (100'000'000).
struct ApprovalChange {
  int128 discount = 0;
  int128 base = 0;
  bool discount_allowed = false;     // the profile's "allow_discount_change"
  bool rate_change_allowed = false;  // the profile's "allow_rate_change"
};

enum class ApprovalVerdict : std::uint8_t { allowed, needs_approval, refused };

struct ApprovalDecision {
  ApprovalVerdict verdict = ApprovalVerdict::allowed;
  std::string message;  // the refusal's text; empty otherwise

  bool operator==(const ApprovalDecision&) const = default;
};

// Never fails: a refusal is a result the caller reports as a validation
// problem; a change needing approval the caller matches against the redeemed
// approvals, else fails with approval_required_error.
ApprovalDecision approval_decision(const ApprovalPolicy& policy, ApprovalAction action, const ApprovalChange& change);

// "invoice {}" with the local reference when the returned invoice is one of
// this till's, else the invoice id named; nothing after the blank when that
// reference is missing.
std::string invoice_subject(bool this_till_invoice, const std::optional<std::string>& local_reference,
                            const std::optional<std::string>& invoice_id);

// "credit_terms:{key}|{limit}|{days}", "-" for an absent limit or days.
std::string credit_terms_descriptor(std::string_view customer_key, const std::optional<Decimal>& credit_limit,
                                    std::optional<std::uint32_t> credit_days);

// "new_customer:{name}|{digits}": the name trimmed, and the mobile number's
// ASCII digits alone so that however it was typed it binds the same approval.
std::string new_customer_subject(std::string_view customer_name, std::string_view mobile_no);

struct CreditTerms {
  std::optional<Decimal> credit_limit;
  std::optional<std::uint32_t> credit_days;

  bool operator==(const CreditTerms&) const = default;
};

// The terms asked for with a customer's House Account; none when the input
// does not switch it on (then nothing is checked). Validation errors for a
// limit that is no number ("Credit limit: ...") or negative, and for 366 days
// or more.
Result<std::optional<CreditTerms>> requested_credit_terms(bool switches_house_account_on,
                                                          const std::optional<std::string>& credit_limit_text,
                                                          std::optional<std::uint32_t> credit_days);

// "Credit limit: more than {p} decimals" for a limit with more significant
// decimals than the precision held to 0..6.
Result<void> check_credit_limit_decimals(const std::optional<Decimal>& credit_limit, std::int64_t precision);

// Nothing when the House Account is not being switched on. Otherwise the
// server must offer "credit_terms" (limit or days given or not), then the
// terms must read as above, then a limit may carry no more significant
// decimals than the outlet's currency. Validation errors.
Result<void> check_credit_terms_request(const CoreContext& context, bool switches_house_account_on,
                                        const std::optional<std::string>& credit_limit_text,
                                        std::optional<std::uint32_t> credit_days);

// The user a new document is stored under: the given user as it is (even
// empty), else the till's ERP user, else empty.
std::string document_owner(const DeviceProfile& profile, const std::optional<std::string>& user);

// The text when present; else the fallback, unless a blocking value is there.
template <class Blocking>
std::optional<std::string> prefer_text(const std::optional<std::string>& text,
                                       const std::optional<std::string>& fallback,
                                       const std::optional<Blocking>& blocking) {
  if (text) return text;
  if (!blocking) return fallback;
  return std::nullopt;
}

}  // namespace pos
