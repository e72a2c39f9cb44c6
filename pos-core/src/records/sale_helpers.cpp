#include "pos-core/src/records/sale_helpers.hpp"

#include <algorithm>
#include <utility>

namespace pos {

namespace {

const Decimal kHundred = Decimal::from_int(100);

bool within(const Decimal& value, const Decimal& min, const Decimal& max) {
  return value >= min && (max.is_zero() || value <= max);
}

bool gives_something(const StoredPricingRule& rule) {
  if (rule.price_or_product_discount == PricingRuleKind::product) return rule.free_item.has_value();
  if (rule.rate_or_discount == RateOrDiscount::discount_percentage) return rule.discount_percentage > Decimal{};
  if (rule.rate_or_discount == RateOrDiscount::discount_amount) return rule.discount_amount > Decimal{};
  return false;
}

Decimal free_qty(const StoredPricingRule& rule) {
  return rule.free_qty > Decimal{} ? rule.free_qty : Decimal::from_int(1);
}

// Amounts stay far below the 28 digits where these could fail; a failure
// counts as no benefit rather than a wrong one.
Decimal benefit(const StoredPricingRule& rule, const CartContext& cart) {
  if (rule.price_or_product_discount == PricingRuleKind::product) {
    const auto price = cart.item_prices.find(*rule.free_item);
    const Decimal charged = price == cart.item_prices.end() ? Decimal{} : price->second;
    const Decimal saved = charged.sub(rule.free_item_rate).value_or(Decimal{});
    if (saved.is_negative()) return Decimal{};
    return saved.mul(free_qty(rule)).value_or(Decimal{});
  }
  if (rule.rate_or_discount == RateOrDiscount::discount_amount) return rule.discount_amount;
  const Decimal percentage = std::min(rule.discount_percentage, kHundred);
  const auto scaled = cart.total_amount.mul(percentage);
  return scaled ? scaled->div(kHundred).value_or(Decimal{}) : Decimal{};
}

}  // namespace

std::optional<TransactionPromotion> choose_transaction_rule(std::span<const StoredPricingRule> rules,
                                                            const CartContext& cart) {
  struct Candidate {
    const StoredPricingRule* rule;
    Decimal benefit;
  };
  std::vector<Candidate> candidates;
  for (const auto& rule : rules) {
    if (rule.apply_on != PricingRuleApplyOn::transaction || !rule_applies_to_cart(cart, rule)) continue;
    if (!within(cart.total_qty, rule.min_qty, rule.max_qty) || !within(cart.total_amount, rule.min_amt, rule.max_amt)) {
      continue;
    }
    if (gives_something(rule)) candidates.push_back({&rule, benefit(rule, cart)});
  }
  if (candidates.empty()) return std::nullopt;

  const auto top = std::max_element(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
                     return a.rule->priority < b.rule->priority;
                   })->rule->priority;
  if (top >= 1) std::erase_if(candidates, [&](const Candidate& c) { return c.rule->priority != top; });
  const auto best = std::min_element(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    if (a.benefit != b.benefit) return a.benefit > b.benefit;
    return a.rule->name < b.rule->name;
  });

  const StoredPricingRule& rule = *best->rule;
  TransactionPromotion out{rule.name, promotion_description(rule, cart), PercentOff{}};
  if (rule.price_or_product_discount == PricingRuleKind::product) {
    const Decimal rate = rule.free_item_rate.is_negative() ? Decimal{} : rule.free_item_rate;
    out.benefit = FreeItem{*rule.free_item, rule.free_item_uom, free_qty(rule), rate};
  } else if (rule.rate_or_discount == RateOrDiscount::discount_amount) {
    out.benefit = AmountOff{rule.discount_amount};
  } else {
    out.benefit = PercentOff{std::min(rule.discount_percentage, kHundred)};
  }
  return out;
}

std::vector<SalePaymentRow> sale_payment_rows(std::span<const SalePayment> payments,
                                              std::span<const ProfilePaymentMethod> methods,
                                              std::map<std::string, TerminalPayment> terminal_payments,
                                              std::map<std::string, std::string> entered_references) {
  std::vector<SalePaymentRow> rows;
  rows.reserve(payments.size());
  for (const auto& payment : payments) {
    SalePaymentRow row;
    row.idx = payment.idx;
    row.mode_of_payment = payment.mode_of_payment;
    row.amount_minor = payment.amount_minor;
    row.tendered_minor = payment.tendered_minor;
    const auto method = std::find_if(methods.begin(), methods.end(), [&](const ProfilePaymentMethod& m) {
      return m.mode_of_payment == payment.mode_of_payment;
    });
    if (method != methods.end()) row.payment_type = method->type;
    // A terminal payment id is unique among payment rows: it serves one payment.
    if (auto terminal = terminal_payments.extract(payment.mode_of_payment)) {
      row.terminal_payment_id = std::move(terminal.mapped().id);
      row.card_last4 = std::move(terminal.mapped().card_last4);
      row.reference = std::move(terminal.mapped().reference);
    }
    if (!row.reference) {
      auto entered = entered_references.extract(payment.mode_of_payment);
      if (entered) row.reference = std::move(entered.mapped());
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> credit_approvers(std::span<const UsedApproval> approvals) {
  std::vector<std::string> approvers;
  for (const auto& approval : approvals) {
    if (approval.action == ApprovalAction::credit_sale || approval.action == ApprovalAction::credit_over_limit) {
      approvers.push_back(approval.approver);
    }
  }
  return approvers;
}

}  // namespace pos
