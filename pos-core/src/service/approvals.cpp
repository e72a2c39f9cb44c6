/*
 * Checks discounts and rate changes against the approval policy, matches them with the approvals
 * supplied, and builds the priced line of a free item. A bill discount is handled in two stages:
 * validating it writes the descriptor and perhaps a flag into the shared ApprovalContext, and
 * require_discount_approval later settles that flag, so it has to run after the checks. Rate
 * changes are settled at once. An approval counts only when its action and its descriptor text
 * both match, and those used are collected in the context.
 */
#include "pos-core/src/service/approvals.hpp"

#include <algorithm>
#include <expected>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/repo/item_rate.hpp"
#include "pos-core/src/repo/settings.hpp"

namespace pos {
namespace {

constexpr std::uint32_t kPercentagePlaces = 6;
const Decimal kHundred = Decimal::from_int(100);

// A discount text as descriptors show it: the number without trailing zeros,
// or the trimmed text when it is no number.
std::string descriptor_number(std::string_view text) {
  const std::string_view trimmed = trim(text);
  const auto value = Decimal::parse(trimmed);
  return value ? value->to_normalized_string() : std::string(trimmed);
}

CoreError percentage_out_of_range() { return CoreError::validation("Discount must be between 0 and 100%"); }

// Parse errors, range errors and too many decimals all give the same message. Trailing zeros are
// ignored, so 12.50000000 passes while 0.0000001 has seven places and is refused.
Result<Decimal> bill_percentage(std::string_view value) {
  const auto percentage = parse_decimal_field(value, "Discount");
  if (!percentage || percentage->is_negative() || *percentage > kHundred ||
      percentage->normalized().scale() > kPercentagePlaces) {
    return std::unexpected(percentage_out_of_range());
  }
  return *percentage;
}

}  // namespace

// Gives the discount both as a rounded amount and as a fraction of the bill. A blank or zero
// discount returns the default result before the context is touched.
Result<ValidatedBillDiscount> validate_bill_discount(const CartInput& cart, const Decimal& base,
                                                     std::uint32_t precision, PriceChangeFlags flags,
                                                     ApprovalContext& context) {
  if (!cart.discount || is_blank(cart.discount->value)) return ValidatedBillDiscount{};
  const BillDiscount& discount = *cart.discount;

  Decimal amount;
  Decimal percentage;
  if (discount.kind == DiscountKind::amount) {
    TRY_ASSIGN(amount, parse_amount_text(discount.value, "Discount", precision));
    if (amount.is_negative()) return std::unexpected(CoreError::validation("Discount must not be negative"));
    if (amount.is_zero()) return ValidatedBillDiscount{};
  } else {
    TRY_ASSIGN(percentage, bill_percentage(discount.value));
    if (percentage.is_zero()) return ValidatedBillDiscount{};
    // Multiplies before dividing: 12.5% of 80 is 1000, then 10. Both steps are range checked, and
    // the result is brought to the currency's precision below.
    TRY_ASSIGN(const Decimal share, amount_in_range(base.mul(percentage)));
    TRY_ASSIGN(const Decimal exact, amount_in_range(share.div(kHundred)));
    amount = exact;
  }
  TRY_ASSIGN(amount, amount_in_range(amount.rescale(precision)));

  ApprovalChange change;
  if (discount.kind == DiscountKind::amount) {
    TRY_ASSIGN(const std::int64_t discount_minor, to_minor_units(amount, precision));
    // A negative base is raised to 0 for the policy check; the comparison with the real base comes
    // later.
    TRY_ASSIGN(const std::int64_t base_minor, to_minor_units(std::max(base, Decimal{}), precision));
    change = {.discount = discount_minor,
              .base = base_minor,
              .discount_allowed = flags.discount_allowed,
              .rate_change_allowed = flags.rate_change_allowed};
  } else {
    // The policy sees the percentage as entered, so rounding the amount to the currency cannot
    // shift it across a limit.
    TRY_ASSIGN(change, discount_check_input(percentage, flags));
  }

  // Set before the verdict is known, because require_discount_approval uses this text as the
  // subject to look for.
  context.discount_descriptor = discount_descriptor(cart, base);
  if (auto refusal = note_discount_check(context, change)) {
    return std::unexpected(CoreError::validation(std::move(*refusal)));
  }
  // Comes after the policy check, so a refused discount reports the policy's message first. An
  // approval cannot lift this limit.
  if (amount > base) return std::unexpected(CoreError::validation("Discount is more than the bill total"));

  // Past the check above a positive amount has a base above 0 to be taken from.
  if (discount.kind == DiscountKind::amount) {
    return ValidatedBillDiscount{.amount = amount, .numerator = amount, .denominator = base};
  }
  // The fraction keeps the exact share, such as 12.5 over 100, where `amount` has already been
  // rounded.
  return ValidatedBillDiscount{.amount = amount, .numerator = percentage, .denominator = kHundred};
}

// Scales both sides by the same six places so the policy compares integers: 12.5% becomes 12500000
// of 100000000.
Result<ApprovalChange> discount_check_input(const Decimal& percentage, PriceChangeFlags flags) {
  TRY_ASSIGN(const std::int64_t discount, to_minor_units(percentage, kPercentagePlaces));
  TRY_ASSIGN(const std::int64_t base, to_minor_units(kHundred, kPercentagePlaces));
  return ApprovalChange{.discount = discount,
                        .base = base,
                        .discount_allowed = flags.discount_allowed,
                        .rate_change_allowed = flags.rate_change_allowed};
}

// Returns the refusal text, if any. A needed approval is only noted, and a later allowed check
// does not clear the flag, so several discounts on a cart can be settled by one approval.
std::optional<std::string> note_discount_check(ApprovalContext& context, const ApprovalChange& change) {
  ApprovalDecision outcome = approval_decision(context.policy, ApprovalAction::discount_over_limit, change);
  switch (outcome.verdict) {
    case ApprovalVerdict::allowed: return std::nullopt;
    case ApprovalVerdict::needs_approval: context.discount_needs_approval = true; return std::nullopt;
    case ApprovalVerdict::refused: return std::move(outcome.message);
  }
  return std::nullopt;
}

Result<std::optional<std::string>> check_rate_change(ApprovalContext& context, const ApprovalChange& change,
                                                     std::string_view descriptor) {
  const ApprovalDecision outcome = approval_decision(context.policy, ApprovalAction::price_change, change);
  return use_approval(context, outcome, ApprovalAction::price_change, descriptor);
}

// Three results are possible: nothing means go ahead, a text is the policy's refusal, and an error
// says which approval is still required.
Result<std::optional<std::string>> use_approval(ApprovalContext& context, const ApprovalDecision& outcome,
                                                ApprovalAction action, std::string_view subject) {
  switch (outcome.verdict) {
    case ApprovalVerdict::allowed: return std::nullopt;
    case ApprovalVerdict::refused: return outcome.message;
    case ApprovalVerdict::needs_approval: break;
  }
  const auto found = std::ranges::find_if(context.supplied, [&](const Approval& approval) {
    return approval.action == action && approval.subject == subject;
  });
  if (found == context.supplied.end()) {
    return std::unexpected(approval_required_error(action, std::string(subject)));
  }
  // The same approval may answer several calls but is listed once.
  if (std::ranges::find(context.used, *found) == context.used.end()) context.used.push_back(*found);
  return std::nullopt;
}

Result<void> require_discount_approval(ApprovalContext& context) {
  if (!context.discount_needs_approval) return {};
  // The verdict was reached earlier, so it is restated rather than computed again. With it,
  // use_approval gives either nothing or an error, which is why its text result can be dropped.
  const ApprovalDecision needed{.verdict = ApprovalVerdict::needs_approval, .message = {}};
  // A copy: use_approval may add to the context it reads the subject from.
  const std::string subject = context.discount_descriptor;
  TRY(use_approval(context, needed, ApprovalAction::discount_over_limit, subject));
  return {};
}

// Only asks the policy: it neither looks at supplied approvals nor changes the context.
bool needs_approval(const ApprovalContext& context, ApprovalAction action, const ApprovalChange& change) {
  return approval_decision(context.policy, action, change).verdict == ApprovalVerdict::needs_approval;
}

std::string discount_descriptor(const CartInput& cart, const std::optional<Decimal>& base) {
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < cart.lines.size(); ++i) {
    if (is_blank(cart.lines[i].discount_percentage)) continue;
    const std::string text = descriptor_number(cart.lines[i].discount_percentage);
    if (text != "0") parts.push_back(fmt::format("line {} {}%", i + 1, text));
  }
  if (cart.discount) {
    const std::string value = descriptor_number(cart.discount->value);
    if (!value.empty() && value != "0") {
      if (cart.discount->kind == DiscountKind::percentage) {
        parts.push_back(fmt::format("bill {}%", value));
      } else if (base) {
        // Naming the base ties an amount to the bill it was approved for: 5 of 80 and 5 of 40 are
        // different subjects.
        parts.push_back(fmt::format("bill {} of {}", value, base->to_normalized_string()));
      } else {
        parts.push_back(fmt::format("bill {}", value));
      }
    }
  }
  return fmt::format("{}", fmt::join(parts, ", "));
}

