/*
 * Produces an invoice's tax rows as text, preferring the rows stored with it and computing them
 * only when those cannot be read. A lone tax is divided among the rates found on the lines, while
 * several taxes each get a row over the same net total. Sums stay decimals, range-checked at each
 * step, and become fixed-place text only when the rows are built. Two further functions format
 * already computed rows and rate groups the same way.
 */
#include "pos-core/src/service/tax_rows.hpp"

#include <map>
#include <string>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/pricing/domain.hpp"

namespace pos {

namespace {

// One rate's share of a split tax. The exact sum is rounded once, after the last line, so rounding
// error arises per group and not per line.
struct RateGroup {
  Decimal taxable{};
  Decimal exact_tax{};  // unrounded while the lines are summed
  Decimal tax{};
};

Result<void> add_to(Decimal& total, const Decimal& amount) {
  TRY_ASSIGN(total, amount_in_range(total.add(amount)));
  return {};
}

Result<Decimal> net_total(std::span<const StoredInvoiceLine> lines) {
  Decimal total;
  for (const StoredInvoiceLine& line : lines) TRY(add_to(total, line.net_amount));
  return total;
}

StoredTax as_stored_tax(const InvoiceTaxRow& row) {
  return StoredTax{.account_head = row.account_head, .description = row.description, .rate = row.rate};
}

// Takes the rate as its own argument because a split tax is shown at the group's rate, which can
// differ from row.rate.
TaxRowTotal row_total(const InvoiceTaxRow& row, const Decimal& rate, const Decimal& taxable, const Decimal& tax,
                      std::uint32_t precision) {
  return TaxRowTotal{.label = tax_row_label(as_stored_tax(row), rate),
                     .account_head = row.account_head,
                     .rate = rate.to_normalized_string(),
                     .taxable = taxable.to_fixed_string(precision),
                     .tax = tax.to_fixed_string(precision)};
}

// The one tax of the invoice split by the lines' rates; the rounding left
// over goes to the largest group so that the rows add up to the booked tax.
Result<std::vector<TaxRowTotal>> split_by_rate(const InvoiceTaxRow& tax, std::span<const StoredInvoiceLine> lines,
                                               std::uint32_t precision) {
  static const Decimal kPercent = *Decimal::parse("0.01");
  std::map<Decimal, RateGroup> groups;  // by value, so 5.5 and 5.50 are one
  for (const StoredInvoiceLine& line : lines) {
    RateGroup& group = groups[line.tax_rate.normalized()];
    TRY(add_to(group.taxable, line.net_amount));
    // Rates are percentages: a net of 200 at 5 gives 1000, then 10 after the multiplication by
    // 0.01. Both products are range-checked, so a very large line can fail on the first one.
    TRY_ASSIGN(const Decimal share, amount_in_range(line.net_amount.mul(line.tax_rate)));
    TRY_ASSIGN(const Decimal line_tax, amount_in_range(share.mul(kPercent)));
    TRY(add_to(group.exact_tax, line_tax));
  }
  // Without lines there is no largest group, and the pointer below would still be null when the
  // difference is added.
  if (groups.empty()) return std::vector<TaxRowTotal>{};

  Decimal rounded_sum;
  RateGroup* largest = nullptr;
  for (auto& [rate, group] : groups) {
    group.tax = group.exact_tax.round_dp(precision);
    TRY(add_to(rounded_sum, group.tax));
    // Ascending rates: on equal sizes the later, higher rate wins.
    if (largest == nullptr || group.tax.abs() >= largest->tax.abs()) largest = &group;
  }
  // With two places, 10.08 at 5 and 10.03 at 8 give 0.504 and 0.8024, rounded to 0.50 and 0.80. A
  // booked tax of 1.31 leaves 0.01, so the 8 row becomes 0.81. The difference may also be
  // negative.
  TRY_ASSIGN(const Decimal difference, amount_in_range(tax.tax_amount.sub(rounded_sum)));
  TRY(add_to(largest->tax, difference));

  std::vector<TaxRowTotal> out;
  for (const auto& [rate, group] : groups) out.push_back(row_total(tax, rate, group.taxable, group.tax, precision));
  return out;
}

}  // namespace

Result<std::vector<TaxRowTotal>> rebuild_tax_rows(std::span<const InvoiceTaxRow> taxes,
                                                  std::span<const StoredInvoiceLine> lines, std::uint32_t precision) {
  // No taxes at all takes the path below and gives an empty list, though the lines are still
  // summed and may fail.
  if (taxes.size() == 1) return split_by_rate(taxes.front(), lines, precision);
  TRY_ASSIGN(const Decimal taxable, net_total(lines));
  std::vector<TaxRowTotal> out;
  for (const InvoiceTaxRow& row : taxes) out.push_back(row_total(row, row.rate, taxable, row.tax_amount, precision));
  return out;
}

Result<std::vector<TaxRowTotal>> tax_rows_for_invoice(Connection& connection, std::string_view local_id,
                                                      const std::optional<std::string>& stored_json,
                                                      std::span<const StoredInvoiceLine> lines,
                                                      std::uint32_t precision) {
  if (stored_json) {
    // Text that fails to parse or read is not reported; control falls through to the rebuild, the
    // one path that queries the database or returns an error.
    if (auto value = parse_json(*stored_json)) {
      if (auto rows = read_tax_row_totals(*value)) return std::move(*rows);
    }
  }
  TRY_ASSIGN(const std::vector<InvoiceTaxRow> taxes, load_invoice_tax_rows(connection, local_id, precision));
  return rebuild_tax_rows(taxes, lines, precision);
}

std::vector<TaxRowTotal> tax_row_texts(std::span<const TaxRowShare> rows, std::uint32_t precision) {
  std::vector<TaxRowTotal> out;
  out.reserve(rows.size());
  for (const TaxRowShare& row : rows) {
    out.push_back({.label = row.label,
                   .account_head = row.account_head,
                   .rate = row.rate.to_normalized_string(),
                   .taxable = row.taxable.to_fixed_string(precision),
                   .tax = row.tax.to_fixed_string(precision)});
  }
  return out;
}

std::vector<TaxBreakdownRow> breakdown_texts(std::span<const RateBreakdown> rows, std::uint32_t precision) {
  std::vector<TaxBreakdownRow> out;
  out.reserve(rows.size());
  for (const RateBreakdown& row : rows) {
    out.push_back({.label = row.label,
                   .rate = row.rate.to_normalized_string(),
                   .taxable = row.taxable.to_fixed_string(precision),
                   .tax = row.tax.to_fixed_string(precision)});
  }
  return out;
}

}  // namespace pos
