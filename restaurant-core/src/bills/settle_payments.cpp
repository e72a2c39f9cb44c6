/*
 * Checks the payments entered for a settlement, works out the cash change, merges payments for the
 * invoice and writes the settle result as JSON text. Amounts arrive as text and become decimals
 * through parse_amount, and sums go through one helper that turns overflow into a refusal. Input
 * that breaks a rule comes back as a validation error with a message to show, never as a corrected
 * value.
 */
#include "restaurant-core/src/bills/settle_payments.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/json/write.hpp"

namespace restaurant {
namespace {

constexpr std::size_t kMaxReferenceChars = 140;
constexpr std::string_view kReferenceRefused = "A payment reference is at most 140 characters of text";

RestaurantError invalid(std::string_view text) { return RestaurantError(ErrorCode::validation, text); }

// Amounts typed by people never come near the 96-bit limit; a sum that does is
// refused rather than wrapped.
Result<pos::Decimal> add(const pos::Decimal& a, const pos::Decimal& b) {
  auto sum = a.add(b);
  if (!sum) return std::unexpected(invalid("The payments are too large to add up"));
  return *sum;
}

}  // namespace

// The text is put together by hand, which fixes the order of the keys. The literals carry the
// commas and no quotes around values, since escape_json_string writes those. The reserve is only a
// size estimate; longer output still fits.
std::string settle_result_text(const SettleResult& result) {
  std::string out;
  out.reserve(2048 + result.order.lines.size() * 640);
  out += R"({"invoiceLocalId":)";
  pos::escape_json_string(result.invoice_local_id, out);
  out += R"(,"receiptNo":)";
  pos::escape_json_string(result.receipt_no, out);
  out += R"(,"change":)";
  pos::escape_json_string(result.change, out);
  out += result.settled ? R"(,"settled":true,"order":)" : R"(,"settled":false,"order":)";
  append_order_record_in_key_order(result.order, out);
  out += R"(,"receipt":)";
  if (result.receipt) {
    pos::write_json(print_outcome_json(*result.receipt), out);
  } else {
    out += "null";
  }
  out += '}';
  return out;
}

// The label opens the message: "Card" with the text " abc " gives: Card is not a valid amount:
// "abc" is not a decimal number. Sign and zero are not judged here, so callers that need a
// positive amount test for it themselves.
Result<pos::Decimal> parse_amount(std::string_view text, std::string_view label) {
  const std::string_view trimmed = pos::trim(text);
  auto value = pos::Decimal::parse(trimmed);
  if (value) return *value;
  const std::string reason = value.error() == pos::DecimalError::overflow
                                 ? fmt::format("\"{}\" is too large", trimmed)
                                 : fmt::format("\"{}\" is not a decimal number", trimmed);
  return std::unexpected(invalid(fmt::format("{} is not a valid amount: {}", label, reason)));
}

// Blank text counts as no reference, while text over the limit is refused instead of being cut, so
// a stored reference is the whole of what was entered apart from outer spaces.
Result<std::optional<std::string>> clean_payment_reference(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = pos::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  if (!pos::is_plain_text_within(trimmed, kMaxReferenceChars)) return std::unexpected(invalid(kReferenceRefused));
  return std::string(trimmed);
}

// Each line is checked and added to the running totals in turn, then the sum is held against the
// amount due, and decimals are checked last. The first failure ends the check and no partial
// result is returned.
Result<CheckedPayments> check_settle_payments(std::span<const PaymentLine> lines,
                                              std::span<const pos::BootstrapPayment> methods,
                                              const std::optional<std::string>& provider_mode,
                                              bool complete_for_provider, const pos::Decimal& amount_due,
                                              const std::optional<pos::Decimal>& house_account,
                                              std::uint32_t precision) {
  // Declared outside the branch because `lines` is pointed at it below and must stay valid through
  // the loop.
  std::vector<PaymentLine> provider_line;
  if (complete_for_provider) {
    if (!provider_mode) {
      return std::unexpected(
          invalid("This outlet cannot complete service provider orders yet: ERPNext needs its Service Provider mode of "
                  "payment"));
    }
    // Replaces whatever lines were passed in with a single one for the full amount due, which then
    // passes through the same checks as an entered line.
    provider_line.push_back(PaymentLine{*provider_mode, amount_due.to_string(), std::nullopt});
    lines = provider_line;
  }

  CheckedPayments checked;
  for (const PaymentLine& line : lines) {
    if (!complete_for_provider && provider_mode && line.mode_of_payment == *provider_mode) {
      return std::unexpected(
          invalid(fmt::format("{} is for orders a service provider completes", line.mode_of_payment)));
    }
    const pos::BootstrapPayment* method = pos::find_payment_method(methods, line.mode_of_payment);
    if (!method) {
      return std::unexpected(invalid(fmt::format("{} is not a payment mode of this outlet", line.mode_of_payment)));
    }
    TRY_ASSIGN(auto amount, parse_amount(line.amount, line.mode_of_payment));
    if (amount.is_negative() || amount.is_zero()) return std::unexpected(invalid("A payment must be more than zero"));
    // Kept apart from the overall total so that change can be measured against the cash part
    // alone.
    if (method->type == "Cash") {
      TRY_ASSIGN(checked.cash_total, add(checked.cash_total, amount));
    }
    TRY_ASSIGN(checked.payments_total, add(checked.payments_total, amount));
    TRY_ASSIGN(auto reference, clean_payment_reference(line.reference));
    checked.payments.push_back(SettlePayment{line.mode_of_payment, amount, std::move(reference)});
  }

  const auto shown = [&](const pos::Decimal& amount) { return amount.to_fixed_string(precision); };
  // The house account counts towards the amount due but stays out of payments_total and the
  // payment list. Payments of 90 with a house account of 10 settle a due of 100.
  TRY_ASSIGN(const auto tendered, add(checked.payments_total, house_account.value_or(pos::Decimal())));
  // The match is exact in both directions. Cash handed over beyond the payment does not belong in
  // these lines; cash_change deals with it.
  if (tendered != amount_due) {
    if (!house_account) {
      return std::unexpected(invalid(
          fmt::format("Payments {} do not match the amount due {}", shown(checked.payments_total), shown(amount_due))));
    }
    return std::unexpected(
        invalid(fmt::format("Payments {} and House Account {} do not match the amount due {}",
                            shown(checked.payments_total), shown(*house_account), shown(amount_due))));
  }
  // Totals that match can still hide amounts the invoice cannot carry: 1.005
  // and 1.005 would each be rounded when written, and the sale would lose a
  // minor unit.
  for (const SettlePayment& payment : checked.payments) {
    if (payment.amount.round_dp(precision) != payment.amount) {
      return std::unexpected(invalid(fmt::format("The {} amount {} has more decimals than the currency",
                                                 payment.mode_of_payment, payment.amount.to_string())));
    }
  }
  return checked;
}

// With a cash payment of 30 and 50 handed over at 2 decimals the result is "20.00"; handing over
// exactly 30 gives "0.00", and less is refused.
Result<std::string> cash_change(const std::optional<std::string>& tendered, const pos::Decimal& cash_total,
                                std::uint32_t precision) {
  // Without a cash payment nothing handed over is the till's to give back.
  if (cash_total.is_zero() || !tendered || pos::is_blank(*tendered)) return pos::Decimal().to_fixed_string(precision);
  TRY_ASSIGN(const auto handed, parse_amount(*tendered, "Cash handed over"));
  if (handed < cash_total) return std::unexpected(invalid("Cash handed over is less than the cash payment"));
  auto change = handed.sub(cash_total);
  if (!change) return std::unexpected(invalid("The payments are too large to add up"));
  return change->to_fixed_string(precision);
}

// Payments are joined only when both mode and reference agree, in first-seen order. Cash 20 and
// cash 10 without references become one entry of 30, while two card payments with different
// references stay apart.
Result<std::vector<SettlePayment>> merge_invoice_payments(std::span<const SettlePayment> payments,
                                                          const pos::Decimal& change,
                                                          std::span<const pos::BootstrapPayment> methods) {
  std::vector<SettlePayment> merged;
  for (const SettlePayment& payment : payments) {
    const auto same = std::ranges::find_if(merged, [&](const SettlePayment& kept) {
      return kept.mode_of_payment == payment.mode_of_payment && kept.reference == payment.reference;
    });
    if (same == merged.end()) {
      merged.push_back(payment);
    } else {
      TRY_ASSIGN(same->amount, add(same->amount, payment.amount));
    }
  }
  // Adds the change back so that the cash entry shows what was handed over: a payment of 30 with
  // change of 20 becomes 50. Only the first cash entry receives it, so the change is counted once.
  if (change > pos::Decimal()) {
    const auto cash = std::ranges::find_if(
        merged, [&](const SettlePayment& kept) { return pos::is_cash_mode(methods, kept.mode_of_payment); });
    if (cash != merged.end()) {
      TRY_ASSIGN(cash->amount, add(cash->amount, change));
    }
  }
  return merged;
}

}  // namespace restaurant