// Normalizing makes 9.50 and 9.5 the same subject.
std::string rate_change_descriptor(std::uint32_t line_no, const Decimal& rate) {
  return fmt::format("line {} rate {}", line_no, rate.to_normalized_string());
}

Result<bool> batches_supported(Connection& connection) {
  TRY_ASSIGN(const auto value, read_setting(connection, "batch_entity_supported"));
  // A setting that was never stored counts as supported; only "0" turns batches off.
  return !value || *value != "0";
}

// A text result is the reason the free item cannot be given, while an error means a lookup itself
// failed.
Result<std::variant<PricedLine, std::string>> free_item_line(Connection& connection, const CurrencyRules& currency,
                                                             std::span<const StoredPricingRule> rules,
                                                             const FreeItemGrant& grant, std::uint32_t line_no,
                                                             std::string_view today) {
  TRY_ASSIGN(auto item, item_by_code(connection, grant.item_code));
  if (!item || item->disabled) return fmt::format("Free item {} is not available", grant.item_code);

  // A missing or blank unit falls back to the item's stock unit. The name is copied, so it
  // survives moving the item out below.
  const std::string uom = grant.uom && !is_blank(*grant.uom) ? *grant.uom : item->stock_uom;
  TRY_ASSIGN(const auto factor, uom_conversion_factor(connection, *item, uom));
  if (!factor) return fmt::format("Free item {}: unknown UOM {}", grant.item_code, uom);
  TRY_ASSIGN(const auto not_whole, require_whole_quantity(connection, uom, grant.qty));
  if (not_whole) return fmt::format("Free item {}: {}", grant.item_code, *not_whole);

  // The list rate only informs `price_list_value`; the line is charged at the granted rate, which
  // also stands in when no list rate is found.
  TRY_ASSIGN(const auto list_rate,
             resolve_item_rate(connection, *item, uom, currency.currency, currency.precision, today));
  bool batch_tracked = false;
  // The setting is read only for stock items with batches; other items are never batch tracked.
  if (item->has_batch && item->is_stock_item) {
    TRY_ASSIGN(batch_tracked, batches_supported(connection));
  }

  // The item is moved first, so the initializers after it must not read from `item`.
  return PricedLine{.item = std::move(*item),
                    .uom = uom,
                    .pricing_rules = {grant.rule},
                    .promotions = promotions_of_rule(rules, grant.rule, currency),
                    .qty = grant.qty,
                    .conversion_factor = *factor,
                    .price_list_rate = grant.rate.round_dp(currency.precision),
                    .price_list_value = list_rate.value_or(grant.rate),
                    .line_no = line_no,
                    .is_free_item = true,
                    .batch_tracked = batch_tracked};
}

}  // namespace pos
