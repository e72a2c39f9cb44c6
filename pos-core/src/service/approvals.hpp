#pragma once

// The discounts and price changes of a cart against the POS profile and the
// outlet's approval settings: the bill discount and its checks, the checks of
// line discounts and typed rates, the approvals a cart must carry when it goes
// beyond the profile's limits, the texts ("descriptors") that name what an
// approval covers, and the free-item lines that promotions add. Cart pricing
// calls these while it prices one cart; the database is only read.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/pricing/promotions.hpp"
#include "pos-core/src/records/masters/pricing_rule.hpp"
#include "pos-core/src/records/sales/cart_input.hpp"
#include "pos-core/src/records/sales/quoted_line.hpp"
#include "pos-core/src/records/staff/approval.hpp"
#include "pos-core/src/repo/catalog.hpp"
#include "pos-core/src/service/priced_line.hpp"
#include "pos-core/src/session/approval_subjects.hpp"

namespace pos {

// The approvals of one cart while it is priced. The sale recording builds it
// with the outlet's policy and the approvals sent with the request, and
// records `used` once the sale is stored.
struct ApprovalContext {
  ApprovalPolicy policy;           // the actions with approver roles and the profile's maximum discount
  std::vector<Approval> supplied;  // sent with the request
  std::string discount_descriptor;
  std::vector<Approval> used;  // each at most once
  bool discount_needs_approval = false;
};

// The profile's two switches on changing what the price list says.
struct PriceChangeFlags {
  bool discount_allowed = false;     // "allow_discount_change"
  bool rate_change_allowed = false;  // "allow_rate_change"
};

// The bill discount in money and the fraction of the bill it takes, as
// numerator over denominator (amount over the bill, or percentage over 100);
// 0 over 1 for none. The denominator is above 0.
struct ValidatedBillDiscount {
  Decimal amount;
  Decimal numerator;
  Decimal denominator = Decimal::from_int(1);

  bool operator==(const ValidatedBillDiscount&) const = default;
};

// The cart's bill discount against `base` (the bill less its promotion
// discount) at `precision`. Rebuilds the context's discount descriptor with
// the base when the cart has a bill discount, and sets its approval flag when
// the discount goes beyond the profile's limit but may be approved. Validation
// errors: the money parser's for an amount, "Discount must not be negative",
// "Discount must be between 0 and 100%", the profile's refusal, "Discount is
// more than the bill total" (so also any discount on a bill of 0), "amount out
// of range".
Result<ValidatedBillDiscount> validate_bill_discount(const CartInput& cart, const Decimal& base,
                                                     std::uint32_t precision, PriceChangeFlags flags,
                                                     ApprovalContext& context);

// A percentage discount as the limit check takes it: the percentage over 100,
// both at six decimals. "amount out of range" when it does not fit.
Result<ApprovalChange> discount_check_input(const Decimal& percentage, PriceChangeFlags flags);

// The discount limit check of "discount_over_limit": the refusal text, or
// none when allowed. A discount that may be approved sets the context's flag
// and counts as allowed; require_discount_approval asks for the approval later.
std::optional<std::string> note_discount_check(ApprovalContext& context, const ApprovalChange& change);

// "price_change" for a typed rate: the refusal text, none when allowed
// (an approval for `descriptor` supplied and noted as used), or the
// approval-required error.
Result<std::optional<std::string>> check_rate_change(ApprovalContext& context, const ApprovalChange& change,
                                                     std::string_view descriptor);

// A check's outcome with the supplied approvals: an allowed or refused one
// as it is (the refusal text, or none); one needing approval is allowed by a
// supplied approval of the action for exactly `subject` (then listed once as
// used), else it is the approval-required error.
Result<std::optional<std::string>> use_approval(ApprovalContext& context, const ApprovalDecision& outcome,
                                                ApprovalAction action, std::string_view subject);

// The one approval that covers every discount of the cart: "discount_over_limit"
// for the current discount descriptor, asked only when a check set the flag.
Result<void> require_discount_approval(ApprovalContext& context);

// Whether the check of `action` needs a manager's approval (a refusal is not).
bool needs_approval(const ApprovalContext& context, ApprovalAction action, const ApprovalChange& change);

// What the cart's discounts are, joined with ", ": "line {n} {p}%" for each
// line with a discount other than 0, then "bill {p}%", or "bill {v} of {base}"
// for an amount ("bill {v}" while the base is not known). Numbers are written
// without trailing zeros; a text that is no number as typed.
std::string discount_descriptor(const CartInput& cart, const std::optional<Decimal>& base = std::nullopt);

// "line {n} rate {r}", the rate without trailing zeros.
std::string rate_change_descriptor(std::uint32_t line_no, const Decimal& rate);

// The "batch_entity_supported" setting: batches are sold by batch unless it
// is exactly "0". "database error: {}".
Result<bool> batches_supported(Connection& connection);

// The free-item line (a PricedLine with is_free_item set, never fixed-rate,
// its price-list value the item's price-list rate, else the rate charged) of
// a grant under `line_no`, priced in the sale's
// currency at its precision on `today`; or the note why the item cannot be
// given ("Free item {} is not available", "Free item {}: unknown UOM {}",
// "Free item {}: {}" with the whole-quantity message). Only database failures
// are errors.
Result<std::variant<PricedLine, std::string>> free_item_line(Connection& connection, const CurrencyRules& currency,
                                                             std::span<const StoredPricingRule> rules,
                                                             const FreeItemGrant& grant, std::uint32_t line_no,
                                                             std::string_view today);

}  // namespace pos
