/*
 * Decides whether a guarded change may go ahead, builds the texts that tie an approval to its
 * subject, and checks requested credit terms. The decision combines the policy's answer for the
 * action with the profile flags and amounts carried by the change. Credit terms are checked in
 * stages, from the server feature through parsing and limits to the currency's decimals, and the
 * first failure ends the check.
 */
#include "pos-core/src/session/approval_subjects.hpp"

#include <fmt/format.h>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/bootstrap/switches.hpp"

namespace pos {
namespace {

constexpr std::uint32_t kMaxCreditDays = 365;

// 10^places, for places of a decimal's scale (at most 28, well inside 128 bits).
int128 power_of_ten(std::uint32_t places) {
  int128 value = 1;
  for (std::uint32_t i = 0; i < places; ++i) value *= 10;
  return value;
}

// Whether discount / base stays within `max_percent` percent, compared as
// discount × 100 against base × max_percent with both sides at the scale
// of the maximum; none when a product does not fit in 128 bits.
std::optional<bool> within_maximum(const ApprovalChange& change, const Decimal& max_percent) {
  int128 left = 0;
  int128 right = 0;
  // Integers avoid a rounded division. For a maximum of 12.5 (coefficient 125, scale 1) and a base
  // of 100'000'000, a discount of 12'500'000 gives 12'500'000'000 on both sides, so exactly the
  // maximum still passes.
  if (__builtin_mul_overflow(change.discount, int128{100}, &left) ||
      __builtin_mul_overflow(left, power_of_ten(max_percent.scale()), &left) ||
      __builtin_mul_overflow(change.base, max_percent.signed_coefficient(), &right)) {
    return std::nullopt;
  }
  return left <= right;
}

// For a change already found to break a rule: the policy turns the refusal into a request for
// approval, and the refusal text is then dropped.
ApprovalDecision needs_approval_or(bool required, std::string refusal) {
  if (required) return {.verdict = ApprovalVerdict::needs_approval, .message = {}};
  return {.verdict = ApprovalVerdict::refused, .message = std::move(refusal)};
}

constexpr ApprovalDecision kAllowed{};

}  // namespace

ApprovalDecision approval_decision(const ApprovalPolicy& policy, ApprovalAction action, const ApprovalChange& change) {
  const bool required = policy.needs(action);
  switch (action) {
    case ApprovalAction::price_change:
      if (change.rate_change_allowed) return kAllowed;
      return needs_approval_or(required, "Rate change not allowed");
    case ApprovalAction::discount_over_limit: {
      // Tested before the profile flag, so a zero or negative discount passes even where discounts
      // are not allowed.
      if (change.discount <= 0) return kAllowed;
      if (!change.discount_allowed) return needs_approval_or(required, "Discount not allowed");
      // A policy without a maximum sets no ceiling once discounts are allowed.
      if (!policy.max_discount_percent) return kAllowed;
      const Decimal& maximum = *policy.max_discount_percent;
      // A comparison that overflowed counts as above the maximum, so it needs approval or is
      // refused.
      if (within_maximum(change, maximum).value_or(false)) return kAllowed;
      return needs_approval_or(required, fmt::format("A discount above {}% is not allowed", maximum.to_string()));
    }
    // Needs approval whatever the policy says; `required` is not consulted here.
    case ApprovalAction::credit_facility: return {.verdict = ApprovalVerdict::needs_approval, .message = {}};
    default: return required ? ApprovalDecision{.verdict = ApprovalVerdict::needs_approval, .message = {}} : kAllowed;
  }
}

std::string invoice_subject(bool this_till_invoice, const std::optional<std::string>& local_reference,
                            const std::optional<std::string>& invoice_id) {
  // The choice rests on the flag alone: a missing local reference does not fall back to the
  // invoice id.
  const std::optional<std::string>& reference = this_till_invoice ? local_reference : invoice_id;
  return fmt::format("invoice {}", reference.value_or(""));
}

std::string credit_terms_descriptor(std::string_view customer_key, const std::optional<Decimal>& credit_limit,
                                    std::optional<std::uint32_t> credit_days) {
  // Zero days are written as "0", distinct from "-" for none: key C1 with no limit and 30 days
  // gives "credit_terms:C1|-|30".
  return fmt::format("credit_terms:{}|{}|{}", customer_key, credit_limit ? credit_limit->to_string() : "-",
                     credit_days ? std::to_string(*credit_days) : "-");
}

std::string new_customer_subject(std::string_view customer_name, std::string_view mobile_no) {
  return fmt::format("new_customer:{}|{}", trim(customer_name), normalize_phone(mobile_no));
}

Result<std::optional<CreditTerms>> requested_credit_terms(bool switches_house_account_on,
                                                          const std::optional<std::string>& credit_limit_text,
                                                          std::optional<std::uint32_t> credit_days) {
  if (!switches_house_account_on) return std::nullopt;
  CreditTerms terms{.credit_limit = std::nullopt, .credit_days = credit_days};
  // A blank limit counts as not given, so the terms can come back with neither limit nor days.
  if (credit_limit_text && !is_blank(*credit_limit_text)) {
    TRY_ASSIGN(terms.credit_limit, parse_decimal_field(*credit_limit_text, "Credit limit"));
    // A written "-0" reads as zero, which carries no sign.
    if (terms.credit_limit->is_negative()) {
      return std::unexpected(CoreError::validation("Credit limit cannot be negative"));
    }
  }
  // The days are unsigned, so only the upper bound needs a test; 365 itself passes.
  if (credit_days && *credit_days > kMaxCreditDays) {
    return std::unexpected(CoreError::validation("Credit days must be between 0 and 365"));
  }
  return terms;
}

Result<void> check_credit_limit_decimals(const std::optional<Decimal>& credit_limit, std::int64_t precision) {
  const std::uint32_t places = held_currency_precision(precision);
  // Normalizing first means trailing zeros do not count: at two places 100.500 passes as 100.5,
  // while 100.505 has three and fails.
  if (credit_limit && credit_limit->normalized().scale() > places) {
    return std::unexpected(CoreError::validation(fmt::format("Credit limit: more than {} decimals", places)));
  }
  return {};
}

Result<void> check_credit_terms_request(const CoreContext& context, bool switches_house_account_on,
                                        const std::optional<std::string>& credit_limit_text,
                                        std::optional<std::uint32_t> credit_days) {
  if (!switches_house_account_on) return {};
  // Must come before the decimals check, which reads the currency precision from the bootstrap.
  if (!context.bootstrap || !server_feature_enabled(*context.bootstrap, "credit_terms")) {
    return std::unexpected(CoreError::validation("Credit limit and days are not available at this outlet"));
  }
  // Passing true rules out the empty result, so after a success `terms` holds a value and can be
  // dereferenced below.
  TRY_ASSIGN(const auto terms, requested_credit_terms(true, credit_limit_text, credit_days));
  return check_credit_limit_decimals(terms->credit_limit, context.bootstrap->profile.currency_precision);
}

std::string document_owner(const DeviceProfile& profile, const std::optional<std::string>& user) {
  if (user) return *user;
  return profile.erp_user.value_or("");
}

}  // namespace pos
