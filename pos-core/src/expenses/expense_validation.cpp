/*
 * Checks a typed expense and works out its amounts in exact decimals. validate_expense_input sums
 * the line amounts into the total, has compute_expense_tax take out the tax contained in it, and
 * spreads the remaining net over the lines. allocate_by_weight does both splits, tax over tax rows
 * and net over lines, so that the parts add up to the whole exactly. Checking stops at the first
 * problem, whose message is the one returned.
 */
#include "pos-core/src/expenses/expense_validation.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include <fmt/format.h>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/time_zone.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/expenses/photos/bill_photo.hpp"
#include "pos-core/src/records/bootstrap/payments.hpp"

namespace pos {

namespace {

constexpr std::uint32_t kNameChars = 140;
constexpr std::uint32_t kBillDateChars = 10;
constexpr std::uint32_t kNotesChars = 500;

CoreError invalid(std::string message) { return CoreError::validation(std::move(message)); }

// Trailing zeros do not count as decimals: 5.500 has one.
std::uint32_t decimals_of(const Decimal& value) { return value.normalized().scale(); }

std::optional<Decimal> read_decimal(std::string_view text) {
  auto value = Decimal::parse(trim(text));
  if (!value) return std::nullopt;
  return *value;
}

// Wraps each arithmetic step, so a failed or out-of-range result ends the calculation as an error
// instead of flowing into the next step.
Result<Decimal> checked(std::expected<Decimal, DecimalError> value) { return amount_in_range(std::move(value)); }

Result<Decimal> sum_of(std::span<const Decimal> values) {
  Decimal sum;
  for (const Decimal& value : values) {
    TRY_ASSIGN(sum, checked(sum.add(value)));
  }
  return sum;
}

// A category is stored under its id, trimmed.
Result<bool> category_allowed(Connection& connection, const ExpenseHost& host, std::span<const std::string> extra,
                              std::string_view id) {
  // These ids pass without a lookup, so neither a missing record nor a disabled category stops
  // them.
  if (std::ranges::find(extra, id) != extra.end()) return true;
  TRY_ASSIGN(const std::optional<JsonValue> record, host.master_record(connection, "expense_category", id));
  if (!record) return false;
  const std::optional<ExpenseCategory> category = read_expense_category(*record);
  return category && category->enabled && category->id == id;
}

}  // namespace

// The value must be above zero and fit the currency: with precision 2, "12.500" passes, since it
// needs one decimal, and "12.505" is refused rather than rounded.
Result<Decimal> parse_line_amount(std::string_view text, std::string_view label, std::uint32_t precision) {
  const auto value = read_decimal(text);
  if (!value) return std::unexpected(invalid(fmt::format("{}: not an amount", label)));
  if (value->is_zero() || value->is_negative()) {
    return std::unexpected(invalid(fmt::format("{}: the amount must be more than zero", label)));
  }
  if (decimals_of(*value) > precision) {
    return std::unexpected(invalid(fmt::format("{}: the amount has more than {} decimals", label, precision)));
  }
  return *value;
}

Result<std::vector<Decimal>> allocate_by_weight(const Decimal& amount, std::span<const Decimal> weights,
                                                std::uint32_t precision) {
  std::vector<Decimal> shares;
  if (weights.empty()) return shares;
  Decimal positive;
  for (const Decimal& weight : weights) {
    if (!weight.is_negative()) {
      TRY_ASSIGN(positive, checked(positive.add(weight)));
    }
  }
  // With no positive weight there is nothing to divide by. The last share takes the whole amount,
  // so the shares still add up to it.
  if (positive.is_zero()) {
    shares.assign(weights.size(), Decimal());
    shares.back() = amount;
    return shares;
  }
  Decimal running;
  Decimal previous;
  for (std::size_t i = 0; i + 1 < weights.size(); ++i) {
    if (!weights[i].is_negative()) {
      TRY_ASSIGN(running, checked(running.add(weights[i])));
    }
    TRY_ASSIGN(const Decimal scaled, checked(running.mul(amount)));
    TRY_ASSIGN(const Decimal cumulative, checked(scaled.div(positive)));
    const Decimal rounded = cumulative.round_dp(precision);
    TRY_ASSIGN(Decimal share, checked(rounded.sub(previous)));
    shares.push_back(share);
    previous = rounded;
  }
  // The last share is what remains, not a rounded figure, which makes the sum exact.
  TRY_ASSIGN(Decimal last, checked(amount.sub(previous)));
  shares.push_back(last);
  return shares;
}

// The total includes the tax, so the tax is taken out of it, not added on top. A typed tax
// replaces the calculated one but must meet the same limits. Without VAT the tax is zero and there
// are no rows.
Result<ExpenseTax> compute_expense_tax(const ExpenseSettings& settings, std::uint32_t precision, const Decimal& total,
                                       bool with_vat, const std::optional<std::string>& typed_tax) {
  ExpenseTax out{.tax = Decimal(), .rows = {}};
  if (!with_vat) return out;
  if (!settings.tax || settings.tax->rows.empty()) {
    return std::unexpected(invalid("This outlet has no purchase tax: record the expense without VAT"));
  }
  const auto& rows = settings.tax->rows;
  std::vector<Decimal> rates;
  // A rate that does not read as a number counts as zero; its row is still stored, with no share
  // of the tax.
  for (const ExpenseTaxRow& row : rows) rates.push_back(read_decimal(row.rate).value_or(Decimal()));
  std::optional<Decimal> typed;
  if (typed_tax && !is_blank(*typed_tax)) {
    typed = read_decimal(*typed_tax);
    if (!typed) return std::unexpected(invalid("The tax: not an amount"));
  }
  TRY_ASSIGN(const Decimal rate_sum, sum_of(rates));

  std::vector<Decimal> shares;
  // Without a positive combined rate the tax stays zero and a typed one is ignored, though it must
  // still have read as a number above.
  if (rate_sum.is_zero() || rate_sum.is_negative()) {
    shares.assign(rows.size(), Decimal());
  } else {
    if (typed) {
      if (decimals_of(*typed) > precision) {
        return std::unexpected(invalid(fmt::format("The tax has more than {} decimals", precision)));
      }
      out.tax = *typed;
    } else {
      // Tax = total * rate / (100 + rate): a total of 115.00 at 15 gives 1725 / 115 = 15.00.
      // Multiplying first leaves the division, which may not come out even, to the end.
      TRY_ASSIGN(const Decimal scaled, checked(total.mul(rate_sum)));
      TRY_ASSIGN(const Decimal base, checked(rate_sum.add(Decimal::from_int(100))));
      TRY_ASSIGN(const Decimal tax, checked(scaled.div(base)));
      out.tax = tax.round_dp(precision);
    }
    if (out.tax.is_negative() && !out.tax.is_zero()) {
      return std::unexpected(invalid("The tax must be 0 or more and less than the amount paid"));
    }
    // A tax equal to the total is refused too, so the net left for the lines is above zero.
    if (out.tax >= total) return std::unexpected(invalid("The tax must be 0 or more and less than the amount paid"));
    TRY_ASSIGN(shares, allocate_by_weight(out.tax, rates, precision));
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    out.rows.push_back(StoredExpenseTax{.account_head = rows[i].account_head,
                                        .description = rows[i].description,
                                        .rate = rows[i].rate,
                                        .amount = shares[i].to_fixed_string(precision)});
  }
  return out;
}

// Needs the same profile and settings the caller goes on to store with. The order matters: the
// lines give the total, the total the tax, and the net after tax the stored line amounts.
Result<ValidExpense> validate_expense_input(Connection& connection, const ExpenseHost& host, const ExpenseCheck& check,
                                            const ExpenseInput& input) {
  TRY(require_expenses_available(check.settings, host.server_too_old_message(), check.site_host));
  const std::uint32_t precision = held_currency_precision(check.profile.profile.currency_precision);

  ValidExpense out;
  out.mode_of_payment = std::string(trim(input.mode_of_payment));
  if (out.mode_of_payment.empty()) return std::unexpected(invalid("Choose how the expense was paid"));
  // The excluded mode gets the same answer as an unknown one, even though the profile lists it.
  if (find_payment_method(check.profile.payment_methods, out.mode_of_payment) == nullptr ||
      (check.excluded_mode && *check.excluded_mode == out.mode_of_payment)) {
    return std::unexpected(invalid(fmt::format("{} is not a mode of payment of this outlet", out.mode_of_payment)));
  }
  if (input.lines.empty()) return std::unexpected(invalid("Choose what the expense was for"));

  std::vector<Decimal> amounts;
  std::set<std::string, std::less<>> allowed_categories;  // each looked up once
  for (std::size_t k = 0; k < input.lines.size(); ++k) {
    const std::string_view category = trim(input.lines[k].category);
    if (category.empty()) return std::unexpected(invalid("Choose what the expense was for"));
    if (!allowed_categories.contains(category)) {
      TRY_ASSIGN(const bool allowed, category_allowed(connection, host, check.extra_categories, category));
      if (!allowed) {
        return std::unexpected(invalid(fmt::format("{} is not an expense category of this outlet", category)));
      }
      allowed_categories.emplace(category);
    }
    TRY_ASSIGN(Decimal amount, parse_line_amount(input.lines[k].amount, fmt::format("Line {}", k + 1), precision));
    amounts.push_back(amount);
  }
  TRY_ASSIGN(out.total, sum_of(amounts));

  TRY_ASSIGN(out.supplier, check_text_field(input.supplier, "The supplier", kNameChars));
  if (out.supplier) {
    TRY_ASSIGN(const auto found, host.master_record(connection, "expense_supplier", *out.supplier));
    if (!found) return std::unexpected(invalid(fmt::format("{} is not a supplier of this outlet", *out.supplier)));
  }
  TRY_ASSIGN(out.bill_date, check_text_field(input.bill_date, "The bill date", kBillDateChars));
  // Midnight is only a filler: the call is used to test that the date part can be read.
  if (out.bill_date && !parse_wall_time(*out.bill_date, "00:00:00")) {
    return std::unexpected(invalid("The bill date does not read as a date"));
  }

  TRY_ASSIGN(ExpenseTax tax, compute_expense_tax(check.settings, precision, out.total, input.with_vat, input.tax));
  out.tax = tax.tax;
  out.taxes = std::move(tax.rows);
  TRY_ASSIGN(out.net, checked(out.total.sub(out.tax)));

  // Lines are typed with tax included but booked net, in proportion to what was paid. Lines of
  // 100.00 and 15.00 with a tax of 15.00 leave a net of 100.00, split into 86.96 and 13.04.
  TRY_ASSIGN(const std::vector<Decimal> shares, allocate_by_weight(out.net, amounts, precision));
  for (std::size_t k = 0; k < shares.size(); ++k) {
    // A tiny line beside a large one can round down to nothing: 0.01 and 100.00 with a typed tax
    // of 50.01 leave a net of 50.00, of which the first line would get 0.00.
    if (shares[k].is_zero() || shares[k].is_negative()) {
      return std::unexpected(
          invalid(fmt::format("Line {}: {}", k + 1, "the amount is too small to book after the tax")));
    }
  }
  for (std::size_t k = 0; k < input.lines.size(); ++k) {
    TRY_ASSIGN(auto description, check_text_field(input.lines[k].description, "A line's description", kNameChars));
    // `amount` is the line's net share and `paid` the figure typed for it, so the line amounts add
    // up to the net and the paid ones to the total.
    out.lines.push_back(StoredLine{.category = std::string(trim(input.lines[k].category)),
                                   .description = std::move(description),
                                   .amount = shares[k].to_fixed_string(precision),
                                   .paid = amounts[k].to_fixed_string(precision)});
  }

  if (input.photo && !is_blank(*input.photo)) {
    TRY_ASSIGN(std::string photo, check_bill_photo(trim(*input.photo), check.settings.photo_max_bytes));
    out.photo = std::move(photo);
  }
  TRY_ASSIGN(out.payee_name, check_text_field(input.payee_name, "The payee", kNameChars));
  TRY_ASSIGN(out.bill_no, check_text_field(input.bill_no, "The bill number", kNameChars));
  TRY_ASSIGN(out.notes, check_text_field(input.notes, "The notes", kNotesChars));
  return out;
}

}  // namespace pos
