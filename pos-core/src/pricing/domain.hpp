#pragma once

// The arithmetic of sales, returns and invoice views: line amounts, taxes,
// invoice totals, the bill discount and the payments of a sale. Pure
// functions, so that a till and the hub reach the same figures.
//
// Arithmetic that leaves the decimal range fails with the validation error
// "amount out of range"; nothing else here fails unless stated.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/pricing/tax_template.hpp"

namespace pos {

// Item tax template name -> account head -> rate (percent), exact texts.
using ItemTaxRates = std::map<std::string, std::map<std::string, Decimal, std::less<>>, std::less<>>;

// The tax setting of one calculation.
struct TaxContext {
  std::vector<StoredTax> taxes;
  ItemTaxRates item_rates;
  Decimal rounding_unit;        // the grand total is rounded to a multiple of it; 0 or less: whole units
  std::uint32_t precision = 0;  // currency decimals, 0..6
  bool disable_rounded_total = false;
};

struct TaxedLine {
  std::optional<std::string> item_tax_template;
  Decimal qty;
  Decimal price_list_rate;
  Decimal discount_percentage;  // 0 for none
  std::optional<Decimal> rate;  // a fixed unit price in place of the list price
};

struct LineTaxes {
  std::vector<Decimal> row_taxes;  // per tax row, not rounded
  Decimal rate;                    // unit price after the line discount
  Decimal amount;                  // qty * rate, inclusive taxes inside
  Decimal net_amount;              // without inclusive taxes
  Decimal tax_amount;
  Decimal tax_rate;  // sum of the line's row rates, not rounded
};

// The lines of one total tax rate.
struct RateBreakdown {
  std::string label;
  Decimal rate;
  Decimal taxable;
  Decimal tax;
};

// What one tax row takes at one rate.
struct TaxRowShare {
  std::string label;
  std::string account_head;
  std::size_t row = 0;  // position in TaxContext::taxes
  Decimal rate;
  Decimal taxable;
  Decimal tax;
};

struct InvoiceTaxes {
  std::vector<LineTaxes> lines;
  std::vector<Decimal> row_totals;
  std::vector<RateBreakdown> breakdown;  // ascending by rate
  std::vector<TaxRowShare> tax_rows;     // by row, then ascending by rate
  Decimal total_qty;
  Decimal total;
  Decimal net_total;
  Decimal total_taxes;
  Decimal grand_total;
  Decimal rounding_adjustment;
  Decimal rounded_total;  // the amount due
};

// An invoice whose lines were priced per batch: `lines` holds one merged
// result per input line, `parts` the result of each of its batch parts.
struct SplitTaxes : InvoiceTaxes {
  std::vector<std::vector<LineTaxes>> parts;
};

// The rate of every tax row, in row order, for an item of that template.
// The context of the cached profile for the rows of the chosen template.
TaxContext build_tax_context(const Bootstrap& bootstrap, std::vector<StoredTax> taxes);

std::vector<Decimal> line_tax_rates(const TaxContext& context, const std::optional<std::string>& item_tax_template);

Result<InvoiceTaxes> compute_invoice_taxes(const TaxContext& context, std::span<const TaxedLine> lines);

// batches[k] lists line k's batch quantities; a line with two or more is
// priced once per batch. The list may be shorter than the lines.
Result<SplitTaxes> compute_split_invoice_taxes(const TaxContext& context, std::span<const TaxedLine> lines,
                                               std::span<const std::vector<Decimal>> batches);

// The same figures without the breakdown and the tax row shares, for lines a
// bill discount may reprice next; add_invoice_detail adds them to the figures
// these lines were given, as compute_split_invoice_taxes would have made them.
Result<SplitTaxes> compute_split_invoice_totals(const TaxContext& context, std::span<const TaxedLine> lines,
                                                std::span<const std::vector<Decimal>> batches);
std::expected<void, CoreError> add_invoice_detail(const TaxContext& context, std::span<const TaxedLine> lines,
                                                  SplitTaxes& taxes);

// The amount due with every line priced at the given unit rate, undiscounted.
Result<Decimal> rounded_total_with_rates(const TaxContext& context, std::span<const TaxedLine> lines,
                                         std::span<const std::vector<Decimal>> batches, std::span<const Decimal> rates);

bool can_take_bill_discount(std::span<const TaxedLine> lines, std::span<const LineTaxes> merged, std::size_t line);

struct BillDiscountError {
  enum class Kind : std::uint8_t {
    discount_too_large,  // more than the amount due, or no line can take it
    line_too_small,      // `line` would be priced below zero
    out_of_range,        // "amount out of range"
  };
  Kind kind;
  std::size_t line = 0;

  bool operator==(const BillDiscountError&) const = default;
};

// The unit rate of every line once `discount` (money) is shared out over the
// lines that can take it, chosen so that the amount due falls by the discount
// as nearly as the rates allow.
std::expected<std::vector<Decimal>, BillDiscountError> distribute_bill_discount(
    const TaxContext& context, std::span<const TaxedLine> lines, std::span<const std::vector<Decimal>> batches,
    const Decimal& discount);

// The rates distribute_bill_discount gives, and the calculation of the lines
// at those rates undiscounted, as compute_split_invoice_taxes of the lines so
// repriced gives it, for lines already priced: `priced` is their calculation
// with these batches, one merged result per line. A line is priced once per
// trial rate and not again.
struct SpreadBillDiscount {
  std::vector<Decimal> rates;
  SplitTaxes taxes;
};
std::expected<SpreadBillDiscount, BillDiscountError> spread_bill_discount(const TaxContext& context,
                                                                          std::span<const TaxedLine> lines,
                                                                          std::span<const std::vector<Decimal>> batches,
                                                                          const InvoiceTaxes& priced,
                                                                          const Decimal& discount);

struct PaymentEntry {
  std::string mode_of_payment;
  Decimal amount;  // as tendered
  bool is_cash = false;
};

struct PaymentApplied {
  std::string mode_of_payment;
  Decimal applied;  // the part of the amount due it covers
  Decimal amount;   // as tendered
};

struct PaymentPlan {
  std::vector<PaymentApplied> payments;
  Decimal change;
};

// Non-cash payments cover the amount due first, cash after them; only cash
// gives change.
Result<PaymentPlan> allocate_payments(const Decimal& payable, std::span<const PaymentEntry> entries,
                                      const CurrencyRules& rules);

// The words of a tax name before its rate or suffix: "VAT 15% - SHOP" gives
// "VAT", "15% VAT" the empty text.
std::string tax_name_stem(std::string_view text);

// The first non-empty stem of the rows' descriptions and account heads, row
// by row; `row_of` gives the tax row (with a description and an account head)
// an element stands for.
template <typename Rows = std::span<const StoredTax>, typename RowOf = std::identity>
std::string tax_label_base(const Rows& rows, RowOf row_of = {}) {
  for (const auto& element : rows) {
    const auto& row = std::invoke(row_of, element);
    for (const std::string* name : {&row.description, &row.account_head}) {
      std::string stem = tax_name_stem(*name);
      if (!stem.empty()) return stem;
    }
  }
  return {};
}

// "VAT 15%", or "15%" without a name.
std::string format_tax_label(std::string_view name, const Decimal& rate);

// A row at its own rate is shown by its description; at another rate by the
// stem of its name with that rate.
std::string tax_row_label(const StoredTax& row, const Decimal& rate);

}  // namespace pos
